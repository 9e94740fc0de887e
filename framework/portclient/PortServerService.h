// CPortServerService: the service-object base for the device classes that reach their device
// through a port server (the remote keyboard's, the port printer, the scale and scanner). It adds
// the binding to the base's life cycle, in the base's own hooks:
//   OpenService  the port's line-state events, the SOIF driver connected and its OpenService with
//                the callback object (107: the device is not connected, in the event log), the
//                class's steps, and the port-server thread where it runs from OpenService;
//   Claim        SOIF Claim, the response mode, the class's steps, the thread where it runs from
//                Claim; Release undoes them;
//   DeviceEnabled  a line not ready waited for (4500 ms, on the clock), the unit's report of the
//                device (property 103), SOIF DeviceEnabled;
//   Close        the thread stopped, SOIF Close, the binding and the events released.
// A SOIF call that raises is written to the event log with its kind and code (ReportException).
//
// A SOIF call that finds the port server gone (its process ended) reports the device lost (2004
// with PowerNotify) and the class hears of it (OnBindingLost); from then on every SOIF call answers
// 111 without going out. An enable (also of a device enabled already) and a Claim ask the port
// server first, and bind anew when it has gone: the binding's steps of Close, of OpenService and,
// when claimed, of Claim run again, so what the class keeps with the binding starts afresh
// (IsRebinding tells it); Close and OpenService do the same. What the application set lives from
// OpenService to Close, across every binding (OnSessionStart, OnSessionEnd); after a binding made
// anew the class hands the new port server what it had been told (OnRebound).
//
// The port-server thread waits for the class's own handles, the callback queue, the power-fail
// event and the port's NotExist event, at least every PeekInterval: it reports the power state
// (2004 when the line goes, 2001 when it is back), hands POData frames to the class (OnFrame) and
// queues every other record from the port server as an event. A class whose thread calls the port
// server gets a second driver there, on the SOIF interface marshalled to the thread.
//
// While the device is enabled, or a call waits for what the port server will do (a synchronous
// tone, a wait for the key: it holds a PortServerWait and waits for BindingLostEvent too), the
// port-server thread looks for the port server every kServerLookIntervalMs (ServerWatch): a device
// that only waits learns within that time that its port server ended, and a waiting call ends with
// the binding's loss instead of waiting for what cannot come. A device the line took away is
// reported back only once its own port server was found since: another binding's new port server
// may have brought the line back while this one's has ended.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "framework/portclient/DllFromPO.h"
#include "framework/portclient/PortServerQueue.h"
#include "framework/portclient/SOIFDriver.h"
#include "framework/portclient/core/BindingRules.h"
#include "framework/portclient/core/ServerWatch.h"
#include "framework/service/ServiceObject.h"
#include "platform/com/Apartment.h"
#include "platform/com/ComPtr.h"
#include "platform/win32/Handles.h"
#include "platform/win32/WorkerThread.h"

// Where a class's binding differs; each field says what its class does.
struct PortServerTraits {
    const char* progId = "";  // the port server's SOIF object
    CSOIFDriver::Program program = CSOIFDriver::Program::kRemoteKeyboardPort;
    int32_t unit = 0;            // the device's unit on the line
    bool threadFromOpen = true;  // the port-server thread runs OpenService to Close, else Claim to Release
    // The thread gets a second driver. The thread looks for the port server through it: a class
    // without one learns of its port server's end only by its own calls.
    bool threadCallsPortServer = false;
    // OpenService's answer when the port server cannot be bound; 0: the driver's own.
    int32_t connectFailedResult = 0;
    int32_t claimFailedResult = OPOS_E_TIMEOUT;  // Claim's answer when SOIF Claim fails
    // The port-server thread reports the power state from the line's events; a class that follows
    // its device's readiness itself (the port printer) gets OnLineEvent instead.
    bool threadFollowsPower = true;
    // How long an enable waits for a line that is not ready.
    uint32_t lineReadyLimitMs = portclient::kLineReadyLimitMs;
    // The port-server thread waits on the line's power-fail and NotExist events and looks at the
    // line every PeekInterval; false: it only takes what the port server hands over (the class
    // follows the line elsewhere).
    bool threadWatchesLine = true;
    // A SOIF call that raises is written to the event log (the class's messages have the entry).
    bool reportsExceptions = true;
};

class CPortServerService : public CServiceObject {
  public:
    // Event-log identifiers of the binding.
    static constexpr DWORD kEventNotConnected = 0xC000006B;  // SOIF OpenService answered 107
    static constexpr DWORD kEventException = 0xC00003E9;     // a SOIF call raised

    // SOIF property numbers the binding uses.
    static constexpr int32_t kSoifDeviceEnabled = 3;
    static constexpr int32_t kSoifVersion = 101;
    static constexpr int32_t kSoifDeviceReported = 103;  // 0 while the unit has not reported the device
    static constexpr int32_t kSoifResponseMode = 104;

