// CServiceObject: the OPOS life cycle every service object shares, written once. It owns the event
// window, the event thread, the claim mutex, the power-fail event, the trace channels and the
// statistics block, and implements OpenService, Close, Claim, Release, the common properties,
// CheckHealth's levels, DirectIO 110-115, COFreezeEvents and, for input classes, ClearInput, each
// with its method trace and with every failure unwound.
//
// A device class derives from it (and from platform::DispatchObject<itself>), states in its
// ServiceTraits where its rules differ from the common ones, and plugs in through the hooks below:
// its profile, its line (opened at Claim), enabling, its own properties and DirectIO commands, and
// how it delivers a record. Its dispatch table is CommonDispatch<C>() plus its own methods:
//
//   const platform::DispatchTable<CScanner>& CScanner::Dispatch() {
//       static const platform::DispatchTable<CScanner> table{CommonDispatch<CScanner>(), {
//           platform::DispMethod<CScanner>(L"ClearInput", &CScanner::ClearInput)}};
//       return table;
//   }
//
// Threads: every method runs on the control object's thread; workers queue events through
// QueueEvent and may call SetDeviceEnabled (AutoDisable).
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <cstdint>
#include <cwchar>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "framework/core/ProfileSource.h"
#include "framework/events/ClaimMutex.h"
#include "framework/events/DllToCO.h"
#include "framework/events/EventThread.h"
#include "framework/events/KvTraceWriter.h"
#include "framework/events/core/TraceHook.h"
#include "framework/ras/KvRAS.h"
#include "framework/service/core/DeviceClassBase.h"
#include "framework/shell/ServiceEnvironment.h"
#include "platform/com/Dispatch.h"
#include "platform/core/Clock.h"
#include "platform/win32/Handles.h"

// Where a device class's rules differ from the common life cycle; each field says what its class
// does, checked against that class's own rules.
struct ServiceTraits {
    const char* profileClass = "";  // its key under SOFTWARE\OLEforRetail\ServiceOPOS
    int32_t missingProfileResult = OPOS_E_NOEXIST;  // OpenService without a device key (line display 104)
    int32_t eventMask = 0x7F;                       // the event window's mask
    DeliveryRule delivery;                          // which records its event thread delivers
    int32_t serviceObjectVersion = 0;
    const char* serviceObjectDescription = "";
    // DataEventEnabled, AutoDisable, DataCount and ClearInput; a delivered data event clears
    // DataEventEnabled.
    bool inputClass = false;
    bool releaseBusyWhileDelivering = false;  // Release answers 113 while the window delivers
    // Release before OpenService: not opened (101), or, for a class whose Release tests the claim
    // only, not claimed (106: the line displays, the scanner, the keyboard wedge's MSR and keys).
    int32_t releaseUnopenedResult = OPOS_E_CLOSED;
    // Release leaves the queued events for the next enable; the class drops what must go itself
    // (the port printer: its ErrorEvents).
    bool releaseKeepsEvents = false;
    // A shared device (the keylocks) has no claim: Claim and Release answer 106, DeviceEnabled and
    // CheckHealth need it opened only, and its events reach the application while it is enabled
    // instead of from Claim to Release.
    bool shared = false;
    // Close switches a device that is still enabled off first (a shared device, enabled without a
    // claim). False: the end of its binding does (the remote keylock, whose port server switches the
    // unit's keylock off only when no other application has it enabled).
    bool disableAtClose = true;
    // A sharable device (the cash drawers, the power supply unit): Claim is optional. DeviceEnabled
    // needs it opened only, its methods and CheckHealth an enabled device that no other instance
    // has claimed (102), and its events reach the application while it is enabled. Release leaves
    // it enabled.
    bool sharable = false;
    bool enableRunsAgain = false;  // DeviceEnabled TRUE while enabled runs the enable sequence again
    // PowerNotify answers 106 to every value, 0 included, without CapPowerReporting (the scanner).
    bool powerNotifyNeedsCapability = false;
    // Claim's answer when its wait ends with neither the claim mutex nor the power-fail event (the
    // scanner, the POS keyboard and the power supply unit: 111).
    int32_t claimWaitFailedResult = OPOS_E_TIMEOUT;
    // The line's reads and writes go to a channel of their own ("P") beside the methods ("M").
    bool lineChannel = false;
};

