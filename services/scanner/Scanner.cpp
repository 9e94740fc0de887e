#include "services/scanner/Scanner.h"

#include <chrono>
#include <optional>
#include <string_view>
#include <utility>

#include "framework/core/ResultCodes.h"
#include "framework/events/core/EventMask.h"
#include "framework/ras/EventText.h"
#include "platform/win32/Strings.h"
#include "services/scanner/core/Labels.h"
#include "services/scanner/core/MessageFramer.h"

// {972088A6-21EA-11D0-A96E-08005A0B0120}
const CLSID CLSID_Scanner = {0x972088a6, 0x21ea, 0x11d0, {0xa9, 0x6e, 0x08, 0x00, 0x5a, 0x0b, 0x01, 0x20}};

namespace {

using scanner::ScannerType;

constexpr char kEventSource[] = "ScannerService";
constexpr char kServiceObjectDescription[] =
    "OPOS Scanner Service Object Copyright (C) Korvane Tallyra Systems. All rights reserved.";
constexpr long kEventLogLevel = 1;  // the device's level must be on for an entry to be written

constexpr int32_t kErrorResponseClear = 12;

constexpr uint32_t kRestartSettleMs = 2000;      // type 1: after power returns, before the restart command
constexpr uint32_t kReadyWaitMs = 5000;          // type 2: waiting for the scanner to announce itself
constexpr uint32_t kScanningTimeAnswerMs = 200;  // type 2: room for the answer after the request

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

ServiceTraits ScannerTraits() {
    ServiceTraits traits;
    traits.profileClass = "Scanner";
    traits.eventMask = kMaskInputDevices;
    traits.delivery.holdsInput = true;
    traits.serviceObjectVersion = CScanner::kServiceObjectVersion;
    traits.serviceObjectDescription = kServiceObjectDescription;
    traits.inputClass = true;
    traits.enableRunsAgain = true;
    traits.powerNotifyNeedsCapability = true;
    traits.claimWaitFailedResult = OPOS_E_FAILURE;
    traits.releaseUnopenedResult = OPOS_E_ILLEGAL;  // Release tests the claim only
    return traits;
}

}  // namespace

const platform::DispatchTable<CScanner>& CScanner::Dispatch() {
    using C = CScanner;
    static const platform::DispatchTable<C> table{CommonDispatch<C>(),
                                                  {platform::DispMethod<C>(L"ClearInput", &C::ClearInput)}};
    return table;
}

CScanner::CScanner() : CScanner(ServiceEnvironment{}) {}

CScanner::CScanner(ServiceEnvironment environment)
    : CServiceObject(ScannerTraits(), std::move(environment)) {}

CScanner::~CScanner() {
    CloseIfOpened();
}

// ---------------------------------------------------------------------------------------------
// Opening and closing

void CScanner::ReadProfile(const ProfileSource& key, const std::string& /*deviceClass*/) {
    Profile profile;
    basics_.port = key.GetString("Port").value_or("COM4");
    profile.initString = key.GetString("Port_Initialize_String").value_or("9600,E,8,1");
    profile.sentinel = scanner::EndSentinelFromProfile(key.GetLong("EndSentinel"));
    basics_.traceEnable = key.GetBoolDefTrue("Trace_Enable");
    basics_.traceTick = key.GetBool("Trace_Tick");
    profile.type = scanner::ScannerTypeFromText(View(key.GetString("ScannerType")));
    basics_.capPowerReporting = scanner::CapPowerReporting(profile.type);
    const scanner::ModelTexts model = scanner::ModelFromText(View(key.GetString("Model")));
    basics_.deviceDescription = std::string(model.deviceDescription);
    basics_.deviceName = std::string(model.deviceName);
    // The REG_DWORD as the port takes it: every non-zero value replaces the default, MAXDWORD
    // included (a ReadIntervalTimeout of MAXDWORD makes a read return at once).
    const scanner::SerialTimeouts given{
        AsDword(key.GetLong("ReadIntervalTimeout")),
        AsDword(key.GetLong("ReadTotalTimeoutMultiplier")),
        AsDword(key.GetLong("ReadTotalTimeoutConstant")),
        AsDword(key.GetLong("WriteTotalTimeoutMultiplier")),
        AsDword(key.GetLong("WriteTotalTimeoutConstant")),
    };
    profile.timeouts = scanner::ResolveTimeouts(profile.type, given);
    profile_ = profile;
}

