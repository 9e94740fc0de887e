// CPrinterPortDoc: the automation object (SOIF) of PrinterPort, one per binding. The port printer
// service binds unit 1 (the printer); a cash drawer service object binds unit 3 or 4. Each document
// is a client of its port's shared printer line (CEscpComm).
//
// Threads. Every SOIF method runs on the program's main thread. The output thread hands the
// document's requests to the line one at a time (urgent ones at once), fails them while the printer
// is not ready, and moves what the line gives back into the results list for GetOutputResult. The
// delivery thread holds the service object's callback object and calls PODirectIO for the bytes the
// printer sent on its own. Each list has its own lock; the document lock guards the in-flight count
// and the error stop.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "framework/events/KvTraceWriter.h"
#include "framework/shell/ServiceEnvironment.h"
#include "framework/trace/KvTrace.h"
#include "platform/win32/Handles.h"
#include "platform/win32/WorkerThread.h"
#include "portservers/printer/PrinterPortServer.h"
#include "portservers/printer/core/DocumentRules.h"
#include "portservers/printer/core/EscpClients.h"
#include "portservers/printer/core/EscpRequest.h"
#include "portservers/printer/core/RequestHandOver.h"
#include "portservers/shell/BackCallBinding.h"
#include "portservers/shell/SoifDocument.h"

// The program's class, type library and dispatch interface identifiers.
extern const CLSID CLSID_PrinterPort;
extern const IID LIBID_PrinterPort;
extern const IID DIID_PrinterPort;

class CPrinterPortDoc final : public SoifDocument<CPrinterPortDoc> {
  public:
    static constexpr const char* kProgId = "OPOS.PortObject.PrinterPort.SOIF.1";

    explicit CPrinterPortDoc(CPrinterPortServer& server);
    // The class factory's: a document of the process's server; E_UNEXPECTED when there is none.
    static HRESULT CreateInstance(REFIID iid, void** object) {
        return CreateForServer<CPrinterPortServer>(iid, object);
    }

    static const platform::DispatchTable<CPrinterPortDoc>& Dispatch();
    static REFIID DispatchInterfaceId() { return DIID_PrinterPort; }

    // The methods beyond the common ones.
    long ReadPort(long unit, long* count, VARIANT* bytes, long* result, long* status);
    long OpenDrawer(long stations);

  protected:
    ~CPrinterPortDoc() override;

    long DoOpenService(const OpenServiceArguments& args) override;
    long DoClose() override;
    long DoClaim() override;
    long DoRelease() override;
    long DoCheckHealth(long level) override;
    long DoClearInput() override;
    long DoClearOutput() override;
    long DoDirectIO(long command, long* data, BSTR* text) override;
    long DoLogicalReset() override;
    long DoWritePort(long unit, const std::vector<uint8_t>& bytes, long sequence, long flags,
                     long station) override;
    long DoGetOutputResult(SoifOutputResult* out) override;
    long DoSOErrorResponse(long response, long reserved) override;
    long Version() const override { return escp::kDocumentVersion; }
    bool WaitForNoBackCall(uint32_t timeoutMs) const override {
        return binding_.Window().WaitForNoBackCall(timeoutMs);
    }
    bool ReadNumber(long index, long* value) override;
    portshell::SetAccess AccessOf(long index) const override { return escp::SetAccessOf(index); }
    long SetDeviceEnabled(bool enable) override;
    long SetResponseEnabled(bool enable) override;
    long WriteOwnNumber(long index, long value) override;
    long WriteString(long, const std::string&) override { return OPOS_E_ILLEGAL; }

  private:
    // A locked list of records.
    struct LockedList {
        std::mutex lock;
        escp::RequestList records;
    };
    // Where the line puts this client's completed records and events.
    class InputSink final : public escp::RecordSink {
      public:
        explicit InputSink(CPrinterPortDoc& doc) : doc_(doc) {}
        void Take(escp::RequestPtr record) override;

      private:
        CPrinterPortDoc& doc_;
    };

    long StartThreads();
    long RegisterWithLine();
    // Undoes whatever OpenService made: the threads, the line registration (the line closed and
    // released when no client is left), the events, the trace channel.
    void Unwind();
    void StopThreads();
    void DropAllRecords();

    // The printer error check for this document's unit, then the power-notice rule for `flags`.
    int32_t ErrorCode(int32_t station) const;
    int32_t ErrorCodeFor(uint32_t flags, int32_t station) const;
    bool PowerNoticeHeld() const;
    // Whether this document holds the printer's claim, or nobody does: the line's power notice is
    // the printer owner's to clear (a document that lost the claim to another leaves it).
    bool HoldsPrinter() const;
    // Completes a request that never reached the line: its result into the results list.
    void Complete(escp::RequestPtr record, int32_t result, int32_t extended);
    // Clears the error stop, the line's output error flag and the in-flight count (document lock).
    void ResetOutputState(bool setClear);
    // Every output of this client still to go out, or failed without being reported, is discarded
    // and reported with 111 / 100021 (ClearOutput, SOErrorResponse 12): `discarded` first, then
    // what the line holds (queued, or written and waiting for the printer's confirmation) and the
    // waiting requests; unreported failures among the results become such reports too. The record
    // being written finishes as it does; with `keepWritten` (SOErrorResponse 12, which clears
    // nothing at the printer) so do those written and waiting for the printer's confirmation.
    void DiscardOutputs(escp::RequestList discarded, bool keepWritten = false);

    // The output thread and its steps.
    void OutputThread(platform::WorkerThread& self);
    void TakeInput();
    escp::HandOverConditions HandOverNow() const;  // under the document lock
    void HandHead();
    void FailHeadNotReady();
    void WakeWhenIdle();

    // The delivery thread.
    void DeliveryThread(platform::WorkerThread& self);

    CPrinterPortServer& server_;
    const ServiceEnvironment& environment_;

    CBackCallBinding binding_;
    InputSink sink_{*this};
    std::unique_ptr<platform::WorkerThread> outputThread_;
    std::unique_ptr<platform::WorkerThread> deliveryThread_;
    CEscpComm* line_ = nullptr;
    bool registered_ = false;
    long unit_ = 0;
    escp::DocumentProfile profile_;
    std::string traceName_;

    platform::UniqueHandle powerFail_;
    platform::UniqueHandle notExist_;
    platform::UniqueHandle resume_;
    platform::UniqueHandle submit_;
    platform::UniqueHandle clear_;
    platform::UniqueHandle inputEvent_;
    platform::UniqueHandle deliveryEvent_;
    platform::UniqueHandle outputResult_;

    LockedList input_;
    LockedList delivery_;
    LockedList requests_;
    LockedList kept_;
    LockedList results_;
    LockedList errored_;
    std::mutex outputWork_;    // the output thread holds it while it works
    std::mutex documentLock_;  // the in-flight count and the error stop
    escp::InFlightCount inFlight_;
    bool errorStop_ = false;

    // The line's values as last read, answered while the document has no line.
    escp::KeptLineValues keptValues_;
    escp::DrawerKick kick_;
};