// What the base needs of a device's profile; the device's ReadProfile fills it.
struct ProfileBasics {
    std::string port;
    std::string deviceDescription;  // the DeviceDescription and DeviceName properties
    std::string deviceName;
    int32_t capPowerReporting = 1;  // 0 none, 1 standard
    bool traceEnable = true;
    bool traceTick = false;
    bool traceSeparate = false;  // events on a channel of their own ("E") beside the methods ("M")
};

// The statistics and event-log block a class keeps, if any.
struct StatisticsSpec {
    bool keep = false;
    std::string label;                  // the device's display label, in the system's language
    std::vector<std::string> counters;  // names of 28 characters
    const char* eventSource = "";
    const char* moduleName = "";
    // OpenService's answer when the block cannot be opened; 0: the block's own answer.
    int32_t failureResult = 0;
};

class CServiceObject : public CDeviceClassBase {
  public:
    // The OPOS methods every class offers, in dispatch order.
    long GetPropertyNumber(long index);
    void SetPropertyNumber(long index, long value);
    std::string GetPropertyString(long index);
    void SetPropertyString(long index, const std::string& value);
    long OpenService(const std::string& deviceClass, const std::string& deviceName, IDispatch* controlObject);
    long Close();
    long Claim(long timeout);
    long ReleaseClaim();  // OPOS Release (IUnknown::Release has the name in C++)
    long CheckHealth(long level);
    long DirectIO(long command, long* data, BSTR* text);
    long COFreezeEvents(bool freeze);
    long ClearInput();  // input classes list it in their own dispatch entries

    // The common dispatch entries of a class C derived from this one.
    template <class C>
    static std::vector<platform::DispatchEntry<C>> CommonDispatch() {
        return {
            platform::DispMethod<C>(L"GetPropertyNumber", &C::GetPropertyNumber),
            platform::DispMethod<C>(L"SetPropertyNumber", &C::SetPropertyNumber),
            platform::DispMethod<C>(L"GetPropertyString", &C::GetPropertyString),
            platform::DispMethod<C>(L"SetPropertyString", &C::SetPropertyString),
            platform::DispMethod<C>(L"OpenService", &C::OpenService),
            platform::DispMethod<C>(L"Close", &C::Close),
            platform::DispMethod<C>(L"Claim", &C::Claim),
            platform::DispMethod<C>(L"Release", &C::ReleaseClaim),
            platform::DispMethod<C>(L"CheckHealth", &C::CheckHealth),
            platform::DispMethod<C>(L"DirectIO", &C::DirectIO),
            platform::DispMethod<C>(L"COFreezeEvents", &C::COFreezeEvents),
        };
    }

    // CommonDispatch<C>() where the class answers some common names with methods of its own: each
    // entry of `own` takes the place of the common entry of its name.
    template <class C>
    static std::vector<platform::DispatchEntry<C>> CommonDispatchWith(
        std::initializer_list<platform::DispatchEntry<C>> own) {
        std::vector<platform::DispatchEntry<C>> entries = CommonDispatch<C>();
        for (const platform::DispatchEntry<C>& replacement : own) {
            for (platform::DispatchEntry<C>& entry : entries) {
                if (std::wcscmp(entry.name, replacement.name) == 0) entry = replacement;
            }
        }
        return entries;
    }

  protected:
    // OpenService's failures with an event-log entry in some classes: a second OpenService (106) and
    // a control object that the window cannot attach (104).
    enum class OpenFailure { kAlreadyOpened, kControlObjectNotAttached };

