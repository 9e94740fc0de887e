#include "services/scanner/Scanner.h"

#include <optional>
#include <string_view>
#include <utility>

#include "framework/core/ResultCodes.h"
#include "framework/events/core/EventMask.h"
#include "framework/ras/EventText.h"
#include "framework/registry/RegUty.h"
#include "platform/win32/Strings.h"
#include "services/scanner/core/Labels.h"
#include "services/scanner/core/MessageFramer.h"

// {972088A6-21EA-11D0-A96E-08005A0B0120}
const CLSID CLSID_Scanner = {0x972088a6, 0x21ea, 0x11d0, {0xa9, 0x6e, 0x08, 0x00, 0x5a, 0x0b, 0x01, 0x20}};

namespace {

using scanner::ScannerType;

constexpr char kEventSource[] = "ScannerService";
constexpr char kProfileRoot[] = "SOFTWARE\\OLEforRetail\\ServiceOPOS\\Scanner\\";
constexpr char kServiceObjectDescription[] =
    "OPOS Scanner Service Object Copyright (C) Korvane Tallyra Systems. All rights reserved.";
constexpr long kEventLogLevel = 1;  // the device's level must be on for an entry to be written

constexpr int32_t kPowerOffline = 2000;  // PowerState: disabled, nothing known
constexpr int32_t kPowerOnline = 2001;
constexpr int32_t kPowerOffOffline = 2004;

constexpr int32_t kErrorResponseClear = 12;
constexpr int32_t kStateIdle = 2;
constexpr int32_t kStateBusy = 3;
constexpr int32_t kStateError = 4;

constexpr DWORD kRestartSettleMs = 2000;  // type 1: after power returns, before the restart command
constexpr DWORD kReadyPollMs = 200;       // type 2: waiting for the scanner to announce itself
constexpr DWORD kReadyWaitMs = 5000;
constexpr DWORD kScanningTimeAnswerMs = 200;  // type 2: room for the answer after the request

// A label on its way to the application: the bytes as the scanner sent them, and what they decode
// to for the scanner's family (used when DecodeData is on at delivery).
class CScanDataRecord final : public CDataEventRecord {
  public:
    scanner::DecodedLabel decoded;
};

std::optional<std::string_view> View(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return std::string_view(*text);
}

uint32_t AsDword(int32_t value) {
    return static_cast<uint32_t>(value);
}

const char* DisplayName(ScannerType type) {
    static const std::string handheld = ras::LocalizedText("Handheld Scanner", "タッチスキャナ");
    static const std::string tabletop = ras::LocalizedText("Table Top Scanner", "固定スキャナ");
    return type == ScannerType::kKvTabletop ? tabletop.c_str() : handheld.c_str();
}

}  // namespace

const platform::DispatchTable<CScanner>& CScanner::Dispatch() {
    using C = CScanner;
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
        platform::DispMethod<C>(L"ClearInput", &C::ClearInput),
    };
    return table;
}

CScanner::CScanner() : CScanner(ServiceEnvironment{}) {}

CScanner::CScanner(ServiceEnvironment environment)
    : environment_(environment.WithDefaults()),
      clock_(environment_.Clock()),
      ras_(environment_.eventLog ? std::make_unique<CKvRAS>(environment_.eventLog)
                                 : std::make_unique<CKvRAS>()) {
    capPowerReporting_ = 1;
}

CScanner::~CScanner() {
    if (opened_) Close();
}

// ---------------------------------------------------------------------------------------------
// Opening and closing

long CScanner::ReadProfile(const std::string& deviceName, Profile& profile) {
    CRegUty reg;
    if (reg.Open(HKEY_LOCAL_MACHINE, (kProfileRoot + deviceName).c_str(), KEY_READ) != ERROR_SUCCESS) {
        return OPOS_E_NOEXIST;
    }
    profile.port = reg.GetString("Port").value_or("COM4");
    profile.initString = reg.GetString("Port_Initialize_String").value_or("9600,E,8,1");
    profile.sentinel = scanner::EndSentinelFromProfile(reg.GetLong("EndSentinel"));
    profile.traceEnable = reg.GetBoolDefTrue("Trace_Enable");
    profile.traceTick = reg.GetBool("Trace_Tick");
    profile.type = scanner::ScannerTypeFromText(View(reg.GetString("ScannerType")));
    const scanner::ModelTexts model = scanner::ModelFromText(View(reg.GetString("Model")));
    profile.deviceDescription = std::string(model.deviceDescription);
    profile.deviceName = std::string(model.deviceName);
    // The REG_DWORD as the port takes it: every non-zero value replaces the default, MAXDWORD
    // included (a ReadIntervalTimeout of MAXDWORD makes a read return at once).
    const scanner::SerialTimeouts given{
        AsDword(reg.GetLong("ReadIntervalTimeout")),
        AsDword(reg.GetLong("ReadTotalTimeoutMultiplier")),
        AsDword(reg.GetLong("ReadTotalTimeoutConstant")),
        AsDword(reg.GetLong("WriteTotalTimeoutMultiplier")),
        AsDword(reg.GetLong("WriteTotalTimeoutConstant")),
    };
    profile.timeouts = scanner::ResolveTimeouts(profile.type, given);
    return OPOS_SUCCESS;
}

