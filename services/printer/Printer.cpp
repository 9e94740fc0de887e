/*
 * Service object for the printer: at open it reads the profile into props_, at claim it opens and
 * configures the serial line and starts a CommunicationThread (plus a slip sensor poller and an
 * insertion timer when a slip station is present), at enable it resets and configures the printer,
 * and the print and command methods turn their data into request lists submitted as synchronous or
 * asynchronous jobs. comm_ and port_ exist only between OpenLine and CloseLine, and comm_ holds a
 * reference to *port_, so the thread is stopped before the port closes. settings_ keeps one
 * settings sequence at a time, and outputS_ and outputI_ keep one synchronous or immediate caller
 * at a time. After a failed synchronous job, Outcome resets the printer before the caller gets the
 * result.
 */
#include "services/printer/Printer.h"
#include "services/printer/PrinterInternal.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "framework/core/ResultCodes.h"
#include "framework/events/core/EventRecord.h"
#include "framework/ras/EventText.h"
#include "framework/registry/RegUty.h"
#include "platform/serial/PortSetup.h"
#include "services/printer/TextRaster.h"
#include "services/printer/core/DotLineBuilder.h"
#include "services/printer/core/PrinterMetrics.h"
#include "services/printer/core/SidewaysMatrix.h"

namespace printer {

using namespace internal;

// Built once as a function-local static: the common methods first, then the printer's own method
// names, each mapped to its member.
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

// Delegates to the main constructor with a default-constructed environment.
CPOSPrinter::CPOSPrinter() : CPOSPrinter(ServiceEnvironment{}) {}

CPOSPrinter::CPOSPrinter(ServiceEnvironment services) : CServiceObject(PrinterTraits(), std::move(services)) {}

// Closing here releases the line and the threads if the application did not close first.
CPOSPrinter::~CPOSPrinter() {
    CloseIfOpened();
}

// ---------------------------------------------------------------------------------------------
// OpenService, Claim and Release

void CPOSPrinter::ReadProfile(const ProfileSource& key, const std::string& /*deviceClass*/) {
    // Starting from default properties keeps nothing from an earlier open.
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
        // Each station's capabilities come from its own subkey under the profile; when the subkey
        // cannot be opened, ReadStationCaps gets null and the caps already held for the station.
        const bool opened = sub.Open(HKEY_LOCAL_MACHINE, (path + "\\" + s.subkey).c_str(), KEY_READ) == ERROR_SUCCESS;
        s.state.caps = ReadStationCaps(s.station, opened ? &sub : nullptr, props_.device.model, s.state.caps);
    }
    // The character set capabilities depend on the model, the system ANSI code page and the
    // profile's Asian code page.
    props_.characterSetCaps = CharacterSetCapsFor(props_.device.model, acp, props_.common.asianCodePage);

    basics_.port = props_.device.port;
    basics_.deviceDescription = props_.device.deviceDescription;
    basics_.deviceName = props_.device.deviceName;
    // Power reporting is always advertised, whatever the profile says.
    basics_.capPowerReporting = 1;
    basics_.traceEnable = props_.device.traceEnable;
    basics_.traceTick = props_.device.traceTick;
    basics_.traceSeparate = props_.device.traceSeparate;
}

StatisticsSpec CPOSPrinter::StatisticsBlock() const {
    StatisticsSpec spec;
    spec.keep = true;
    spec.label = ras::LocalizedText(" POSPrinter ", u8"POSプリンタ");
    // Each counter name is padded with spaces, or cut, to exactly kCounterNameWidth characters.
    for (const char* name : kCounterNames) {
        std::string padded(name);
        padded.resize(kCounterNameWidth, ' ');
        spec.counters.push_back(padded);
    }
    spec.eventSource = kEventSource;
    spec.moduleName = kModuleName;
    return spec;
}