    CServiceObject(const ServiceTraits& traits, ServiceEnvironment environment);
    // A device class's destructor calls CloseIfOpened first: closing runs its hooks, which are gone
    // by the time this destructor runs.
    ~CServiceObject() override;
    void CloseIfOpened();

    // The DeviceEnabled sequence as SetPropertyNumber, Release and Close run it: the device's
    // EnableDevice, then DeviceEnabled and the power state (2001 reported on enabling with
    // PowerNotify). A worker may call it too (AutoDisable): onWorker tells the device.
    long SetDeviceEnabled(bool enable, bool onWorker = false);

    // Appends a record for the event thread. With AutoDisable, a data record disables the device
    // first (the caller is then a worker).
    void QueueEvent(std::unique_ptr<CEventRecord> record);
    // A status update, only while the device is enabled.
    void QueueStatusUpdate(int32_t status);
    // A worker saw the device go or come back: the status update PowerNotify asks for, if any;
    // true when one was queued.
    bool ReportDeviceLost();
    bool ReportDeviceBack();
    // Whether the machine-wide power-fail event is set at this moment.
    bool IsPowerFailed() const;

    const ServiceEnvironment& Environment() const { return environment_; }
    const platform::Clock& Clock() const { return clock_; }
    const std::string& ProfileName() const { return profileName_; }  // the device name OpenService got
    const std::string& DeviceClassArgument() const { return deviceClassArgument_; }  // its device class
    const ProfileBasics& Basics() const { return basics_; }
    HANDLE PowerFailEvent() const { return powerFail_.Get(); }
    const CTraceChannel& MethodTrace() const { return methodTrace_; }
    // The events' channel: its own with Trace_Separate, else the method channel.
    const CTraceChannel& EventTrace() const { return eventTrace_; }
    // The line channel with the lineChannel trait, else the method channel.
    const CTraceChannel& LineTrace() const { return lineTrace_; }
    CDllToCO& Window() { return window_; }
    CEventThread* Events() { return events_.get(); }
    CKvRAS& Ras() { return ras_; }

    // A class that picks its kind from its profile (the framework's test device) may change its
    // traits in ReadProfile; nobody else does.
    ServiceTraits traits_;
    ProfileBasics basics_;

  private:
    // --- Hooks. Each runs on the control object's thread unless it says otherwise. ---

    // An OpenService failure that the class may write into its event log, its statistics block open.
    virtual void ReportOpenFailure(OpenFailure /*failure*/) {}

