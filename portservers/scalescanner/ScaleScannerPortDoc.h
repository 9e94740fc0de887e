// CScaleScannerPortDoc: the automation object (SOIF) of ScaleScannerPort, one per binding of the
// scale and scanner service. It serves one unit of the single-cable unit (1 the scanner, 2 the
// scale) as a client of its port's shared line object (CVeltroComm) and keeps its own OPOS-style
// state.
//
// Threads. Every SOIF method runs on the program's main thread. The delivery thread takes the records
// the line queued for the document: the scanner's labels become POData calls, the scale's answers go
// to the ReadPort queue and set the output-result event, which is the scale's data-ready signal. It
// reports the line's condition for its unit (POError on the scanner, an error record for ReadPort on
// the scale), re-initialises the unit after it identified itself, and answers ClearInput's clear
// request. The DeviceEnabled setter runs on both threads (AutoDisable), under the enable lock.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "framework/shell/ServiceEnvironment.h"
#include "platform/win32/Handles.h"
#include "platform/win32/WorkerThread.h"
#include "portservers/scalescanner/ScaleScannerInput.h"
#include "portservers/scalescanner/ScaleScannerPortServer.h"
#include "portservers/scalescanner/core/DocumentRules.h"
#include "portservers/shell/BackCallBinding.h"
#include "portservers/shell/SoifDocument.h"

// The program's class, type library and dispatch interface identifiers.
extern const CLSID CLSID_ScaleScannerPort;
extern const IID LIBID_ScaleScannerPort;
extern const IID DIID_ScaleScannerPort;

class CScaleScannerPortDoc final : public SoifDocument<CScaleScannerPortDoc> {
  public:
    static constexpr const char* kProgId = "OPOS.PortObject.ScaleScannerPort.SOIF.1";
    // The class's display name in the registry, one letter short as the installed base knows it.
    static constexpr const char* kDisplayName = "OPOS.PortObject.ScaleScanerPort.SOIF.1";

    explicit CScaleScannerPortDoc(CScaleScannerPortServer& server);
    // The class factory's: a document of the process's server; E_UNEXPECTED when there is none.
    static HRESULT CreateInstance(REFIID iid, void** object) {
        return CreateForServer<CScaleScannerPortServer>(iid, object);
    }

    static const platform::DispatchTable<CScaleScannerPortDoc>& Dispatch();
    static REFIID DispatchInterfaceId() { return DIID_ScaleScannerPort; }

    // The scale's answers: the oldest one, up to `max` bytes into the caller's byte array (which
    // must hold at least `max` elements, else 106), or a line error as `result`.
    long ReadPort(long unit, long max, VARIANT* bytes, long* result, long* count);

  protected:
    ~CScaleScannerPortDoc() override;

    long DoOpenService(const OpenServiceArguments& args) override;
    long DoClose() override;
    long DoClaim() override;
    long DoRelease() override;
    long DoCheckHealth(long level) override;
    long DoClearInput() override;
    long DoClearOutput() override;
    long DoDirectIO(long command, long* data, BSTR* text) override;
    long DoWritePort(long unit, const std::vector<uint8_t>& bytes, long arg4, long arg5, long arg6) override;
    long DoGetOutputResult(SoifOutputResult* out) override;
    long Version() const override { return ssport::kDocumentVersion; }
    bool WaitForNoBackCall(uint32_t timeoutMs) const override {
        return binding_.Window().WaitForNoBackCall(timeoutMs);
    }
    bool ReadNumber(long index, long* value) override;
    portshell::SetAccess AccessOf(long index) const override { return ssport::SetAccessOf(index); }
    long SetDeviceEnabled(bool enable) override;
    long SetResponseEnabled(bool enable) override;
    long WriteOwnNumber(long index, long value) override;
    bool ReadString(long index, std::string* text) override;
    bool NeedsOpened(portshell::SoifMethod method) const override;

  private:
    // OpenService's steps, each undone by Unwind when a later one fails.
    long StartDelivery();
    long RegisterWithLine();
    // Undoes whatever OpenService made: the delivery thread (first: it uses the line), the line
    // registration (the line closed and released when no client is left), the events, the trace.
    void Unwind();
    // The first document on a port waits up to Initial_DelayTime for the unit's re-initialisation.
    void WaitForInitialisation();

    // The delivery thread and its steps.
    void DeliveryThread(platform::WorkerThread& self);
    // Reports the unit's line condition once when there is one: true when it did.
    bool ReportLineCondition(CVeltroComm& line);
    void HandleRecord(CVeltroComm& line, const std::vector<uint8_t>& record);
    // The unit identified itself: re-initialise it instead of delivering the record.
    void Reinitialise(CVeltroComm& line);
    void SendLineError();
    // Queues an answer for ReadPort; true when AutoDisable was set as it was queued.
    bool QueueScaleAnswer(const std::vector<uint8_t>& record);
    void QueueLineError(bool ctsUp);
    void ClearReadQueue();

    CScaleScannerPortServer& server_;
    const ServiceEnvironment& environment_;

    // The binding.
    CBackCallBinding binding_;
    CScaleScannerInput input_;
    std::unique_ptr<platform::WorkerThread> deliveryThread_;
    CVeltroPortEntry* port_ = nullptr;  // from the port table while opened
    CVeltroComm* line_ = nullptr;
    std::atomic<CVeltroComm*> deliveryLine_{nullptr};  // the line, for the delivery thread
    std::atomic<bool> lineOpen_{false};                // its Open succeeded for this document
    bool registered_ = false;
    long unit_ = 0;
    ssport::DocumentProfile profile_;
    std::string traceName_;
    platform::UniqueHandle powerFail_;
    platform::UniqueHandle initialised_;   // set by the delivery thread after a re-initialisation
    platform::UniqueHandle outputResult_;  // "OlePosPO_SCN/SCL_<port>_<index>"

    // The scale's ReadPort queue and its lock; the output-result event is set and reset under it.
    std::mutex readLock_;
    ssport::ReadPortQueue readQueue_;

    // OPOS state.
    std::recursive_mutex enableLock_;  // the DeviceEnabled setter, from either thread
    std::atomic<long> classValue_{0};

    // The line's values as last read, answered while the document has no line.
    long slotConfiguration_ = 255;
    long slotExists_ = 0;
    long lineState_ = 0;
};