long CScanner::OpenService(const std::string& deviceClass, const std::string& deviceName,
                           IDispatch* controlObject) {
    if (opened_) {
        CMethodTrace trace(methodTrace_, method_tags::kOpenService, deviceName, 0);
        return trace.Exit(SetResultCode(OPOS_E_ILLEGAL, "OpenService"));
    }
    {
        std::lock_guard<std::mutex> lock(settingsLock_);
        settings_.ClearStoredSettings();
    }
    scanningStart_ = 0;

    Profile profile;
    if (ReadProfile(deviceName, profile) != OPOS_SUCCESS) return SetResultCode(OPOS_E_NOEXIST, "OpenService");
    profile_ = profile;

    trace_.SetEnabled(profile_.traceEnable);
    trace_.SetTick(profile_.traceTick);
    long* const channels[] = {&channel_};
    trace_.OpenChannels(deviceName.c_str(), 1, "M", channels);
    methodTrace_ = CTraceChannel(&traceWriter_, channel_);
    methodTrace_.WriteString(method_tags::kOpenService.entry, deviceName, 1,
                             static_cast<int32_t>(reinterpret_cast<uintptr_t>(controlObject)));
    auto fail = [&](long code) {
        methodTrace_.Write(method_tags::kOpenService.exit, code);
        // Nothing that this attempt made may stay behind: the next OpenService makes it again.
        ReleaseOpenResources();
        return SetResultCode(code, "OpenService");
    };

    powerFail_ = environment_.powerFailEvent();
    DeliveryRule rule;
    rule.holdsInput = true;
    events_ = std::make_unique<CEventThread>(window_.DataCount(), rule,
                                             [this](CEventRecord& record) { Deliver(record); });
    if (!powerFail_.Valid() || !events_->Start()) return fail(OPOS_E_FAILURE);
    if (OpenStatistics(deviceClass, deviceName) != OPOS_SUCCESS) return fail(OPOS_E_FAILURE);
    if (!window_.Attach(controlObject, kMaskInputDevices, deviceName)) return fail(OPOS_E_NOSERVICE);

    capPowerReporting_ = scanner::CapPowerReporting(profile_.type);
    state_ = kStateIdle;
    freezeEvents_ = false;
    coFreezeEvents_ = false;
    opened_ = true;
    claimed_ = false;
    SetEnabledFlag(false);
    autoDisable_ = false;
    resultCodeExtended_ = 0;
    SetBinaryConversion(0);
    powerNotify_ = 0;
    powerState_ = kPowerOffline;
    lastReportedPower_ = 0;
    window_.ResetDataCount();
    scanData_.Reset();
    modelVariant_ = 0;
    ready_ = false;
    powerOffMark_ = 0;

    methodTrace_.Write(method_tags::kOpenService.exit, OPOS_SUCCESS);
    window_.SetTrace(&traceWriter_, channel_);
    return SetResultCode(OPOS_SUCCESS, "OpenService");
}

long CScanner::OpenStatistics(const std::string& deviceClass, const std::string& deviceName) {
    const std::vector<std::string> names = scanner::StatisticsCounterNames(profile_.type);
    if (names.empty()) return OPOS_SUCCESS;  // types 3 to 8 keep none
    std::vector<const char*> pointers;
    for (const std::string& name : names) pointers.push_back(name.c_str());
    const long result =
        ras_->Open(deviceClass.c_str(), deviceName.c_str(), DisplayName(profile_.type), profile_.port.c_str(),
                   kEventSource, nullptr, static_cast<long>(pointers.size()), pointers.data(), kEventSource);
    return result == OPOS_SUCCESS ? OPOS_SUCCESS : OPOS_E_FAILURE;
}