    // OpenService: the device's profile values from its key; fills basics_. deviceClass is the
    // argument OpenService got.
    virtual void ReadProfile(const ProfileSource& key, const std::string& deviceClass) = 0;
    virtual StatisticsSpec StatisticsBlock() const { return {}; }
    // The last step of OpenService, with the window attached and the event thread running; a
    // failure answer is unwound (OnClosing runs).
    virtual long OnOpened() { return OPOS_SUCCESS; }
    // Close (and a failed OpenService), after the window is detached and before the event thread
    // stops: the device's own threads end here, since they queue events.
    virtual void OnClosing() {}
    // Close, once it goes ahead (delivery off, the transition set), before the release and the
    // disable: a device with output in flight ends it here (the tone indicator's ClearOutput).
    virtual void OnCloseStarting() {}
    // The port's claim mutex, shared by every service object on the port (PortClaimMutexName), unless
    // a class names its mutex otherwise.
    virtual std::string ClaimMutexName() const;
    // A sharable device: another instance, in any process, holds the claim mutex.
    bool IsClaimedByOther() const override;
    // Claim, after the claim mutex: opening the line and starting its threads. A failure answer
    // releases the mutex.
    virtual long OpenLine() { return OPOS_SUCCESS; }
    virtual void OnClaimed() {}
    // Release (and Close), before the device is disabled, and after it when the line is closed.
    virtual void OnReleasing() {}
    virtual void CloseLine() {}
    // The device's enable or disable sequence; 0 or the answer. It may set deviceEnabled_ itself
    // where its sequence needs the flag early; the base sets it from the answer afterwards.
    virtual long EnableDevice(bool enable, bool onWorker) = 0;
    // Before an enable on the control object's thread, outside the sequence's lock (the device's
    // threads, which take it, may have to end): a device whose line must be made anew makes it
    // here. A non-zero answer ends the enable with it as a failed enable (the device disabled);
    // clearing deviceEnabled_ runs the enable even when DeviceEnabled is set already.
    virtual long PrepareEnable() { return OPOS_SUCCESS; }
    // An enable has just made PowerState 2001 (PowerNotify set): whether the device is ready, so
    // that 2001 is reported. A device found not ready reports its loss itself (ReportDeviceLost,
    // 2004) and answers false.
    virtual bool ReadyAtEnable() { return true; }
    // The class's own properties: nullopt for a number it does not have.
    virtual std::optional<long> GetNumber(long /*index*/) { return std::nullopt; }
    virtual std::optional<std::string> GetString(long /*index*/) { return std::nullopt; }
    // Its own setters, after the opened test: their answer, or nullopt for a number it does not
    // have (106).
    virtual std::optional<long> SetNumber(long /*index*/, long /*value*/) { return std::nullopt; }
    // Before GetPropertyNumber answers (the line display waits for its command queue to empty).
    virtual void BeforeNumberRead() {}
    virtual long CurrentState() { return GetState(); }
    // Its own DirectIO commands, after the opened test and the statistics commands: their answer,
    // or nullopt for a command it does not have (106).
    virtual std::optional<long> DirectIOCommand(long /*command*/, long* /*data*/, BSTR* /*text*/) {
        return std::nullopt;
    }
    // Around the statistics commands 110-115, for a device whose own counters the statistics block
    // mirrors: before the block's command, and after it with its result (the answer).
    virtual void BeforeStatisticsCommand(long /*command*/, long /*data*/) {}
    virtual long AfterStatisticsCommand(long /*command*/, long result) { return result; }
    // On the event thread: hands one record to the control object (by default through the window).
    virtual void Deliver(CEventRecord& record);

    long OpenServiceSteps(const std::string& deviceClass, const std::string& deviceName,
                          IDispatch* controlObject);
    long OpenStatistics(const std::string& deviceClass, const std::string& deviceName);
    void OpenTrace(const std::string& deviceName);
    void CloseTrace();
    void ReleaseOpenResources();
    void ReleaseSteps();
    long SetCommonNumber(const SetterRow& row, long value);

    const ServiceEnvironment environment_;
    const platform::Clock& clock_;
    std::string profileName_;
    std::string deviceClassArgument_;

    // From OpenService to Close.
    platform::UniqueHandle powerFail_;
    CKvRAS ras_;
    CKvTrace trace_;
    CKvTraceWriter traceWriter_{trace_};
    long methodChannel_ = CKvTrace::kNoChannel;
    long eventChannel_ = CKvTrace::kNoChannel;  // the method channel unless Trace_Separate
    long lineChannel_ = CKvTrace::kNoChannel;   // only with the lineChannel trait
    CTraceChannel methodTrace_;
    CTraceChannel lineTrace_;
    CTraceChannel eventTrace_;
    CDllToCO window_;
    // Its gate is the one home of FreezeEvents' effect, COFreezeEvents and DataEventEnabled.
    std::unique_ptr<CEventThread> events_;

    // COFreezeEvents, kept by the object from its creation on, across OpenService and Close: a
    // control object may freeze before it opens the device.
    bool controlObjectFreeze_ = false;

    // From Claim to Release.
    CClaimMutex claim_;

    // DeviceEnabled changes on the control object's thread and, with AutoDisable, on a worker.
    std::recursive_mutex enableLock_;
};
