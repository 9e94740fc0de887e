#include "framework/portclient/PortServerService.h"

#include <utility>

#include "framework/portclient/core/BindingRules.h"
#include "framework/ras/EventText.h"
#include "framework/service/core/CommonProperties.h"
#include "platform/win32/ClockWait.h"

namespace {

constexpr long kEventLogLevel = 1;

bool IsSet(HANDLE event) {
    return event != nullptr && ::WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
}

platform::UniqueHandle LineEvent(const std::string& name) {
    return platform::UniqueHandle(::CreateEventA(nullptr, TRUE, FALSE, name.c_str()));
}

}  // namespace

CPortServerService::CPortServerService(const ServiceTraits& traits, const PortServerTraits& portTraits,
                                       ServiceEnvironment environment)
    : CServiceObject(traits, std::move(environment)),
      portTraits_(portTraits),
      callback_(platform::ComPtr<CDllFromPO>::Adopt(new CDllFromPO())),
      bindingLost_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      watch_(Clock(), portTraits.threadCallsPortServer) {
    // Every driver of the binding (the thread's and the class's own copies too) says so here.
    driver_.OnServerGone([this] { BindingLost(); });
}

CPortServerService::~CPortServerService() = default;

CSOIFDriver& CPortServerService::Soif(bool onPortServerThread) {
    return onPortServerThread && portTraits_.threadCallsPortServer ? threadDriver_ : driver_;
}

std::string CPortServerService::PortObject(const char* what) const {
    return portclient::PortObjectName(what, Basics().port);
}

long CPortServerService::CheckOnline() const {
    return IsPowerFailed() || IsSet(notExist_.Get()) ? OPOS_E_NOHARDWARE : OPOS_SUCCESS;
}

bool CPortServerService::IsLineReady() const {
    return !IsSet(notExist_.Get()) && IsSet(cts_.Get());
}

void CPortServerService::ReportException(const char* methodName, const CSOIFDriver& driver) {
    const int32_t kind = driver.LastExceptionKind();
    if (kind == CSOIFDriver::kNoException || !Ras().IsOpened() || !portTraits_.reportsExceptions) return;
    const int32_t code = driver.LastExceptionCode();
    const portclient::ExceptionText names = portclient::ExceptionKindText(kind);
    const std::string text = ras::LocalizedText(names.english, names.japaneseUtf8);
    const char* const strings[] = {methodName, text.c_str()};
    // The code goes along as raw data when there is one.
    Ras().ReportEvent(kEventLogLevel, EVENTLOG_ERROR_TYPE, kEventException, code != 0 ? sizeof code : 0,
                      code != 0 ? &code : nullptr, 2, strings);
}

long CPortServerService::ClearPortServerInput() {
    const long answer = driver_.ClearInput();
    ReportException("ClearInput", driver_);
    queue_.DropInput();
    return driver_.IsServerGone() ? answer : OPOS_SUCCESS;
}

long CPortServerService::ClearInputAnswer(long common, long cleared) {
    return common == OPOS_SUCCESS && cleared != OPOS_SUCCESS ? SetResultCode(cleared, "ClearInput") : common;
}

bool CPortServerService::PortServerGone() {
    // A call finds a port server that went (and reports it); once found, it is known.
    if (!IsBindingLost()) driver_.GetPropertyNumber(kSoifVersion);
    return IsBindingLost();
}

int32_t CPortServerService::CheckHealthOfBinding() {
    const bool answered = !PortServerGone();
    checkHealthText_ = answered ? "Internal HCheck: Successful" : "Internal HCheck: Fail";
    return answered ? OPOS_SUCCESS : OPOS_E_FAILURE;
}

void CPortServerService::BindingLost() {
    // The driver that saw it tells the others, so that none of them calls out any more.
    driver_.MarkServerGone();
    threadDriver_.MarkServerGone();
    ::SetEvent(bindingLost_.Get());
    if (lossHeard_.exchange(true)) return;
    ReportDeviceLost();
    OnBindingLost();
}