    // The callback object the port server calls (a test stands in for the port server through it).
    IDispatch* CallbackObject() const { return callback_.Get(); }

  protected:
    CPortServerService(const ServiceTraits& traits, const PortServerTraits& portTraits,
                       ServiceEnvironment environment);
    ~CPortServerService() override;

    // Held by a call for as long as it waits for what the port server will do: the port-server
    // thread looks for the port server meanwhile.
    class PortServerWait {
      public:
        explicit PortServerWait(CPortServerService& service) : service_(service) { ++service_.waitingCalls_; }
        ~PortServerWait() { --service_.waitingCalls_; }
        PortServerWait(const PortServerWait&) = delete;
        PortServerWait& operator=(const PortServerWait&) = delete;

      private:
        CPortServerService& service_;
    };
    // Set (manual reset) from the binding's loss until a new binding is made: a wait for the port
    // server ends on it.
    HANDLE BindingLostEvent() const { return bindingLost_.Get(); }

    // The driver of the calling thread: the port-server thread's own where it has one.
    CSOIFDriver& Soif(bool onPortServerThread = false);
    // The base's reports of a device lost (2004) and back (2001). Back only once the port server of
    // this binding was found since the line took the device away (else the next look that finds it
    // reports it), and never while the binding is lost: the line may be back (another binding's new
    // port server opened it), the device is not.
    bool ReportDeviceLost();
    bool ReportDeviceBack();
    // 0 while neither the power-fail event nor the port's NotExist event is set; else 107.
    long CheckOnline() const;
    // Writes event 0xC00003E9 for the exception the driver's last call recorded, if any.
    void ReportException(const char* methodName, const CSOIFDriver& driver);
    // An input class's ClearInput: what the port server holds for this binding (SOIF ClearInput)
    // and the data and input errors the port-server thread has not taken yet. 0, or 111 when the
    // port server has gone.
    long ClearPortServerInput();
    // An input class's ClearInput answer: the common one (`common`), unless the port server's part
    // answered `cleared` otherwise.
    long ClearInputAnswer(long common, long cleared);
    // The internal CheckHealth of a class that has nothing to test but its binding: 0 and "Internal
    // HCheck: Successful" while the port server answers, 111 and "Internal HCheck: Fail" once it has
    // gone (reported as for any call).
    int32_t CheckHealthOfBinding();
    // A SOIF call found the port server gone, and no new binding has been made since.
    bool IsBindingLost() const { return driver_.IsServerGone(); }
    // The same, asking the port server first when nothing has found it gone yet.
    bool PortServerGone();
    // The binding is being made anew after a port server went (OnBound and the others may keep the
    // application's settings).
    bool IsRebinding() const { return rebinding_; }
    // A line-state object's name for this device's port ("OlePosPO_" + what + "_" + port).
    std::string PortObject(const char* what) const;
    HANDLE CtsEvent() const { return cts_.Get(); }
    HANDLE NotExistEvent() const { return notExist_.Get(); }
    HANDLE BusyEvent() const { return busy_.Get(); }
    // Drops every record the port server handed over that the port-server thread has not taken.
    void ClearPortServerQueue() { queue_.Clear(); }
    // Data the port server handed over before this call is stale from now on (ArrivedBefore...).
    void StartNewDataEpoch() { queue_.NewDataEpoch(); }
    bool ArrivedBeforeTheLatestEpoch(const CPODataRecord& data) const { return data.epoch != queue_.DataEpoch(); }
    // After the application set AutoDisable: the port server takes it too. Where it refuses,
    // AutoDisable is what the port server holds and its answer is the setter's result.
    void SetAutoDisableAtPort(long value);

    // How long the port-server thread waits at most, set by the class's profile.
    uint32_t peekIntervalMs_ = 100;

  private:
    // --- Hooks of a port-server class (control object's thread unless said otherwise). ---