void CScanner::ReleaseOpenResources() {
    window_.SetTrace(nullptr, kNoTraceChannel);
    // Detached first, so that an event thread waiting for a delivery is let go and can end.
    window_.Detach();
    if (events_) {
        events_->Stop();
        methodTrace_.Write("EEnd");
    }
    events_.reset();
    window_.DestroyWindow();
    if (ras_->IsOpened()) ras_->Close();
    powerFail_.Reset();
    CloseTrace();
}

void CScanner::CloseTrace() {
    long* const channels[] = {&channel_};
    trace_.CloseChannels(1, channels);
    methodTrace_ = CTraceChannel();
}

long CScanner::Close() {
    CMethodTrace trace(methodTrace_, method_tags::kClose);
    if (!opened_) return trace.Exit(SetResultCode(OPOS_E_CLOSED, "Close"));
    // Another thread is in the middle of a delivery: busy, nothing changes.
    if (window_.DisableDelivery() != 0) return trace.Exit(SetResultCode(OPOS_E_BUSY, "Close"));
    events_->SetTransition(true);
    if (enabled_) SetDeviceEnabled(false);
    if (claimed_) ReleaseClaim();
    events_->SetTransition(true);
    state_ = 1;
    opened_ = false;
    const long result = trace.Exit(SetResultCode(OPOS_SUCCESS, "Close"));
    ReleaseOpenResources();
    return result;
}

// ---------------------------------------------------------------------------------------------
// Claim and the line

long CScanner::Claim(long timeout) {
    CMethodTrace trace(methodTrace_, method_tags::kClaim, timeout);
    if (!opened_) return trace.Exit(SetResultCode(OPOS_E_CLOSED, "Claim"));
    if (claimed_) return trace.Exit(SetResultCode(OPOS_SUCCESS, "Claim"));
    // Shared by name with every service object on the port (printer, line display).
    const long waited = claim_.Claim(scanner::ClaimMutexName(profile_.port), timeout, powerFail_.Get());
    if (waited != OPOS_SUCCESS) return trace.Exit(SetResultCode(waited, "Claim"));

    const long opened = OpenLine();
    if (opened != OPOS_SUCCESS) {
        claim_.Release();
        return trace.Exit(SetResultCode(opened, "Claim"));
    }
    claimed_ = true;
    SendConfiguration();
    window_.SwitchDeliveryOn();
    window_.ResetDataCount();
    events_->SetTransition(false);
    return trace.Exit(SetResultCode(OPOS_SUCCESS, "Claim"));
}

long CScanner::OpenLine() {
    scanner::LineSettings settings;
    settings.port = profile_.port;
    settings.type = profile_.type;
    settings.sentinel = profile_.sentinel;
    settings.timeouts = profile_.timeouts;
    settings.initString = profile_.initString;
    settings.powerFail = powerFail_.Get();
    settings.trace = methodTrace_;
    scanner::LineSink& sink = *this;
    line_ =
        std::make_unique<scanner::ScannerLine>(std::move(settings), environment_.serialPorts, sink, clock_);
    if (line_->Open() != OPOS_SUCCESS) {
        // A port that is missing, held by another program or without CTS: the scanner is not there.
        line_.reset();
        LogEvent(scanner::kEventNotConnected);
        return OPOS_E_NOHARDWARE;
    }
    powerOffMark_ = IsPowerFailed() ? OPOS_E_NOHARDWARE : 0;
    if (!line_->Start()) {
        line_.reset();
        return OPOS_E_FAILURE;
    }
    return OPOS_SUCCESS;
}

void CScanner::CloseLine() {
    if (!line_) return;
    line_->Close();  // ends the read thread first
    line_.reset();
}

long CScanner::ReleaseClaim() {
    CMethodTrace trace(methodTrace_, method_tags::kRelease);
    if (!opened_) return trace.Exit(SetResultCode(OPOS_E_CLOSED, "Release"));
    if (!claimed_) return trace.Exit(SetResultCode(OPOS_E_ILLEGAL, "Release"));
    window_.DisableDelivery();
    events_->SetTransition(true);
    if (enabled_) SetDeviceEnabled(false);
    CloseLine();
    events_->Clear();
    claimed_ = false;
    window_.ResetDataCount();
    claim_.Release();
    events_->SetTransition(false);
    return trace.Exit(SetResultCode(OPOS_SUCCESS, "Release"));
}