void CPortServerService::SetAutoDisableAtPort(long value) {
    const int32_t answer = driver_.SetPropertyNumber(opos::property::kAutoDisable, value != 0 ? 1 : 0);
    ReportException("AutoDisable", driver_);
    if (answer == OPOS_SUCCESS) return;
    autoDisable_ = driver_.GetPropertyNumber(opos::property::kAutoDisable) != 0;
    SetResultCode(answer, "SetPropertyNumber");
}

// ---------------------------------------------------------------------------------------------
// OpenService and Close

long CPortServerService::OnOpened() {
    notExist_ = LineEvent(PortObject("NotExist"));
    busy_ = LineEvent(PortObject("Busy"));
    cts_ = LineEvent(PortObject("CTS"));
    threadStarted_.Reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!notExist_.Valid() || !busy_.Valid() || !cts_.Valid() || !threadStarted_.Valid())
        return OPOS_E_FAILURE;

    callback_->SetQueue(&queue_);
    OnSessionStart();
    return Bind();
}

void CPortServerService::OnClosing() {
    Unbind();
    OnSessionEnd();
    callback_->SetQueue(nullptr);
    threadStarted_.Reset();
    cts_.Reset();
    busy_.Reset();
    notExist_.Reset();
}

long CPortServerService::Bind() {
    const int32_t connected = driver_.Connect(portTraits_.progId, portTraits_.program);
    if (connected != OPOS_SUCCESS) {
        return portTraits_.connectFailedResult != 0 ? portTraits_.connectFailedResult : connected;
    }
    const int32_t answer = driver_.OpenService(DeviceClassArgument(), ProfileName(), callback_.Get(),
                                               PortUnit(), PortDeviceType());
    if (answer != OPOS_SUCCESS) {
        if (answer == OPOS_E_NOHARDWARE && Ras().IsOpened()) {
            Ras().ReportEvent(kEventLogLevel, EVENTLOG_ERROR_TYPE, kEventNotConnected, 0, nullptr, 0,
                              nullptr);
        } else {
            ReportException("OpenService", driver_);
        }
        driver_.Disconnect();
        return answer;
    }
    lossHeard_ = false;
    ::ResetEvent(bindingLost_.Get());
    watch_.Bound();
    const long bound = OnBound();
    if (bound != OPOS_SUCCESS) return bound;
    if (portTraits_.threadFromOpen && !StartPortServerThread()) return OPOS_E_FAILURE;
    return OPOS_SUCCESS;
}

void CPortServerService::Unbind() {
    // The thread goes first: it may call the port server through its own driver.
    StopPortServerThread();
    if (driver_.IsOpened()) {
        driver_.Close();
        ReportException("Close", driver_);
    }
    if (driver_.IsConnected()) driver_.Disconnect();
    OnUnbinding();
    queue_.Clear();
}

long CPortServerService::Rebind() {
    rebinding_ = true;
    if (GetClaimed()) ReleasePort();
    Unbind();
    long result = Bind();
    if (result == OPOS_SUCCESS && GetClaimed()) result = ClaimPort();
    if (result == OPOS_SUCCESS) OnRebound();
    rebinding_ = false;
    if (result == OPOS_SUCCESS) return OPOS_SUCCESS;
    // Still no port server: the next enable or Claim tries again.
    Unbind();
    driver_.MarkServerGone();
    ::SetEvent(bindingLost_.Get());
    // No port server to be had is a failure of the enable or Claim, not a missing service object.
    return result == OPOS_E_NOSERVICE ? OPOS_E_FAILURE : result;
}

long CPortServerService::PrepareEnable() {
    if (!PortServerGone()) return OPOS_SUCCESS;
    // Nothing is enabled at the new binding: the device is disabled until the enable has run (it
    // runs whatever DeviceEnabled said), and its power state is reported by that enable alone.
    deviceEnabled_ = false;
    power_.Disabled();
    return Rebind();
}

bool CPortServerService::ReportDeviceLost() {
    watch_.LineLost();
    return CServiceObject::ReportDeviceLost();
}

bool CPortServerService::ReportDeviceBack() {
    // Only a device away can come back; the watch is asked only then.
    if (GetPowerState() != opos::kPowerOffOffline) return false;
    return watch_.AskBack(IsBindingLost()) && CServiceObject::ReportDeviceBack();
}