    // The device type handed to SOIF OpenService.
    virtual int32_t PortDeviceType() const = 0;
    // The device's unit on the line; the traits' unless the profile chooses it.
    virtual int32_t PortUnit() const { return portTraits_.unit; }
    // OpenService, before the first binding: what the application sets (properties, tables, what
    // the device shows) starts from the profile's defaults. It lives until OnSessionEnd (Close, or
    // a failed OpenService), across every binding made anew after a port server went.
    virtual void OnSessionStart() {}
    virtual void OnSessionEnd() {}
    // Every binding (OpenService, and a binding made anew), once SOIF OpenService has answered 0 and
    // before the port-server thread starts: what the class keeps with this binding; a failure
    // answer is unwound.
    virtual long OnBound() { return OPOS_SUCCESS; }
    // The end of every binding, after the port-server thread has ended.
    virtual void OnUnbinding() {}
    // A binding made anew (and claimed again where the device is claimed), before the enable or
    // Claim that made it goes on: the settings the application made that a new port server does not
    // have go to it, and through it to the unit. Their answers do not decide the enable.
    virtual void OnRebound() {}
    // Claim after SOIF Claim and the response mode; a failure answer undoes the claim.
    virtual int32_t ClaimResponseMode() const { return 0; }
    virtual long OnPortClaimed() { return OPOS_SUCCESS; }
    // Release, after the port-server thread (from Claim) has ended, before SOIF Release.
    virtual void OnPortReleasing() {}
    // DeviceEnabled, between the unit's report of the device and SOIF DeviceEnabled: a non-zero
    // answer ends the sequence with it.
    virtual long BeforePortEnable(bool /*enable*/, CSOIFDriver& /*soif*/) { return OPOS_SUCCESS; }
    // DeviceEnabled, once SOIF DeviceEnabled answered 0 to an enable: the class's own enable steps.
    // A failure answer switches the port server's document off again and ends the enable with it.
    virtual long OnPortEnabled(CSOIFDriver& /*soif*/) { return OPOS_SUCCESS; }
    // DeviceEnabled, after SOIF DeviceEnabled: `enabled` is what DeviceEnabled becomes.
    virtual void AfterPortEnable(bool /*enabled*/, CSOIFDriver& /*soif*/) {}
    // On the thread whose SOIF call found the port server gone (once per binding, after the power
    // state's report): what waits for the port server lets go.
    virtual void OnBindingLost() {}
    // DeviceEnabled: an enable found the line down (power failed or the unit absent) or the device
    // not reported by the unit, whether it then went on or not; what the device showed may be gone.
    virtual void OnEnableFoundDeviceAway() {}
    // On the port-server thread: the class's own handles, waited for before the others (asked for
    // before every wait); what to do when one is set or when PeekInterval passes without a wake; a
    // POData frame.
    virtual std::vector<HANDLE> OwnHandles() const { return {}; }
    virtual void OnOwnHandle(size_t /*index*/) {}
    virtual void OnPeek() {}
    virtual void OnFrame(const CPODataRecord& /*frame*/) {}
    // On the port-server thread: any other record from the port server (queued as an event unless
    // the class says otherwise), and the power-fail or NotExist event set (without threadFollowsPower).
    virtual void OnPortRecord(std::unique_ptr<CEventRecord> record) { QueueEvent(std::move(record)); }
    virtual void OnLineEvent() {}

    // The base's hooks, run as the binding needs them.
    long OnOpened() final;
    void OnClosing() final;
    long OpenLine() final;
    void CloseLine() final;
    long EnableDevice(bool enable, bool onWorker) final;
    long PrepareEnable() final;

    // The binding's steps: Connect, SOIF OpenService, the class's and the thread from OpenService;
    // undone by Unbind. ClaimPort: SOIF Claim, the response mode, the class's and the thread from
    // Claim; undone by ReleasePort. Rebind: all of them again for a port server that went.
    long Bind();
    void Unbind();
    long ClaimPort();
    void ReleasePort();
    long Rebind();
    // What a driver's call that found the port server gone runs.
    void BindingLost();

    bool StartPortServerThread();
    void StopPortServerThread();
    void PortServerLoop(platform::WorkerThread& self);
    // On the port-server thread while the device is enabled or a call holds a PortServerWait: the
    // port server looked for when the watch says so.
    bool IsWatchingPortServer() const { return deviceEnabled_ || waitingCalls_ > 0; }
    void LookForPortServer();
    void HandleQueuedRecord();
    bool IsLineReady() const;

    const PortServerTraits portTraits_;
    CSOIFDriver driver_;
    CSOIFDriver threadDriver_;  // the port-server thread's, with threadCallsPortServer
    platform::ComPtr<CDllFromPO> callback_;
    CPortServerQueue queue_;

    // From OpenService to Close.
    platform::UniqueHandle notExist_;
    platform::UniqueHandle busy_;
    platform::UniqueHandle cts_;
    platform::UniqueHandle threadStarted_;
    platform::MarshalledInterface<IDispatch> marshalled_;
    std::atomic<bool> threadBound_{false};  // the thread's driver has the interface
    std::atomic<bool> lossHeard_{false};    // the binding's loss was reported
    platform::UniqueHandle bindingLost_;    // the object's life
    std::atomic<int> waitingCalls_{0};      // PortServerWaits held
    portclient::ServerWatch watch_;         // the looks for the port server
    bool rebinding_ = false;                // Rebind runs (control object's thread)
    std::unique_ptr<platform::WorkerThread> thread_;
};