// ---------------------------------------------------------------------------------------------
// DeviceEnabled

void CScanner::SetEnabledFlag(bool enabled) {
    enabled_ = enabled;
    deviceEnabled_ = enabled;
}

bool CScanner::IsPowerFailed() const {
    return powerFail_.Valid() && ::WaitForSingleObject(powerFail_.Get(), 0) == WAIT_OBJECT_0;
}

long CScanner::SetDeviceEnabled(bool enable, Caller caller) {
    std::lock_guard<std::recursive_mutex> lock(enableLock_);
    if (!line_) return OPOS_E_NOTCLAIMED;
    const long recovered = RecoverPower(caller);
    if (recovered != OPOS_SUCCESS) return recovered;
    if (enable) return Enable();
    Disable();
    return OPOS_SUCCESS;
}

// Before either direction: a power failure seen now marks the scanner off; one that has ended since
// brings the scanner back.
long CScanner::RecoverPower(Caller caller) {
    if (IsPowerFailed()) {
        powerOffMark_ = OPOS_E_NOHARDWARE;
        ready_ = false;
        line_->Purge();
        return OPOS_SUCCESS;
    }
    if (powerOffMark_ != OPOS_E_NOHARDWARE) return OPOS_SUCCESS;
    line_->Purge();
    const scanner::ScannerCommands commands = scanner::CommandsFor(profile_.type);
    switch (profile_.type) {
        case ScannerType::kKvHandheld:
            ::Sleep(kRestartSettleMs);
            powerOffMark_ = 0;
            Send(commands.restart);
            break;
        case ScannerType::kKvTabletop: {
            if (!line_->CtsPresent()) {
                SetEnabledFlag(false);
                return OPOS_E_NOHARDWARE;
            }
            Send(commands.start);
            powerOffMark_ = 0;
            // Only the read thread sets ready_ (OnIdentified): it must not wait for itself.
            if (caller == Caller::kOnReadThread) break;
            for (DWORD waited = 0; !ready_ && waited < kReadyWaitMs; waited += kReadyPollMs)
                ::Sleep(kReadyPollMs);
            break;
        }
        default:
            powerOffMark_ = 0;
            break;
    }
    return OPOS_SUCCESS;
}

long CScanner::Enable() {
    if (powerOffMark_ == OPOS_E_NOHARDWARE) {
        SetEnabledFlag(false);
        return OPOS_E_NOHARDWARE;
    }
    const ScannerType type = profile_.type;
    if (type == ScannerType::kKvTabletop && !line_->CtsPresent()) {
        SetEnabledFlag(false);
        return OPOS_E_NOHARDWARE;
    }
    SetEnabledFlag(true);
    // An answer that never came is not waited for any more: labels are labels again.
    line_->ForgetScanningTime();
    if (type == ScannerType::kKvHandheld) {
        const uint32_t now = clock_.TickCount();
        scanningStart_ = now != 0 ? now : 1;  // 0 means "not scanning"
    }
    if (scanner::EnabledByLines(type)) {
        line_->SetLines(true);
        ready_ = true;
    } else {
        std::vector<scanner::CommandStep> steps;
        {
            std::lock_guard<std::mutex> lock(settingsLock_);
            steps = scanner::EnableSteps(type, settings_, ready_);
        }
        if (type == ScannerType::kBrelTabletop) ready_ = true;
        Send(steps);
    }
    if (powerNotify_ == 1) {
        powerState_ = kPowerOnline;
        auto record = std::make_unique<CStatusUpdateEventRecord>();
        record->value = kPowerOnline;
        QueueEvent(std::move(record));
        lastReportedPower_ = kPowerOnline;
    }
    return OPOS_SUCCESS;
}

