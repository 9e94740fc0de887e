#include "services/linedisplay/LineDisplay.h"

#include <optional>
#include <utility>
#include <vector>

#include "framework/conversion/BinaryConversionBstr.h"
#include "framework/core/ResultCodes.h"
#include "framework/events/core/ClaimRules.h"
#include "framework/events/core/EventRecord.h"
#include "framework/ras/EventText.h"
#include "framework/registry/RegUty.h"
#include "platform/win32/Strings.h"
#include "services/linedisplay/core/UserCharacterText.h"

namespace linedisplay {
namespace {

constexpr char kProfileRoot[] = "SOFTWARE\\OLEforRetail\\ServiceOPOS\\LineDisplay";
constexpr char kEventSource[] = "LineDisplayService";
constexpr char kModuleName[] = "LineDisplayService";
// Statistics counter 0: seconds the display was claimed (names are 28 characters).
constexpr char kTotalDisplayTime[] = "TotalDisplayTime            ";
constexpr long kCounterTotalDisplayTime = 0;
// The display is not connected to its port (CTS off at Claim).
constexpr DWORD kEventNotConnected = 0xC000006B;

constexpr long kServiceObjectVersion = 1003005;
// The State property.
constexpr long kStateClosed = 1;
constexpr long kStateIdle = 2;
constexpr long kStateBusy = 3;
constexpr char kServiceObjectDescription[] =
    "OPOS Line Display Service Object Copyright (C) Korvane Retail Systems. All rights reserved.";
constexpr char kDeviceName[] = "Korvane Line Display";
constexpr char kDeviceDescription[] =
    "Tallyra POS terminal customer display (VFD 2x20, VFD 4x20), Korvane Line Display";

constexpr char kHealthOk[] = "VFD CTS Detected Successfully";
constexpr char kHealthFailed[] = "VFD CTS Detect Failed";
constexpr char kHealthInteractive[] = "Interactive HCheck: Not Supported";

// Event kinds this class delivers: output complete and status update (it makes only the latter).
constexpr int32_t kDeliveredKinds = (1 << kEventOutputComplete) | (1 << kEventStatusUpdate);
// Event window mask of a status device.
constexpr long kEventMask = 101;

namespace tags {
constexpr MethodTags kClearDescriptors{"MCDs", "mCDs"};
constexpr MethodTags kClearText{"MClr", "mClr"};
constexpr MethodTags kCreateWindow{"MCrt", "mCrt"};
constexpr MethodTags kDestroyWindow{"MDst", "mDst"};
constexpr MethodTags kRefreshWindow{"MRef", "mRef"};
constexpr MethodTags kDisplayText{"MDTX", "mDTX"};
constexpr MethodTags kDisplayTextAt{"MDTA", "mDTA"};
constexpr MethodTags kScrollText{"MScl", "mScl"};
constexpr MethodTags kSetDescriptor{"MSDs", "mSDs"};
}  // namespace tags

// Property numbers.
enum : long {
    kClaimed = 1,
    kDeviceEnabled = 3,
    kFreezeEvents = 4,
    kResultCode = 6,
    kResultCodeExtended = 7,
    kServiceObjectVersionIndex = 8,
    kState = 9,
    kBinaryConversion = 11,
    kPowerNotify = 13,
    kPowerState = 14,
    kCapPowerReporting = 501,
    kCharacterSet = 5001,
    kColumns = 5002,
    kCurrentWindow = 5003,
    kCursorColumn = 5004,
    kCursorRow = 5005,
    kCursorUpdate = 5006,
    kDeviceBrightness = 5007,
    kDeviceColumns = 5008,
    kDeviceDescriptors = 5009,
    kDeviceRows = 5010,
    kDeviceWindows = 5011,
    kInterCharacterWait = 5012,
    kMarqueeRepeatWait = 5013,
    kMarqueeType = 5014,
    kMarqueeUnitWait = 5015,
    kRows = 5016,
    kMarqueeFormat = 5017,
    kCapBlink = 5501,
    kCapBrightness = 5502,
    kCapCharacterSet = 5503,
    kCapDescriptors = 5504,
    kCapHMarquee = 5505,
    kCapICharWait = 5506,
    kCapVMarquee = 5507,
};

enum : long {
    kCheckHealthText = 1000001,
    kDeviceDescriptionIndex = 1000002,
    kDeviceNameIndex = 1000003,
    kServiceObjectDescriptionIndex = 1000004,
    kCharacterSetList = 1005001,
};

}  // namespace

const platform::DispatchTable<CLineDisplay>& CLineDisplay::Dispatch() {
    using C = CLineDisplay;
    static const platform::DispatchTable<C> table{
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
        platform::DispMethod<C>(L"ClearDescriptors", &C::ClearDescriptors),
        platform::DispMethod<C>(L"ClearText", &C::ClearText),
        platform::DispMethod<C>(L"CreateWindow", &C::CreateWindow),
        platform::DispMethod<C>(L"DestroyWindow", &C::DestroyWindow),
        platform::DispMethod<C>(L"DisplayText", &C::DisplayText),
        platform::DispMethod<C>(L"DisplayTextAt", &C::DisplayTextAt),
        platform::DispMethod<C>(L"RefreshWindow", &C::RefreshWindow),
        platform::DispMethod<C>(L"ScrollText", &C::ScrollText),
        platform::DispMethod<C>(L"SetDescriptor", &C::SetDescriptor),
    };
    return table;
}

CLineDisplay::CLineDisplay() : CLineDisplay(ServiceEnvironment{}) {}

CLineDisplay::CLineDisplay(ServiceEnvironment services)
    : services_(services.WithDefaults()),
      clock_(services_.Clock()),
      ras_(services_.eventLog ? CKvRAS(services_.eventLog) : CKvRAS()) {}

CLineDisplay::~CLineDisplay() {
    Close();
}

// ---------------------------------------------------------------------------------------------
// Lifecycle

bool CLineDisplay::ReadProfile(const std::string& deviceName) {
    const std::string key = std::string(kProfileRoot) + "\\" + deviceName;
    CRegUty reg;
    if (reg.Open(HKEY_LOCAL_MACHINE, key.c_str(), KEY_READ) != ERROR_SUCCESS) {
        return false;
    }
    RawProfile raw;
    raw.port = reg.GetString("Port");
    raw.portInitString = reg.GetString("Port_Initialize_String");
    raw.model = reg.GetString("Model");
    raw.responseMode = reg.GetBool("ResponseMode");
    raw.maxWindows = reg.GetLong("MaxWindows");
    raw.activeMarqueeWindowsLimit = reg.GetLong("ActiveMarqueeWindowsLimit");
    raw.marqueeRefreshInterval = reg.GetLong("MarqueeRefreshInterval");
    raw.ctsWaitTimeout = reg.GetLong("CTSWaitTimeout");
    raw.ctsWaitRetryCount = reg.GetLong("CTSWaitRetryCount");
    raw.characterSetList = reg.GetString("CharacterSetList");
    raw.deviceRows = reg.GetLong("DeviceRows");
    raw.deviceColumns = reg.GetLong("DeviceColumns");
    raw.deviceDescriptors = reg.GetLongDefMinus1("DeviceDescriptors");
    raw.characterSet = reg.GetLong("CharacterSet");
    raw.capCharacterSet = reg.GetString("CapCharacterSet");
    raw.traceEnable = reg.GetBoolDefTrue("Trace_Enable");
    raw.traceTick = reg.GetBoolDefTrue("Trace_Tick");
    profile_ = MakeProfile(raw, ::GetACP());
    return true;
}

long CLineDisplay::OpenService(const std::string& deviceClass, const std::string& deviceName,
                               IDispatch* controlObject) {
    // The channels open at the end: the entry record is written there, the exit record here.
    CMethodTrace trace(methodTrace_, method_tags::kOpenService, deviceName, 0);
    if (opened_) return trace.Exit(SetResultCode(OPOS_E_ILLEGAL, "OpenService"));
    return trace.Exit(SetResultCode(OpenServiceSteps(deviceClass, deviceName, controlObject), "OpenService"));
}

long CLineDisplay::OpenServiceSteps(const std::string& deviceClass, const std::string& deviceName,
                                    IDispatch* controlObject) {
    if (!ReadProfile(deviceName)) return OPOS_E_NOSERVICE;
    profileName_ = deviceName;

    const std::string label = ras::LocalizedText("LineDisplay", u8"ラインディスプレイ");
    const char* const counters[] = {kTotalDisplayTime};
    const long opened = ras_.Open(deviceClass.c_str(), deviceName.c_str(), label.c_str(),
                                  profile_.port.c_str(), kEventSource, nullptr, 1, counters, kModuleName);
    if (opened != OPOS_SUCCESS) return opened;
    if (!window_.Attach(controlObject, kEventMask, deviceName)) {
        window_.DestroyWindow();
        ras_.Close();
        return OPOS_E_NOSERVICE;
    }
    powerFail_ = services_.powerFailEvent();

    // Properties after OpenService.
    capPowerReporting_ = profile_.maxWindows != 0 ? 1 : 0;
    SetBinaryConversion(CBinaryConversion::kModeNone);
    characterSet_ = 101;
    deviceBrightness_ = 100;
    freezeEvents_ = false;
    powerNotify_ = 0;
    {
        std::lock_guard<std::mutex> lock(powerLock_);
        power_ = PowerProperties{};
        power_.capPowerReporting = capPowerReporting_ != 0;
    }

    DeliveryRule rule;
    rule.kinds = kDeliveredKinds;
    events_ = std::make_unique<CEventThread>(window_.DataCount(), rule,
                                             [this](CEventRecord& record) { window_.FireEvent(record); });
    if (!events_->Start()) {
        events_.reset();
        powerFail_.Reset();
        window_.DestroyWindow();
        ras_.Close();
        return OPOS_E_FAILURE;
    }

    trace_.SetEnabled(profile_.traceEnable);
    trace_.SetTick(profile_.traceTick);
    long* const channels[] = {&mainChannel_};
    trace_.OpenChannels(deviceName.c_str(), 1, "M", channels);
    methodTrace_ = CTraceChannel(&traceWriter_, mainChannel_);
    methodTrace_.WriteString(method_tags::kOpenService.entry, deviceName, 1,
                             static_cast<int32_t>(reinterpret_cast<uintptr_t>(controlObject)));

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
    device_ = std::make_unique<DisplayDevice>(settings, services_.serialPorts, powerFail_.Get(), clock_);
    device_->WithEngine([this](DisplayEngine& e) { e.SetCharacterMode(Mode()); });
    device_->SetWriteTrace([this](int32_t code, int32_t count) { methodTrace_.Write("pWrt", code, count); });

    opened_ = true;
    claimed_ = false;
    deviceEnabled_ = false;
    window_.SetTrace(&traceWriter_, mainChannel_);
    return OPOS_SUCCESS;
}

long CLineDisplay::Close() {
    CMethodTrace trace(methodTrace_, method_tags::kClose);
    if (!opened_) return trace.Exit(SetResultCode(OPOS_E_CLOSED, "Close"));
    // Another thread in the middle of a delivery: busy, nothing changes.
    if (window_.DisableDelivery() != 0) return trace.Exit(SetResultCode(OPOS_E_BUSY, "Close"));
    events_->SetTransition(true);
    if (claimed_) ReleaseSteps();
    CloseServiceObjects();
    opened_ = false;
    const long result = trace.Exit(SetResultCode(OPOS_SUCCESS, "Close"));
    long* const channels[] = {&mainChannel_};
    trace_.CloseChannels(1, channels);
    methodTrace_ = CTraceChannel();
    return result;
}

void CLineDisplay::CloseServiceObjects() {
    // Detach first: it releases the event thread if it waits for a delivery, so it can end.
    window_.Detach();
    // The device's threads queue events and wait on the power-fail event: they end first.
    device_.reset();
    events_->Stop();
    events_.reset();
    powerFail_.Reset();
    window_.SetTrace(nullptr, kNoTraceChannel);
    window_.DestroyWindow();
    ras_.Close();
}

long CLineDisplay::Claim(long timeout) {
    CMethodTrace trace(methodTrace_, method_tags::kClaim, timeout);
    if (!opened_) return trace.Exit(SetResultCode(OPOS_E_CLOSED, "Claim"));
    if (claimed_) return trace.Exit(SetResultCode(OPOS_SUCCESS, "Claim"));
    long result = claim_.Claim(ClaimMutexName("OlePosSO_", profile_.port), timeout, powerFail_.Get());
    if (result == OPOS_SUCCESS) {
        result = OpenLineAndThreads();
        if (result != OPOS_SUCCESS) claim_.Release();
    }
    if (result != OPOS_SUCCESS) return trace.Exit(SetResultCode(result, "Claim"));

    if (profile_.responseMode) device_->SetResponseMode(true);
    claimed_ = true;
    window_.SwitchDeliveryOn();
    device_->ApplyBrightness();
    claimTick_ = clock_.TickCount();
    return trace.Exit(SetResultCode(OPOS_SUCCESS, "Claim"));
}

long CLineDisplay::OpenLineAndThreads() {
    methodTrace_.WriteString("PCrt", profile_.port, 0);
    const int32_t opened = device_->OpenLine();
    methodTrace_.Write("pCrt", opened);
    if (opened == OPOS_E_NOHARDWARE) {
        ras_.ReportEvent(1, EVENTLOG_ERROR_TYPE, kEventNotConnected, 0, nullptr, 0, nullptr);
        methodTrace_.Write("PCls");
    }
    if (opened != OPOS_SUCCESS) return opened;

    {
        std::lock_guard<std::mutex> lock(powerLock_);
        power_.powerFailed = false;
        powerMonitor_ = std::make_unique<PowerMonitor>(clock_, device_->PowerFailSet());
    }
    const bool started = device_->StartThreads([this](bool signalled) { return OnPowerWait(signalled); },
                                               [this](const DisplayCommand& c) { TraceCommand(c); });
    if (!started) {
        methodTrace_.Write("PCls");
        device_->CloseLine();
        return OPOS_E_FAILURE;
    }
    return OPOS_SUCCESS;
}

long CLineDisplay::ReleaseClaim() {
    CMethodTrace trace(methodTrace_, method_tags::kRelease);
    if (!opened_) return trace.Exit(SetResultCode(OPOS_E_CLOSED, "Release"));
    if (!claimed_) return trace.Exit(SetResultCode(OPOS_E_ILLEGAL, "Release"));
    if (window_.DisableDelivery() != 0) return trace.Exit(SetResultCode(OPOS_E_BUSY, "Release"));
    ReleaseSteps();
    return trace.Exit(SetResultCode(OPOS_SUCCESS, "Release"));
}

// Release past its checks; Close, which has switched delivery off itself, goes straight here.
void CLineDisplay::ReleaseSteps() {
    device_->WaitIdle();
    if (deviceEnabled_) SetDeviceEnabled(0);
    device_->Purge();
    device_->StopThreads();
    methodTrace_.Write("PCls");
    device_->CloseLine();
    claim_.Release();
    claimed_ = false;
    events_->Clear();
    ras_.AddCounter(kCounterTotalDisplayTime,
                    static_cast<long>(platform::TicksElapsed(claimTick_, clock_.TickCount()) / 1000));
}

// ---------------------------------------------------------------------------------------------
// Properties

long CLineDisplay::GetPropertyNumber(long index) {
    CMethodTrace trace(methodTrace_, method_tags::kGetPropertyNumber, index);
    // A property read right after a display method sees the method's work done.
    if (device_) device_->WaitIdle();
    switch (index) {
        case kClaimed:
            return trace.Exit(claimed_ ? 1 : 0);
        case kDeviceEnabled:
            return trace.Exit(deviceEnabled_ ? 1 : 0);
        case kFreezeEvents:
            return trace.Exit(freezeEvents_ ? 1 : 0);
        case kResultCode:
            return trace.Exit(GetResultCode());
        case kResultCodeExtended:
            return trace.Exit(GetResultCodeExtended());
        case kServiceObjectVersionIndex:
            return trace.Exit(kServiceObjectVersion);
        case kState:
            if (!opened_) return trace.Exit(kStateClosed);
            return trace.Exit(device_->Busy() ? kStateBusy : kStateIdle);
        case kBinaryConversion:
            return trace.Exit(GetBinaryConversion());
        case kPowerNotify:
            return trace.Exit(GetPowerNotify());
        case kPowerState: {
            std::lock_guard<std::mutex> lock(powerLock_);
            return trace.Exit(power_.powerState);
        }
        case kCapPowerReporting:
            return trace.Exit(GetCapPowerReporting());
        case kCharacterSet:
            return trace.Exit(characterSet_);
        case kDeviceBrightness:
            return trace.Exit(deviceBrightness_);
        case kDeviceColumns:
            return trace.Exit(profile_.deviceColumns);
        case kDeviceDescriptors:
            return trace.Exit(profile_.deviceDescriptors);
        case kDeviceRows:
            return trace.Exit(profile_.deviceRows);
        case kDeviceWindows:
            return trace.Exit(profile_.maxWindows);
        case kCapBlink:
            return trace.Exit(2);
        case kCapBrightness:
            return trace.Exit(0);
        case kCapCharacterSet:
            return trace.Exit(profile_.capCharacterSet);
        case kCapDescriptors:
            return trace.Exit(profile_.deviceDescriptors != 0 ? 1 : 0);
        case kCapHMarquee:
        case kCapICharWait:
        case kCapVMarquee:
            return trace.Exit(1);
        default:
            return trace.Exit(WindowProperty(index));
    }
}

// The properties that show the current window's values.
long CLineDisplay::WindowProperty(long index) {
    if (!device_) return 0;
    return device_->WithEngine([index](DisplayEngine& e) -> long {
        const Window& w = e.Current();
        switch (index) {
            case kColumns:
                return w.columns;
            case kRows:
                return w.rows;
            case kCurrentWindow:
                return w.number;
            case kCursorColumn:
                return w.cursorColumn;
            case kCursorRow:
                return w.cursorRow;
            case kCursorUpdate:
                return w.cursorUpdate;
            case kInterCharacterWait:
                return w.interCharacterWait;
            case kMarqueeRepeatWait:
                return w.marqueeRepeatWait;
            case kMarqueeType:
                return w.marqueeType;
            case kMarqueeUnitWait:
                return w.marqueeUnitWait;
            case kMarqueeFormat:
                return w.marqueeFormat;
            default:
                return 0;
        }
    });
}

void CLineDisplay::SetPropertyNumber(long index, long value) {
    CMethodTrace trace(methodTrace_, method_tags::kSetPropertyNumber, index, value);
    SetResultCode(OPOS_SUCCESS, "SetPropertyNumber");
    if (!opened_) {
        trace.Exit(SetResultCode(OPOS_E_CLOSED, "SetPropertyNumber"));
        return;
    }
    int32_t result = OPOS_SUCCESS;
    switch (index) {
        case kDeviceEnabled:
            result = claimed_ ? SetDeviceEnabled(value) : OPOS_E_NOTCLAIMED;
            break;
        case kFreezeEvents:
            freezeEvents_ = value != 0;
            events_->SetFreezeEvents(freezeEvents_);
            break;
        case kBinaryConversion:
            result = SetBinaryConversion(value);
            break;
        case kPowerNotify:
            if (deviceEnabled_) {
                result = OPOS_E_ILLEGAL;
            } else {
                result = SetPowerNotify(value);
                std::lock_guard<std::mutex> lock(powerLock_);
                power_.powerNotify = GetPowerNotify() != 0;
            }
            break;
        case kCharacterSet:
        case kCurrentWindow:
        case kCursorColumn:
        case kCursorRow:
        case kCursorUpdate:
        case kDeviceBrightness:
        case kInterCharacterWait:
        case kMarqueeRepeatWait:
        case kMarqueeType:
        case kMarqueeUnitWait:
        case kMarqueeFormat:
            if (!CheckClaimedEnabled("SetPropertyNumber")) {
                trace.Exit(GetResultCode());
                return;
            }
            result = SetWindowProperty(index, value);
            break;
        default:
            result = OPOS_E_ILLEGAL;
            break;
    }
    trace.Exit(SetResultCode(result, "SetPropertyNumber"));
}

int32_t CLineDisplay::SetWindowProperty(long index, long value) {
    switch (index) {
        case kCharacterSet:
            return SetCharacterSet(value);
        case kDeviceBrightness:
            return SetDeviceBrightness(value);
        case kCurrentWindow:
        case kCursorColumn:
        case kCursorRow:
        case kMarqueeType:
            // These act on the window as the queued commands leave it.
            device_->WaitIdle();
            break;
        default:
            break;
    }
    return device_->WithEngine([index, value](DisplayEngine& e) -> int32_t {
        switch (index) {
            case kCurrentWindow:
                return e.SetCurrentWindow(value);
            case kCursorColumn:
                return e.SetCursorColumn(value);
            case kCursorRow:
                return e.SetCursorRow(value);
            case kCursorUpdate:
                return e.SetCursorUpdate(value);
            case kInterCharacterWait:
                return e.SetInterCharacterWait(value);
            case kMarqueeRepeatWait:
                return e.SetMarqueeRepeatWait(value);
            case kMarqueeUnitWait:
                return e.SetMarqueeUnitWait(value);
            case kMarqueeType:
                return e.SetMarqueeType(value);
            case kMarqueeFormat:
                return e.SetMarqueeFormat(value);
            default:
                return OPOS_E_ILLEGAL;
        }
    });
}

int32_t CLineDisplay::SetCharacterSet(long value) {
    if (value <= 100 || profile_.characterSets.empty()) return OPOS_E_ILLEGAL;
    for (uint32_t listed : profile_.characterSets) {
        if (listed == static_cast<uint32_t>(value)) {
            characterSet_ = static_cast<int32_t>(value);
            device_->WithEngine([this](DisplayEngine& e) { e.SetCharacterMode(Mode()); });
            break;
        }
    }
    // An unlisted number changes nothing and is no error.
    return OPOS_SUCCESS;
}

int32_t CLineDisplay::SetDeviceBrightness(long value) {
    if (DisplayEngine::CheckBrightness(value) != OPOS_SUCCESS) return OPOS_E_ILLEGAL;
    if (value == 100 && deviceBrightness_ != 100) {
        device_->WaitIdle();
        ::Sleep(700);  // the display needs this long after a blank before it takes rows again
    }
    deviceBrightness_ = value;
    device_->WithEngine([value](DisplayEngine& e) { e.SetBrightness(value); });
    device_->ApplyBrightness();
    return OPOS_SUCCESS;
}

int32_t CLineDisplay::SetDeviceEnabled(long value) {
    const bool enable = value != 0;
    if (enable == deviceEnabled_) return OPOS_SUCCESS;
    bool recover = false;
    {
        std::lock_guard<std::mutex> lock(powerLock_);
        deviceEnabled_ = enable;
        power_.deviceEnabled = enable;
        recover = enable && power_.powerFailed;
        if (recover) power_.powerFailed = false;
    }
    if (enable && firstEnable_) {
        firstEnable_ = false;
        characterSet_ = profile_.configuredCharacterSet;
        device_->WithEngine([this](DisplayEngine& e) { e.SetCharacterMode(Mode()); });
    }
    if (recover) {
        // The display came back from a power failure: settle, then line settings and every row again.
        ::Sleep(kPowerRecoveryMs);
        device_->WaitIdle();
        device_->RestoreLineSettings();
        device_->ApplyBrightness();
        device_->WaitIdle();
    }
    int32_t report = 0;
    {
        std::lock_guard<std::mutex> lock(powerLock_);
        if (!enable) {
            power_.powerState = kPowerUnknown;
        } else if (power_.capPowerReporting && power_.powerNotify) {
            power_.powerState = kPowerOnline;
            report = kPowerOnline;
        } else {
            power_.powerState = kPowerUnknown;
        }
    }
    if (report != 0) QueueStatusUpdate(report);
    return OPOS_SUCCESS;
}

std::string CLineDisplay::GetPropertyString(long index) {
    CMethodTrace trace(methodTrace_, method_tags::kGetPropertyString, index);
    trace.Exit(0);
    switch (index) {
        case kCheckHealthText:
            return GetCheckHealthText();
        case kDeviceDescriptionIndex:
            return kDeviceDescription;
        case kDeviceNameIndex:
            return kDeviceName;
        case kServiceObjectDescriptionIndex:
            return kServiceObjectDescription;
        case kCharacterSetList:
            return profile_.characterSetList;
        default:
            return "[Error]";
    }
}

void CLineDisplay::SetPropertyString(long, const std::string&) {}

long CLineDisplay::COFreezeEvents(bool freeze) {
    CMethodTrace trace(methodTrace_, method_tags::kCOFreezeEvents, freeze ? 1 : 0);
    if (events_) events_->SetControlObjectFreeze(freeze);
    return trace.Exit(OPOS_SUCCESS);
}

// ---------------------------------------------------------------------------------------------
// Events and power

void CLineDisplay::QueueStatusUpdate(int32_t status) {
    if (!events_) return;
    {
        std::lock_guard<std::mutex> lock(powerLock_);
        if (!power_.deviceEnabled) return;
    }
    auto record = std::make_unique<CStatusUpdateEventRecord>();
    record->value = status;
    events_->Queue(std::move(record));
}

// On the marquee and power thread.
PowerMonitor::Round CLineDisplay::OnPowerWait(bool signalled) {
    PowerMonitor::Round round;
    {
        std::lock_guard<std::mutex> lock(powerLock_);
        if (powerMonitor_) round = powerMonitor_->OnWait(signalled, power_);
    }
    if (round.statusUpdate != 0) QueueStatusUpdate(round.statusUpdate);
    return round;
}

void CLineDisplay::TraceCommand(const DisplayCommand& command) {
    methodTrace_.Write("LWMg", static_cast<int32_t>(command.type), command.window);
}

// ---------------------------------------------------------------------------------------------
// CheckHealth and DirectIO

long CLineDisplay::CheckHealth(long level) {
    CMethodTrace trace(methodTrace_, method_tags::kCheckHealth, level);
    if (!CheckState("CheckHealth")) return trace.Exit(GetResultCode());
    long result = OPOS_E_ILLEGAL;
    switch (level) {
        case 1: {
            const bool cts = device_->CtsOn();
            const bool answered = cts && device_->DeviceInformation() != "N/A";
            result = answered ? OPOS_SUCCESS : OPOS_E_NOHARDWARE;
            checkHealthText_ = answered ? kHealthOk : kHealthFailed;
            break;
        }
        case 2:
            if (!device_->CtsOn()) {
                result = OPOS_E_NOHARDWARE;
            } else {
                result = device_->DeviceInformation() != "N/A" ? OPOS_SUCCESS : OPOS_E_FAILURE;
            }
            break;
        case 3:
            checkHealthText_ = kHealthInteractive;
            break;
        default:
            break;
    }
    return trace.Exit(SetResultCode(result, "CheckHealth"));
}

long CLineDisplay::DirectIO(long command, long* data, BSTR* text) {
    resultCodeExtended_ = 0;
    const std::string traceText = text != nullptr ? platform::AnsiFromBstr(*text) : std::string();
    CMethodTrace trace(methodTrace_, method_tags::kDirectIO, traceText, 2, command,
                       data != nullptr ? *data : 0);
    if (!opened_) return trace.Exit(SetResultCode(OPOS_E_CLOSED, "DirectIO"));
    long result = OPOS_E_ILLEGAL;
    if (command >= 110 && command <= 115) {
        result = ras_.DirectIO(command, data, text, GetBinaryConversion());
        resultCodeExtended_ = ras_.GetExtendedResult();
    } else if (command >= 1 && command <= 3) {
        result = DirectIOCommand(command, text);
    }
    return trace.Exit(SetResultCode(result, "DirectIO"), resultCodeExtended_);
}

// Commands 1 to 3 talk to the display, so they need it claimed and enabled, and they answer what
// the line did.
long CLineDisplay::DirectIOCommand(long command, BSTR* text) {
    if (!CheckState("DirectIO")) return GetResultCode();
    DisplayCommand directIO;
    directIO.type = CommandType::kDirectIO;
    directIO.command = command;
    if (command == 1) {
        const std::string ansi = text != nullptr ? platform::AnsiFromBstr(*text) : std::string();
        UserCharacterRequest request =
            ParseUserCharacters(reinterpret_cast<const uint8_t*>(ansi.data()), ansi.size());
        if (request.result != OPOS_SUCCESS) return request.result;
        directIO.data = std::move(request.data);
    }
    const Exchange exchange = device_->ExecuteDirectIO(directIO);
    if (exchange.replyRead) resultCodeExtended_ = exchange.Status();
    return exchange.Result();
}

// ---------------------------------------------------------------------------------------------
// Display methods

long CLineDisplay::QueueCommand(DisplayCommand command) {
    command.window = device_->WithEngine([](DisplayEngine& e) { return e.Current().number; });
    return device_->Queue(std::move(command));
}

long CLineDisplay::QueueText(CommandType type, long row, long column, BSTR data, long attribute) {
    const bool at = type == CommandType::kTextAt;
    const char* method = at ? "DisplayTextAt" : "DisplayText";
    if (!CheckState(method)) return GetResultCode();
    const int32_t check = device_->WithEngine([&](DisplayEngine& e) {
        return at ? e.CheckDisplayTextAt(row, column, attribute) : e.CheckDisplayText(attribute);
    });
    if (check != OPOS_SUCCESS) return SetResultCode(check, method);
    const std::optional<std::vector<uint8_t>> bytes = BstrToBytes(Converter(), data, GetBinaryConversion());
    if (!bytes || bytes->empty()) return SetResultCode(OPOS_SUCCESS, method);
    DisplayCommand command;
    command.type = type;
    command.attribute = attribute;
    command.row = row;
    command.column = column;
    command.data = device_->WithEngine(
        [&](DisplayEngine& e) { return e.PrepareText(bytes->data(), bytes->size(), at, column); });
    return SetResultCode(QueueCommand(std::move(command)), method);
}

long CLineDisplay::DisplayText(BSTR data, long attribute) {
    CMethodTrace trace(methodTrace_, tags::kDisplayText, attribute);
    return trace.Exit(QueueText(CommandType::kText, 0, 0, data, attribute));
}

long CLineDisplay::DisplayTextAt(long row, long column, BSTR data, long attribute) {
    CMethodTrace trace(methodTrace_, tags::kDisplayTextAt, row, column);
    return trace.Exit(QueueText(CommandType::kTextAt, row, column, data, attribute));
}

long CLineDisplay::ClearText() {
    CMethodTrace trace(methodTrace_, tags::kClearText);
    if (!CheckState("ClearText")) return trace.Exit(GetResultCode());
    long result = device_->WithEngine([](DisplayEngine& e) { return e.CheckClearText(); });
    if (result == OPOS_SUCCESS) {
        DisplayCommand command;
        command.type = CommandType::kClearText;
        result = QueueCommand(std::move(command));
    }
    return trace.Exit(SetResultCode(result, "ClearText"));
}

long CLineDisplay::ScrollText(long direction, long units) {
    CMethodTrace trace(methodTrace_, tags::kScrollText, direction, units);
    if (!CheckState("ScrollText")) return trace.Exit(GetResultCode());
    long result = device_->WithEngine([&](DisplayEngine& e) { return e.CheckScrollText(direction, units); });
    if (result == OPOS_SUCCESS) {
        DisplayCommand command;
        command.type = CommandType::kScroll;
        command.direction = direction;
        command.units = units;
        result = QueueCommand(std::move(command));
    }
    return trace.Exit(SetResultCode(result, "ScrollText"));
}

long CLineDisplay::SetDescriptor(long descriptor, long attribute) {
    CMethodTrace trace(methodTrace_, tags::kSetDescriptor, descriptor, attribute);
    if (!CheckState("SetDescriptor")) return trace.Exit(GetResultCode());
    long result =
        device_->WithEngine([&](DisplayEngine& e) { return e.CheckSetDescriptor(descriptor, attribute); });
    if (result == OPOS_SUCCESS) {
        DisplayCommand command;
        command.type = CommandType::kSetDescriptor;
        command.descriptor = descriptor;
        command.attribute = attribute;
        result = QueueCommand(std::move(command));
    }
    return trace.Exit(SetResultCode(result, "SetDescriptor"));
}

long CLineDisplay::ClearDescriptors() {
    CMethodTrace trace(methodTrace_, tags::kClearDescriptors);
    if (!CheckState("ClearDescriptors")) return trace.Exit(GetResultCode());
    long result = device_->WithEngine([](DisplayEngine& e) { return e.CheckClearDescriptors(); });
    if (result == OPOS_SUCCESS) {
        DisplayCommand command;
        command.type = CommandType::kClearDescriptors;
        result = QueueCommand(std::move(command));
    }
    return trace.Exit(SetResultCode(result, "ClearDescriptors"));
}

long CLineDisplay::CreateWindow(long viewportRow, long viewportColumn, long viewportHeight,
                                long viewportWidth, long windowHeight, long windowWidth) {
    CMethodTrace trace(methodTrace_, tags::kCreateWindow, viewportRow, viewportColumn);
    if (!CheckState("CreateWindow")) return trace.Exit(GetResultCode());
    device_->WaitIdle();
    const long result = device_->WithEngine([&](DisplayEngine& e) {
        return e.CreateWindow(viewportRow, viewportColumn, viewportHeight, viewportWidth, windowHeight,
                              windowWidth);
    });
    if (result == OPOS_SUCCESS) device_->RequestCleanup();
    return trace.Exit(SetResultCode(result, "CreateWindow"));
}

long CLineDisplay::DestroyWindow() {
    CMethodTrace trace(methodTrace_, tags::kDestroyWindow);
    if (!CheckState("DestroyWindow")) return trace.Exit(GetResultCode());
    device_->WaitIdle();
    const long result = device_->WithEngine([](DisplayEngine& e) { return e.DestroyWindow(); });
    return trace.Exit(SetResultCode(result, "DestroyWindow"));
}

long CLineDisplay::RefreshWindow(long window) {
    CMethodTrace trace(methodTrace_, tags::kRefreshWindow, window);
    if (!CheckState("RefreshWindow")) return trace.Exit(GetResultCode());
    device_->WaitIdle();
    const long result = device_->WithEngine([window](DisplayEngine& e) { return e.RefreshWindow(window); });
    if (result == OPOS_SUCCESS) device_->RequestCleanup();
    return trace.Exit(SetResultCode(result, "RefreshWindow"));
}

}  // namespace linedisplay
