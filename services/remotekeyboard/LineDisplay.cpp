#include "services/remotekeyboard/LineDisplay.h"

#include <objidl.h>

#include <utility>
#include <vector>

#include "framework/core/ResultCodes.h"
#include "framework/events/core/EventMask.h"
#include "framework/events/core/EventRecord.h"
#include "platform/com/Apartment.h"
#include "services/remotekeyboard/core/RemoteKeyboardRules.h"

// {CC605242-84C6-11D0-8FB8-0020AFA49D5A}
const CLSID CLSID_RemoteLineDisplay = {
    0xcc605242, 0x84c6, 0x11d0, {0x8f, 0xb8, 0x00, 0x20, 0xaf, 0xa4, 0x9d, 0x5a}};

namespace remotekbd {

namespace {

constexpr char kLineDisplayDescription[] =
    "OPOS LineDisplay Service Object Copyright (C) Korvane Tallyra Systems. All rights reserved.";
// Statistics counter 0: seconds the display was claimed (names are 28 characters).
constexpr char kTotalDisplayTime[] = "TotalDisplayTime            ";
constexpr long kCounterTotalDisplayTime = 0;

// SOIF properties of the display's binding.
constexpr int32_t kSoifUnitReport = 102;  // 255: the unit has not reported
constexpr int32_t kUnitNotReported = 255;
constexpr int32_t kSoifModemStatus = 105;

ServiceTraits LineDisplayTraits() {
    ServiceTraits traits;
    traits.profileClass = "LineDisplay";
    traits.missingProfileResult = OPOS_E_NOSERVICE;
    traits.eventMask = kMaskStatusDevices;
    traits.delivery.kinds = (1 << kEventDirectIO) | (1 << kEventStatusUpdate);
    traits.serviceObjectVersion = CLineDisplay::kServiceObjectVersion;
    traits.serviceObjectDescription = kLineDisplayDescription;
    traits.releaseBusyWhileDelivering = true;
    traits.releaseUnopenedResult = OPOS_E_ILLEGAL;  // not claimed, also when not opened
    return traits;
}

PortServerTraits LineDisplayPortTraits(const char* progId) {
    // The unit (5 or 6) comes from the profile's Model.
    PortServerTraits traits = RemotePortTraits(kCustomerDisplayUnit, progId);
    // The marquee thread follows the line; the display sends nothing back that the class uses.
    traits.threadWatchesLine = false;
    // The port-server thread looks for the port server while the display is enabled: the rows may
    // never go out (CTS off) to find it gone.
    traits.threadCallsPortServer = true;
    return traits;
}

}  // namespace

// The port-server clients of the output and marquee threads: each thread, while it runs, joins the
// multithreaded apartment and calls through one proxy of that apartment, with the main client's
// names (CopyFrom). The proxy comes from the main client's, marshalled once at claim and taken out
// by the first thread; the last thread to leave releases it. (The global interface table would
// serve as well on Windows, but under Wine a proxy registered there keeps the port server alive
// after the device is closed.)
class CLineDisplay::ThreadClients {
  public:
    explicit ThreadClients(const CSOIFDriver& main) : main_(main) {
        if (main.Dispatch() != nullptr) handOff_.Marshal(IID_IDispatch, main.Dispatch());
    }
    ThreadClients(const ThreadClients&) = delete;
    ThreadClients& operator=(const ThreadClients&) = delete;

    // Held by a worker thread for its life.
    std::shared_ptr<void> Enter() {
        auto client = std::make_shared<Client>(*this);
        std::lock_guard<std::mutex> lock(lock_);
        clients_[::GetCurrentThreadId()] = &client->driver;
        return client;
    }

    // The calling thread's client, or null for a thread without one (the control object's).
    CSOIFDriver* ForThisThread() {
        std::lock_guard<std::mutex> lock(lock_);
        const auto found = clients_.find(::GetCurrentThreadId());
        return found != clients_.end() ? found->second : nullptr;
    }

  private:
    struct Client {
        explicit Client(ThreadClients& owner) : owner(owner) {
            driver.AttachDispatch(owner.TakeProxy().Get());
            driver.CopyFrom(owner.main_);
        }
        ~Client() {
            {
                std::lock_guard<std::mutex> lock(owner.lock_);
                owner.clients_.erase(::GetCurrentThreadId());
            }
            driver.ReleaseDispatch();
            owner.LeaveProxy();
        }
        ThreadClients& owner;
        platform::ComApartment apartment{COINIT_MULTITHREADED};  // before the driver, gone after it
        CSOIFDriver driver;
    };

    // On a worker thread of the multithreaded apartment.
    platform::ComPtr<IDispatch> TakeProxy() {
        std::lock_guard<std::mutex> lock(lock_);
        if (!proxy_) proxy_ = handOff_.Unmarshal(IID_IDispatch);
        ++proxyUsers_;
        return proxy_;
    }
    void LeaveProxy() {
        platform::ComPtr<IDispatch> last;
        std::lock_guard<std::mutex> lock(lock_);
        if (--proxyUsers_ == 0) last.Swap(proxy_);
    }