void CScanner::Disable() {
    const ScannerType type = profile_.type;
    SetEnabledFlag(false);
    if (type == ScannerType::kKvHandheld) {
        const uint32_t start = scanningStart_.exchange(0);
        if (start != 0 && ras_->IsOpened()) {
            const uint32_t seconds = platform::TicksElapsed(start, clock_.TickCount()) / 1000u;
            ras_->AddCounter(static_cast<long>(scanner::kCounterTotalScanningTime),
                             static_cast<long>(seconds));
        }
    }
    if (scanner::EnabledByLines(type)) {
        line_->SetLines(false);
    } else {
        Send(scanner::DisableSteps(type));
    }
    if (type == ScannerType::kKvTabletop) {
        // The scanner answers with the time it has been scanning; the read thread counts it.
        ::Sleep(scanner::kCommandPauseMs);
        line_->ExpectScanningTime();
        Send(scanner::CommandsFor(type).scanningTimeRequest);
        ::Sleep(kScanningTimeAnswerMs);
    }
    powerState_ = kPowerOffline;
}

void CScanner::Send(const std::vector<scanner::CommandStep>& steps) {
    if (!line_ || steps.empty()) return;
    if (!line_->SendSteps(steps)) LogEvent(scanner::kEventDualBarcodeTimeout);
}

void CScanner::Send(const scanner::Bytes& bytes) {
    if (line_ && !bytes.empty()) line_->WriteCommand(bytes);
}

void CScanner::SendConfiguration() {
    std::vector<scanner::CommandStep> steps;
    {
        std::lock_guard<std::mutex> lock(settingsLock_);
        steps = settings_.ConfigurationSteps(modelVariant_);
    }
    Send(steps);
}

void CScanner::LogEvent(uint32_t eventId) {
    // Only the families with statistics (types 1 and 2) have an event source.
    if (ras_->IsOpened())
        ras_->ReportEvent(kEventLogLevel, EVENTLOG_ERROR_TYPE, eventId, 0, nullptr, 0, nullptr);
}

// ---------------------------------------------------------------------------------------------
// Properties

long CScanner::GetPropertyNumber(long index) {
    CMethodTrace trace(methodTrace_, method_tags::kGetPropertyNumber, index);
    long value = 0;
    switch (index) {
        case 1:
            value = claimed_ ? 1 : 0;
            break;
        case 2:
            value = events_ && events_->Gate().dataEventEnabled ? 1 : 0;
            break;
        case 3:
            value = enabled_ ? 1 : 0;
            break;
        case 4:
            value = freezeEvents_ ? 1 : 0;
            break;
        case 6:
            value = GetResultCode();
            break;
        case 7:
            value = GetResultCodeExtended();
            break;
        case 8:
            value = kServiceObjectVersion;
            break;
        case 9:
            value = state_;
            break;
        case 10:
            value = autoDisable_ ? 1 : 0;
            break;
        case 11:
            value = GetBinaryConversion();
            break;
        case 12:
            value = window_.GetDataCount();
            break;
        case 13:
            value = GetPowerNotify();
            break;
        case 14:
            value = powerState_;
            break;
        case 501:
            value = GetCapPowerReporting();
            break;
        case 10001:
            value = scanData_.DecodeData() ? 1 : 0;
            break;
        case 10002:
            value = scanData_.ScanDataType();
            break;
        default:
            break;
    }
    return trace.Exit(value);
}

void CScanner::SetPropertyNumber(long index, long value) {
    CMethodTrace trace(methodTrace_, method_tags::kSetPropertyNumber, index, value);
    long result = OPOS_SUCCESS;
    switch (index) {
        case 2:
            if (events_) events_->SetDataEventEnabled(value != 0);
            break;
        case 3:
            result = claimed_ ? SetDeviceEnabled(value != 0) : OPOS_E_NOTCLAIMED;
            break;
        case 4:
            freezeEvents_ = value != 0;
            if (events_) events_->SetFreezeEvents(value != 0);
            break;
        case 10:
            autoDisable_ = value != 0;
            break;
        case 11:
            result = SetBinaryConversion(value);
            break;
        case 13:
            if (enabled_ || capPowerReporting_ == 0 || (value != 0 && value != 1)) {
                result = OPOS_E_ILLEGAL;
            } else {
                powerNotify_ = value;
            }
            break;
        case 10001:
            scanData_.SetDecodeData(value != 0);
            break;
        default:
            result = OPOS_E_ILLEGAL;
            break;
    }
    SetResultCode(result, "SetPropertyNumber");
    trace.Exit(GetResultCode(), GetResultCodeExtended());
}