// Resets the per-open state. firstEnable_ makes the next enable read the station metrics, and
// lastOutputId_ 0 makes the first OutputID 1.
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
    props_.printModeFlags = props_.device.InitialPrintModeFlags();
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
    // The port comes from the environment's factory; a null port means it could not be opened.
    std::unique_ptr<platform::SerialPort> port = Environment().serialPorts(props_.device.port);
    LineTrace().Write("pCrt", port ? 1 : 0);
    if (!port) return OPOS_E_FAILURE;
    // Purges both directions so that nothing from an earlier user of the port reaches the printer
    // or the engine.
    port->PurgeComm(PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR);
    DCB before = {};
    before.DCBlength = sizeof(before);
    port->GetCommState(&before);
    // The settle wait is needed only when DTR was not disabled on the port before and the port is
    // not kQlnPort. before is zeroed, and DTR_CONTROL_DISABLE is zero, so a GetCommState that
    // fills nothing counts as DTR disabled.
    const bool settle = before.fDtrControl != DTR_CONTROL_DISABLE && _stricmp(props_.device.port.c_str(), kQlnPort) != 0;

    platform::PortSetup setup;
    // Reads end after 50 ms without a byte, or at 40 ms per byte plus 40 ms (a 256-byte read gets
    // at most 10280 ms); a write gets 1000 ms in total, whatever its size.
    setup.timeouts.ReadIntervalTimeout = 50;
    setup.timeouts.ReadTotalTimeoutMultiplier = 40;
    setup.timeouts.ReadTotalTimeoutConstant = 40;
    setup.timeouts.WriteTotalTimeoutMultiplier = 0;
    setup.timeouts.WriteTotalTimeoutConstant = 1000;
    setup.inQueue = 124;
    setup.outQueue = 8192;
    setup.initString = props_.device.portInitString;
    // Binary mode with every flow control off and DTR under manual control, so that only the
    // EscapeCommFunction calls raise or lower it.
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
    // DTR starts low; the power-return path of the communication thread is the one that raises it
    // again.
    port->EscapeCommFunction(CLRDTR);
    settleUntil_.reset();
    // The deadline is measured on the injected clock; WaitForSettleTime is what waits for it, at
    // enable.
    if (settle) settleUntil_ = Clock().TickCount() + kSettleMs;

    EngineConfig config;
    config.decoder = DecoderConfigFor(props_);
    config.commandTimeout = props_.device.commandTimeout;
    CommunicationOwner& owner = *this;
    // The thread keeps references to *port, to this object as owner and to the clock, so it has to
    // be stopped before any of them goes away.
    auto comm = std::make_unique<CommunicationThread>(*port, config, Clock(), owner,
                                                      PowerSource{PowerFailEvent()}, LineTrace());
    // The sensor states live on across Release and Claim: the new line's decoder starts from them.
    comm->SetSensors(SensorsOf(props_));
    // On failure the unique_ptrs destroy the thread object and the port when they go out of scope.
    if (!comm->Start()) {
        port->Close();
        return OPOS_E_FAILURE;
    }
    if (props_.device.slpPresent) {
        SlipPollConditions& conditions = *this;
        auto poller = std::make_unique<SlipSensorPoller>(*comm, conditions, props_.device.commandTimeout, Clock());
        auto timer = std::make_unique<InsertionTimer>(Clock());
        // The slip station needs both workers: if either fails to start, both are destroyed before
        // the communication thread stops and the port closes.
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
    // port_ and comm_ are published under lineUsers_, the lock CloseLine takes before it stops and
    // resets them.
    std::lock_guard<std::mutex> held(lineUsers_);
    port_ = std::move(port);
    comm_ = std::move(comm);
    // claimNumber_ goes up by one for each line opened.
    ++claimNumber_;
    currentStation_ = 3;
    return OPOS_SUCCESS;
}

void CPOSPrinter::OnClaimed() {
    closing_ = false;
    countingSuspended_ = false;
}

// Set before the base releases, so that the workers see it from here on.
void CPOSPrinter::OnReleasing() {
    // The workers stop queuing and delivering from here on.
    closing_ = true;
}

