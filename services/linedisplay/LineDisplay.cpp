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
constexpr long kCounterTotalDisplayTime = 0;
// The display is not connected to its port (CTS off at Claim).
constexpr DWORD kEventNotConnected = 0xC000006B;

constexpr long kServiceObjectVersion = 1003005;
constexpr char kServiceObjectDescription[] =
    "OPOS Line Display Service Object Copyright (C) Korvane Retail Systems. All rights reserved.";
constexpr char kDeviceName[] = "Korvane Line Display";
constexpr char kDeviceDescription[] =
    "Tallyra POS terminal customer display (VFD 2x20, VFD 4x20), Korvane Line Display";

// The display needs this long after a blank before it takes rows again.
constexpr uint32_t kAfterBlankMs = 700;

constexpr char kHealthOk[] = "VFD CTS Detected Successfully";
constexpr char kHealthFailed[] = "VFD CTS Detect Failed";

// Event kinds this class delivers: output complete and status update (it makes only the latter).
constexpr int32_t kDeliveredKinds = (1 << kEventOutputComplete) | (1 << kEventStatusUpdate);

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

// Property numbers of this class.
enum : long {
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

constexpr long kCharacterSetList = 1005001;

// The setters of this class that need the display claimed and enabled.
const SetterRow kWindowSetters[] = {
    {kCharacterSet, "CharacterSet", Precondition::kClaimedEnabled},
    {kCurrentWindow, "CurrentWindow", Precondition::kClaimedEnabled},
    {kCursorColumn, "CursorColumn", Precondition::kClaimedEnabled},
    {kCursorRow, "CursorRow", Precondition::kClaimedEnabled},
    {kCursorUpdate, "CursorUpdate", Precondition::kClaimedEnabled},
    {kDeviceBrightness, "DeviceBrightness", Precondition::kClaimedEnabled},
    {kInterCharacterWait, "InterCharacterWait", Precondition::kClaimedEnabled},
    {kMarqueeRepeatWait, "MarqueeRepeatWait", Precondition::kClaimedEnabled},
    {kMarqueeType, "MarqueeType", Precondition::kClaimedEnabled},
    {kMarqueeUnitWait, "MarqueeUnitWait", Precondition::kClaimedEnabled},
    {kMarqueeFormat, "MarqueeFormat", Precondition::kClaimedEnabled},
};

ServiceTraits LineDisplayTraits() {
    ServiceTraits traits;
    traits.profileClass = "LineDisplay";
    traits.missingProfileResult = OPOS_E_NOSERVICE;
    traits.eventMask = kMaskStatusDevices;
    traits.delivery.kinds = kDeliveredKinds;
    traits.serviceObjectVersion = kServiceObjectVersion;
    traits.serviceObjectDescription = kServiceObjectDescription;
    traits.releaseBusyWhileDelivering = true;
    return traits;
}

}  // namespace

const platform::DispatchTable<CLineDisplay>& CLineDisplay::Dispatch() {
    using C = CLineDisplay;
    static const platform::DispatchTable<C> table{
        CommonDispatch<C>(),
        {
            platform::DispMethod<C>(L"ClearDescriptors", &C::ClearDescriptors),
            platform::DispMethod<C>(L"ClearText", &C::ClearText),
            platform::DispMethod<C>(L"CreateWindow", &C::CreateWindow),
            platform::DispMethod<C>(L"DestroyWindow", &C::DestroyWindow),
            platform::DispMethod<C>(L"DisplayText", &C::DisplayText),
            platform::DispMethod<C>(L"DisplayTextAt", &C::DisplayTextAt),
            platform::DispMethod<C>(L"RefreshWindow", &C::RefreshWindow),
            platform::DispMethod<C>(L"ScrollText", &C::ScrollText),
            platform::DispMethod<C>(L"SetDescriptor", &C::SetDescriptor),
        }};
    return table;
}

CLineDisplay::CLineDisplay() : CLineDisplay(ServiceEnvironment{}) {}

CLineDisplay::CLineDisplay(ServiceEnvironment services) : CServiceObject(LineDisplayTraits(), std::move(services)) {}

CLineDisplay::~CLineDisplay() {
    CloseIfOpened();
}

// ---------------------------------------------------------------------------------------------
// Lifecycle

