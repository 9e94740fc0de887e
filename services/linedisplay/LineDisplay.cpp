/*
 * Adapts the OPOS service-object life cycle to the line display. The profile read at Open becomes
 * both the reported basics and the settings of the DisplayDevice made in OnOpened. OpenLine and
 * CloseLine bracket the claim with the device's line and threads, and EnableDevice replays the
 * display after a power failure. The marquee and power thread calls OnPowerWait each round; it
 * shares powerFailed_ and the power monitor with OpenLine and EnableDevice under powerLock_.
 * CheckHealth and DirectIO run their exchanges on the caller's thread and keep the display's
 * status as the extended result code.
 */
#include "services/linedisplay/LineDisplay.h"

#include <optional>
#include <utility>
#include <vector>

#include "framework/conversion/BinaryConversionBstr.h"
#include "framework/core/ResultCodes.h"
#include "framework/events/core/EventMask.h"
#include "framework/events/core/EventRecord.h"
#include "framework/ras/EventText.h"
#include "platform/win32/Strings.h"
#include "services/linedisplay/core/UserCharacterText.h"

namespace linedisplay {
namespace {

constexpr char kEventSource[] = "LineDisplayService";
constexpr char kModuleName[] = "LineDisplayService";
// Statistics counter 0: seconds the display was claimed (names are 28 characters).
constexpr char kTotalDisplayTime[] = "TotalDisplayTime            ";
// Index of the counter: kTotalDisplayTime is element 0 of the list StatisticsBlock gives, and
// CloseLine adds the claimed seconds to it.
constexpr long kCounterTotalDisplayTime = 0;
// The display is not connected to its port (CTS off at Claim).
constexpr DWORD kEventNotConnected = 0xC000006B;

constexpr long kServiceObjectVersion = 1003005;
constexpr char kServiceObjectDescription[] =
    "OPOS Line Display Service Object Copyright (C) Korvane Retail Systems. All rights reserved.";
constexpr char kDeviceName[] = "Korvane Line Display";
constexpr char kDeviceDescription[] =
    "Tallyra POS terminal customer display (VFD 2x20, VFD 4x20), Korvane Line Display";

// CheckHealthInternal sets the first as the health text only when CTS is on and the display
// answered the device-information request, and the second otherwise.
constexpr char kHealthOk[] = "VFD CTS Detected Successfully";
constexpr char kHealthFailed[] = "VFD CTS Detect Failed";

// Event kinds this class delivers: output complete and status update (it makes only the latter).
constexpr int32_t kDeliveredKinds = (1 << kEventOutputComplete) | (1 << kEventStatusUpdate);

// The common base's per-class settings: the profile class to look up, the result when no profile
// exists, the event mask and delivered kinds, the version and description, and how Release
// answers.
ServiceTraits LineDisplayTraits() {
    ServiceTraits traits;
    traits.profileClass = "LineDisplay";
    traits.missingProfileResult = OPOS_E_NOSERVICE;
    traits.eventMask = kMaskStatusDevices;
    traits.delivery.kinds = kDeliveredKinds;
    traits.serviceObjectVersion = kServiceObjectVersion;
    traits.serviceObjectDescription = kServiceObjectDescription;
    traits.releaseBusyWhileDelivering = true;
    traits.releaseUnopenedResult = OPOS_E_ILLEGAL;  // Release tests the claim only
    return traits;
}

}  // namespace

// A function-local static, built once on the first call from the common dispatch entries extended
// by the display method entries.
const platform::DispatchTable<CLineDisplay>& CLineDisplay::Dispatch() {
    static const platform::DispatchTable<CLineDisplay> table(
        DisplayDispatch<CLineDisplay>::Entries(CommonDispatch<CLineDisplay>()));
    return table;
}

CLineDisplay::CLineDisplay() : CLineDisplay(ServiceEnvironment{}) {}

CLineDisplay::CLineDisplay(ServiceEnvironment services)
    : CServiceObject(LineDisplayTraits(), std::move(services)) {}

// Runs the close path here, while the members its hooks use (display_, the power monitor) still
// exist; the base destructor would run only after they are gone.
CLineDisplay::~CLineDisplay() {
    CloseIfOpened();
}

// ---------------------------------------------------------------------------------------------
// Lifecycle

void CLineDisplay::ReadProfile(const ProfileSource& key, const std::string& /*deviceClass*/) {
    const RawProfile raw = ReadRawProfile(key);
    profile_ = MakeProfile(raw, ::GetACP());
    basics_.port = profile_.port;
    basics_.deviceDescription = kDeviceDescription;
    basics_.deviceName = kDeviceName;
    // Power reporting is offered only with a nonzero MaxWindows, the same condition under which
    // StartThreads runs the marquee and power thread that watches the power-fail event.
    basics_.capPowerReporting = profile_.maxWindows != 0 ? 1 : 0;
    basics_.traceEnable = profile_.traceEnable;
    basics_.traceTick = profile_.traceTick;
}

StatisticsSpec CLineDisplay::StatisticsBlock() const {
    StatisticsSpec spec;
    spec.keep = true;
    spec.label = ras::LocalizedText("LineDisplay", u8"ラインディスプレイ");
    spec.counters = {kTotalDisplayTime};
    spec.eventSource = kEventSource;
    spec.moduleName = kModuleName;
    return spec;
}

long CLineDisplay::OnOpened() {
    // The device is made at Open from the profile, with the object-wide frame sequence so that
    // frame numbers run on across OpenService calls; its line opens only at Claim, in OpenLine.
    DisplayDevice::Settings settings;
    settings.display.deviceRows = profile_.deviceRows;
    settings.display.deviceColumns = profile_.deviceColumns;
    settings.display.deviceDescriptors = profile_.deviceDescriptors;
    settings.display.deviceWindows = profile_.maxWindows;
    settings.display.activeMarqueeWindowsLimit = profile_.activeMarqueeWindowsLimit;
    settings.line.port = profile_.port;
    settings.line.initString = profile_.portInitString;
    settings.line.ctsWaitTimeoutMs = profile_.ctsWaitTimeout;
    settings.line.ctsWaitRetryCount = profile_.ctsWaitRetryCount;
    settings.responseMode = profile_.responseMode;
    settings.marqueeRefreshIntervalMs = static_cast<uint32_t>(profile_.marqueeRefreshInterval);
    settings.frameSequence = frameSequence_;
    // 2 becomes CapBlink: DisplayMethods::Open stores it and GetNumber reports it.
    display_.Open(
        profile_, 2,
        std::make_unique<DisplayDevice>(settings, Environment().serialPorts, PowerFailEvent(), Clock()));
    // Each serial write is traced as pWrt with its code and count; on the owner's line
    // SetWriteTrace does nothing.
    Device().SetWriteTrace([this](int32_t code, int32_t count) { MethodTrace().Write("pWrt", code, count); });
    return OPOS_SUCCESS;
}

// The device's threads queue events and wait on the power-fail event: they end before the event
// thread.
void CLineDisplay::OnClosing() {
    display_.Close();
}

long CLineDisplay::OpenLine() {
    MethodTrace().WriteString("PCrt", profile_.port, 0);
    const int32_t opened = Device().OpenLine();
    MethodTrace().Write("pCrt", opened);
    // No hardware is also written to the event log as the not-connected event, and the PCls entry
    // is traced as on the other close paths.
    if (opened == OPOS_E_NOHARDWARE) {
        Ras().ReportEvent(1, EVENTLOG_ERROR_TYPE, kEventNotConnected, 0, nullptr, 0, nullptr);
        MethodTrace().Write("PCls");
    }
    if (opened != OPOS_SUCCESS) return opened;

    {
        // Reset under powerLock_, which OnPowerWait takes on the marquee and power thread; the new
        // monitor starts from whether a power event is set at this moment.
        std::lock_guard<std::mutex> lock(powerLock_);
        powerFailed_ = false;
        powerMonitor_ = std::make_unique<PowerMonitor>(Clock(), Device().PowerFailSet());
    }
    // The callbacks capture this and run on the device's threads, which CloseLine stops. On false,
    // StartThreads leaves no thread running, so closing the line is all that must be undone.
    const bool started = Device().StartThreads([this](bool signalled) { return OnPowerWait(signalled); },
                                               [this](const DisplayCommand& c) { display_.TraceCommand(c); });
    if (!started) {
        MethodTrace().Write("PCls");
        Device().CloseLine();
        return OPOS_E_FAILURE;
    }
    return OPOS_SUCCESS;
}

void CLineDisplay::OnClaimed() {
    // Response mode is switched on only when the profile asks for it; ApplyBrightness then makes
    // the display match the brightness set at Open.
    if (profile_.responseMode) Device().SetResponseMode(true);
    Device().ApplyBrightness();
    claimTick_ = Clock().TickCount();
}

// Release waits for the queued commands before the display is disabled.
void CLineDisplay::OnReleasing() {
    Device().WaitIdle();
}

void CLineDisplay::CloseLine() {
    // Queued commands are dropped and the threads stopped before the line they write to is closed.
    Device().Purge();
    Device().StopThreads();
    MethodTrace().Write("PCls");
    Device().CloseLine();
    // Whole seconds only: the elapsed ticks are divided by 1000 and the remainder dropped, so
    // 125400 adds 125.
    Ras().AddCounter(kCounterTotalDisplayTime,
                     static_cast<long>(platform::TicksElapsed(claimTick_, Clock().TickCount()) / 1000));
}

// ---------------------------------------------------------------------------------------------
// Properties

long CLineDisplay::EnableDevice(bool enable, bool /*onWorker*/) {
    bool recover = false;
    {
        // Test and clear in one step under the lock, so a failure flagged by OnPowerWait leads to
        // one replay, by the first enable that sees it.
        std::lock_guard<std::mutex> lock(powerLock_);
        recover = enable && powerFailed_;
        if (recover) powerFailed_ = false;
    }
    // OnEnabling puts the profile's character set in place on the first enable only.
    if (enable) display_.OnEnabling();
    if (recover) {
        // The display came back from a power failure: settle, then line settings and every row again.
        Clock().Sleep(kPowerRecoveryMs);
        // The waits before and after mean the restored settings and rows follow every earlier
        // command, and the enable returns only once they have been executed.
        Device().WaitIdle();
        Device().RestoreLineSettings();
        Device().ApplyBrightness();
        Device().WaitIdle();
    }
    return OPOS_SUCCESS;
}

// ---------------------------------------------------------------------------------------------
// Events and power

// On the marquee and power thread: the monitor decides the round from the power properties as
// they are now; what it reports goes through the common power reporting.
PowerMonitor::Round CLineDisplay::OnPowerWait(bool signalled) {
    PowerMonitor::Round round;
    {
        std::lock_guard<std::mutex> lock(powerLock_);
        // Before OpenLine makes the monitor, the round is a default one.
        if (!powerMonitor_) return round;
        PowerProperties properties;
        properties.deviceEnabled = deviceEnabled_;
        properties.capPowerReporting = GetCapPowerReporting() != 0;
        properties.powerNotify = GetPowerNotify() != 0;
        properties.powerState = GetPowerState();
        properties.powerFailed = powerFailed_;
        // The monitor may set or clear properties.powerFailed; copying it back is how EnableDevice
        // learns of a failure.
        round = powerMonitor_->OnWait(signalled, properties);
        powerFailed_ = properties.powerFailed;
    }
    // Reported after powerLock_ is given up; any other status leaves nothing to report here.
    if (round.statusUpdate == kPowerOffOffline) ReportDeviceLost();
    if (round.statusUpdate == kPowerOnline) ReportDeviceBack();
    return round;
}

// ---------------------------------------------------------------------------------------------
// CheckHealth and DirectIO

// Level 1: CTS and the display's answer to the device-information request; the text says which.
int32_t CLineDisplay::CheckHealthInternal() {
    bool answered = false;
    // Without CTS no exchange is tried, and the result is the failed text and no hardware.
    if (Device().CtsOn()) {
        const DeviceInformation information = Device().ReadDeviceInformation();
        resultCodeExtended_ = information.exchange.Status();
        // An answer is any text other than the N/A placeholder ReadDeviceInformation gives when
        // the display stays silent.
        answered = information.text != kNoDeviceInformation;
    }
    checkHealthText_ = answered ? kHealthOk : kHealthFailed;
    return answered ? OPOS_SUCCESS : OPOS_E_NOHARDWARE;
}

// Level 2: the same exchange, the text left as it was.
int32_t CLineDisplay::CheckHealthExternal() {
    // Unlike level 1, a display that has CTS but does not answer gives a failure, not no hardware.
    if (!Device().CtsOn()) return OPOS_E_NOHARDWARE;
    const DeviceInformation information = Device().ReadDeviceInformation();
    resultCodeExtended_ = information.exchange.Status();
    return information.text != kNoDeviceInformation ? OPOS_SUCCESS : OPOS_E_FAILURE;
}

// Commands 1 to 3 talk to the display, so they need it claimed and enabled, and they answer what
// the line did.
std::optional<long> CLineDisplay::DirectIOCommand(long command, long* /*data*/, BSTR* text) {
    if (command < 1 || command > 3) return std::nullopt;
    if (!CheckState("DirectIO")) return GetResultCode();
    DisplayCommand directIO;
    directIO.type = CommandType::kDirectIO;
    directIO.command = command;
    if (command == 1) {
        // A null text parses as an empty string; ParseUserCharacters then decides whether that is
        // acceptable.
        const std::string ansi = text != nullptr ? platform::AnsiFromBstr(*text) : std::string();
        UserCharacterRequest request =
            ParseUserCharacters(reinterpret_cast<const uint8_t*>(ansi.data()), ansi.size());
        if (request.result != OPOS_SUCCESS) return request.result;
        directIO.data = std::move(request.data);
    }
    const Exchange exchange = Device().ExecuteDirectIO(directIO);
    // The extended code changes only when the display replied; otherwise the earlier value stays.
    if (exchange.replyRead) resultCodeExtended_ = exchange.Status();
    return exchange.Result();
}

}  // namespace linedisplay