void CPOSPrinter::CloseLine() {
    // Nothing queued, sent or held prints any more: synchronous callers get 111/309, asynchronous
    // jobs end without OutputCompleteEvent. This comes before anything else talks to the printer.
    if (comm_) comm_->RestartOutput();
    // The poller and the timer go before lineUsers_ is taken and before the thread stops, since
    // the poller was built on *comm_.
    slipPoller_.reset();
    insertionTimer_.reset();
    // An error being handled on the event thread ends first (its reset was just cancelled).
    std::lock_guard<std::mutex> held(lineUsers_);
    // Nothing is left to print: the State that a job or an error left does not outlive the claim.
    SetState(kStateIdle);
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
    // Station buffers, rotation and the insertion and removal modes are cleared once the line is
    // gone.
    ResetStationPrint();
}

// ---------------------------------------------------------------------------------------------
// DeviceEnabled

void CPOSPrinter::WaitForSettleTime() {
    while (settleUntil_ && static_cast<int32_t>(*settleUntil_ - Clock().TickCount()) > 0) Clock().Sleep(kSettleLookMs);
    // Cleared after each wait, so only the first enable after each OpenLine waits.
    settleUntil_.reset();
}

// Rotated text and open transactions are dropped for every station; stations other than the
// journal return to normal rotation.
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

// ReadStationMetrics may change the narrow font and print mode settings in the context; they are
// copied back to props_ once every station is done. Only the slip gets a pointer through which it
// sets slipMargin.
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
    // Without a line, enabling fails and disabling succeeds at once.
    if (!comm_) return enable ? OPOS_E_FAILURE : OPOS_SUCCESS;
    int32_t gate = comm_->CheckPower();
    // When the gate refuses while the line is still up and the return window is open, enabling
    // polls every kSettleLookMs until the gate allows, the line drops or the window ends.
    if (gate != OPOS_SUCCESS && enable && comm_->LineUp()) {
        // Inside the window after the power came back: enabling waits for its end.
        while (gate != OPOS_SUCCESS && comm_->LineUp() && comm_->PowerReturning()) {
            Clock().Sleep(kSettleLookMs);
            gate = comm_->CheckPower();
        }
    }
    if (gate != OPOS_SUCCESS) {
        comm_->CancelSlipPolls();
        // A gate that still refuses fails an enable with its code, but lets a disable succeed;
        // either way DeviceEnabled stays as it was.
        return enable ? gate : OPOS_SUCCESS;
    }
    // printInProgress_ stays set for the rest of this call, including the reset and the settings
    // sent.
    const ScopedFlag inProgress(printInProgress_);
    // DeviceEnabled changes before the printer is talked to: what its answers report from here on
    // (paper out, cover open at the reset) reaches the application when enabling, and no longer
    // when disabling. The base sets the flag from the answer afterwards.
    deviceEnabled_ = enable;
    currentStation_ = 3;
    if (!enable) {
        CloseSlipJawIfOpen();
        comm_->CancelSlipPolls();
        return OPOS_SUCCESS;
    }
    // A pending asynchronous error, or a settings sequence that holds settings_ (Begin without
    // End), makes enabling busy; when try_lock succeeds, the lock is adopted and released on
    // return.
    if (comm_->ErrorPending() || !settings_.try_lock()) {
        comm_->CancelSlipPolls();
        return OPOS_E_BUSY;
    }
    std::lock_guard<std::mutex> settingsHeld(settings_, std::adopt_lock);
    if (firstEnable_) {
        firstEnable_ = false;
        ReadStationMetricsOnce();
        props_.characterSet = props_.common.initialCharacterSet;
        // DBCS mode needs all three: the character set equals the Asian code page, is 932, 936 or
        // 949, and the model is the Asian dot variant; 932 on any other variant leaves it off.
        props_.dbcsMode = props_.characterSet == props_.common.asianCodePage &&
                          (props_.characterSet == 936 || props_.characterSet == 932 || props_.characterSet == 949) &&
                          props_.device.model.variant == kVariantAsianDot;
        const bool invert = props_.device.journalInvert;
        stations_[0].rotation = invert ? kRotate180 : kRotateNormal;
        // Only the journal-invert bit of the print mode flags is replaced; the other bits stay.
        props_.printModeFlags = static_cast<uint8_t>((props_.printModeFlags & ~kModeJournalInvert) |
                                                     (invert ? kModeJournalInvert : 0));
        props_.coverOpen = 0;
        props_.jrn.empty = props_.jrn.nearEnd = false;
        props_.rec.empty = props_.rec.nearEnd = false;
        props_.slp.nearEnd = false;
        // The starting sensor states say paper present and cover closed, except that a dot-impact
        // slip starts empty.
        props_.slp.empty = !props_.device.model.IsThermal();
        comm_->SetSensors(SensorsOf(props_));
    }
    comm_->SetDbcsMode(props_.dbcsMode);
    ResetStationPrint();
    WaitForSettleTime();

    // The reset-in-progress flag brackets exactly the enable's reset.
    comm_->SetResetInProgress(true);
    int32_t extended = 0;
    int32_t r = comm_->ResetPrinter(0, &extended);
    comm_->SetResetInProgress(false);
    resultCodeExtended_ = extended;
    // A reset that was cancelled (309) says nothing about the line: recovering it would only cost
    // the DTR pulse and the quiet time.
    if (r == OPOS_E_FAILURE && extended != kExtCancelled) {
        // A plain failed reset goes through the port recovery, whose result replaces the reset's.
        r = comm_->RecoverPort(RecoverySettings());
    } else if (r == OPOS_SUCCESS && props_.device.model.IsThermal()) {
        r = SendSettings();
    }
    // ProbeNarrowFont returns r unchanged when r is not success, so a failed reset or settings
    // step reaches the caller as it is.
    r = ProbeNarrowFont(r);
    r = SyncCountersAtEnable(r);
    CloseSlipJawIfOpen();
    // Only a successful enable wakes the slip poller.
    if (r == OPOS_SUCCESS && slipPoller_) slipPoller_->Wake();
    currentStation_ = 3;
    return r;
}