void CLineDisplay::ReadProfile(const ProfileSource& key, const std::string& /*deviceClass*/) {
    RawProfile raw;
    raw.port = key.GetString("Port");
    raw.portInitString = key.GetString("Port_Initialize_String");
    raw.model = key.GetString("Model");
    raw.responseMode = key.GetBool("ResponseMode");
    raw.maxWindows = key.GetLong("MaxWindows");
    raw.activeMarqueeWindowsLimit = key.GetLong("ActiveMarqueeWindowsLimit");
    raw.marqueeRefreshInterval = key.GetLong("MarqueeRefreshInterval");
    raw.ctsWaitTimeout = key.GetLong("CTSWaitTimeout");
    raw.ctsWaitRetryCount = key.GetLong("CTSWaitRetryCount");
    raw.characterSetList = key.GetString("CharacterSetList");
    raw.deviceRows = key.GetLong("DeviceRows");
    raw.deviceColumns = key.GetLong("DeviceColumns");
    raw.deviceDescriptors = key.GetLongDefMinus1("DeviceDescriptors");
    raw.characterSet = key.GetLong("CharacterSet");
    raw.capCharacterSet = key.GetString("CapCharacterSet");
    raw.traceEnable = key.GetBoolDefTrue("Trace_Enable");
    raw.traceTick = key.GetBoolDefTrue("Trace_Tick");
    profile_ = MakeProfile(raw, ::GetACP());
    basics_.port = profile_.port;
    basics_.deviceDescription = kDeviceDescription;
    basics_.deviceName = kDeviceName;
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
    characterSet_ = 101;
    deviceBrightness_ = 100;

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
    device_ = std::make_unique<DisplayDevice>(settings, Environment().serialPorts, PowerFailEvent(), Clock());
    device_->WithEngine([this](DisplayEngine& e) { e.SetCharacterMode(Mode()); });
    device_->SetWriteTrace([this](int32_t code, int32_t count) { MethodTrace().Write("pWrt", code, count); });
    return OPOS_SUCCESS;
}

// The device's threads queue events and wait on the power-fail event: they end before the event
// thread.
void CLineDisplay::OnClosing() {
    device_.reset();
}

long CLineDisplay::OpenLine() {
    MethodTrace().WriteString("PCrt", profile_.port, 0);
    const int32_t opened = device_->OpenLine();
    MethodTrace().Write("pCrt", opened);
    if (opened == OPOS_E_NOHARDWARE) {
        Ras().ReportEvent(1, EVENTLOG_ERROR_TYPE, kEventNotConnected, 0, nullptr, 0, nullptr);
        MethodTrace().Write("PCls");
    }
    if (opened != OPOS_SUCCESS) return opened;

    {
        std::lock_guard<std::mutex> lock(powerLock_);
        powerFailed_ = false;
        powerMonitor_ = std::make_unique<PowerMonitor>(Clock(), device_->PowerFailSet());
    }
    const bool started = device_->StartThreads([this](bool signalled) { return OnPowerWait(signalled); },
                                               [this](const DisplayCommand& c) { TraceCommand(c); });
    if (!started) {
        MethodTrace().Write("PCls");
        device_->CloseLine();
        return OPOS_E_FAILURE;
    }
    return OPOS_SUCCESS;
}

void CLineDisplay::OnClaimed() {
    if (profile_.responseMode) device_->SetResponseMode(true);
    device_->ApplyBrightness();
    claimTick_ = Clock().TickCount();
}

// Release waits for the queued commands before the display is disabled.
void CLineDisplay::OnReleasing() {
    device_->WaitIdle();
}

void CLineDisplay::CloseLine() {
    device_->Purge();
    device_->StopThreads();
    MethodTrace().Write("PCls");
    device_->CloseLine();
    Ras().AddCounter(kCounterTotalDisplayTime,
                     static_cast<long>(platform::TicksElapsed(claimTick_, Clock().TickCount()) / 1000));
}

// ---------------------------------------------------------------------------------------------
// Properties

// A property read right after a display method sees the method's work done.
void CLineDisplay::BeforeNumberRead() {
    if (device_) device_->WaitIdle();
}

long CLineDisplay::CurrentState() {
    return device_ && device_->Busy() ? opos::kStateBusy : opos::kStateIdle;
}

std::optional<long> CLineDisplay::GetNumber(long index) {
    switch (index) {
        case kCharacterSet:
            return characterSet_;
        case kDeviceBrightness:
            return deviceBrightness_;
        case kDeviceColumns:
            return profile_.deviceColumns;
        case kDeviceDescriptors:
            return profile_.deviceDescriptors;
        case kDeviceRows:
            return profile_.deviceRows;
        case kDeviceWindows:
            return profile_.maxWindows;
        case kCapBlink:
            return 2;
        case kCapBrightness:
            return 0;
        case kCapCharacterSet:
            return profile_.capCharacterSet;
        case kCapDescriptors:
            return profile_.deviceDescriptors != 0 ? 1 : 0;
        case kCapHMarquee:
        case kCapICharWait:
        case kCapVMarquee:
            return 1;
        default:
            return WindowProperty(index);
    }
}

