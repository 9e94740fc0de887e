#include "services/printer/Printer.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "framework/core/ResultCodes.h"
#include "framework/events/core/EventMask.h"
#include "framework/events/core/EventRecord.h"
#include "framework/ras/EventText.h"
#include "framework/ras/core/RasCore.h"
#include "framework/registry/RegUty.h"
#include "platform/serial/PortSetup.h"
#include "platform/win32/Strings.h"
#include "services/printer/PrinterFiles.h"
#include "services/printer/TextRaster.h"
#include "services/printer/core/DotLineBuilder.h"
#include "services/printer/core/BmpImage.h"
#include "services/printer/core/PrinterEventLog.h"
#include "services/printer/core/RasterImage.h"
#include "services/printer/core/PrinterMetrics.h"
#include "services/printer/core/SidewaysMatrix.h"
#include "services/printer/core/TextValidator.h"

namespace printer {
namespace {

constexpr char kProfileRoot[] = "SOFTWARE\\OLEforRetail\\ServiceOPOS\\POSPrinter\\";
constexpr char kEventSource[] = "PrinterService";
constexpr char kModuleName[] = "PrinterService";
constexpr char kServiceObjectDescription[] =
    "OPOS POSPrinter Service Object Copyright (C) Korvane Retail Systems. All rights reserved.";

// The statistics counters, in their block order.
constexpr const char* kCounterNames[] = {
    "ReceiptPrintLineCount",     "JournalPrintLineCount",    "SlipPrintLineCount",    "ReceiptCutCount",
    "ReceiptStampCount",         "ResponceTimeoutErrorCount", "BCCErrorCount",        "CommandErrorCount",
    "MechanicalErrorCount",      "OverCurrentErrorCount",    "MemoryErrorCount",      "ReceiptHeadOverheatCount",
    "JournalHeadOverheatCount",  "SequenceNumberErrorCount", "HWRASDataWriteErrorCount",
    "HWPaperFeedMechanismCount", "HWReceiptHeadLineCount",   "HWJournalHeadLineCount", "HWReceiptCutCount",
    "HWTotalPowerONTime",
};
constexpr size_t kCounterNameWidth = 28;

// The port whose driver needs no settle time after Claim.
constexpr char kQlnPort[] = "\\\\.\\QLNPTR";
constexpr uint32_t kSettleMs = 4000;
constexpr uint32_t kSettleLookMs = 10;
constexpr uint32_t kErrorEventPauseMs = 10;
constexpr uint32_t kSlipLookMs = 10;
constexpr int32_t kRemovalFeeds = 8;
constexpr uint8_t kSlipJawOpen = 0x20;  // in a dot-impact printer's done answer  // slip feeds per step of feeding a slip out
constexpr int32_t kExtCoverOpen = 201;
constexpr int32_t kExtSlipEmpty = 204;
constexpr int32_t kExtSlipLeft = 205;
constexpr long kDirectIOCharacters = 12;
constexpr long kDirectIOCodeMapping = 14;
constexpr long kDirectIORecoverPort = 100;
constexpr long kDirectIOResetPrinter = 101;
constexpr size_t kMaxFontName = 30;
constexpr size_t kMaxTextArgument = 512;                // characters of a DirectIO text looked at
constexpr size_t kMaxCodeMappingFile = 1024 * 1024;     // a mapping file is text of a few lines
constexpr int32_t kExtBadFileFormat = 207;

constexpr int32_t kStateIdle = opos::kStateIdle;
constexpr int32_t kStateBusy = opos::kStateBusy;
constexpr int32_t kStateError = opos::kStateError;
constexpr int32_t kExtReinitialised = 314;
constexpr int32_t kTransactionBegin = 11;
constexpr int32_t kTransactionEnd = 12;
constexpr int32_t kLogoTop = 1;
constexpr int32_t kLogoBottom = 2;
constexpr int32_t kErrorResponseRetry = 11;
constexpr int32_t kErrorResponseClear = 12;
constexpr int32_t kErrorLocusOutput = 1;
constexpr int32_t kStatusIdle = 1001;

constexpr char kHealthOk[] = "Internal HCheck: Successful";
constexpr char kHealthFailed[] = "Internal HCheck: Fail";
constexpr char kExternalNotSupported[] = "External HCheck: Not Supported";
constexpr char kInteractiveNotSupported[] = "Interactive HCheck: Not Supported";

namespace tags {
constexpr MethodTags kClearOutput{"MCot", "mCot"};
constexpr MethodTags kPrintNormal{"MPnm", "mPnm"};
constexpr MethodTags kPrintImmediate{"MImm", "mImm"};
constexpr MethodTags kPrintTwoNormal{"MP2n", "mP2n"};
constexpr MethodTags kCutPaper{"MCtp", "mCtp"};
constexpr MethodTags kRotatePrint{"MRPr", "mRPr"};
constexpr MethodTags kTransactionPrint{"MTPr", "mTPr"};
constexpr MethodTags kSetLogo{"MSLG", "mSLG"};
constexpr MethodTags kValidateData{"MVDt", "mVDt"};
constexpr MethodTags kPrintBarCode{"MBCD", "mBCD"};
constexpr MethodTags kPrintBitmap{"MPBm", "mPBm"};
constexpr MethodTags kSetBitmap{"MSBm", "mSBm"};
constexpr MethodTags kBeginInsertion{"MBIn", "mBIn"};
constexpr MethodTags kEndInsertion{"MEIn", "mEIn"};
constexpr MethodTags kBeginRemoval{"MBRm", "mBRm"};
constexpr MethodTags kEndRemoval{"MERm", "mERm"};
}  // namespace tags

// The OPOS error event of a printer: the failed request's station and the error level come along.
class CPrinterErrorEventRecord : public CErrorEventRecord {
  public:
    int32_t errorLevel = 1;
    int32_t errorStation = 0;
};

// Set while a method talks to the printer: the slip sensor poll keeps off the line meanwhile.
class ScopedFlag {
  public:
    explicit ScopedFlag(std::atomic<bool>& flag) : flag_(flag) { flag_ = true; }
    ~ScopedFlag() { flag_ = false; }
    ScopedFlag(const ScopedFlag&) = delete;
    ScopedFlag& operator=(const ScopedFlag&) = delete;