std::string CScanner::GetPropertyString(long index) {
    CMethodTrace trace(methodTrace_, method_tags::kGetPropertyString, index);
    std::string text;
    switch (index) {
        case 1000001:
            text = GetCheckHealthText();
            break;
        case 1000002:
            text = profile_.deviceDescription;
            break;
        case 1000003:
            text = profile_.deviceName;
            break;
        case 1000004:
            text = kServiceObjectDescription;
            break;
        case 1010001:
            text = scanData_.ScanData(GetBinaryConversion());
            break;
        case 1010002:
            text = scanData_.ScanDataLabel(GetBinaryConversion());
            break;
        default:
            text = "[Error]";
            break;
    }
    trace.Exit(static_cast<int32_t>(text.size()));
    return text;
}

void CScanner::SetPropertyString(long, const std::string&) {}

// ---------------------------------------------------------------------------------------------
// Other methods

long CScanner::CheckHealth(long level) {
    CMethodTrace trace(methodTrace_, method_tags::kCheckHealth, level);
    long result = OPOS_SUCCESS;
    if (!opened_) {
        result = OPOS_E_CLOSED;
    } else if (!claimed_) {
        result = OPOS_E_NOTCLAIMED;
    } else if (!enabled_) {
        result = OPOS_E_DISABLED;
    } else if (level == 1) {
        const bool present = !scanner::WatchesCts(profile_.type) || (line_ && line_->CtsOn());
        checkHealthText_ = present ? "Internal HCheck:Complete" : "Internal HCheck: No CTS";
    } else if (level == 2) {
        result = CheckHealthExternal();
    } else if (level == 3) {
        result = CheckHealthInteractive();
    } else {
        result = OPOS_E_ILLEGAL;
    }
    SetResultCode(result, "CheckHealth");
    return trace.Exit(GetResultCode(), GetResultCodeExtended());
}

long CScanner::DirectIO(long command, long* data, BSTR* text) {
    resultCodeExtended_ = 0;
    const long value = data != nullptr ? *data : 0;
    const std::string given = text != nullptr ? platform::AnsiFromBstr(*text) : std::string();
    CMethodTrace trace(methodTrace_, method_tags::kDirectIO, given, 2, command, value);
    if (!opened_) return trace.Exit(SetResultCode(OPOS_E_CLOSED, "DirectIO"));
    if (scanner::IsStatisticsCommand(profile_.type, static_cast<int32_t>(command))) {
        const long result = ras_->DirectIO(command, data, text, GetBinaryConversion());
        resultCodeExtended_ = ras_->GetExtendedResult();
        return trace.Exit(SetResultCode(result, "DirectIO"));
    }
    const std::string bytes = scanner::UnspellDirectIOText(given, GetBinaryConversion());
    scanner::ScannerSettings::Outcome outcome;
    {
        std::lock_guard<std::mutex> lock(settingsLock_);
        outcome = settings_.DirectIO(profile_.type, modelVariant_, static_cast<int32_t>(command),
                                     static_cast<int32_t>(value), bytes);
    }
    if (outcome.result == OPOS_SUCCESS && claimed_) Send(outcome.send);
    return trace.Exit(SetResultCode(outcome.result, "DirectIO"));
}

long CScanner::COFreezeEvents(bool freeze) {
    CMethodTrace trace(methodTrace_, method_tags::kCOFreezeEvents, freeze ? 1 : 0);
    coFreezeEvents_ = freeze;
    if (events_) events_->SetControlObjectFreeze(freeze);
    return trace.Exit(OPOS_SUCCESS);
}

long CScanner::ClearInput() {
    CMethodTrace trace(methodTrace_, method_tags::kClearInput);
    resultCodeExtended_ = 0;
    if (!opened_) return trace.Exit(SetResultCode(OPOS_E_CLOSED, "ClearInput"));
    if (!claimed_) return trace.Exit(SetResultCode(OPOS_E_NOTCLAIMED, "ClearInput"));
    // Data and error events go; status updates stay.
    events_->RemoveKinds((1 << kEventData) | (1 << kEventError));
    window_.ResetDataCount();
    return trace.Exit(SetResultCode(OPOS_SUCCESS, "ClearInput"));
}

// ---------------------------------------------------------------------------------------------
// Events

void CScanner::QueueEvent(std::unique_ptr<CEventRecord> record) {
    if (!events_) return;
    // AutoDisable: the first label switches the scanner off at once, as it is queued.
    // Data records come from the read thread only (OnLabel).
    if (record->kind == kEventData && autoDisable_ && enabled_)
        SetDeviceEnabled(false, Caller::kOnReadThread);
    events_->Queue(std::move(record));
}