StatisticsSpec CScanner::StatisticsBlock() const {
    StatisticsSpec spec;
    spec.counters = scanner::StatisticsCounterNames(profile_.type);
    spec.keep = !spec.counters.empty();  // types 3 to 8 keep none
    spec.label = DisplayName(profile_.type);
    spec.eventSource = kEventSource;
    spec.moduleName = kEventSource;
    spec.failureResult = OPOS_E_FAILURE;
    return spec;
}

long CScanner::OnOpened() {
    {
        std::lock_guard<std::mutex> lock(settingsLock_);
        settings_.ClearStoredSettings();
    }
    scanningStart_ = 0;
    scanData_.Reset();
    modelVariant_ = 0;
    ready_.Set(false);
    powerOff_.Reset(false);
    return OPOS_SUCCESS;
}

// ---------------------------------------------------------------------------------------------
// Claim and the line

long CScanner::OpenLine() {
    scanner::LineSettings settings;
    settings.port = Basics().port;
    settings.type = profile_.type;
    settings.sentinel = profile_.sentinel;
    settings.timeouts = profile_.timeouts;
    settings.initString = profile_.initString;
    settings.powerFail = PowerFailEvent();
    settings.trace = MethodTrace();
    scanner::LineSink& sink = *this;
    line_ =
        std::make_unique<scanner::ScannerLine>(std::move(settings), Environment().serialPorts, sink, Clock());
    if (line_->Open() != OPOS_SUCCESS) {
        // A port that is missing, held by another program or without CTS: the scanner is not there.
        line_.reset();
        LogEvent(scanner::kEventNotConnected);
        return OPOS_E_NOHARDWARE;
    }
    powerOff_.Reset(IsPowerFailed());
    if (!line_->Start()) {
        line_.reset();
        return OPOS_E_FAILURE;
    }
    return OPOS_SUCCESS;
}

void CScanner::OnClaimed() {
    SendConfiguration();
}

void CScanner::CloseLine() {
    if (!line_) return;
    line_->Close();  // ends the read thread first
    line_.reset();
}

// ---------------------------------------------------------------------------------------------
// DeviceEnabled

void CScanner::ReadyFlag::Set(bool ready) {
    {
        std::lock_guard<std::mutex> lock(lock_);
        ready_ = ready;
    }
    changed_.notify_all();
}

bool CScanner::ReadyFlag::WaitFor(const platform::Clock& clock, uint32_t timeoutMs) {
    std::unique_lock<std::mutex> lock(lock_);
    return platform::WaitInSlices(clock, timeoutMs, [&](uint32_t sliceMs) {
        return changed_.wait_for(lock, std::chrono::milliseconds(sliceMs), [&] { return ready_.load(); });
    });
}

long CScanner::EnableDevice(bool enable, bool onWorker) {
    if (!line_) return OPOS_E_NOTCLAIMED;
    const long recovered = RecoverPower(onWorker);
    if (recovered != OPOS_SUCCESS) return recovered;
    if (enable) return Enable();
    Disable();
    return OPOS_SUCCESS;
}