  private:
    std::atomic<bool>& flag_;
};

ServiceTraits PrinterTraits() {
    ServiceTraits traits;
    traits.profileClass = "POSPrinter";
    traits.missingProfileResult = OPOS_E_NOEXIST;
    traits.eventMask = kMaskOutputDevices;
    traits.delivery.kinds = (1 << kEventError) | (1 << kEventOutputComplete) | (1 << kEventStatusUpdate);
    traits.serviceObjectVersion = kServiceObjectVersion;
    traits.serviceObjectDescription = kServiceObjectDescription;
    traits.releaseBusyWhileDelivering = true;
    traits.lineChannel = true;
    return traits;
}

size_t StationIndex(int32_t station) {
    return station == kStationJournal ? 0 : station == kStationSlip ? 2 : 1;
}

uint8_t PrintCommandOf(int32_t station) {
    return station == kStationJournal ? cmd::kPrintJournal
           : station == kStationSlip  ? cmd::kPrintSlip
                                      : cmd::kPrintReceipt;
}

// A code the printer sends again or that only says the device was busy: not a failure of the job.
bool IsBenign(const JobResult& r) {
    return r.resultCode == OPOS_SUCCESS || r.resultCode == OPOS_E_TIMEOUT || r.resultCode == OPOS_E_BUSY ||
           (r.resultCode == OPOS_E_FAILURE && r.extended == kExtCancelled);
}

uint8_t NationalSetByte(int32_t characterSet) {
    switch (characterSet) {
        case 874:
            return 0x10;
        case 936:
            return 0x40;
        case 949:
            return 0x80;
        default:
            return 0x00;
    }
}

// What the status decoder needs to know of the printer's sensors.
DecoderConfig DecoderConfigFor(const PrinterProperties& p) {
    DecoderConfig c;
    c.model = p.device.model;
    c.coverSensor = p.common.coverSensor;
    c.jrnEmptySensor = p.jrn.caps.emptySensor;
    c.jrnNearEndSensor = p.jrn.caps.nearEndSensor;
    c.recEmptySensor = p.rec.caps.emptySensor;
    c.recNearEndSensor = p.rec.caps.nearEndSensor;
    c.slipStation = p.device.slpPresent;
    c.slpEmptySensor = p.slp.caps.emptySensor;
    c.versionBehavior = p.device.versionBehavior;
    c.resultExpand = p.device.resultExpand;
    return c;
}

std::string JoinList(const std::vector<uint32_t>& values) {
    std::string text;
    for (uint32_t v : values) {
        if (!text.empty()) text += ',';
        text += std::to_string(v);
    }
    return text;
}

// The narrow font is missing: the column counts that need it leave the station's list.
void DropNarrowColumns(StationState& station) {
    std::vector<uint32_t>& list = station.caps.lineChars;
    list.erase(std::remove_if(list.begin(), list.end(),
                              [](uint32_t c) { return IsNarrowColumns(static_cast<int32_t>(c)); }),
               list.end());
    if (list.empty()) list = {30, 40, 45};
    station.caps.lineCharsList = JoinList(list);
    int32_t& chars = station.metrics.lineChars;
    if (chars >= 31 && chars <= 32) chars = 30;
    if (chars >= 41 && chars <= 42) chars = 40;
    if (chars > 45) chars = 45;
}

}  // namespace

const platform::DispatchTable<CPOSPrinter>& CPOSPrinter::Dispatch() {
    using C = CPOSPrinter;
    static const platform::DispatchTable<C> table{
        CommonDispatch<C>(),
        {
            platform::DispMethod<C>(L"ClearOutput", &C::ClearOutput),
            platform::DispMethod<C>(L"BeginInsertion", &C::BeginInsertion),
            platform::DispMethod<C>(L"BeginRemoval", &C::BeginRemoval),
            platform::DispMethod<C>(L"EndInsertion", &C::EndInsertion),
            platform::DispMethod<C>(L"EndRemoval", &C::EndRemoval),
            platform::DispMethod<C>(L"CutPaper", &C::CutPaper),
            platform::DispMethod<C>(L"PrintBarCode", &C::PrintBarCode),
            platform::DispMethod<C>(L"PrintBitmap", &C::PrintBitmap),
            platform::DispMethod<C>(L"PrintImmediate", &C::PrintImmediate),
            platform::DispMethod<C>(L"PrintNormal", &C::PrintNormal),
            platform::DispMethod<C>(L"PrintTwoNormal", &C::PrintTwoNormal),
            platform::DispMethod<C>(L"RotatePrint", &C::RotatePrint),
            platform::DispMethod<C>(L"SetBitmap", &C::SetBitmap),
            platform::DispMethod<C>(L"SetLogo", &C::SetLogo),
            platform::DispMethod<C>(L"TransactionPrint", &C::TransactionPrint),
            platform::DispMethod<C>(L"ValidateData", &C::ValidateData),
        }};
    return table;
}

CPOSPrinter::CPOSPrinter() : CPOSPrinter(ServiceEnvironment{}) {}

CPOSPrinter::CPOSPrinter(ServiceEnvironment services) : CServiceObject(PrinterTraits(), std::move(services)) {}

CPOSPrinter::~CPOSPrinter() {
    CloseIfOpened();
}

// ---------------------------------------------------------------------------------------------
// OpenService, Claim and Release

void CPOSPrinter::ReadProfile(const ProfileSource& key, const std::string& /*deviceClass*/) {
    props_ = PrinterProperties{};
    props_.device = ReadDeviceValues(key);
    const uint32_t acp = ::GetACP();
    props_.common = ReadCommonCaps(&key, props_.device.model, acp);
    const std::string path = kProfileRoot + ProfileName();
    const struct {
        Station station;
        const char* subkey;
        StationState& state;
    } stations[] = {{Station::kJournal, "Journal", props_.jrn},
                    {Station::kReceipt, "Receipt", props_.rec},
                    {Station::kSlip, "Slip", props_.slp}};
    for (const auto& s : stations) {
        CRegUty sub;
        const bool opened = sub.Open(HKEY_LOCAL_MACHINE, (path + "\\" + s.subkey).c_str(), KEY_READ) == ERROR_SUCCESS;
        s.state.caps = ReadStationCaps(s.station, opened ? &sub : nullptr, props_.device.model, s.state.caps);
    }
    props_.characterSetCaps = CharacterSetCapsFor(props_.device.model, acp, props_.common.asianCodePage);

    basics_.port = props_.device.port;
    basics_.deviceDescription = props_.device.deviceDescription;
    basics_.deviceName = props_.device.deviceName;
    basics_.capPowerReporting = 1;
    basics_.traceEnable = props_.device.traceEnable;
    basics_.traceTick = props_.device.traceTick;
    basics_.traceSeparate = props_.device.traceSeparate;
}

StatisticsSpec CPOSPrinter::StatisticsBlock() const {
    StatisticsSpec spec;
    spec.keep = true;
    spec.label = ras::LocalizedText(" POSPrinter ", u8"POSプリンタ");
    for (const char* name : kCounterNames) {
        std::string padded(name);
        padded.resize(kCounterNameWidth, ' ');
        spec.counters.push_back(padded);
    }
    spec.eventSource = kEventSource;
    spec.moduleName = kModuleName;
    return spec;
}

long CPOSPrinter::OnOpened() {
    props_.asyncMode = 0;
    props_.flagWhenIdle = 0;
    props_.mapMode = 1;
    props_.capTransaction = 1;
    props_.outputId = 1;
    props_.errorStation = 0;
    props_.errorLevel = 1;
    props_.errorString.clear();
    props_.rotateSpecial = 1;
    props_.slipMargin = 0;
    props_.characterSet = 0;
    props_.coverOpen = 0;
    props_.printModeFlags = 0;
    props_.dbcsMode = false;
    firstEnable_ = true;
    narrowProbeDone_ = false;
    countingSuspended_ = false;
    lastOutputId_ = 0;
    counters_ = PrinterCounterState{};
    codeMappings_.Clear();
    stations_ = {};
    closing_ = false;
    return OPOS_SUCCESS;
}

long CPOSPrinter::OpenLine() {
    LineTrace().WriteString("PCrt", props_.device.port, 0);
    std::unique_ptr<platform::SerialPort> port = Environment().serialPorts(props_.device.port);
    LineTrace().Write("pCrt", port ? 1 : 0);
    if (!port) return OPOS_E_FAILURE;
    port->PurgeComm(PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR);
    DCB before = {};
    before.DCBlength = sizeof(before);
    port->GetCommState(&before);
    const bool settle = before.fDtrControl != DTR_CONTROL_DISABLE && _stricmp(props_.device.port.c_str(), kQlnPort) != 0;

    platform::PortSetup setup;
    setup.timeouts.ReadIntervalTimeout = 50;
    setup.timeouts.ReadTotalTimeoutMultiplier = 40;
    setup.timeouts.ReadTotalTimeoutConstant = 40;
    setup.timeouts.WriteTotalTimeoutMultiplier = 0;
    setup.timeouts.WriteTotalTimeoutConstant = 1000;
    setup.inQueue = 124;
    setup.outQueue = 8192;
    setup.initString = props_.device.portInitString;
    setup.lineFlags = [](DCB& dcb) {
        dcb.fBinary = 1;
        dcb.fRtsControl = RTS_CONTROL_DISABLE;
        dcb.fOutxCtsFlow = 0;
        dcb.fOutxDsrFlow = 0;
        dcb.fDtrControl = DTR_CONTROL_DISABLE;
        dcb.fOutX = 0;
        dcb.fInX = 0;
        dcb.fNull = 0;
        dcb.fDsrSensitivity = 0;
    };
    setup.eventMask = EV_RXCHAR | EV_ERR;
    // A settings text the port refuses would leave the printer on wrong line settings.
    if (!platform::SetUpPort(*port, setup)) return OPOS_E_FAILURE;
    port->EscapeCommFunction(CLRDTR);
    settleUntil_.reset();
    if (settle) settleUntil_ = Clock().TickCount() + kSettleMs;

    EngineConfig config;
    config.decoder = DecoderConfigFor(props_);
    config.commandTimeout = props_.device.commandTimeout;
    CommunicationOwner& owner = *this;
    auto comm = std::make_unique<CommunicationThread>(*port, config, Clock(), owner,
                                                      PowerSource{PowerFailEvent()}, LineTrace());
    if (!comm->Start()) {
        port->Close();
        return OPOS_E_FAILURE;
    }
    if (props_.device.slpPresent) {
        SlipPollConditions& conditions = *this;
        auto poller = std::make_unique<SlipSensorPoller>(*comm, conditions, props_.device.commandTimeout, Clock());
        auto timer = std::make_unique<InsertionTimer>(Clock());
        if (!poller->Start() || !timer->Start()) {
            poller.reset();
            timer.reset();
            comm->Stop();
            port->Close();
            return OPOS_E_FAILURE;
        }
        slipPoller_ = std::move(poller);
        insertionTimer_ = std::move(timer);
    }
    port_ = std::move(port);
    comm_ = std::move(comm);
    currentStation_ = 3;
    return OPOS_SUCCESS;
}

void CPOSPrinter::OnClaimed() {
    closing_ = false;
    countingSuspended_ = false;
}

void CPOSPrinter::OnReleasing() {
    // The workers stop queuing and delivering from here on.
    closing_ = true;
}

void CPOSPrinter::CloseLine() {
    slipPoller_.reset();
    insertionTimer_.reset();
    if (counters_.valid && comm_) {
        // Counters the application changed reach the printer before the line closes.
        closing_ = false;
        WriteBackCounters(ReadPrinterCounters());
        closing_ = true;
    }
    // Stopping completes every request left, synchronous callers with 111/309.
    if (comm_) comm_->Stop();
    comm_.reset();
    if (port_) {
        LineTrace().Write("PCls");
        port_->Close();
        LineTrace().Write("pCls");
    }
    port_.reset();
    ResetStationPrint();
}

// ---------------------------------------------------------------------------------------------
// DeviceEnabled

void CPOSPrinter::WaitForSettleTime() {
    while (settleUntil_ && static_cast<int32_t>(*settleUntil_ - Clock().TickCount()) > 0) Clock().Sleep(kSettleLookMs);
    settleUntil_.reset();
}

void CPOSPrinter::ResetStationPrint() {
    insertionMode_ = removalMode_ = false;
    if (insertionTimer_) insertionTimer_->Cancel();
    for (size_t i = 0; i < stations_.size(); ++i) {
        StationPrint& s = stations_[i];
        s.rotated.clear();
        s.transaction.clear();
        s.inTransaction = false;
        if (i != 0) s.rotation = kRotateNormal;  // the journal keeps its upside-down setting
    }
}

void CPOSPrinter::ReadStationMetricsOnce() {
    const std::string path = kProfileRoot + ProfileName();
    MetricsContext context;
    context.model = props_.device.model;
    context.versionBehavior = props_.device.versionBehavior;
    context.narrowFont = props_.narrowFont;
    context.printModeFlags = props_.printModeFlags;
    const struct {
        Station station;
        const char* subkey;
        bool present;
        StationState& state;
    } stations[] = {{Station::kJournal, "Journal", props_.device.jrnPresent, props_.jrn},
                    {Station::kReceipt, "Receipt", props_.device.recPresent, props_.rec},
                    {Station::kSlip, "Slip", props_.device.slpPresent, props_.slp}};
    for (const auto& s : stations) {
        CRegUty sub;
        const bool opened = sub.Open(HKEY_LOCAL_MACHINE, (path + "\\" + s.subkey).c_str(), KEY_READ) == ERROR_SUCCESS;
        ReadStationMetrics(s.station, opened ? &sub : nullptr, s.present, s.state.caps, context, s.state.metrics,
                           s.station == Station::kSlip ? &props_.slipMargin : nullptr);
    }
    props_.narrowFont = context.narrowFont;
    props_.printModeFlags = context.printModeFlags;
}

long CPOSPrinter::EnableDevice(bool enable, bool /*onWorker*/) {
    resultCodeExtended_ = 0;
    if (!comm_) return enable ? OPOS_E_FAILURE : OPOS_SUCCESS;
    int32_t gate = comm_->CheckPower();
    if (gate != OPOS_SUCCESS && enable && comm_->LineUp()) {
        // Inside the window after the power came back: enabling waits for its end.
        while (gate != OPOS_SUCCESS && comm_->LineUp() && comm_->PowerReturning()) {
            Clock().Sleep(kSettleLookMs);
            gate = comm_->CheckPower();
        }
    }
    if (gate != OPOS_SUCCESS) {
        comm_->CancelSlipPolls();
        return enable ? gate : OPOS_SUCCESS;
    }
    const ScopedFlag inProgress(printInProgress_);
    currentStation_ = 3;
    if (!enable) {
        CloseSlipJawIfOpen();
        comm_->CancelSlipPolls();
        return OPOS_SUCCESS;
    }
    if (comm_->ErrorPending() || !settings_.try_lock()) {
        comm_->CancelSlipPolls();
        return OPOS_E_BUSY;
    }
    std::lock_guard<std::mutex> settingsHeld(settings_, std::adopt_lock);
    if (firstEnable_) {
        firstEnable_ = false;
        ReadStationMetricsOnce();
        props_.characterSet = props_.common.initialCharacterSet;
        props_.dbcsMode = props_.characterSet == props_.common.asianCodePage &&
                          (props_.characterSet == 936 || props_.characterSet == 932 || props_.characterSet == 949) &&
                          props_.device.model.variant == kVariantAsianDot;
        const bool invert = props_.device.journalInvert;
        stations_[0].rotation = invert ? kRotate180 : kRotateNormal;
        props_.printModeFlags = static_cast<uint8_t>((props_.printModeFlags & ~kModeJournalInvert) |
                                                     (invert ? kModeJournalInvert : 0));
        props_.coverOpen = 0;
        props_.jrn.empty = props_.jrn.nearEnd = false;
        props_.rec.empty = props_.rec.nearEnd = false;
        props_.slp.nearEnd = false;
        props_.slp.empty = !props_.device.model.IsThermal();
    }
    comm_->SetDbcsMode(props_.dbcsMode);
    ResetStationPrint();
    WaitForSettleTime();

    comm_->SetResetInProgress(true);
    int32_t r = comm_->ResetPrinter(0);
    comm_->SetResetInProgress(false);
    if (r == OPOS_E_FAILURE) {
        r = comm_->RecoverPort(RecoverySettings());
    } else if (r == OPOS_SUCCESS && props_.device.model.IsThermal()) {
        r = SendSettings();
    }
    r = ProbeNarrowFont(r);
    r = SyncCountersAtEnable(r);
    CloseSlipJawIfOpen();
    if (r == OPOS_SUCCESS && slipPoller_) slipPoller_->Wake();
    currentStation_ = 3;
    return r;
}

// A dot-impact printer whose last answer said its slip jaw stands open gets it closed.
void CPOSPrinter::CloseSlipJawIfOpen() {
    if (props_.device.model.IsThermal() || !GetClaimed()) return;
    const Answer last = comm_->LastNormalAnswer();
    // The error classes use the bit for other things.
    const bool sensorAnswer = last.Class() == answer::kDone || last.Class() == answer::kInitialised ||
                              last.Class() == answer::kReset;
    if (!sensorAnswer || !(last.Detail() & kSlipJawOpen)) return;
    if (comm_->CheckPower() != OPOS_SUCCESS || comm_->ErrorPending() || comm_->PrinterInitialised()) return;
    SendCommand(kStationSlip, cmd::kSlipClose, rtype::kSync);
}

int32_t CPOSPrinter::SendSettings() {
    const DeviceValues& d = props_.device;
    const int32_t vb = d.versionBehavior;
    auto format = [&](int32_t station, const StationMetrics& m) {
        return SendCommand(station, cmd::kStationFormat, rtype::kSetting,
                           StationFormatByte(vb, station, m.fontSelect, m.fontType, m.letterQuality, m.lineSpacing));
    };
    int32_t r = OPOS_SUCCESS;
    if (d.jrnPresent) r = format(kStationJournal, props_.jrn.metrics);
    if (r == OPOS_SUCCESS) {
        const uint8_t mode = narrowProbeDone_ ? props_.printModeFlags
                                              : static_cast<uint8_t>(props_.printModeFlags & kModeJournalInvert);
        r = SendCommand(kStationJournal, cmd::kPrintMode, rtype::kSetting, mode);
    }
    if (r == OPOS_SUCCESS && d.recPresent) r = format(kStationReceipt, props_.rec.metrics);
    if (r == OPOS_SUCCESS && d.model.variant == kVariantAsianThermal) {
        r = SendCommand(0, cmd::kNationalSet, rtype::kSetting, NationalSetByte(props_.characterSet));
        comm_->ResetSequence();
    }
    return r;
}

int32_t CPOSPrinter::ProbeNarrowFont(int32_t r) {
    if (r != OPOS_SUCCESS || narrowProbeDone_ || props_.device.model.variant != kVariantThermal) return r;
    const std::vector<uint32_t>& list = props_.rec.caps.lineChars;
    if (std::none_of(list.begin(), list.end(), [](uint32_t c) { return IsNarrowColumns(static_cast<int32_t>(c)); })) {
        return OPOS_SUCCESS;
    }
    countingSuspended_ = true;
    int32_t p = SendCommand(kStationReceipt, cmd::kPrintMode, rtype::kSetting,
                            static_cast<uint8_t>(props_.printModeFlags | kModeNarrowFont));
    countingSuspended_ = false;
    if (p == OPOS_SUCCESS) {
        if ((props_.printModeFlags & kModeNarrowFont) == 0) {
            p = SendCommand(kStationReceipt, cmd::kPrintMode, rtype::kSetting, props_.printModeFlags);
        }
        narrowProbeDone_ = true;
        return p;
    }
    if (p == OPOS_E_BUSY || p == OPOS_E_TIMEOUT || p == OPOS_E_NOHARDWARE ||
        (p == OPOS_E_FAILURE && resultCodeExtended_ == kExtCancelled)) {
        return p;  // undecided: the next enable asks again
    }
    narrowProbeDone_ = true;
    props_.printModeFlags &= kModeJournalInvert;
    props_.narrowFont = false;
    props_.device.altAnkFont = false;
    // The lists keep only counts the printer can print, and the texts say exactly what they hold.
    if (props_.device.recPresent) DropNarrowColumns(props_.rec);
    if (props_.device.jrnPresent) DropNarrowColumns(props_.jrn);
    resultCodeExtended_ = 0;
    return OPOS_SUCCESS;
}

PrinterSettings CPOSPrinter::RecoverySettings() const {
    PrinterSettings s;
    s.enabled = true;
    s.model = props_.device.model;
    const int32_t vb = props_.device.versionBehavior;
    const StationMetrics& j = props_.jrn.metrics;
    const StationMetrics& r = props_.rec.metrics;
    if (props_.device.jrnPresent) {
        s.journalFormat = StationFormatByte(vb, kStationJournal, j.fontSelect, j.fontType, j.letterQuality, j.lineSpacing);
    }
    if (props_.device.recPresent) {
        s.receiptFormat = StationFormatByte(vb, kStationReceipt, r.fontSelect, r.fontType, r.letterQuality, r.lineSpacing);
    }
    s.printModeFlags = props_.printModeFlags;
    s.narrowProbeDone = narrowProbeDone_;
    s.codePage = NationalSetByte(props_.characterSet);
    return s;
}

// ---------------------------------------------------------------------------------------------
// Properties

std::optional<long> CPOSPrinter::GetNumber(long index) {
    if (index == opos::property::kState) return std::nullopt;
    return printer::GetPropertyNumber(props_, index);
}

std::optional<std::string> CPOSPrinter::GetString(long index) {
    return printer::GetPropertyString(props_, index);
}

std::optional<long> CPOSPrinter::SetNumber(long index, long value) {
    resultCodeExtended_ = 0;
    SetterState state;
    state.claimed = GetClaimed();
    state.deviceEnabled = GetDeviceEnabled();
    return setters_.Set(index, value, state);
}

int32_t CPOSPrinter::Begin() {
    if (!comm_) return OPOS_E_NOTCLAIMED;
    const int32_t gate = comm_->CheckPower();
    if (gate != OPOS_SUCCESS) return gate;
    if (comm_->ErrorPending() || !settings_.try_lock()) return OPOS_E_BUSY;
    return OPOS_SUCCESS;
}

void CPOSPrinter::End() {
    settings_.unlock();
}

int32_t CPOSPrinter::Send(int32_t station, uint8_t command, uint8_t argument) {
    return SendCommand(station, command, rtype::kSetting, argument);
}

void CPOSPrinter::RestartSequence() {
    if (comm_) comm_->ResetSequence();
}

bool CPOSPrinter::IdleAndEmpty() {
    return GetState() == kStateIdle && GetDeviceEnabled() && comm_ && comm_->CountQueued() == 0;
}

// ---------------------------------------------------------------------------------------------
// CheckHealth and ClearOutput

// Output pending or an error waiting for its answer: no level of the health check runs then.
bool CPOSPrinter::OutputBusy() {
    const bool slip = (currentStation_ & kStationSlip) != 0;
    const size_t queued = comm_ ? comm_->CountQueued() : 0;
    if (comm_ && comm_->ErrorPending()) return true;
    return slip ? queued > 1 : (GetState() == kStateBusy || queued > 0);
}

int32_t CPOSPrinter::CheckHealthInternal() {
    resultCodeExtended_ = 0;
    if (OutputBusy()) return OPOS_E_BUSY;
    const int32_t r = SendCommand(0, cmd::kHealthProbe, rtype::kSync);
    if (r == OPOS_SUCCESS) {
        checkHealthText_ = kHealthOk;
    } else if (r != OPOS_E_BUSY) {
        checkHealthText_ = kHealthFailed;
    }
    return r;
}

int32_t CPOSPrinter::CheckHealthExternal() {
    resultCodeExtended_ = 0;
    if (OutputBusy()) return OPOS_E_BUSY;
    checkHealthText_ = kExternalNotSupported;
    return OPOS_E_ILLEGAL;
}

int32_t CPOSPrinter::CheckHealthInteractive() {
    resultCodeExtended_ = 0;
    if (OutputBusy()) return OPOS_E_BUSY;
    checkHealthText_ = kInteractiveNotSupported;
    return OPOS_E_ILLEGAL;
}

long CPOSPrinter::ClearOutput() {
    CMethodTrace trace(MethodTrace(), tags::kClearOutput);
    resultCodeExtended_ = 0;
    if (!IsOpened()) return trace.Exit(SetResultCode(OPOS_E_CLOSED, "ClearOutput"));
    if (!GetClaimed() || !comm_) return trace.Exit(SetResultCode(OPOS_E_NOTCLAIMED, "ClearOutput"));
    // Every request goes, its synchronous caller released with 111/309; queued ErrorEvents go too.
    comm_->RestartOutput();
    ResetStationPrint();
    if (Events()) Events()->RemoveKinds(1 << kEventError);
    int32_t r = OPOS_SUCCESS;
    if (GetDeviceEnabled()) {
        r = comm_->ResetPrinter(0);
        if (r == OPOS_SUCCESS) CloseSlipJawIfOpen();
    }
    if (r == OPOS_E_BUSY || r == OPOS_E_TIMEOUT || r == OPOS_E_NOHARDWARE) r = OPOS_SUCCESS;
    if (r == OPOS_SUCCESS) resultCodeExtended_ = 0;
    SetState(kStateIdle);
    return trace.Exit(SetResultCode(r, "ClearOutput"), GetResultCodeExtended());
}

// ---------------------------------------------------------------------------------------------
// Checks shared by the print methods

int32_t CPOSPrinter::Checked(const CheckResult& check) {
    if (check.result == OPOS_E_EXTENDED) resultCodeExtended_ = check.extended;
    return check.result;
}

int32_t CPOSPrinter::CheckPrintStation(int32_t station) {
    const int32_t s = Checked(CheckStation(props_, station));
    if (s != OPOS_SUCCESS) return s;
    const int32_t gate = comm_ ? comm_->CheckPower() : OPOS_E_NOHARDWARE;
    if (gate != OPOS_SUCCESS) return gate;
    if (comm_->PrinterInitialised()) {
        if (props_.device.resultExpand) resultCodeExtended_ = kExtReinitialised;
        return OPOS_E_FAILURE;
    }
    return OPOS_SUCCESS;
}

int32_t CPOSPrinter::CheckPaper(int32_t station) {
    return Checked(CheckPaperAndCover(props_, station, comm_ && comm_->ErrorPending()));
}

std::optional<std::string> CPOSPrinter::Convert(const std::string& data) const {
    const std::optional<std::vector<uint8_t>> bytes = Converter().StringToBytes(data, GetBinaryConversion());
    if (!bytes) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

// ---------------------------------------------------------------------------------------------
// Jobs

CPOSPrinter::StationPrint& CPOSPrinter::Of(int32_t station) {
    return stations_[StationIndex(station)];
}

const StationState& CPOSPrinter::StateOf(int32_t station) const {
    return station == kStationJournal ? props_.jrn : station == kStationSlip ? props_.slp : props_.rec;
}

JobTarget CPOSPrinter::Target(int32_t station, int32_t outputId, char type) const {
    JobTarget target;
    target.station = station;
    target.outputId = outputId;
    target.type = type;
    target.dbcsMode = props_.dbcsMode;
    target.lineWidth = StateOf(station).metrics.lineWidth;
    return target;
}

StationText CPOSPrinter::TextSettings(int32_t station) const {
    const DeviceValues& d = props_.device;
    const StationState& s = StateOf(station);
    StationText t;
    t.station = station;
    t.model = d.model;
    t.lineChars = s.metrics.lineChars;
    t.defaultFont = s.metrics.fontType;
    t.fontTypeCount = props_.characterSetCaps.fontTypeCount;
    t.boldCapable = s.caps.bold;
    t.bitmapCapable = s.caps.bitmap;
    t.papercut = props_.rec.caps.papercut;
    t.wrapRound = d.wrapRound;
    t.bitmapShift = d.bitmapShift;
    t.defaultStamp = d.defaultStamp;
    t.linesToPaperCut = props_.rec.metrics.linesToPaperCut;
    t.characterSet = props_.characterSet;
    t.capCharacterSet = props_.characterSetCaps.capCharacterSet;
    t.mapMode = props_.mapMode;
    t.feedSpacing = FeedSpacing(station, d.versionBehavior, props_.jrn.metrics.lineHeight,
                                props_.jrn.metrics.lineSpacing, props_.rec.metrics.lineHeight,
                                props_.rec.metrics.lineSpacing);
    t.receiptRight90 = stations_[1].rotation == kRotateRight90;
    t.dbcsMode = props_.dbcsMode;
    t.topLogo = topLogo_;
    t.codeMapping = [this](int32_t code) { return codeMappings_.LookupCodeMapping(code); };
    t.slipMargin = props_.slipMargin;
    t.lineWidth = s.metrics.lineWidth;
    t.bottomLogo = bottomLogo_;
    return t;
}

TextRasterizer CPOSPrinter::Rasterizer() const {
    return [this](const uint8_t* text, size_t size, int32_t advance, int32_t width, std::vector<uint8_t>& bits) {
        MonoBitmap raster;
        const int32_t r = RenderTextRaster(std::string(reinterpret_cast<const char*>(text), size), advance, width,
                                           kRasterRows, props_.characterSet, props_.device.fontName, raster);
        bits = std::move(raster.bits);
        return r;
    };
}

int32_t CPOSPrinter::BuildText(int32_t station, const std::string& text, PacketList& list) {
    StationPrint& s = Of(station);
    const StationText settings = TextSettings(station);
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    TextJob job;
    if (props_.device.model.IsThermal()) {
        int32_t font = props_.device.fontTypeSequence ? s.runningFont : settings.defaultFont;
        job = BuildThermalTextJob(settings, bytes, text.size(), font);
        if (props_.device.fontTypeSequence) s.runningFont = font;
    } else {
        job = BuildDotTextJob(settings, bytes, text.size(), Rasterizer());
    }
    list = std::move(job.packets);
    return job.result;
}

int32_t CPOSPrinter::BuildSideways(int32_t station, PacketList& list) {
    StationPrint& s = Of(station);
    const StationState& st = StateOf(station);
    const StationText settings = TextSettings(station);
    int32_t font = props_.device.fontTypeSequence ? s.runningFont : settings.defaultFont;
    const SidewaysMatrix matrix =
        BuildSidewaysMatrix(settings, reinterpret_cast<const uint8_t*>(s.rotated.data()), s.rotated.size(), font,
                            st.metrics.sidewaysMaxLines, st.metrics.sidewaysMaxChars);
    if (props_.device.fontTypeSequence) s.runningFont = font;
    s.rotated.clear();
    const int32_t r = BuildSidewaysRows(settings, matrix, list);
    if (r != OPOS_SUCCESS) {
        list.clear();
        return r;
    }
    JoinFlaggedRows(list, settings.PrintCommand());
    return OPOS_SUCCESS;
}

int32_t CPOSPrinter::NextOutputId() {
    lastOutputId_ = lastOutputId_ == 0xFFFFFFFFu ? 1 : lastOutputId_ + 1;
    props_.outputId = static_cast<int32_t>(lastOutputId_);
    return props_.outputId;
}

int32_t CPOSPrinter::SubmitJob(int32_t station, PacketList list, bool closingLineFeed, bool merge, bool transaction) {
    const uint8_t command = PrintCommandOf(station);
    if (props_.device.model.IsThermal()) {
        if (closingLineFeed) AddTrailingLineFeed(list, command);
        if (merge) MergeLines(list, command);
    }
    AddFillerIfEmpty(list, props_.device.model);
    if (Async()) {
        const int32_t id = NextOutputId();
        SetState(kStateBusy);
        return comm_->SubmitAsync(
            JobRequests(std::move(list), Target(station, id, transaction ? rtype::kTransaction : rtype::kAsync)));
    }
    if (!outputS_.try_lock()) return OPOS_E_BUSY;
    std::lock_guard<std::mutex> held(outputS_, std::adopt_lock);
    SetState(kStateBusy);
    return Outcome(comm_->RunSync(JobRequests(std::move(list), Target(station, 0, rtype::kSync))));
}

int32_t CPOSPrinter::SendCommand(int32_t station, uint8_t command, char type, std::optional<uint8_t> argument) {
    if (!comm_) return OPOS_E_NOTCLAIMED;
    const int32_t gate = comm_->CheckPower();
    if (gate != OPOS_SUCCESS) return gate;
    std::mutex* lock = type == rtype::kSync ? &outputS_ : type == rtype::kImmediate ? &outputI_ : nullptr;
    if (lock && !lock->try_lock()) return OPOS_E_BUSY;
    std::unique_lock<std::mutex> held;
    if (lock) held = std::unique_lock<std::mutex>(*lock, std::adopt_lock);
    Request request;
    request.station = station;
    request.packet = argument ? MakeCommandArg(command, *argument) : MakeCommand(command);
    request.type = type;
    if (IsAsyncType(type)) {
        request.outputId = NextOutputId();
        return comm_->SubmitAsync({request});
    }
    return Outcome(comm_->RunSync({request}));
}

int32_t CPOSPrinter::Outcome(const JobResult& result) {
    resultCodeExtended_ = result.extended;
    props_.errorStation = result.errorStation;
    props_.errorLevel = result.errorLevel;
    const auto idleWhenEmpty = [this] {
        if (comm_->CountQueued() == 0) SetState(kStateIdle);
    };
    // Refused behind an asynchronous job that failed: the caller finds the device in error already,
    // though the communication thread may not have reported it yet.
    if (result.resultCode == OPOS_E_BUSY && comm_->ErrorPending()) {
        SetState(kStateError);
        return result.resultCode;
    }
    if (IsBenign(result)) {
        idleWhenEmpty();
        return result.resultCode;
    }
    // The printer is reset before the caller hears of the failure; the codes stay the job's.
    comm_->SetErrorReset(true);
    const int32_t reset = comm_->ResetPrinter(0);
    comm_->SetErrorReset(false);
    if (reset == OPOS_SUCCESS || reset == OPOS_E_TIMEOUT || reset == OPOS_E_BUSY) {
        idleWhenEmpty();
    } else {
        SetState(kStateError);
    }
    resultCodeExtended_ = result.extended;
    props_.errorStation = result.errorStation;
    props_.errorLevel = result.errorLevel;
    return result.resultCode;
}

// ---------------------------------------------------------------------------------------------
// Print methods

long CPOSPrinter::PrintNormal(long station, const std::string& data) {
    return RunMethod(tags::kPrintNormal, "PrintNormal", station, data.size(), [&]() -> int32_t {
        int32_t r = CheckPrintStation(station);
        if (r == OPOS_SUCCESS && !Async()) r = CheckPaper(station);
        if (r != OPOS_SUCCESS) return r;
        const std::optional<std::string> text = Convert(data);
        if (data.empty() || !text || text->empty()) return OPOS_E_ILLEGAL;
        const ScopedFlag inProgress(printInProgress_);
        StationPrint& s = Of(station);
        if (s.rotation == kRotateRight90 || s.rotation == kRotateLeft90) {
            s.rotated += *text;
            if (text->find_first_of("\r\n") == std::string::npos) s.rotated += "\n";
            s.rotated += props_.device.fontTypeSequence ? "\033|N" : "\033|N\033|0fT";
            return OPOS_SUCCESS;
        }
        currentStation_ = station;
        PacketList list;
        r = BuildText(station, *text, list);
        if (r != OPOS_SUCCESS) return r;
        if (s.inTransaction) {
            s.transaction.insert(s.transaction.end(), std::make_move_iterator(list.begin()),
                                 std::make_move_iterator(list.end()));
            return OPOS_SUCCESS;
        }
        return SubmitJob(station, std::move(list), !Async(), true);
    });
}

long CPOSPrinter::PrintImmediate(long station, const std::string& data) {
    return RunMethod(tags::kPrintImmediate, "PrintImmediate", station, data.size(), [&]() -> int32_t {
        int32_t r = CheckPrintStation(station);
        if (r == OPOS_SUCCESS) r = CheckPaper(station);
        if (r != OPOS_SUCCESS) return r;
        const std::optional<std::string> text = Convert(data);
        if (data.empty() || !text || text->empty()) return OPOS_E_ILLEGAL;
        if (!outputI_.try_lock()) return OPOS_E_BUSY;
        std::lock_guard<std::mutex> held(outputI_, std::adopt_lock);
        const ScopedFlag inProgress(printInProgress_);
        currentStation_ = station;
        PacketList list;
        r = BuildText(station, *text, list);
        if (r != OPOS_SUCCESS) return r;
        const uint8_t command = PrintCommandOf(station);
        if (props_.device.model.IsThermal()) {
            AddTrailingLineFeed(list, command);
            MergeLines(list, command);
        }
        AddFillerIfEmpty(list, props_.device.model);
        SetState(kStateBusy);
        // Ahead of the output already queued, in its own order.
        const SyncJob job = comm_->SubmitSync(JobRequests(std::move(list), Target(station, 0, rtype::kImmediate)), 0);
        const std::optional<JobResult> result = job.Wait();
        return Outcome(result ? *result : JobResult{job.Id(), rtype::kImmediate, OPOS_E_FAILURE, 0, station, 2});
    });
}

long CPOSPrinter::PrintTwoNormal(long stations, const std::string& data1, const std::string& data2) {
    return RunMethod(tags::kPrintTwoNormal, "PrintTwoNormal", stations, data1.size(), [&]() -> int32_t {
        if (props_.device.model.IsThermal()) return OPOS_E_ILLEGAL;
        int32_t r = Checked(CheckTwoStations(props_, stations));
        if (r == OPOS_SUCCESS && comm_->PrinterInitialised()) {
            if (props_.device.resultExpand) resultCodeExtended_ = kExtReinitialised;
            r = OPOS_E_FAILURE;
        }
        if (r == OPOS_SUCCESS && !Async()) r = CheckPaper(stations);
        if (r != OPOS_SUCCESS) return r;
        // Both texts must convert: a second text that cannot would print something else.
        const std::optional<std::string> text1 = Convert(data1);
        std::optional<std::string> text2 = data2.empty() ? std::optional<std::string>(std::string()) : Convert(data2);
        if (data1.empty() || !text1 || text1->empty() || !text2) return OPOS_E_ILLEGAL;
        if (props_.dbcsMode && !text2->empty()) {
            // One text prints on both stations: the two must be the same.
            if (*text2 != *text1) return OPOS_E_ILLEGAL;
            text2->clear();
        }
        const ScopedFlag inProgress(printInProgress_);
        currentStation_ = stations;
        const int32_t other = (stations & ~kStationsTogether) == kStationsJrnSlp ? kStationSlip : kStationReceipt;
        TextJob job = BuildTwoStationJob(stations, TextSettings(kStationJournal), TextSettings(other),
                                         reinterpret_cast<const uint8_t*>(text1->data()), text1->size(),
                                         reinterpret_cast<const uint8_t*>(text2->data()), text2->size(), Rasterizer());
        if (job.result != OPOS_SUCCESS) return job.result;
        return SubmitJob(stations, std::move(job.packets), false, false);
    });
}

long CPOSPrinter::CutPaper(long percentage) {
    return RunMethod(tags::kCutPaper, "CutPaper", percentage, 0, [&]() -> int32_t {
        int32_t r = CheckPrintStation(kStationReceipt);
        if (r == OPOS_SUCCESS && !Async()) r = CheckPaper(kStationReceipt);
        if (r != OPOS_SUCCESS) return r;
        currentStation_ = kStationReceipt;
        StationPrint& s = Of(kStationReceipt);
        PacketList list;
        if (props_.rec.caps.papercut) {
            if (s.inTransaction) {
                AppendCommandPackets(s.transaction, cmd::kCut, std::nullopt, 1);
                return OPOS_SUCCESS;
            }
            SetState(kStateBusy);
            return SendCommand(kStationReceipt, cmd::kCut, Async() ? rtype::kAsync : rtype::kSync);
        }
        const int32_t lines = props_.rec.metrics.linesToPaperCut;
        if (props_.device.model.IsThermal()) {
            AppendCommandPackets(list, cmd::kFeedReceipt, static_cast<uint8_t>(std::clamp(lines, 0, 255)), 1);
        } else {
            AppendCommandPackets(list, cmd::kFeedReceipt, std::nullopt, std::clamp(lines, 0, 255));
        }
        if (s.inTransaction) {
            s.transaction.insert(s.transaction.end(), std::make_move_iterator(list.begin()),
                                 std::make_move_iterator(list.end()));
            return OPOS_SUCCESS;
        }
        return SubmitJob(kStationReceipt, std::move(list), false, false);
    });
}

long CPOSPrinter::RotatePrint(long station, long rotation) {
    return RunMethod(tags::kRotatePrint, "RotatePrint", station, rotation, [&]() -> int32_t {
        int32_t r = CheckPrintStation(station);
        if (r == OPOS_SUCCESS) r = CheckRotation(props_, station, rotation);
        if (r == OPOS_SUCCESS && !Async()) r = CheckPaper(station);
        if (r != OPOS_SUCCESS) return r;
        currentStation_ = station;
        const char type = Async() ? rtype::kAsync : rtype::kSync;
        StationPrint& s = Of(station);
        const auto sendMode = [&]() {
            if (s.inTransaction) {
                AppendCommandPackets(s.transaction, cmd::kPrintMode, props_.printModeFlags, 1);
                return OPOS_SUCCESS;
            }
            return SendCommand(station, cmd::kPrintMode, type, props_.printModeFlags);
        };
        if (s.rotation == kRotateNormal) {
            if (rotation == kRotate180) {
                props_.printModeFlags |= kModeJournalInvert;
                r = sendMode();
            }
            if (r == OPOS_SUCCESS) s.rotation = rotation;
            return r;
        }
        if (rotation != kRotateNormal) return OPOS_SUCCESS;
        if (s.rotation == kRotate180) {
            props_.printModeFlags &= static_cast<uint8_t>(~kModeJournalInvert);
            r = sendMode();
        } else {
            PacketList list;
            r = BuildSideways(station, list);
            if (r == OPOS_SUCCESS) {
                AddTrailingLineFeed(list, cmd::kPrintReceipt);
                if (s.inTransaction) {
                    s.transaction.insert(s.transaction.end(), std::make_move_iterator(list.begin()),
                                         std::make_move_iterator(list.end()));
                } else {
                    if (station == kStationReceipt) MergeLines(list, cmd::kPrintReceipt);
                    AddFillerIfEmpty(list, props_.device.model);
                    r = SubmitJob(station, std::move(list), false, false);
                }
            }
        }
        s.rotation = kRotateNormal;
        return r;
    });
}

long CPOSPrinter::TransactionPrint(long station, long control) {
    return RunMethod(tags::kTransactionPrint, "TransactionPrint", station, control, [&]() -> int32_t {
        int32_t r = CheckPrintStation(station);
        if (r == OPOS_SUCCESS && (props_.capTransaction == 0 || (control != kTransactionBegin && control != kTransactionEnd))) {
            r = OPOS_E_ILLEGAL;
        }
        if (r == OPOS_SUCCESS && !Async()) r = CheckPaper(station);
        if (r != OPOS_SUCCESS) return r;
        StationPrint& s = Of(station);
        if (control == kTransactionBegin) {
            s.inTransaction = true;
            return OPOS_SUCCESS;
        }
        const ScopedFlag inProgress(printInProgress_);
        if (!s.rotated.empty()) {
            PacketList sideways;
            r = BuildSideways(station, sideways);
            if (r == OPOS_SUCCESS) {
                AddTrailingLineFeed(sideways, PrintCommandOf(station));
                s.transaction.insert(s.transaction.end(), std::make_move_iterator(sideways.begin()),
                                     std::make_move_iterator(sideways.end()));
            }
        }
        s.inTransaction = false;
        currentStation_ = station;
        PacketList list = std::move(s.transaction);
        s.transaction.clear();
        // The collected packets go as one job: one OutputID, one completion.
        return SubmitJob(station, std::move(list), !Async(), true, true);
    });
}

long CPOSPrinter::SetLogo(long location, const std::string& data) {
    return RunMethod(tags::kSetLogo, "SetLogo", location, data.size(), [&]() -> int32_t {
        const std::optional<std::string> text = Convert(data);
        if (!text || text->find("\033|tL") != std::string::npos || text->find("\033|bL") != std::string::npos) {
            return OPOS_E_ILLEGAL;
        }
        if (location == kLogoTop) {
            topLogo_ = *text;
        } else if (location == kLogoBottom) {
            bottomLogo_ = *text;
        } else {
            return OPOS_E_ILLEGAL;
        }
        return OPOS_SUCCESS;
    });
}

long CPOSPrinter::ValidateData(long station, const std::string& data) {
    return RunMethod(tags::kValidateData, "ValidateData", station, data.size(), [&]() -> int32_t {
        if (CheckStationPresent(props_, station) != OPOS_SUCCESS) return OPOS_E_ILLEGAL;
        const std::optional<std::string> text = Convert(data);
        if (data.empty() || !text || text->empty()) return OPOS_E_ILLEGAL;
        return 
            ValidateText(TextSettings(station), reinterpret_cast<const uint8_t*>(text->data()), text->size());
    });
}

long CPOSPrinter::PrintBarCode(long station, const std::string& data, long symbology, long height, long width,
                               long alignment, long textPosition) {
    return RunMethod(tags::kPrintBarCode, "PrintBarCode", (symbology << 16) | (station & 0xFFFF),
                     (width << 16) | (height & 0xFFFF), [&]() -> int32_t {
        int32_t r = CheckPrintStation(station);
        if (r == OPOS_SUCCESS && !StateOf(station).caps.barCode) r = OPOS_E_ILLEGAL;
        if (r == OPOS_SUCCESS && !Async()) r = CheckPaper(station);
        if (r != OPOS_SUCCESS) return r;
        const std::optional<std::string> text = Convert(data);
        if (!text || station != kStationReceipt) return OPOS_E_ILLEGAL;
        const int32_t kind = props_.device.model.kind;
        BarCodeRequest request;
        request.symbology = symbology;
        request.data = *text;
        request.heightDots = UnitsToDots(props_.mapMode, kind, true, height);
        request.widthDots = UnitsToDots(props_.mapMode, kind, false, width);
        request.alignment = alignment < 0 ? alignment : UnitsToDots(props_.mapMode, kind, false, alignment);
        request.textPosition = textPosition;
        request.lineWidth = props_.rec.metrics.lineWidth;
        BarCodePacket built = BuildBarCodePacket(request);
        if (built.result != OPOS_SUCCESS) return built.result;
        currentStation_ = station;
        StationPrint& s = Of(station);
        if (s.inTransaction) {
            s.transaction.push_back(std::move(built.packet));
            return OPOS_SUCCESS;
        }
        PacketList list;
        list.push_back(std::move(built.packet));
        return SubmitJob(station, std::move(list), false, false);
    });
}

int32_t CPOSPrinter::BitmapRaster(int32_t station, const std::string& fileName, long width, long alignment,
                                  RasterUse use, MonoBitmap& raster) {
    const int32_t kind = props_.device.model.kind;
    const int32_t lineWidth = StateOf(station).metrics.lineWidth;
    if (alignment < kBitmapRight) return OPOS_E_ILLEGAL;
    if (width == 0 || (width < 0 && width != kBitmapAsIs)) return OPOS_E_ILLEGAL;
    const int32_t dots = width == kBitmapAsIs ? kBitmapAsIs : UnitsToDots(props_.mapMode, kind, false, width);
    if (dots != kBitmapAsIs && lineWidth < dots) return OPOS_E_ILLEGAL;
    const std::optional<std::string> name = Convert(fileName);
    if (!name || name->empty()) return OPOS_E_NOEXIST;
    PrinterFile file = ReadPrinterFile(*name, kMaxBitmapFileBytes);
    if (file.result != OPOS_SUCCESS) {
        LogFileFailure(file.result, *name, file.readError);
        return file.result;
    }
    if (file.length > kMaxBitmapFileBytes) return OPOS_E_FAILURE;
    RasterRequest request;
    request.model = props_.device.model;
    request.use = use;
    request.lineWidth = lineWidth;
    request.width = dots;
    request.alignment = alignment < 0 ? alignment : UnitsToDots(props_.mapMode, kind, false, alignment);
    RasterResult converted = ConvertBitmapFile(file.bytes.data(), file.bytes.size(), request);
    if (converted.result == OPOS_E_EXTENDED) {
        LogPrinterEvent(OPOS_E_EXTENDED, converted.extended, std::nullopt, std::nullopt, name->c_str());
        resultCodeExtended_ = converted.extended;
    }
    if (converted.result == OPOS_SUCCESS) raster = std::move(converted.raster);
    return converted.result;
}

long CPOSPrinter::PrintBitmap(long station, const std::string& fileName, long width, long alignment) {
    return RunMethod(tags::kPrintBitmap, "PrintBitmap", (width << 16) | (station & 0xFFFF), alignment,
                     [&]() -> int32_t {
        int32_t r = CheckPrintStation(station);
        if (r == OPOS_SUCCESS && !StateOf(station).caps.bitmap) r = OPOS_E_ILLEGAL;
        if (r == OPOS_SUCCESS && !Async()) r = CheckPaper(station);
        if (r != OPOS_SUCCESS) return r;
        // Only the dot-impact models of the sister line print a bitmap file line by line.
        const int32_t variant = props_.device.model.variant;
        if (variant != kVariantBrelDot && variant != kVariantAsianDot) return OPOS_E_ILLEGAL;
        MonoBitmap raster;
        r = BitmapRaster(station, fileName, width, alignment, RasterUse::kPrint, raster);
        if (r != OPOS_SUCCESS) return r;
        PacketList list;
        AppendBitmapLines(MakeColumnBands(raster, BandMode::kSixDot), PrintCommandOf(station), list);
        currentStation_ = station;
        StationPrint& s = Of(station);
        if (s.inTransaction) {
            s.transaction.insert(s.transaction.end(), std::make_move_iterator(list.begin()),
                                 std::make_move_iterator(list.end()));
            return OPOS_SUCCESS;
        }
        return SubmitJob(station, std::move(list), false, false);
    });
}

long CPOSPrinter::SetBitmap(long bitmapNumber, long station, const std::string& fileName, long width, long alignment) {
    return RunMethod(tags::kSetBitmap, "SetBitmap", (bitmapNumber << 16) | (station & 0xFFFF),
                     (alignment << 16) | (width & 0xFFFF), [&]() -> int32_t {
        int32_t r = CheckPrintStation(station);
        // Storing a bitmap for the receipt does not print: an inserted slip does not stand in the way.
        if (r == OPOS_E_ILLEGAL && station == kStationReceipt && props_.device.recPresent && SlipInserted(props_)) {
            r = OPOS_SUCCESS;
        }
        if (r == OPOS_E_EXTENDED) {
            resultCodeExtended_ = 0;
            r = OPOS_E_ILLEGAL;
        }
        if (r == OPOS_SUCCESS && !StateOf(station).caps.bitmap) r = OPOS_E_ILLEGAL;
        if (r != OPOS_SUCCESS) return r;
        const PrinterModel model = props_.device.model;
        int32_t number = bitmapNumber;
        if (model.IsThermal()) {
            const std::optional<int32_t> mapped =
                MapImageNumber(model, bitmapNumber, ImageSet::kStoredBitmap, props_.device.bitmapShift);
            if (!mapped) return OPOS_E_ILLEGAL;
            number = *mapped;
        } else if (bitmapNumber != 1 || station != kStationReceipt) {
            return OPOS_E_ILLEGAL;
        }
        if (alignment < kBitmapRight) return OPOS_E_ILLEGAL;
        if (GetState() != kStateIdle) return OPOS_E_BUSY;
        MonoBitmap raster;
        r = BitmapRaster(station, fileName, width, alignment, RasterUse::kStore, raster);
        if (r != OPOS_SUCCESS) return r;
        PacketList list;
        r = AppendStoredBitmap(raster, model, number, list);
        if (r != OPOS_SUCCESS) return r;
        currentStation_ = station;
        if (!outputS_.try_lock()) return OPOS_E_BUSY;
        std::lock_guard<std::mutex> held(outputS_, std::adopt_lock);
        SetState(kStateBusy);
        return Outcome(comm_->RunSync(JobRequests(std::move(list), Target(station, 0, rtype::kSync))));
    });
}

bool CPOSPrinter::SlipBusy() {
    const bool pending = comm_->ErrorPending();
    if (currentStation_ & kStationSlip) return pending;
    return pending || GetState() == kStateBusy || comm_->CountQueued() > 0;
}

template <class Done>
int32_t CPOSPrinter::WaitForSlip(Done done) {
    for (;;) {
        if (done()) return OPOS_SUCCESS;
        if (insertionTimer_ && insertionTimer_->Expired()) return OPOS_SUCCESS;
        const int32_t gate = comm_->CheckPower();
        if (gate != OPOS_SUCCESS) return gate;
        Clock().Sleep(kSlipLookMs);
    }
}

long CPOSPrinter::BeginInsertion(long timeout) {
    return RunMethod(tags::kBeginInsertion, "BeginInsertion", timeout, 0, [&]() -> int32_t {
        if (!props_.device.slpPresent || !insertionTimer_) return OPOS_E_ILLEGAL;
        const int32_t gate = comm_->CheckPower();
        if (gate != OPOS_SUCCESS) return gate;
        if (SlipBusy()) return OPOS_E_BUSY;
        SetState(kStateIdle);
        {
            const ScopedFlag inProgress(printInProgress_);
            insertionTimer_->Cancel();
            if (props_.slp.empty) {
                currentStation_ = kStationSlip;
                const int32_t r = SendCommand(kStationSlip, cmd::kSlipOpen, rtype::kSync);
                if (r != OPOS_SUCCESS) return r;
                insertionTimer_->Arm(static_cast<uint32_t>(timeout));
            }
            insertionMode_ = true;
            removalMode_ = false;
        }
        if (slipPoller_) slipPoller_->Wake();
        const int32_t waited = WaitForSlip([&] { return !props_.slp.empty; });
        insertionTimer_->Cancel();
        resultCodeExtended_ = 0;
        // A wait that ended on the power gate is a power loss, not a time-out.
        if (waited != OPOS_SUCCESS) return waited;
        return props_.slp.empty ? OPOS_E_TIMEOUT : OPOS_SUCCESS;
    });
}

long CPOSPrinter::EndInsertion() {
    return RunMethod(tags::kEndInsertion, "EndInsertion", 0, 0, [&]() -> int32_t {
        if (!props_.device.slpPresent || !insertionMode_) return OPOS_E_ILLEGAL;
        const int32_t gate = comm_->CheckPower();
        if (gate != OPOS_SUCCESS) return gate;
        if (comm_->ErrorPending()) return OPOS_E_BUSY;
        const ScopedFlag inProgress(printInProgress_);
        int32_t r = SendCommand(kStationSlip, cmd::kSlipClose, rtype::kSync);
        if (props_.slp.empty) {
            resultCodeExtended_ = props_.coverOpen ? kExtCoverOpen : kExtSlipEmpty;
            if (!props_.coverOpen) LogPrinterEvent(OPOS_E_EXTENDED, kExtSlipEmpty, std::nullopt, std::nullopt);
            r = OPOS_E_EXTENDED;
        }
        insertionMode_ = false;
        return r;
    });
}

long CPOSPrinter::BeginRemoval(long timeout) {
    return RunMethod(tags::kBeginRemoval, "BeginRemoval", timeout, 0, [&]() -> int32_t {
        if (!props_.device.slpPresent || !insertionTimer_) return OPOS_E_ILLEGAL;
        const int32_t gate = comm_->CheckPower();
        if (gate != OPOS_SUCCESS) return gate;
        if (SlipBusy()) return OPOS_E_BUSY;
        {
            const ScopedFlag inProgress(printInProgress_);
            insertionTimer_->Cancel();
            if (!props_.slp.empty) {
                currentStation_ = kStationSlip;
                int32_t r = OPOS_SUCCESS;
                const int32_t variant = props_.device.model.variant;
                if (variant == kVariantBrelDot || variant == kVariantAsianDot) {
                    r = SendCommand(kStationSlip, cmd::kSlipRelease, rtype::kSync);
                } else {
                    // Feeds the slip out, eight lines at a time.
                    const uint32_t start = Clock().TickCount();
                    while (r == OPOS_SUCCESS && !props_.slp.empty && !props_.slp.nearEnd) {
                        if (timeout >= 0 && platform::TicksElapsed(start, Clock().TickCount()) >= static_cast<uint32_t>(timeout)) {
                            r = OPOS_E_TIMEOUT;
                            break;
                        }
                        PacketList feeds;
                        AppendCommandPackets(feeds, cmd::kStationFormat, std::nullopt, kRemovalFeeds);
                        if (!outputS_.try_lock()) return OPOS_E_BUSY;
                        std::lock_guard<std::mutex> held(outputS_, std::adopt_lock);
                        SetState(kStateBusy);
                        r = Outcome(comm_->RunSync(JobRequests(std::move(feeds), Target(kStationSlip, 0, rtype::kSync))));
                    }
                }
                if (r != OPOS_SUCCESS) return r;
                insertionTimer_->Arm(static_cast<uint32_t>(timeout));
            }
            insertionMode_ = false;
            removalMode_ = true;
        }
        if (slipPoller_) slipPoller_->Wake();
        const int32_t waited = WaitForSlip([&] { return props_.slp.empty; });
        insertionTimer_->Cancel();
        resultCodeExtended_ = 0;
        if (waited != OPOS_SUCCESS) return waited;
        return props_.slp.empty ? OPOS_SUCCESS : OPOS_E_TIMEOUT;
    });
}

long CPOSPrinter::EndRemoval() {
    return RunMethod(tags::kEndRemoval, "EndRemoval", 0, 0, [&]() -> int32_t {
        if (!props_.device.slpPresent || !removalMode_) return OPOS_E_ILLEGAL;
        const int32_t gate = comm_->CheckPower();
        if (gate != OPOS_SUCCESS) return gate;
        removalMode_ = false;
        if (props_.slp.empty) return OPOS_SUCCESS;
        resultCodeExtended_ = kExtSlipLeft;
        LogPrinterEvent(OPOS_E_EXTENDED, kExtSlipLeft, std::nullopt, std::nullopt);
        return OPOS_E_EXTENDED;
    });
}

// ---------------------------------------------------------------------------------------------
// What the communication thread reports

void CPOSPrinter::OnOutputComplete(int32_t outputId) {
    if (closing_) return;
    auto record = std::make_unique<COutputCompleteEventRecord>();
    record->value = outputId;
    QueueEvent(std::move(record));
}

void CPOSPrinter::OnErrorEvent(int32_t station, int32_t resultCode, int32_t extended, int32_t errorLevel) {
    if (closing_) return;
    auto record = std::make_unique<CPrinterErrorEventRecord>();
    record->value = resultCode;
    record->extended = extended;
    record->locus = kErrorLocusOutput;
    record->response = kErrorResponseRetry;
    record->errorLevel = errorLevel;
    record->errorStation = station;
    QueueEvent(std::move(record));
}

void CPOSPrinter::OnStatusUpdate(int32_t status) {
    switch (status) {
        case 11:
        case 12:
            props_.coverOpen = status == 11 ? 1 : 0;
            break;
        case 21:
        case 22:
        case 23:
            props_.jrn.empty = status == 21;
            props_.jrn.nearEnd = status == 22;
            break;
        case 24:
        case 25:
        case 26:
            props_.rec.empty = status == 24;
            props_.rec.nearEnd = status == 25;
            break;
        case 27:
        case 28:
        case 29:
            props_.slp.empty = status == 27;
            props_.slp.nearEnd = status == 28;
            break;
        default:
            break;
    }
    if (!closing_) CServiceObject::QueueStatusUpdate(status);
}

void CPOSPrinter::OnPowerChange(bool online) {
    if (online) {
        ReportDeviceBack();
    } else {
        ReportDeviceLost();
    }
}

void CPOSPrinter::OnStateError() {
    SetState(kStateError);
}

void CPOSPrinter::OnLog(const LogEntry& entry, const std::optional<Request>& request,
                        const std::optional<Answer>& answer) {
    LogPrinterEvent(entry.code, entry.extended, request, answer);
}

void CPOSPrinter::OnOutputIdle() {
    if (GetState() == kStateBusy) SetState(kStateIdle);
    if (GetState() == kStateIdle && props_.flagWhenIdle != 0) {
        props_.flagWhenIdle = 0;
        CServiceObject::QueueStatusUpdate(kStatusIdle);
    }
}

void CPOSPrinter::OnRequestDone(const Request& request) {
    CountStatistics(request);
}

void CPOSPrinter::LogPrinterEvent(int32_t code, int32_t extended, const std::optional<Request>& request,
                                  const std::optional<Answer>& answer, const char* text) {
    if (countingSuspended_ || !Ras().IsOpened()) return;
    const LogRow* row = FindLogRow(code, extended);
    if (row == nullptr) return;
    if (row->counter >= 0) Ras().IncrementCounter(row->counter);
    uint8_t raw[16] = {};
    DWORD rawSize = 0;
    if (request || answer) {
        if (answer) {
            raw[0] = answer->b0;
            raw[1] = answer->b1;
        }
        rawSize = 2;
        if (request) {
            const size_t n = std::min<size_t>(request->packet.size(), sizeof(raw) - 2);
            std::memcpy(raw + 2, request->packet.data(), n);
            rawSize += static_cast<DWORD>(n);
        }
    }
    const WORD type = row->type == LogType::kError     ? EVENTLOG_ERROR_TYPE
                      : row->type == LogType::kWarning ? EVENTLOG_WARNING_TYPE
                                                       : EVENTLOG_INFORMATION_TYPE;
    const std::string fallback = ras::LocalizedText(kDefaultRequestText, u8"POSプリンタへの要求");
    const char* strings[] = {text != nullptr ? text : fallback.c_str()};
    const bool withText = row->strings > 0 && (text != nullptr || row->messageId == 0xC000006F);
    Ras().ReportEvent(row->level, type, row->messageId, rawSize, rawSize ? raw : nullptr, withText ? 1 : 0,
                      withText ? strings : nullptr);
}

void CPOSPrinter::CountStatistics(const Request& request) {
    if (countingSuspended_ || !Ras().IsOpened()) return;
    for (const UsageCount& c : CountUsage(request, props_.device.model)) Ras().AddCounter(c.counter, c.amount);
}

// ---------------------------------------------------------------------------------------------
// DirectIO

std::optional<long> CPOSPrinter::DirectIOCommand(long command, long* data, BSTR* text) {
    resultCodeExtended_ = 0;
    // The argument of commands 2..17; a missing one reads -1.
    const long v = command >= 2 && command <= 17 && data != nullptr ? *data : -1;
    if (command == kDirectIORecoverPort) {
        if (!GetClaimed()) return OPOS_E_NOTCLAIMED;
    } else if (command != kDirectIOCodeMapping && !CheckState("DirectIO")) {
        return GetResultCode();
    }
    SetState(kStateBusy);
    const int32_t r = DeviceCommand(command, v, data, text);
    // Asynchronous output ends idle when the communication thread has sent it; everything else
    // is done here.
    const bool output = command <= 10 || command == kDirectIOCharacters;
    if (!Async() || !output || r != OPOS_SUCCESS) SetState(kStateIdle);
    if (r >= 200) {
        resultCodeExtended_ = r;
        return OPOS_E_EXTENDED;
    }
    return r;
}

int32_t CPOSPrinter::SendRepeated(int32_t station, uint8_t command, char type, int32_t count) {
    const int32_t gate = comm_->CheckPower();
    if (gate != OPOS_SUCCESS) return gate;
    PacketList list;
    AppendCommandPackets(list, command, std::nullopt, count);
    if (IsAsyncType(type)) {
        SetState(kStateBusy);
        return comm_->SubmitAsync(JobRequests(std::move(list), Target(station, NextOutputId(), type)));
    }
    if (!outputS_.try_lock()) return OPOS_E_BUSY;
    std::lock_guard<std::mutex> held(outputS_, std::adopt_lock);
    SetState(kStateBusy);
    return Outcome(comm_->RunSync(JobRequests(std::move(list), Target(station, 0, type))));
}

int32_t CPOSPrinter::DeviceCommand(long command, long v, long* data, BSTR* text) {
    const DeviceValues& d = props_.device;
    const bool thermal = d.model.IsThermal();
    const char type = Async() ? rtype::kAsync : rtype::kSync;
    const auto lines = static_cast<uint8_t>(std::clamp<long>(v, 1, 255));
    const auto feed = [&](bool present, int32_t station, uint8_t feedCommand) -> int32_t {
        if (!present) return OPOS_E_ILLEGAL;
        if (thermal) return SendCommand(station, feedCommand, type, lines);
        return SendRepeated(station, feedCommand, type, lines);
    };
    switch (command) {
        case 0:
        case 1:
            if (thermal) return OPOS_E_ILLEGAL;
            return SendCommand(0, command == 0 ? cmd::kDotMode88 : cmd::kDotMode90, type);
        case 2:
            return feed(d.recPresent, kStationReceipt, cmd::kFeedReceipt);
        case 3:
            return feed(d.jrnPresent, kStationJournal, cmd::kFeedJournal);
        case 4:
            return feed(d.jrnPresent && d.recPresent, kStationsJrnRec, cmd::kFeedRecJrn);
        case 5:
            if (!d.slpPresent) return OPOS_E_ILLEGAL;
            return SendCommand(kStationSlip, cmd::kStationFormat, type);
        case 6:
            if (!props_.common.concurrentJrnSlp || !d.slpPresent || !d.jrnPresent) return OPOS_E_ILLEGAL;
            return SendRepeated(kStationsJrnSlp, cmd::kPrintMode, type, lines);
        case 7: {
            if (!d.recPresent) return OPOS_E_ILLEGAL;
            std::optional<int32_t> stamp = MapImageNumber(d.model, v, ImageSet::kStamp, d.bitmapShift);
            if (!stamp) stamp = MapImageNumber(d.model, d.defaultStamp, ImageSet::kStamp, d.bitmapShift);
            if (!thermal) return SendCommand(kStationReceipt, cmd::kCutStamp, type);
            return SendCommand(kStationReceipt, cmd::kCutStamp, type, static_cast<uint8_t>(stamp.value_or(0)));
        }
        case 8: {
            if (!thermal || !d.jrnPresent) return OPOS_E_ILLEGAL;
            const uint8_t mode = v != 0 ? static_cast<uint8_t>(props_.printModeFlags | kModeJournalInvert)
                                        : static_cast<uint8_t>(props_.printModeFlags & ~kModeJournalInvert);
            const int32_t r = SendCommand(kStationJournal, cmd::kPrintMode, type, mode);
            if (r == OPOS_SUCCESS) {
                props_.printModeFlags = mode;
                stations_[0].rotation = v != 0 ? kRotate180 : kRotateNormal;
            }
            return r;
        }
        case 9:
        case 10: {
            const bool present = command == 9 ? d.recPresent : d.jrnPresent;
            if (thermal || !present) return OPOS_E_ILLEGAL;
            return SendRepeated(command == 9 ? kStationReceipt : kStationJournal,
                                command == 9 ? cmd::kDotFeedB9 : cmd::kDotFeedBA, type, v < 2 ? 1 : 2);
        }
        case 11: {
            if (!thermal || d.model.variant != kVariantThermal) return OPOS_E_ILLEGAL;
            const uint8_t mode = v != 0 ? static_cast<uint8_t>(props_.printModeFlags | kModeAltAnkFont)
                                        : static_cast<uint8_t>(props_.printModeFlags & ~kModeAltAnkFont);
            const int32_t r = SendCommand(kStationReceipt, cmd::kPrintMode, rtype::kSync, mode);
            if (r == OPOS_SUCCESS) {
                props_.printModeFlags = mode;
                props_.device.altAnkFont = v != 0;
            }
            return r;
        }
        case kDirectIOCharacters:
            return DownloadCharacters(v, text);
        case kDirectIOCodeMapping:
            return CodeMappings(v, text);
        case 15: {
            // The sensor byte goes back through pData, so there must be one.
            if (data == nullptr) return OPOS_E_ILLEGAL;
            comm_->ClearSavedAnswers();
            const int32_t r = SendCommand(0, cmd::kSlipPoll, rtype::kSync);
            if (r == OPOS_SUCCESS) *data = comm_->LastNormalAnswer().b1;
            return r;
        }
        case 16:
            if (thermal || !d.slpPresent || (v != 0 && v != 1)) return OPOS_E_ILLEGAL;
            return SendCommand(kStationSlip, v == 0 ? cmd::kSlipOpen : cmd::kSlipClose, rtype::kSync);
        case 17: {
            if (v != 0 && v != 1) return OPOS_E_ILLEGAL;
            if (text == nullptr) return OPOS_E_ILLEGAL;
            if (v == 0) return OPOS_SUCCESS;
            const std::optional<std::string> name = Convert(platform::AnsiFromBstr(*text));
            if (name && name->size() > kMaxFontName) return OPOS_E_ILLEGAL;
            props_.device.fontName = name.value_or(std::string());
            return OPOS_SUCCESS;
        }
        case kDirectIORecoverPort:
            return comm_->RecoverPort(RecoverySettings());
        case kDirectIOResetPrinter: {
            const int32_t r = comm_->ResetPrinter(0);
            if (r == OPOS_E_NOHARDWARE || r == OPOS_E_TIMEOUT || r == OPOS_E_BUSY) {
                resultCodeExtended_ = 0;
                return OPOS_SUCCESS;
            }
            return r;
        }
        default:
            return OPOS_E_ILLEGAL;
    }
}

std::optional<std::string> CPOSPrinter::TextArgument(BSTR* text) const {
    if (text == nullptr || *text == nullptr) return std::nullopt;
    std::string given = platform::AnsiFromBstr(*text);
    if (given.size() > kMaxTextArgument) given.resize(kMaxTextArgument);
    if (given.empty() || given[0] == '\0') return std::nullopt;
    return given;
}

void CPOSPrinter::LogFileFailure(int32_t result, const std::string& name, bool opened) {
    if (result == OPOS_E_NOEXIST) {
        LogPrinterEvent(OPOS_E_NOEXIST, 0, std::nullopt, std::nullopt, name.c_str());
    } else if (result == kExtBadFileFormat) {
        LogPrinterEvent(OPOS_E_EXTENDED, kExtBadFileFormat, std::nullopt, std::nullopt, name.c_str());
    } else {
        const std::string step = opened ? ras::LocalizedText(" read ", u8"の読み込み")
                                        : ras::LocalizedText(" open ", u8"のオープン");
        LogPrinterEvent(OPOS_E_FAILURE, 0, std::nullopt, std::nullopt, (name + step).c_str());
    }
}

int32_t CPOSPrinter::DownloadCharacters(long v, BSTR* text) {
    const PrinterModel model = props_.device.model;
    if (v < 0 || v > 3 || model.variant == kVariantBrelDot || model.variant == kVariantAsianDot ||
        (model.variant == kVariantAsianThermal && v > 1)) {
        return OPOS_E_ILLEGAL;
    }
    const ScopedFlag inProgress(printInProgress_);
    PacketList list;
    if (v == 0) {
        const std::optional<std::string> given = TextArgument(text);
        if (!given) return OPOS_E_ILLEGAL;
        const std::optional<std::string> name = Convert(*given);
        if (!name) return OPOS_E_FAILURE;
        PrinterFile file = ReadPrinterFile(*name, kMaxCharacterFileLength);
        if (file.result != OPOS_SUCCESS) {
            LogFileFailure(file.result, *name, file.readError);
            return file.result;
        }
        const CharacterFile loaded = LoadCharacterFile(model, file.length, std::move(file.bytes));
        if (loaded.result != OPOS_SUCCESS) {
            LogFileFailure(loaded.result, *name, true);
            return loaded.result;
        }
        BuildCharacterPackets(loaded, model, list);
    } else {
        const int32_t r = BuildCharacterClear(model, static_cast<int32_t>(v), list);
        if (r != OPOS_SUCCESS) return r;
    }
    currentStation_ = 0;
    return SubmitJob(0, std::move(list), false, false);
}

int32_t CPOSPrinter::CodeMappings(long v, BSTR* text) {
    if (v == 0) {
        codeMappings_.Clear();
        return OPOS_SUCCESS;
    }
    if (v != 1 && v != 2) return OPOS_E_ILLEGAL;
    const std::optional<std::string> given = TextArgument(text);
    const std::optional<std::string> converted = given ? Convert(*given) : std::nullopt;
    if (!converted || converted->empty()) return OPOS_E_ILLEGAL;
    if (v == 1) {
        codeMappings_.ParseCodeMappings(*converted);
        return OPOS_SUCCESS;
    }
    const PrinterFile file = ReadPrinterFile(*converted, kMaxCodeMappingFile);
    if (file.result != OPOS_SUCCESS) {
        LogFileFailure(file.result, *converted, file.readError);
        return file.result;
    }
    codeMappings_.ParseCodeMappingFile(
        std::string_view(reinterpret_cast<const char*>(file.bytes.data()), file.bytes.size()),
        ::GetACP() == ras::kJapaneseCodePage);
    return OPOS_SUCCESS;
}

// ---------------------------------------------------------------------------------------------
// The printer's maintenance counters

bool CPOSPrinter::KeepsCounters() const {
    return props_.device.model.IsThermal() && props_.device.model.variant == kVariantThermal;
}

void CPOSPrinter::OnCounterData(uint8_t detail, const std::vector<uint8_t>& bytes) {
    std::lock_guard<std::mutex> lock(counterAnswerMutex_);
    counterAnswer_ = ParseCounterAnswer(detail, bytes, props_.device.jrnPresent);
}

PrinterCounterValues CPOSPrinter::CountersInBlock() {
    PrinterCounterValues values{};
    for (size_t i = 0; i < kPrinterCounters; ++i) values[i] = Ras().GetCounter(kFirstPrinterCounter + static_cast<long>(i));
    if (!props_.device.jrnPresent) values[kJournalCounter] = 0;
    return values;
}

int32_t CPOSPrinter::ReadPrinterCounters() {
    if (!GetClaimed() || !comm_) return OPOS_E_NOTCLAIMED;
    {
        std::lock_guard<std::mutex> lock(counterAnswerMutex_);
        counterAnswer_.reset();
    }
    const int32_t r = SendCommand(0, cmd::kCounters, rtype::kSync, kCounterRead);
    if (r != OPOS_SUCCESS) return r;
    // The answer's bytes are handed over in the same pass of the communication thread that completed
    // the read: once a whole pass has run they are here, or they never came.
    comm_->WaitForPass(static_cast<DWORD>(props_.device.commandTimeout));
    std::optional<PrinterCounterValues> values;
    {
        std::lock_guard<std::mutex> lock(counterAnswerMutex_);
        values = counterAnswer_;
    }
    if (!values) return OPOS_E_TIMEOUT;
    for (size_t i = 0; i < kPrinterCounters; ++i) {
        Ras().SetCounter(kFirstPrinterCounter + static_cast<long>(i), static_cast<long>((*values)[i]));
    }
    return OPOS_SUCCESS;
}

int32_t CPOSPrinter::SyncCountersAtEnable(int32_t r) {
    if (r != OPOS_SUCCESS || counters_.synchronised || !KeepsCounters() || !Ras().IsOpened()) return r;
    countingSuspended_ = true;
    const int32_t read = ReadPrinterCounters();
    countingSuspended_ = false;
    if (read == OPOS_SUCCESS) {
        counters_.synchronised = counters_.valid = true;
        counters_.base = CountersInBlock();
        return WriteBackCounters(OPOS_SUCCESS);
    }
    if (read == OPOS_E_NOTCLAIMED || read == OPOS_E_NOHARDWARE || read == OPOS_E_TIMEOUT || read == OPOS_E_BUSY ||
        (read == OPOS_E_FAILURE && resultCodeExtended_ == kExtCancelled)) {
        return read;  // asked again at the next enable
    }
    // The printer keeps no counters: they read 0 and nothing is written.
    counters_.synchronised = true;
    counters_.valid = false;
    Ras().SetUserWord(Ras().GetUserWord() & ~static_cast<long>(WritableCounterBits(true)));
    resultCodeExtended_ = 0;
    for (size_t i = 0; i < kPrinterCounters; ++i) Ras().SetCounter(kFirstPrinterCounter + static_cast<long>(i), 0);
    return OPOS_SUCCESS;
}

int32_t CPOSPrinter::WriteBackCounters(int32_t r) {
    if (!GetClaimed() || !counters_.valid || !KeepsCounters()) return r;
    const uint32_t changed = static_cast<uint32_t>(Ras().GetUserWord()) & WritableCounterBits(true);
    if (changed == 0) return r;
    const PrinterCounterValues current = CountersInBlock();
    WritableCounterValues values{};
    for (size_t i = 0; i < kWritableCounters; ++i) {
        values[i] = (changed & (1u << i)) ? counters_.written[i] : current[i];
    }
    const int32_t w = WriteCounters(values);
    return r != OPOS_SUCCESS ? r : w;
}

int32_t CPOSPrinter::WriteCounters(const WritableCounterValues& values) {
    const CounterWrite plan = PlanCounterWrite(values, props_.device.jrnPresent);
    if (!plan.writePacket.empty()) {
        if (!outputS_.try_lock()) return OPOS_E_BUSY;
        std::lock_guard<std::mutex> held(outputS_, std::adopt_lock);
        const int32_t gate = comm_->CheckPower();
        if (gate != OPOS_SUCCESS) return gate;
        Request request;
        request.packet = plan.writePacket;
        request.type = rtype::kSync;
        SetState(kStateBusy);
        const int32_t w = Outcome(comm_->RunSync({request}));
        if (w != OPOS_SUCCESS) return w;
    }
    if (plan.clearArgument) {
        const int32_t c = SendCommand(0, cmd::kCounters, rtype::kSync, *plan.clearArgument);
        if (c != OPOS_SUCCESS) return c;
    }
    Ras().SetUserWord(Ras().GetUserWord() & ~static_cast<long>(WritableCounterBits(true)));
    return OPOS_SUCCESS;
}

void CPOSPrinter::LoadCounterBase() {
    // A read that succeeds leaves the printer's values in the block; otherwise the block's stand.
    ReadPrinterCounters();
    counters_.base = CountersInBlock();
}

void CPOSPrinter::BeforeStatisticsCommand(long command, long data) {
    if (!KeepsCounters() || !GetClaimed()) return;
    if (command == ras::kReportCounters) {
        ReadPrinterCounters();
    } else if (command == ras::kUpdateCounters) {
        LoadCounterBase();
        // Resetting every counter changes every counter the printer keeps.
        if (data == 0) Ras().SetUserWord(Ras().GetUserWord() | static_cast<long>(WritableCounterBits(props_.device.jrnPresent)));
    }
}

long CPOSPrinter::AfterStatisticsCommand(long command, long result) {
    if (command != ras::kUpdateCounters || result != OPOS_SUCCESS || !KeepsCounters()) return result;
    return ProcessCounterUpdate(result);
}

int32_t CPOSPrinter::ProcessCounterUpdate(int32_t result) {
    PrinterCounterValues values = CountersInBlock();
    for (size_t i = 0; i < kPrinterCounters; ++i) {
        if (values[i] > kCounterMax) values[i] = kCounterMax;
        Ras().SetCounter(kFirstPrinterCounter + static_cast<long>(i), static_cast<long>(values[i]));
    }
    const bool journal = props_.device.jrnPresent;
    WritableCounterValues current{}, base{};
    for (size_t i = 0; i < kWritableCounters; ++i) {
        current[i] = values[i];
        base[i] = counters_.base[i];
    }
    const uint32_t bits = ChangedCounterBits(static_cast<uint32_t>(Ras().GetUserWord()), current, base, journal);
    Ras().SetUserWord((Ras().GetUserWord() & ~static_cast<long>(WritableCounterBits(true))) | static_cast<long>(bits));
    counters_.written = current;
    // The power-on time is the printer's own.
    if (!(counters_.synchronised && !counters_.valid)) {
        Ras().SetCounter(kFirstPrinterCounter + static_cast<long>(kPrinterCounters - 1),
                         static_cast<long>(counters_.base[kPrinterCounters - 1]));
    }
    if (bits != 0 && GetClaimed() && counters_.valid && comm_) return WriteCounters(current);
    return result;
}

// ---------------------------------------------------------------------------------------------
// Events

void CPOSPrinter::Deliver(CEventRecord& record) {
    if (!GetClaimed() || closing_) return;
    if (record.kind == kEventError) {
        DeliverError(record);
        return;
    }
    Window().FireEvent(record);
}

void CPOSPrinter::DeliverError(CEventRecord& record) {
    auto& error = static_cast<CPrinterErrorEventRecord&>(record);
    Clock().Sleep(kErrorEventPauseMs);
    if (error.value != OPOS_E_TIMEOUT && error.value != OPOS_E_NOHARDWARE && comm_ && !comm_->RecoveryRunning()) {
        // The printer is reset before the application hears of the error; the codes stay.
        const int32_t code = GetResultCode(), extended = GetResultCodeExtended();
        comm_->SetErrorReset(true);
        comm_->ResetPrinter(0);
        comm_->SetErrorReset(false);
        resultCode_ = code;
        resultCodeExtended_ = extended;
    }
    SetState(kStateError);
    props_.errorLevel = error.errorLevel;
    props_.errorStation = error.errorStation;
    props_.errorString.clear();
    Window().FireEvent(error);
    // Clear drops the failed job; every other answer, "continue input" included, prints it again:
    // an output error has no input to continue, and held output must not stay stuck for good.
    if (error.response == kErrorResponseClear) {
        ClearFailedOutput();
    } else {
        RetryOutput();
    }
}

void CPOSPrinter::RetryOutput() {
    if (!comm_ || comm_->RecoveryRunning()) return;
    SetState(kStateBusy);
    comm_->ResetPrinter(0);
    if (comm_->RecoveryRunning()) return;
    SetState(kStateBusy);
    // The failed job from its first request, then everything parked behind it, in order.
    comm_->RetryHeld();
}

void CPOSPrinter::ClearFailedOutput() {
    if (!comm_ || comm_->RecoveryRunning()) return;
    if (comm_->DropFailedHeld()) {
        RetryOutput();  // what was parked behind the failed job is sent after a reset
        return;
    }
    comm_->ResetPrinter(0);
    comm_->RetryHeld();  // nothing held: only the error state ends
    if (comm_->CountQueued() == 0) SetState(kStateIdle);
}

}  // namespace printer