// The properties that show the current window's values.
long CLineDisplay::WindowProperty(long index) {
    if (!device_) return 0;
    return device_->WithEngine([index](DisplayEngine& e) -> long {
        const linedisplay::Window& w = e.Current();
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

std::optional<long> CLineDisplay::SetNumber(long index, long value) {
    const SetterRow* row = FindSetterRow(kWindowSetters, index);
    if (row == nullptr) return std::nullopt;
    const int32_t allowed = CheckSetter(*row);
    if (allowed != OPOS_SUCCESS) return allowed;
    return SetWindowProperty(index, value);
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
        Clock().Sleep(kAfterBlankMs);
    }
    deviceBrightness_ = value;
    device_->WithEngine([value](DisplayEngine& e) { e.SetBrightness(value); });
    device_->ApplyBrightness();
    return OPOS_SUCCESS;
}

long CLineDisplay::EnableDevice(bool enable, bool /*onWorker*/) {
    bool recover = false;
    {
        std::lock_guard<std::mutex> lock(powerLock_);
        recover = enable && powerFailed_;
        if (recover) powerFailed_ = false;
    }
    if (enable && firstEnable_) {
        firstEnable_ = false;
        characterSet_ = profile_.configuredCharacterSet;
        device_->WithEngine([this](DisplayEngine& e) { e.SetCharacterMode(Mode()); });
    }
    if (recover) {
        // The display came back from a power failure: settle, then line settings and every row again.
        Clock().Sleep(kPowerRecoveryMs);
        device_->WaitIdle();
        device_->RestoreLineSettings();
        device_->ApplyBrightness();
        device_->WaitIdle();
    }
    return OPOS_SUCCESS;
}

std::optional<std::string> CLineDisplay::GetString(long index) {
    if (index == kCharacterSetList) return profile_.characterSetList;
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// Events and power

// On the marquee and power thread: the monitor decides the round from the power properties as
// they are now; what it reports goes through the common power reporting.
PowerMonitor::Round CLineDisplay::OnPowerWait(bool signalled) {
    PowerMonitor::Round round;
    {
        std::lock_guard<std::mutex> lock(powerLock_);
        if (!powerMonitor_) return round;
        PowerProperties properties;
        properties.deviceEnabled = deviceEnabled_;
        properties.capPowerReporting = GetCapPowerReporting() != 0;
        properties.powerNotify = GetPowerNotify() != 0;
        properties.powerState = GetPowerState();
        properties.powerFailed = powerFailed_;
        round = powerMonitor_->OnWait(signalled, properties);
        powerFailed_ = properties.powerFailed;
    }
    if (round.statusUpdate == kPowerOffOffline) ReportDeviceLost();
    if (round.statusUpdate == kPowerOnline) ReportDeviceBack();
    return round;
}

void CLineDisplay::TraceCommand(const DisplayCommand& command) {
    MethodTrace().Write("LWMg", static_cast<int32_t>(command.type), command.window);
}

// ---------------------------------------------------------------------------------------------
// CheckHealth and DirectIO

// Level 1: CTS and the display's answer to the device-information request; the text says which.
int32_t CLineDisplay::CheckHealthInternal() {
    bool answered = false;
    if (device_->CtsOn()) {
        const DeviceInformation information = device_->ReadDeviceInformation();
        resultCodeExtended_ = information.exchange.Status();
        answered = information.text != kNoDeviceInformation;
    }
    checkHealthText_ = answered ? kHealthOk : kHealthFailed;
    return answered ? OPOS_SUCCESS : OPOS_E_NOHARDWARE;
}

// Level 2: the same exchange, the text left as it was.
int32_t CLineDisplay::CheckHealthExternal() {
    if (!device_->CtsOn()) return OPOS_E_NOHARDWARE;
    const DeviceInformation information = device_->ReadDeviceInformation();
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
    CMethodTrace trace(MethodTrace(), tags::kDisplayText, attribute);
    return trace.Exit(QueueText(CommandType::kText, 0, 0, data, attribute));
}

long CLineDisplay::DisplayTextAt(long row, long column, BSTR data, long attribute) {
    CMethodTrace trace(MethodTrace(), tags::kDisplayTextAt, row, column);
    return trace.Exit(QueueText(CommandType::kTextAt, row, column, data, attribute));
}

long CLineDisplay::ClearText() {
    CMethodTrace trace(MethodTrace(), tags::kClearText);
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
    CMethodTrace trace(MethodTrace(), tags::kScrollText, direction, units);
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
    CMethodTrace trace(MethodTrace(), tags::kSetDescriptor, descriptor, attribute);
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
    CMethodTrace trace(MethodTrace(), tags::kClearDescriptors);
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
    CMethodTrace trace(MethodTrace(), tags::kCreateWindow, viewportRow, viewportColumn);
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
    CMethodTrace trace(MethodTrace(), tags::kDestroyWindow);
    if (!CheckState("DestroyWindow")) return trace.Exit(GetResultCode());
    device_->WaitIdle();
    const long result = device_->WithEngine([](DisplayEngine& e) { return e.DestroyWindow(); });
    return trace.Exit(SetResultCode(result, "DestroyWindow"));
}

long CLineDisplay::RefreshWindow(long window) {
    CMethodTrace trace(MethodTrace(), tags::kRefreshWindow, window);
    if (!CheckState("RefreshWindow")) return trace.Exit(GetResultCode());
    device_->WaitIdle();
    const long result = device_->WithEngine([window](DisplayEngine& e) { return e.RefreshWindow(window); });
    if (result == OPOS_SUCCESS) device_->RequestCleanup();
    return trace.Exit(SetResultCode(result, "RefreshWindow"));
}

}  // namespace linedisplay