// Before either direction: a power failure seen now marks the scanner off; one that has ended since
// brings the scanner back.
long CScanner::RecoverPower(bool onReadThread) {
    if (IsPowerFailed()) {
        powerOff_.Mark();
        ready_.Set(false);
        line_->Purge();
        return OPOS_SUCCESS;
    }
    if (!powerOff_.Marked()) return OPOS_SUCCESS;
    line_->Purge();
    const scanner::ScannerCommands commands = scanner::CommandsFor(profile_.type);
    switch (profile_.type) {
        case ScannerType::kKvHandheld:
            Clock().Sleep(kRestartSettleMs);
            powerOff_.Recovered();
            Send(commands.restart);
            break;
        case ScannerType::kKvTabletop: {
            if (!line_->CtsPresent()) {
                deviceEnabled_ = false;
                return OPOS_E_NOHARDWARE;
            }
            Send(commands.start);
            powerOff_.Recovered();
            // Only the read thread sets the flag (OnIdentified): it must not wait for itself.
            if (onReadThread) break;
            ready_.WaitFor(Clock(), kReadyWaitMs);
            break;
        }
        default:
            powerOff_.Recovered();
            break;
    }
    return OPOS_SUCCESS;
}

long CScanner::Enable() {
    if (powerOff_.Marked()) {
        deviceEnabled_ = false;
        return OPOS_E_NOHARDWARE;
    }
    const ScannerType type = profile_.type;
    if (type == ScannerType::kKvTabletop && !line_->CtsPresent()) {
        deviceEnabled_ = false;
        return OPOS_E_NOHARDWARE;
    }
    deviceEnabled_ = true;
    // An answer that never came is not waited for any more: labels are labels again.
    line_->ForgetScanningTime();
    if (type == ScannerType::kKvHandheld) {
        const uint32_t now = Clock().TickCount();
        scanningStart_ = now != 0 ? now : 1;  // 0 means "not scanning"
    }
    if (scanner::EnabledByLines(type)) {
        line_->SetLines(true);
        ready_.Set(true);
    } else {
        std::vector<scanner::CommandStep> steps;
        {
            std::lock_guard<std::mutex> lock(settingsLock_);
            steps = scanner::EnableSteps(type, settings_, ready_.Get());
        }
        if (type == ScannerType::kBrelTabletop) ready_.Set(true);
        Send(steps);
    }
    return OPOS_SUCCESS;
}