// A dot-impact printer whose last answer said its slip jaw stands open gets it closed.
void CPOSPrinter::CloseSlipJawIfOpen() {
    // Thermal models, and a device no longer claimed, are skipped.
    if (props_.device.model.IsThermal() || !GetClaimed()) return;
    const Answer last = comm_->LastNormalAnswer();
    // The error classes use the bit for other things.
    const bool sensorAnswer = last.Class() == answer::kDone || last.Class() == answer::kInitialised ||
                              last.Class() == answer::kReset;
    if (!sensorAnswer || !(last.Detail() & kSlipJawOpen)) return;
    // The close is not sent while the power gate refuses, an asynchronous error is pending or the
    // printer reported it reinitialised itself.
    if (comm_->CheckPower() != OPOS_SUCCESS || comm_->ErrorPending() || comm_->PrinterInitialised()) return;
    SendCommand(kStationSlip, cmd::kSlipClose, rtype::kSync);
}

int32_t CPOSPrinter::SendSettings() {
    const DeviceValues& d = props_.device;
    const int32_t vb = d.versionBehavior;
    // Each station's format byte is built from the version behavior and that station's font,
    // letter quality and line spacing.
    auto format = [&](int32_t station, const StationMetrics& m) {
        return SendCommand(station, cmd::kStationFormat, rtype::kSetting,
                           StationFormatByte(vb, station, m.fontSelect, m.fontType, m.letterQuality, m.lineSpacing));
    };
    // Sent in a fixed order (journal format, print mode, receipt format, national set on the Asian
    // thermal variant); each step runs only if every step before it succeeded.
    int32_t r = OPOS_SUCCESS;
    if (d.jrnPresent) r = format(kStationJournal, props_.jrn.metrics);
    if (r == OPOS_SUCCESS) {
        // Until the narrow-font probe has decided, the print mode sent carries only the
        // journal-invert bit, so the narrow-font bit never reaches an unprobed printer.
        const uint8_t mode = narrowProbeDone_ ? props_.printModeFlags
                                              : static_cast<uint8_t>(props_.printModeFlags & kModeJournalInvert);
        r = SendCommand(kStationJournal, cmd::kPrintMode, rtype::kSetting, mode);
    }
    if (r == OPOS_SUCCESS && d.recPresent) r = format(kStationReceipt, props_.rec.metrics);
    if (r == OPOS_SUCCESS && d.model.variant == kVariantAsianThermal) {
        // The engine restarts the packet numbering after this command, as the printer does.
        r = SendCommand(0, cmd::kNationalSet, rtype::kSetting, NationalSetByte(props_.characterSet));
    }
    return r;
}