// ---------------------------------------------------------------------------------------------
// Claim and Release

long CPortServerService::OpenLine() {
    // A port server that went is bound anew first (not claimed yet: the claim follows here).
    if (PortServerGone()) {
        const long rebound = Rebind();
        if (rebound != OPOS_SUCCESS) return rebound;
    }
    return ClaimPort();
}

void CPortServerService::CloseLine() {
    ReleasePort();
}

long CPortServerService::ClaimPort() {
    if (driver_.Claim() != OPOS_SUCCESS) {
        ReportException("Claim", driver_);
        // A port server gone is not a claim held elsewhere.
        return driver_.IsServerGone() ? OPOS_E_FAILURE : portTraits_.claimFailedResult;
    }
    driver_.SetPropertyNumber(kSoifResponseMode, ClaimResponseMode());
    long result = OnPortClaimed();
    if (result == OPOS_SUCCESS && !portTraits_.threadFromOpen && !StartPortServerThread()) {
        result = OPOS_E_FAILURE;
    }
    if (result != OPOS_SUCCESS) {
        StopPortServerThread();
        driver_.Release();
    }
    return result;
}

void CPortServerService::ReleasePort() {
    if (!portTraits_.threadFromOpen) StopPortServerThread();
    OnPortReleasing();
    driver_.Release();
    ReportException("Release", driver_);
}

// ---------------------------------------------------------------------------------------------
// DeviceEnabled

long CPortServerService::EnableDevice(bool enable, bool onWorker) {
    CSOIFDriver& soif = Soif(onWorker);
    if (enable && CheckOnline() != OPOS_SUCCESS) {
        OnEnableFoundDeviceAway();
        const portclient::LineReadiness ready = portclient::WaitForLineReady(
            Clock(), [this] { return IsPowerFailed(); }, [this] { return IsLineReady(); },
            portTraits_.lineReadyLimitMs);
        if (ready != portclient::LineReadiness::kReady) return OPOS_E_NOHARDWARE;
    }
    // The unit has not reported this device.
    if (enable && soif.GetPropertyNumber(kSoifDeviceReported) == 0) {
        OnEnableFoundDeviceAway();
        return OPOS_E_NOHARDWARE;
    }
    const long before = BeforePortEnable(enable, soif);
    if (before != OPOS_SUCCESS) return before;
    long result = soif.SetPropertyNumber(kSoifDeviceEnabled, enable ? 1 : 0);
    ReportException("DeviceEnabled", soif);
    // A port server that went keeps nothing enabled: disabling is done.
    if (!enable && soif.IsServerGone()) result = OPOS_SUCCESS;
    if (enable && result == OPOS_SUCCESS) {
        result = OnPortEnabled(soif);
        if (result != OPOS_SUCCESS) soif.SetPropertyNumber(kSoifDeviceEnabled, 0);
    }
    AfterPortEnable(enable && result == OPOS_SUCCESS, soif);
    return result;
}

// ---------------------------------------------------------------------------------------------
// The port-server thread

bool CPortServerService::StartPortServerThread() {
    if (thread_) return true;
    if (portTraits_.threadCallsPortServer) {
        ::ResetEvent(threadStarted_.Get());
        if (FAILED(marshalled_.Marshal(IID_IDispatch, driver_.Dispatch()))) return false;
    }
    auto thread = std::make_unique<platform::WorkerThread>();
    if (!thread->Create([this](platform::WorkerThread& self) { PortServerLoop(self); })) return false;
    thread_ = std::move(thread);
    threadBound_ = false;
    thread_->Resume();
    if (!portTraits_.threadCallsPortServer) return true;
    // The thread signals once it knows whether its driver has the interface; a thread that ended
    // without signalling ends the wait too.
    const HANDLE started[] = {threadStarted_.Get(), thread_->Handle()};
    ::WaitForMultipleObjects(2, started, FALSE, INFINITE);
    if (threadBound_) return true;
    StopPortServerThread();
    return false;
}

void CPortServerService::StopPortServerThread() {
    if (!thread_) return;
    thread_->Stop();
    thread_.reset();
    queue_.Clear();
}

