#include "services/scalescanner/Scanner.h"

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/ras/EventText.h"
#include "framework/service/core/CommonProperties.h"
#include "platform/win32/Strings.h"
#include "services/scalescanner/SingleCableUnit.h"
#include "services/scalescanner/core/ScaleEvents.h"
#include "services/scalescanner/core/ScanLabel.h"
#include "services/scalescanner/core/UnitDualBarCode.h"

// {9E708062-33D5-11D3-A753-00400547B5B2}
const CLSID CLSID_ScaleScannerScanner = {
    0x9e708062, 0x33d5, 0x11d3, {0xa7, 0x53, 0x00, 0x40, 0x05, 0x47, 0xb5, 0xb2}};

namespace scalesvc {

namespace {

namespace prop = opos::property;

constexpr char kScannerDescription[] =
    "OPOS Scanner Service Object Copyright (C) Korvane Tallyra Systems. All rights reserved.";

// DirectIO commands of the scanner.
constexpr long kDualBarCode = 1;
constexpr long kBeep = 501;

constexpr int32_t kSoifSetting = 1;
constexpr int32_t kGeneralUnit = 0;
constexpr long kCounterTotalScanningTime = 0;
constexpr size_t kCounterNameWidth = 28;

ServiceTraits ScannerTraits() {
    ServiceTraits traits;
    traits.profileClass = "Scanner";
    traits.eventMask = kEventMask;
    // As the scale's: an output-complete record is never delivered.
    traits.delivery = ScaleDeliveryRule();
    traits.serviceObjectVersion = CScanner::kServiceObjectVersion;
    traits.serviceObjectDescription = kScannerDescription;
    traits.inputClass = true;
    return traits;
}

PortServerTraits ScannerPortTraits(const char* progId) {
    PortServerTraits traits = UnitPortTraits(CScanner::kUnit, progId);
    traits.threadFromOpen = false;
    traits.threadCallsPortServer = true;  // AutoDisable switches the unit off from the thread
    traits.lineReadyLimitMs = 7000;
    return traits;
}

}  // namespace

const platform::DispatchTable<CScanner>& CScanner::Dispatch() {
    using C = CScanner;
    static const platform::DispatchTable<C> table{
        CommonDispatchWith<C>({platform::DispMethod<C>(L"SetPropertyNumber", &C::SetPropertyNumberToPort)}),
        {platform::DispMethod<C>(L"ClearInput", &C::ClearInput)}};
    return table;
}

CScanner::CScanner() : CScanner(ServiceEnvironment{}, kPortServerProgId) {}

CScanner::CScanner(ServiceEnvironment environment, const char* portProgId)
    : CPortServerService(ScannerTraits(), ScannerPortTraits(portProgId), std::move(environment)) {}

CScanner::~CScanner() {
    CloseIfOpened();
}

// ---------------------------------------------------------------------------------------------
// Opening, claiming and enabling

void CScanner::ReadProfile(const ProfileSource& key, const std::string& /*deviceClass*/) {
    basics_.port = key.GetString("Port").value_or("");
    if (basics_.port.empty()) basics_.port = "COM1";
    peekIntervalMs_ = ScannerPeekInterval(key.GetLong("PeekInterval"));
    basics_.traceEnable = key.GetBoolDefTrue("Trace_Enable");
    basics_.traceSeparate = key.GetBool("Trace_Separate");
    basics_.traceTick = key.GetBool("Trace_Tick");
    basics_.capPowerReporting = 1;
    basics_.deviceDescription = "Tallyra Korvane Veltrony Scanner";
    basics_.deviceName = "Korvane Veltrony Scanner";
}

StatisticsSpec CScanner::StatisticsBlock() const {
    StatisticsSpec spec = UnitStatistics(ras::LocalizedText("Table Top Scanner", "固定スキャナ"));
    std::string counter = "TotalScanningTime";
    counter.resize(kCounterNameWidth, ' ');
    spec.counters = {counter};
    spec.failureResult = OPOS_E_FAILURE;
    return spec;
}

std::string CScanner::ClaimMutexName() const {
    std::string name = "OlePosSO_" + Basics().port + "_VeltroScanner";
    std::replace(name.begin(), name.end(), '\\', '/');
    return name;
}

void CScanner::OnPortReleasing() {
    ClearPortServerInput();
}

void CScanner::OnSessionStart() {
    dualBarCode_.Clear();
}

// What the port server kept for the scanner: the new one replays the settings to the unit at the
// enable that follows.
void CScanner::OnRebound() {
    if (GetFreezeEvents()) Soif().SetPropertyNumber(prop::kFreezeEvents, 1);
    if (GetAutoDisable()) Soif().SetPropertyNumber(prop::kAutoDisable, 1);
    for (const DualBarCodeCommands& commands : dualBarCode_.InModeOrder()) SendSettingCommands(commands);
}

long CScanner::BeforePortEnable(bool enable, CSOIFDriver& soif) {
    // Labels that came while the scanner was disabled are lost, even those the port-server thread
    // takes only after it is enabled again.
    if (enable && !GetDeviceEnabled()) StartNewDataEpoch();
    return OPOS_SUCCESS;
}

void CScanner::AfterPortEnable(bool enabled, CSOIFDriver& soif) {
    if (enabled) {
        const uint32_t now = Clock().TickCount();
        enabledSince_ = now != 0 ? now : 1;  // 0 means "disabled"
        Window().SwitchDeliveryOn();
        return;
    }
    if (!GetDeviceEnabled()) return;  // a failed enable changes nothing
    CountScanningTime();
    // AutoDisable runs on the port-server thread as the label is queued: its data event is still on
    // its way to the application.
    if (&soif == &Soif()) Window().DisableDelivery();
}

void CScanner::CountScanningTime() {
    const uint32_t since = enabledSince_.exchange(0);
    if (since == 0 || !Ras().IsOpened()) return;
    const uint32_t seconds = platform::TicksElapsed(since, Clock().TickCount()) / 1000u;
    Ras().AddCounter(kCounterTotalScanningTime, static_cast<long>(seconds));
}

// ---------------------------------------------------------------------------------------------
// Properties

std::optional<long> CScanner::GetNumber(long index) {
    return scanData_.NumberAt(index);
}

std::optional<std::string> CScanner::GetString(long index) {
    // Any other index reads as an empty text.
    return scanData_.TextAt(index, GetBinaryConversion()).value_or(std::string());
}

std::optional<long> CScanner::SetNumber(long index, long value) {
    return scanData_.SetNumberAt(index, value);
}

void CScanner::SetPropertyNumberToPort(long index, long value) {
    SetPropertyNumber(index, value);
    if (GetResultCode() != OPOS_SUCCESS) return;
    if (index == prop::kFreezeEvents) {
        // The port server keeps the freeze too; what it answers is not the application's concern.
        Soif().SetPropertyNumber(prop::kFreezeEvents, value != 0 ? 1 : 0);
    } else if (index == prop::kAutoDisable) {
        SetAutoDisableAtPort(value);
    }
}

// ---------------------------------------------------------------------------------------------
// CheckHealth, DirectIO and ClearInput

int32_t CScanner::CheckHealthInternal() {
    // The port server's own answer counts: a failed check is not a healthy scanner.
    const int32_t answer = Soif().CheckHealth(opos::kHealthInternal);
    checkHealthText_ = Soif().GetPropertyString(kSoifCheckHealthText);
    return answer;
}

std::optional<long> CScanner::DirectIOCommand(long command, long* /*data*/, BSTR* text) {
    switch (command) {
        case kDualBarCode:
            return SendDualBarCode(text != nullptr ? platform::AnsiFromBstr(*text) : std::string());
        case kBeep:
            return Beep();
        default:
            return std::nullopt;
    }
}

long CScanner::SendDualBarCode(const std::string& given) {
    std::string text = given;
    if (GetBinaryConversion() != CBinaryConversion::kModeNone) {
        // A text that does not spell any bytes in the mode is no settings text.
        const std::optional<std::vector<uint8_t>> bytes =
            CBinaryConversion().StringToBytes(given, GetBinaryConversion());
        if (!bytes) return OPOS_E_ILLEGAL;
        text.assign(bytes->begin(), bytes->end());
    }
    const std::optional<DualBarCodeCommands> commands = BuildDualBarCode(text);
    if (!commands) return OPOS_E_ILLEGAL;
    // The port server has no scanner on the line.
    if (Soif().GetPropertyNumber(kSoifDeviceReported) == 0) return OPOS_E_NOHARDWARE;
    if (!SendSettingCommands(*commands)) return OPOS_E_FAILURE;
    dualBarCode_.Remember(*commands);
    return OPOS_SUCCESS;
}

bool CScanner::SendSettingCommands(const DualBarCodeCommands& commands) {
    for (const std::string& command : {commands.selector, commands.fields}) {
        long length = static_cast<long>(command.size());
        platform::UniqueBstr bstr = platform::BstrFromAnsi(command);
        BSTR raw = bstr.Release();
        const long answer = Soif().DirectIO(kSoifSetting, &length, &raw);
        ::SysFreeString(raw);
        if (answer != OPOS_SUCCESS) return false;
    }
    return true;
}

long CScanner::Beep() {
    if (CheckOnline() != OPOS_SUCCESS) return OPOS_E_NOHARDWARE;
    const std::string_view beep(kBeepCommand);
    return Soif().WritePort(kGeneralUnit, static_cast<int32_t>(beep.size()),
                            reinterpret_cast<const uint8_t*>(beep.data()), 0, 0, 0);
}

long CScanner::ClearInput() {
    long cleared = OPOS_SUCCESS;
    if (IsOpened() && GetClaimed()) {
        cleared = ClearPortServerInput();
        SetState(opos::kStateIdle);
    }
    const long result = CServiceObject::ClearInput();
    return ClearInputAnswer(result, cleared);
}

// ---------------------------------------------------------------------------------------------
// Labels (port-server thread) and delivery (event thread)

void CScanner::OnFrame(const CPODataRecord& frame) {
    // A label read while the scanner is disabled is lost.
    if (!GetDeviceEnabled() || ArrivedBeforeTheLatestEpoch(frame)) return;
    if (frame.bytes.empty()) {
        // An empty label is lost too, and does not end the reading: with AutoDisable the port
        // server's document is switched on again.
        if (GetAutoDisable()) Soif(true).SetPropertyNumber(kSoifDeviceEnabled, 1);
        return;
    }
    // The record holds the label's text: up to the first NUL, at most a label record's bytes.
    auto record = std::make_unique<CDataEventRecord>();
    record->text =
        LabelText(std::string_view(reinterpret_cast<const char*>(frame.bytes.data()), frame.bytes.size()));
    // With AutoDisable the label switches the scanner off as it is queued.
    QueueEvent(std::move(record));
}

void CScanner::Deliver(CEventRecord& record) {
    switch (record.kind) {
        case kEventData: {
            const auto& label = static_cast<const CDataEventRecord&>(record);
            scanData_.Fill(label.text,
                           scanData_.DecodeData() ? DecodeLabel(label.text) : scanner::DecodedLabel{});
            Window().FireEvent(record);
            break;
        }
        case kEventError:
            // The scanner stays in error until ClearInput, whatever the application answered.
            SetState(opos::kStateError);
            Window().FireEvent(record);
            SetResultCode(OPOS_SUCCESS, "ErrorEvent");
            resultCodeExtended_ = 0;
            break;
        default:
            Window().FireEvent(record);
            break;
    }
}

}  // namespace scalesvc