int32_t CPOSPrinter::ProbeNarrowFont(int32_t r) {
    // Probes only after a successful enable so far, once per open, on the thermal variant.
    if (r != OPOS_SUCCESS || narrowProbeDone_ || props_.device.model.variant != kVariantThermal) return r;
    const std::vector<uint32_t>& list = props_.rec.caps.lineChars;
    // A receipt whose line-chars list has no narrow count needs no probe; narrowProbeDone_ stays
    // false, so the next enable looks at the list again.
    if (std::none_of(list.begin(), list.end(), [](uint32_t c) { return IsNarrowColumns(static_cast<int32_t>(c)); })) {
        return OPOS_SUCCESS;
    }
    // countingSuspended_ is set only while the probe command is sent.
    countingSuspended_ = true;
    int32_t p = SendCommand(kStationReceipt, cmd::kPrintMode, rtype::kSetting,
                            static_cast<uint8_t>(props_.printModeFlags | kModeNarrowFont));
    countingSuspended_ = false;
    if (p == OPOS_SUCCESS) {
        // When the printer accepts the narrow bit and the configured flags do not have it, the
        // configured mode is sent again; that send's result is returned.
        if ((props_.printModeFlags & kModeNarrowFont) == 0) {
            p = SendCommand(kStationReceipt, cmd::kPrintMode, rtype::kSetting, props_.printModeFlags);
        }
        narrowProbeDone_ = true;
        return p;
    }
    // Busy, time-out, no hardware or a cancelled reset leave the question open: narrowProbeDone_
    // stays false and the code goes to the caller.
    if (p == OPOS_E_BUSY || p == OPOS_E_TIMEOUT || p == OPOS_E_NOHARDWARE ||
        (p == OPOS_E_FAILURE && resultCodeExtended_ == kExtCancelled)) {
        return p;  // undecided: the next enable asks again
    }
    // Any other failure means the printer refused narrow font: the probe counts as done, the print
    // mode keeps only journal invert, narrow and alternate fonts go off, and the enable succeeds.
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
    // The station formats and the print mode come from metrics the first enable reads: a printer
    // that is not enabled gets the reset alone.
    s.enabled = GetDeviceEnabled();
    s.model = props_.device.model;
    const int32_t vb = props_.device.versionBehavior;
    const StationMetrics& j = props_.jrn.metrics;
    const StationMetrics& r = props_.rec.metrics;
    // A station that is not present gets no format byte in the settings.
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
    // State gets no value here; every other number is read from props_ by its index.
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
    // The setters judge the value against the current claimed and enabled state.
    return setters_.Set(index, value, state);
}

int32_t CPOSPrinter::Begin() {
    if (!comm_) return OPOS_E_NOTCLAIMED;
    const int32_t gate = comm_->CheckPower();
    if (gate != OPOS_SUCCESS) return gate;
    // On success settings_ stays locked until End; End must follow only a Begin that returned
    // success, since it unlocks without checking.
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
    // True only when idle, enabled, claimed and nothing is queued on the thread.
    return GetState() == kStateIdle && GetDeviceEnabled() && comm_ && comm_->CountQueued() == 0;
}

// ---------------------------------------------------------------------------------------------
// CheckHealth and ClearOutput

// Output pending or an error waiting for its answer: no level of the health check runs then.
bool CPOSPrinter::OutputBusy() {
    // With the slip bit in the current station, one queued request is still not busy; otherwise a
    // Busy state or any queued request is. A pending error counts as busy in both cases.
    const bool slip = (currentStation_ & kStationSlip) != 0;
    const size_t queued = comm_ ? comm_->CountQueued() : 0;
    if (comm_ && comm_->ErrorPending()) return true;
    return slip ? queued > 1 : (GetState() == kStateBusy || queued > 0);
}

