// CRemoteKeyboardPortDoc: the automation object (SOIF) of RemoteKeyboardPort, one per binding of a
// remote keyboard service object. It serves one device of the unit (1 POS keyboard, 2 keylock,
// 3 MSR, 4 tone, 5 customer and 6 operator line display) as a client of its port's shared line
// object, keeps its own OPOS-style state, and hands the unit's frames for its device to the service
// object through its delivery thread and back-call window.
//
// Threads. Every SOIF method runs on the program's main thread. The delivery thread takes the frames
// the line's threads queued (CRKbdInputQueue), delivers them with POData (the MSR's track frames
// joined per swipe first; the keylock's dropped), applies AutoDisable and answers ClearInput's
// clear request; on the tone unit it moves completed tone requests to the completed list instead.
// The DeviceEnabled setter runs on both threads, under the enable lock.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "framework/events/KvTraceWriter.h"
#include "framework/shell/ServiceEnvironment.h"
#include "framework/trace/KvTrace.h"
#include "platform/win32/EventLog.h"
#include "platform/win32/Handles.h"
#include "platform/win32/WorkerThread.h"
#include "portservers/remotekeyboard/RKbdInputQueue.h"
#include "portservers/remotekeyboard/RemoteKeyboardPortServer.h"
#include "portservers/remotekeyboard/core/DocumentCommands.h"
#include "portservers/remotekeyboard/core/DocumentRules.h"
#include "portservers/remotekeyboard/core/MsrTrackJoiner.h"
#include "portservers/shell/BackCallBinding.h"
#include "portservers/shell/SoifDocument.h"

// The program's class, type library and dispatch interface identifiers.
extern const CLSID CLSID_RemoteKeyboardPort;
extern const IID LIBID_RemoteKeyboardPort;
extern const IID DIID_RemoteKeyboardPort;

class CRemoteKeyboardPortDoc final : public SoifDocument<CRemoteKeyboardPortDoc> {
  public:
    static constexpr const char* kProgId = "OPOS.PortObject.RemoteKeyboardPort.SOIF.1";
    static constexpr const char* kEventSource = "RemoteKeyboardService";

    explicit CRemoteKeyboardPortDoc(CRemoteKeyboardPortServer& server);
    // The class factory's: a document of the process's server (CRemoteKeyboardPortServer::Current());
    // E_UNEXPECTED when the process has none.
    static HRESULT CreateInstance(REFIID iid, void** object) {
        return CreateForServer<CRemoteKeyboardPortServer>(iid, object);
    }

    static const platform::DispatchTable<CRemoteKeyboardPortDoc>& Dispatch();
    static REFIID DispatchInterfaceId() { return DIID_RemoteKeyboardPort; }

    // The methods beyond the common ones.
    long ReadPort(long unit, long count, VARIANT* bytes, long* result, long* length, long* reserved);
    long Sound(long cycles, long interSoundWait, long outputId, long value);
    long SoundImmediate(long value);

    // Builds a tone request (rkbd::ToneKind) from the document's tone parameters and queues it at
    // the line: 106 when neither tone would sound, 111 when it cannot be made, else the line's answer.
    long QueueToneRequest(long kind, long cycles, long interSoundWait, long outputId, long value);

  protected:
    ~CRemoteKeyboardPortDoc() override;

    long DoOpenService(const OpenServiceArguments& args) override;
    long DoClose() override;
    long DoClaim() override;
    long DoRelease() override;
    long DoCheckHealth(long level) override;
    long DoClearInput() override;
    long DoClearOutput() override;
    long DoDirectIO(long command, long* data, BSTR* text) override;
    long DoLogicalReset() override;
    long DoWritePort(long unit, const std::vector<uint8_t>& bytes, long arg4, long arg5, long arg6) override;
    long DoGetOutputResult(SoifOutputResult* out) override;
    long DoSOErrorResponse(long response, long reserved) override;
    long Version() const override { return rkbd::kDocumentVersion; }
    bool WaitForNoBackCall(uint32_t timeoutMs) const override {
        return binding_.Window().WaitForNoBackCall(timeoutMs);
    }
    bool ReadNumber(long index, long* value) override;
    portshell::SetAccess AccessOf(long index) const override { return rkbd::SetAccessOf(index); }
    long SetDeviceEnabled(bool enable) override;
    long SetResponseEnabled(bool enable) override;
    long WriteOwnNumber(long index, long value) override;