    const CSOIFDriver& main_;
    platform::MarshalledInterface<IDispatch> handOff_;
    platform::ComPtr<IDispatch> proxy_;
    int proxyUsers_ = 0;
    std::mutex lock_;
    std::map<DWORD, CSOIFDriver*> clients_;
};

// The port server and its line as the display's frames see them, through the calling thread's
// client.
class CLineDisplay::Port final : public DisplayPort {
  public:
    explicit Port(CLineDisplay& owner) : owner_(owner) {}

    int32_t CheckOnline() override { return owner_.CheckOnline(); }
    bool Busy() override { return IsSet(owner_.BusyEvent()); }
    bool Cts() override { return IsSet(owner_.CtsEvent()); }
    int32_t WritePort(const uint8_t* frame, size_t length) override {
        CSOIFDriver& soif = Client();
        const int32_t answer =
            soif.WritePort(owner_.PortUnit(), static_cast<int32_t>(length), frame, 0, 0, 0);
        owner_.ReportException("WritePort", soif);
        if (answer != OPOS_SUCCESS) owner_.MethodTrace().Write("pWrt", answer);
        return answer;
    }
    int32_t LogicalReset() override {
        CSOIFDriver& soif = Client();
        const int32_t answer = soif.LogicalReset();
        owner_.ReportException("Brightness", soif);
        return answer;
    }

  private:
    CSOIFDriver& Client() {
        CSOIFDriver* own = owner_.threadClients_ ? owner_.threadClients_->ForThisThread() : nullptr;
        return own != nullptr ? *own : owner_.Soif();
    }

    CLineDisplay& owner_;
};

const platform::DispatchTable<CLineDisplay>& CLineDisplay::Dispatch() {
    static const platform::DispatchTable<CLineDisplay> table(
        linedisplay::DisplayDispatch<CLineDisplay>::Entries(CommonDispatch<CLineDisplay>()));
    return table;
}

CLineDisplay::CLineDisplay() : CLineDisplay(ServiceEnvironment{}, kPortServerProgId) {}

CLineDisplay::CLineDisplay(ServiceEnvironment environment, const char* portProgId)
    : CPortServerService(LineDisplayTraits(), LineDisplayPortTraits(portProgId), std::move(environment)) {}

CLineDisplay::~CLineDisplay() {
    CloseIfOpened();
}

// ---------------------------------------------------------------------------------------------
// Opening and closing

void CLineDisplay::ReadProfile(const ProfileSource& key, const std::string& /*deviceClass*/) {
    const linedisplay::RawProfile raw = linedisplay::ReadRawProfile(key);
    const int32_t minMarqueeUnitWait = key.GetLong("MinMarqueeUnitWait");
    profile_ = MakeDisplayProfile(raw, minMarqueeUnitWait, ::GetACP());
    basics_.port = profile_.base.port;
    basics_.deviceDescription = "Tallyra Q800 Korvane Many Item POSKeyboard LineDisplay";
    basics_.deviceName = "Korvane LineDisplay";
    basics_.capPowerReporting = profile_.base.maxWindows != 0 ? 1 : 0;
    basics_.traceEnable = profile_.base.traceEnable;
    basics_.traceTick = profile_.base.traceTick;
    basics_.traceSeparate = false;
}

StatisticsSpec CLineDisplay::StatisticsBlock() const {
    StatisticsSpec spec = RemoteStatistics("LineDisplay", "ラインディスプレイ");
    spec.counters = {kTotalDisplayTime};
    return spec;
}

long CLineDisplay::OnBound() {
    if (profile_.model.deviceType != kDeviceType53R &&
        Soif().GetPropertyNumber(kSoifUnitReport) == kUnitNotReported) {
        Ras().ReportEvent(1, EVENTLOG_ERROR_TYPE, kEventNotConnected, 0, nullptr, 0, nullptr);
        return OPOS_E_NOHARDWARE;
    }
    // The port server keeps the number of frames waiting in its send queue here.
    queueCountMapping_.Reset(::CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                                  sizeof(int32_t), PortObject("QueueCount").c_str()));
    if (queueCountMapping_.Valid()) {
        queueCountView_.Reset(
            ::MapViewOfFile(queueCountMapping_.Get(), FILE_MAP_READ, 0, 0, sizeof(int32_t)));
    }
    return OPOS_SUCCESS;
}

void CLineDisplay::OnUnbinding() {
    queueCountView_.Reset();
    queueCountMapping_.Reset();
}