int32_t CPOSPrinter::CheckHealthInternal() {
    resultCodeExtended_ = 0;
    if (OutputBusy()) return OPOS_E_BUSY;
    // A busy result leaves the health text as it was; any other failure records the failed text.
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
        // The reset runs only while enabled; a disabled device only loses its queued output.
        r = comm_->ResetPrinter(0);
        if (r == OPOS_SUCCESS) CloseSlipJawIfOpen();
    }
    // Busy, time-out and no hardware from the reset do not fail ClearOutput; State becomes Idle
    // whatever the reset returned.
    if (r == OPOS_E_BUSY || r == OPOS_E_TIMEOUT || r == OPOS_E_NOHARDWARE) r = OPOS_SUCCESS;
    if (r == OPOS_SUCCESS) resultCodeExtended_ = 0;
    SetState(kStateIdle);
    return trace.Exit(SetResultCode(r, "ClearOutput"), GetResultCodeExtended());
}

// ---------------------------------------------------------------------------------------------
// Checks shared by the print methods

int32_t CPOSPrinter::Checked(const CheckResult& check) {
    // The extended code is taken only with OPOS_E_EXTENDED; other results leave
    // resultCodeExtended_ as it was.
    if (check.result == OPOS_E_EXTENDED) resultCodeExtended_ = check.extended;
    return check.result;
}

int32_t CPOSPrinter::CheckPrintStation(int32_t station) {
    const int32_t s = Checked(CheckStation(props_, station));
    if (s != OPOS_SUCCESS) return s;
    // Without a line the gate counts as no hardware, which returns before comm_ is used.
    const int32_t gate = comm_ ? comm_->CheckPower() : OPOS_E_NOHARDWARE;
    if (gate != OPOS_SUCCESS) return gate;
    // A printer that reinitialised itself refuses printing; the extended code is set only when the
    // profile asks for expanded results.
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
    // nullopt when the text does not convert under the current binary conversion setting.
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
    // Any station other than journal or slip maps to the receipt.
    return station == kStationJournal ? props_.jrn : station == kStationSlip ? props_.slp : props_.rec;
}

JobTarget CPOSPrinter::Target(int32_t station, int32_t outputId, char type) const {
    JobTarget target;
    target.station = station;
    target.outputId = outputId;
    target.type = type;
    target.dbcsMode = props_.dbcsMode;
    // The line width comes from the station's own metrics.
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
    // Feed spacing is derived from both the journal and the receipt metrics, whichever station is
    // asked for.
    t.feedSpacing = FeedSpacing(station, d.versionBehavior, props_.jrn.metrics.lineHeight,
                                props_.jrn.metrics.lineSpacing, props_.rec.metrics.lineHeight,
                                props_.rec.metrics.lineSpacing);
    t.receiptRight90 = stations_[1].rotation == kRotateRight90;
    t.dbcsMode = props_.dbcsMode;
    t.topLogo = topLogo_;
    // The mapping and the whole StationText refer to this object, so they must not outlive it.
    t.codeMapping = [this](int32_t code) { return codeMappings_.LookupCodeMapping(code); };
    t.slipMargin = props_.slipMargin;
    t.lineWidth = s.metrics.lineWidth;
    t.bottomLogo = bottomLogo_;
    return t;
}

TextRasterizer CPOSPrinter::Rasterizer() const {
    // The returned function captures this; each call renders kRasterRows rows in the current
    // character set and font, moves the bits into `bits` and returns the render's result.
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
        // With a font type sequence the running font carries from one call to the next: the
        // builder may change it, and the new value is stored back.
        int32_t font = props_.device.fontTypeSequence ? s.runningFont : settings.defaultFont;
        job = BuildThermalTextJob(settings, bytes, text.size(), font);
        if (props_.device.fontTypeSequence) s.runningFont = font;
    } else {
        job = BuildDotTextJob(settings, bytes, text.size(), Rasterizer());
    }
    // The packets are handed over whatever the result; the caller decides by the returned code.
    list = std::move(job.packets);
    return job.result;
}