void CScanner::QueueError(int32_t extended, scanner::LineErrorLocus locus) {
    auto record = std::make_unique<CErrorEventRecord>();
    record->value = OPOS_E_FAILURE;
    record->extended = extended;
    record->locus = static_cast<int32_t>(locus);
    record->response = kErrorResponseClear;
    QueueEvent(std::move(record));
}

void CScanner::ReportPower(int32_t state) {
    if (powerNotify_ != 1 || lastReportedPower_ == state) return;
    powerState_ = state;
    auto record = std::make_unique<CStatusUpdateEventRecord>();
    record->value = state;
    QueueEvent(std::move(record));
    lastReportedPower_ = state;
}

// On the event thread: fills the data properties for a label, then waits while the window hands
// the record to the control object.
void CScanner::Deliver(CEventRecord& record) {
    switch (record.kind) {
        case kEventData: {
            events_->SetDataEventEnabled(false);
            const auto& label = static_cast<const CScanDataRecord&>(record);
            scanData_.Fill(label.text, label.decoded);
            window_.FireEvent(record);
            break;
        }
        case kEventError:
            state_ = kStateError;
            window_.FireEvent(record);
            // Whatever the application answered, nothing is retried.
            resultCode_ = OPOS_SUCCESS;
            resultCodeExtended_ = 0;
            break;
        default:
            window_.FireEvent(record);
            break;
    }
}

// ---------------------------------------------------------------------------------------------
// What the line reports (read thread)

void CScanner::OnLabel(const scanner::ScanLabel& label) {
    state_ = kStateIdle;
    auto record = std::make_unique<CScanDataRecord>();
    record->text = label.raw;
    record->decoded = label.decoded;
    QueueEvent(std::move(record));
}

void CScanner::OnStatusMessage(const std::vector<uint8_t>&, const scanner::StatusReport& report) {
    state_ = kStateIdle;
    if (profile_.type == ScannerType::kKvTabletop) {
        if (report.counter && ras_->IsOpened()) ras_->IncrementCounter(static_cast<long>(*report.counter));
        if (report.eventId != 0) LogEvent(report.eventId);
        if (report.resendDualBarcode) {
            std::optional<scanner::Bytes> dual;
            {
                std::lock_guard<std::mutex> lock(settingsLock_);
                dual = settings_.DualBarcode();
            }
            if (dual) Send(*dual);  // once, without retries
        }
    }
    resultCode_ = OPOS_E_FAILURE;
    resultCodeExtended_ = 0;
    QueueError(report.extended, scanner::LineErrorLocus::kInput);
}

void CScanner::OnIdentified(const scanner::Identification& identification) {
    if (identification.modelVariant != 0) modelVariant_ = identification.modelVariant;
    std::vector<scanner::CommandStep> steps;
    {
        std::lock_guard<std::mutex> lock(settingsLock_);
        steps = scanner::IdentificationSteps(profile_.type, settings_, modelVariant_, enabled_);
    }
    Send(steps);
    ready_ = true;
}

void CScanner::OnScanningTime(uint32_t seconds) {
    if (ras_->IsOpened()) {
        ras_->AddCounter(static_cast<long>(scanner::kCounterTotalScanningTime), static_cast<long>(seconds));
    }
}

void CScanner::OnCtsChanged(bool on) {
    if (on) {
        ReportPower(kPowerOnline);
        return;
    }
    resultCode_ = OPOS_E_FAILURE;
    resultCodeExtended_ = 0;
    QueueError(0, scanner::LineErrorLocus::kInput);
    ReportPower(kPowerOffOffline);
}

void CScanner::OnLineError(scanner::LineErrorLocus locus) {
    resultCode_ = OPOS_E_FAILURE;
    resultCodeExtended_ = 0;
    QueueError(0, locus);
}

void CScanner::OnPowerFailure() {
    if (powerOffMark_ != 0) return;
    powerOffMark_ = OPOS_E_NOHARDWARE;
    line_->Purge();
    ReportPower(kPowerOffOffline);
}

void CScanner::OnPowerRestored() {
    powerOffMark_ = 0;
    line_->Purge();
    ReportPower(kPowerOnline);
}

// The read thread runs only while the device is claimed. State 4 lasts from an error event's
// delivery until the thread's next pass.
void CScanner::OnWaiting() {
    state_ = kStateIdle;
}

void CScanner::OnReading() {
    state_ = kStateBusy;
}