// The windows, their text and the display's settings live from OpenService to Close; the frames go
// through whichever binding there is.
void CLineDisplay::OnSessionStart() {
    port_ = std::make_unique<Port>(*this);
    line_ = std::make_unique<PortFrameLine>(*port_, Clock(), profile_.base.ctsWaitTimeout,
                                            profile_.base.ctsWaitRetryCount);
    linedisplay::DisplayDevice::Settings settings;
    settings.display = DisplayConfigFor(profile_);
    settings.marqueeRefreshIntervalMs = static_cast<uint32_t>(profile_.base.marqueeRefreshInterval);
    settings.threadScope = [this]() -> std::shared_ptr<void> {
        return threadClients_ ? threadClients_->Enter() : nullptr;
    };
    settings.marqueeStepsAllowed = [this] { return MarqueeStepsAllowed(); };
    // The text would go nowhere: the methods answer as every other class's calls to a port server
    // gone do.
    settings.lineGone = [this] { return IsBindingLost(); };
    display_.Open(profile_.base, profile_.model.capBlink,
                  std::make_unique<linedisplay::DisplayDevice>(
                      settings, *line_, std::vector<HANDLE>{PowerFailEvent(), NotExistEvent()}, Clock()));
}

void CLineDisplay::OnSessionEnd() {
    display_.Close();
    line_.reset();
    port_.reset();
}

bool CLineDisplay::MarqueeStepsAllowed() const {
    if (!queueCountView_.Valid()) return true;
    const auto* count = static_cast<const volatile uint32_t*>(queueCountView_.Get());
    return !SendBacklog(*count, profile_.base.deviceRows);
}

// ---------------------------------------------------------------------------------------------
// Claim and Release

std::string CLineDisplay::ClaimMutexName() const {
    const RemoteDevice device = profile_.model.unit == kOperatorDisplayUnit ? RemoteDevice::kOperatorDisplay
                                                                            : RemoteDevice::kCustomerDisplay;
    return RemoteClaimMutexName(device, Basics().port);
}

long CLineDisplay::OnPortClaimed() {
    redrawNeeded_ = false;
    threadClients_ = std::make_unique<ThreadClients>(Soif());
    {
        std::lock_guard<std::mutex> lock(powerLock_);
        powerMonitor_ = std::make_unique<linedisplay::PowerMonitor>(Clock(), Device().PowerFailSet(), 0);
    }
    const bool started =
        Device().StartThreads([this](bool signalled) { return OnPowerWait(signalled); },
                              [this](const linedisplay::DisplayCommand& c) { display_.TraceCommand(c); });
    if (!started) {
        threadClients_.reset();
        Soif().ClearOutput();
        return OPOS_E_FAILURE;
    }
    return OPOS_SUCCESS;
}

void CLineDisplay::OnClaimed() {
    Device().ApplyBrightness();
    claimTick_ = Clock().TickCount();
}

// Release waits for the queued commands before the display is disabled.
void CLineDisplay::OnReleasing() {
    Device().WaitIdle();
}

void CLineDisplay::OnPortReleasing() {
    Device().Purge();
    Device().StopThreads();
    threadClients_.reset();
    Soif().ClearOutput();
    Ras().AddCounter(kCounterTotalDisplayTime,
                     static_cast<long>(platform::TicksElapsed(claimTick_, Clock().TickCount()) / 1000));
}

// ---------------------------------------------------------------------------------------------
// DeviceEnabled, power and CheckHealth

// A new port server's line shows nothing of what the display showed.
void CLineDisplay::OnRebound() {
    redrawNeeded_ = true;
}

void CLineDisplay::AfterPortEnable(bool enabled, CSOIFDriver& /*soif*/) {
    if (!enabled) return;
    display_.OnEnabling();
    if (redrawNeeded_.exchange(false)) Device().ApplyBrightness();
}

// On the marquee thread. A wake by the power-fail or NotExist event means the display may have lost
// what it showed: it is redrawn when it is back (two quiet rounds later) and at the next enable.
// Frames the line refused more than a few times ask for a full redraw as well.
linedisplay::PowerMonitor::Round CLineDisplay::OnPowerWait(bool signalled) {
    linedisplay::PowerMonitor::Round round;
    {
        std::lock_guard<std::mutex> lock(powerLock_);
        if (!powerMonitor_) return round;
        linedisplay::PowerProperties properties;
        properties.deviceEnabled = deviceEnabled_;
        properties.capPowerReporting = GetCapPowerReporting() != 0;
        properties.powerNotify = GetPowerNotify() != 0;
        properties.powerState = GetPowerState();
        round = powerMonitor_->OnWait(signalled, properties);
    }
    if (signalled) redrawNeeded_ = true;
    if (round.refresh && line_->FullRefreshDue()) {
        round.fullRefresh = true;
        line_->ResetFailures();
    }
    if (round.statusUpdate == linedisplay::kPowerOffOffline) ReportDeviceLost();
    if (round.statusUpdate == linedisplay::kPowerOnline) ReportDeviceBack();
    return round;
}

int32_t CLineDisplay::CheckHealthInternal() {
    const DisplayHealth health = InternalHealth(Soif().GetPropertyNumber(kSoifModemStatus));
    checkHealthText_ = health.text;
    if (IsBindingLost()) return OPOS_E_FAILURE;
    return health.result;
}

}  // namespace remotekbd