  private:
    // OpenService's steps, each undone by Unwind in the reverse order when a later one fails.
    long StartDelivery();
    long RegisterWithLine(const OpenServiceArguments& args);
    // Undoes whatever OpenService made: the line registration (the line closed and released when no
    // client is left), the delivery thread, the events, the trace channel.
    void Unwind();
    void StopDelivery();

    // MSR: the tracks to read, handed to the line once claimed.
    long SetTracksToRead(long tracks);
    long CheckState() const;  // 101, 103 or 105 when not opened, claimed or enabled; else 0

    // DirectIO's commands once the table let them through; `plan` says whether they send.
    long DoKeyboardCommand(long command, long data, const rkbd::DirectIOPlan& plan, BSTR* text);
    long SendKeyClick();
    long AddTouchAreas(long mask, const rkbd::TouchRecords& records, const rkbd::DirectIOPlan& plan);
    long ReplaceTouchAreas(long mask, const rkbd::TouchRecords& records);
    std::unique_ptr<rkbd::CToneCtrl> NewToneRequest() const;
    // Drops the completed and error lists (the delivery thread has stopped).
    void DeleteToneLists();

    // The delivery thread and its steps.
    void DeliveryThread(platform::WorkerThread& self);
    void DeliverFrame(const std::vector<uint8_t>& frame, rkbd::MsrTrackJoiner& joiner);
    void DeliverPOData(const std::vector<uint8_t>& frame);
    void DeliverTone(std::unique_ptr<rkbd::CToneCtrl> request);
    // Tone unit: has the application looked for while its client has tones; once it has been found
    // gone, ends them (true).
    void LookForToneClient(CBackCallBinding::ThreadScope& scope);
    bool EndTonesOfGoneClient(CBackCallBinding::ThreadScope& scope);
    void ApplyAutoDisable();
    void ReportBackCallFailure(const char* method, int32_t errorClass, int32_t errorCode);

    CRemoteKeyboardPortServer& server_;
    const ServiceEnvironment& environment_;

    // The binding.
    CBackCallBinding binding_;
    CRKbdInputQueue input_;
    std::unique_ptr<platform::WorkerThread> deliveryThread_;
    CRKbdPortEntry* port_ = nullptr;  // from the port table while opened
    CRKbdComm* line_ = nullptr;
    bool registered_ = false;
    // Set once OpenService has the line and the client id, cleared before they go: the delivery
    // thread looks at the tone client only meanwhile.
    std::atomic<bool> watchTones_{false};
    long unit_ = 0;
    rkbd::DocumentProfile profile_;
    std::string traceName_;
    platform::UniqueHandle powerFail_;
    platform::UniqueHandle outputResult_;  // tone unit: "OlePosPO_Buzzer_<port>_<index>"

    // Event log.
    std::unique_ptr<platform::EventLogWriter> eventLog_;
    std::vector<std::string> insertions_;
    bool japanese_ = false;

    // OPOS state. DeviceEnabled and AutoDisable are read by the delivery thread too.
    std::recursive_mutex enableLock_;  // the DeviceEnabled setter, from either thread

    // The last values read from the line, answered while the document has none.
    long slotConfiguration_ = 255;
    long slotExists_ = 0;
    long lineState_ = 0;
    long keyPosition_ = 0;
    long tracksToRead_ = 0;
    rkbd::ToneSettings tone_;

    // The POS keyboard's settings, handed to the line by DirectIO and Claim.
    long keyClickOn_ = 1;
    long keyClickHz_ = 1200;
    long touchClickHz_ = 1200;
    long definedAreaMask_ = 0;
    long enabledAreaMask_ = 0;
    rkbd::TouchAreaTable touchAreas_{};

    // Tone unit: requests the delivery thread handed over, oldest first, and failed asynchronous
    // ones GetOutputResult handed out that wait for SOErrorResponse.
    std::mutex completedLock_;
    std::deque<std::unique_ptr<rkbd::CToneCtrl>> completed_;
    std::mutex errorLock_;
    std::deque<std::unique_ptr<rkbd::CToneCtrl>> errors_;
};