int32_t CPOSPrinter::BuildSideways(int32_t station, PacketList& list) {
    StationPrint& s = Of(station);
    const StationState& st = StateOf(station);
    const StationText settings = TextSettings(station);
    int32_t font = props_.device.fontTypeSequence ? s.runningFont : settings.defaultFont;
    // The rotated text collected for the station is laid out in a matrix of at most
    // sidewaysMaxLines lines and sidewaysMaxChars characters.
    const SidewaysMatrix matrix =
        BuildSidewaysMatrix(settings, reinterpret_cast<const uint8_t*>(s.rotated.data()), s.rotated.size(), font,
                            st.metrics.sidewaysMaxLines, st.metrics.sidewaysMaxChars);
    if (props_.device.fontTypeSequence) s.runningFont = font;
    // The rotated text is used up here, on success or failure.
    s.rotated.clear();
    const int32_t r = BuildSidewaysRows(settings, matrix, list);
    if (r != OPOS_SUCCESS) {
        list.clear();
        return r;
    }
    // Rows flagged for joining are merged under the station's print command.
    JoinFlaggedRows(list, settings.PrintCommand());
    return OPOS_SUCCESS;
}

int32_t CPOSPrinter::NextOutputId() {
    // Wraps from 0xFFFFFFFF to 1, so an OutputID is never 0; the new id is also stored in the
    // OutputID property.
    lastOutputId_ = lastOutputId_ == 0xFFFFFFFFu ? 1 : lastOutputId_ + 1;
    props_.outputId = static_cast<int32_t>(lastOutputId_);
    return props_.outputId;
}

int32_t CPOSPrinter::SubmitJob(int32_t station, PacketList list, bool closingLineFeed, bool merge, bool transaction) {
    const uint8_t command = PrintCommandOf(station);
    // Only thermal models get the trailing line feed and the merged lines; every model gets a
    // filler when the list is empty.
    if (props_.device.model.IsThermal()) {
        if (closingLineFeed) AddTrailingLineFeed(list, command);
        if (merge) MergeLines(list, command);
    }
    AddFillerIfEmpty(list, props_.device.model);
    // An asynchronous job takes a new OutputID and sets State to Busy before it is submitted; the
    // submit's 0 or 106 is returned as it is.
    if (Async()) {
        const int32_t id = NextOutputId();
        SetState(kStateBusy);
        return comm_->SubmitAsync(
            JobRequests(std::move(list), Target(station, id, transaction ? rtype::kTransaction : rtype::kAsync)));
    }
    // A second synchronous caller is refused with busy rather than kept waiting; the lock is held
    // until Outcome returns, reset included.
    if (!outputS_.try_lock()) return OPOS_E_BUSY;
    std::lock_guard<std::mutex> held(outputS_, std::adopt_lock);
    SetState(kStateBusy);
    return Outcome(comm_->RunSync(JobRequests(std::move(list), Target(station, 0, rtype::kSync))));
}

int32_t CPOSPrinter::SendCommand(int32_t station, uint8_t command, char type, std::optional<uint8_t> argument) {
    if (!comm_) return OPOS_E_NOTCLAIMED;
    const int32_t gate = comm_->CheckPower();
    if (gate != OPOS_SUCCESS) return gate;
    // Synchronous and immediate requests each take their own lock, so one of each type may run at
    // a time; other types take none.
    std::mutex* lock = type == rtype::kSync ? &outputS_ : type == rtype::kImmediate ? &outputI_ : nullptr;
    if (lock && !lock->try_lock()) return OPOS_E_BUSY;
    std::unique_lock<std::mutex> held;
    if (lock) held = std::unique_lock<std::mutex>(*lock, std::adopt_lock);
    Request request;
    request.station = station;
    request.packet = argument ? MakeCommandArg(command, *argument) : MakeCommand(command);
    request.type = type;
    // Asynchronous types take a new OutputID and return as soon as they are queued.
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
    // A benign result sets State to Idle only when nothing else is still queued.
    if (IsBenign(result)) {
        idleWhenEmpty();
        return result.resultCode;
    }
    // The printer is reset before the caller hears of the failure; the codes stay the job's.
    comm_->SetErrorReset(true);
    const int32_t reset = comm_->ResetPrinter(0);
    comm_->SetErrorReset(false);
    // State falls back to Idle (when the queue is empty) if the reset succeeded, timed out or was
    // busy; any other reset failure leaves State in error.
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

}  // namespace printer