void CPortServerService::PortServerLoop(platform::WorkerThread& self) {
    std::unique_ptr<platform::ComApartment> apartment;
    if (portTraits_.threadCallsPortServer) {
        apartment = std::make_unique<platform::ComApartment>(COINIT_MULTITHREADED);
        platform::ComPtr<IDispatch> soif = marshalled_.Unmarshal(IID_IDispatch);
        // Without the interface the thread would call through nothing: it ends, and Claim fails.
        threadBound_ = soif.Get() != nullptr;
        if (threadBound_) {
            threadDriver_.AttachDispatch(soif.Get());
            threadDriver_.CopyFrom(driver_);
            // The application's other threads reach the port server through this apartment too.
            driver_.ServeOtherThreadsThrough(soif.Get());
        }
        ::SetEvent(threadStarted_.Get());
        if (!threadBound_) return;
    }
    const bool watchesLine = portTraits_.threadWatchesLine;
    watch_.Start(watchesLine ? peekIntervalMs_ : platform::kNoTimeout);

    while (!self.StopRequested()) {
        // The class's handles are asked for at every turn: it may leave out an event that stays set
        // once it has seen it.
        std::vector<HANDLE> handles = OwnHandles();
        const DWORD own = static_cast<DWORD>(handles.size());
        const DWORD queued = own, powerFail = own + 1, notExist = own + 2;
        handles.push_back(queue_.Event());
        if (watchesLine) {
            handles.push_back(PowerFailEvent());
            handles.push_back(notExist_.Get());
        }
        handles.push_back(self.StopEvent());
        const DWORD count = static_cast<DWORD>(handles.size());
        const DWORD woken = platform::WaitForAny(Clock(), handles.data(), count, watch_.WaitMs());
        if (self.StopRequested()) break;
        if (woken == WAIT_FAILED) {
            Clock().Sleep(peekIntervalMs_);  // never a busy loop on a handle gone bad
            continue;
        }
        const bool peekDue = watch_.PeekDue(woken != WAIT_TIMEOUT);
        // Before the power state: a device the line took away is back only once its port server
        // was found since.
        LookForPortServer();
        const DWORD index = woken - WAIT_OBJECT_0;
        const bool lineWake =
            watchesLine && woken != WAIT_TIMEOUT && (index == powerFail || index == notExist);
        if (!portTraits_.threadFollowsPower) {
            if (lineWake) OnLineEvent();
        } else if (lineWake) {
            ReportDeviceLost();
        } else if (watchesLine && CheckOnline() == OPOS_SUCCESS) {
            ReportDeviceBack();
        }
        if (woken == WAIT_TIMEOUT) {
            if (peekDue) OnPeek();
        } else if (index < own) {
            OnOwnHandle(index);
        } else if (index == queued || lineWake) {
            HandleQueuedRecord();
        }
        // Both line events are manual-reset and stay set while the line is gone.
        if (lineWake) Clock().Sleep(portclient::kLineReadyPauseMs);
    }
    queue_.Clear();
    if (portTraits_.threadCallsPortServer) {
        driver_.ServeOtherThreadsThrough(nullptr);
        threadDriver_.ReleaseDispatch();
    }
}

void CPortServerService::LookForPortServer() {
    // Without a driver of this thread's own the watch never asks for a look.
    if (!watch_.BeginLook(IsWatchingPortServer())) return;
    // A port server gone reports the binding's loss from inside the look.
    const bool found = threadDriver_.LookForServer();
    // A back asked for before this look may be reported now, while the line is still there.
    if (watch_.Looked(found) && !IsBindingLost() && CheckOnline() == OPOS_SUCCESS) {
        CServiceObject::ReportDeviceBack();
    }
}

void CPortServerService::HandleQueuedRecord() {
    std::unique_ptr<CEventRecord> record = queue_.TakeFirst();
    if (!record) return;
    // Only POData queues data records.
    if (record->kind == kEventData) {
        OnFrame(static_cast<const CPODataRecord&>(*record));
    } else {
        OnPortRecord(std::move(record));
    }
}