void CScanner::Disable() {
    const ScannerType type = profile_.type;
    deviceEnabled_ = false;
    if (type == ScannerType::kKvHandheld) {
        const uint32_t start = scanningStart_.exchange(0);
        if (start != 0 && Ras().IsOpened()) {
            const uint32_t seconds = platform::TicksElapsed(start, Clock().TickCount()) / 1000u;
            Ras().AddCounter(static_cast<long>(scanner::kCounterTotalScanningTime),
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
        Clock().Sleep(scanner::kCommandPauseMs);
        line_->ExpectScanningTime();
        Send(scanner::CommandsFor(type).scanningTimeRequest);
        Clock().Sleep(kScanningTimeAnswerMs);
    }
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
    if (Ras().IsOpened())
        Ras().ReportEvent(kEventLogLevel, EVENTLOG_ERROR_TYPE, eventId, 0, nullptr, 0, nullptr);
}

// ---------------------------------------------------------------------------------------------
// Properties, CheckHealth and DirectIO

std::optional<long> CScanner::GetNumber(long index) {
    return scanData_.NumberAt(index);
}

std::optional<std::string> CScanner::GetString(long index) {
    return scanData_.TextAt(index, GetBinaryConversion());
}

std::optional<long> CScanner::SetNumber(long index, long value) {
    return scanData_.SetNumberAt(index, value);
}

int32_t CScanner::CheckHealthInternal() {
    const bool present = !scanner::WatchesCts(profile_.type) || (line_ && line_->CtsOn());
    checkHealthText_ = present ? "Internal HCheck:Complete" : "Internal HCheck: No CTS";
    return OPOS_SUCCESS;
}

std::optional<long> CScanner::DirectIOCommand(long command, long* data, BSTR* text) {
    const long value = data != nullptr ? *data : 0;
    const std::string given = text != nullptr ? platform::AnsiFromBstr(*text) : std::string();
    const std::string bytes = scanner::UnspellDirectIOText(given, GetBinaryConversion());
    scanner::ScannerSettings::Outcome outcome;
    {
        std::lock_guard<std::mutex> lock(settingsLock_);
        outcome = settings_.DirectIO(profile_.type, modelVariant_, static_cast<int32_t>(command),
                                     static_cast<int32_t>(value), bytes);
    }
    if (outcome.result == OPOS_SUCCESS && claimed_) Send(outcome.send);
    return outcome.result;
}

// ---------------------------------------------------------------------------------------------
// Events

void CScanner::QueueError(int32_t extended, scanner::LineErrorLocus locus) {
    auto record = std::make_unique<CErrorEventRecord>();
    record->value = OPOS_E_FAILURE;
    record->extended = extended;
    record->locus = static_cast<int32_t>(locus);
    record->response = kErrorResponseClear;
    QueueEvent(std::move(record));
}

// On the event thread: fills the data properties for a label, then waits while the window hands
// the record to the control object.
void CScanner::Deliver(CEventRecord& record) {
    switch (record.kind) {
        case kEventData: {
            const auto& label = static_cast<const CScanDataRecord&>(record);
            scanData_.Fill(label.text, label.decoded);
            Window().FireEvent(record);
            break;
        }
        case kEventError:
            SetState(opos::kStateError);
            Window().FireEvent(record);
            // Whatever the application answered, nothing is retried.
            resultCode_ = OPOS_SUCCESS;
            resultCodeExtended_ = 0;
            break;
        default:
            Window().FireEvent(record);
            break;
    }
}

// ---------------------------------------------------------------------------------------------
// What the line reports (read thread)

void CScanner::OnLabel(const scanner::ScanLabel& label) {
    SetState(opos::kStateIdle);
    auto record = std::make_unique<CScanDataRecord>();
    record->text = label.raw;
    record->decoded = label.decoded;
    QueueEvent(std::move(record));
}

void CScanner::OnStatusMessage(const std::vector<uint8_t>&, const scanner::StatusReport& report) {
    SetState(opos::kStateIdle);
    if (profile_.type == ScannerType::kKvTabletop) {
        if (report.counter && Ras().IsOpened()) Ras().IncrementCounter(static_cast<long>(*report.counter));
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
        steps = scanner::IdentificationSteps(profile_.type, settings_, modelVariant_, deviceEnabled_);
    }
    Send(steps);
    ready_.Set(true);
}

void CScanner::OnScanningTime(uint32_t seconds) {
    if (Ras().IsOpened()) {
        Ras().AddCounter(static_cast<long>(scanner::kCounterTotalScanningTime), static_cast<long>(seconds));
    }
}

void CScanner::OnCtsChanged(bool on) {
    if (on) {
        ReportDeviceBack();
        return;
    }
    resultCode_ = OPOS_E_FAILURE;
    resultCodeExtended_ = 0;
    QueueError(0, scanner::LineErrorLocus::kInput);
    ReportDeviceLost();
}

void CScanner::OnLineError(scanner::LineErrorLocus locus) {
    resultCode_ = OPOS_E_FAILURE;
    resultCodeExtended_ = 0;
    QueueError(0, locus);
}

// The scanner is marked off until the failure's end is seen: by the read thread when the failure
// was reported (PowerNotify), otherwise by DeviceEnabled, which then restarts the scanner.
bool CScanner::OnPowerFailure(uint32_t recoveriesAtWait) {
    if (!powerOff_.TakeFailure(recoveriesAtWait, [this] { return IsPowerFailed(); })) return false;
    line_->Purge();
    return ReportDeviceLost();
}

void CScanner::OnPowerRestored() {
    powerOff_.Restored();
    line_->Purge();
    ReportDeviceBack();
}

// The read thread runs only while the device is claimed. State 4 lasts from an error event's
// delivery until the thread's next pass.
void CScanner::OnWaiting() {
    SetState(opos::kStateIdle);
}

void CScanner::OnReading() {
    SetState(opos::kStateBusy);
}
