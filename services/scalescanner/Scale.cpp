/*
 * Provides the scale service object over the port server: weight reads, zeroing, fixed properties,
 * CheckHealth, and data and error events. Calls on the application thread go through SendCommand.
 * It marks a command pending in exchange_ under exchangeLock_, writes it, and for sync or enable
 * mode waits on an auto-reset event. On the port-server thread, ReadAnswer, the answer deadline
 * and CancelRequest feed exchange_ and pass its ExchangeOutcome to Complete. Complete wakes the
 * waiting caller, queues a data or error event, or sets next_ and requestEvent_ so that
 * SendNextCommand sends the next asynchronous command.
 */
#include "services/scalescanner/Scale.h"

#include <utility>

#include "framework/events/core/TraceHook.h"
#include "framework/ras/EventText.h"
#include "platform/win32/ClockWait.h"
#include "services/scalescanner/SingleCableUnit.h"
#include "services/scalescanner/core/ScaleEvents.h"

// {62B23B36-2306-11D3-9D11-0000E20DA8DB}
const CLSID CLSID_ScaleScannerScale = {
    0x62b23b36, 0x2306, 0x11d3, {0x9d, 0x11, 0x00, 0x00, 0xe2, 0x0d, 0xa8, 0xdb}};
// {62B23B35-2306-11D3-9D11-0000E20DA8DB}
const IID DIID_ScaleScannerScale = {
    0x62b23b35, 0x2306, 0x11d3, {0x9d, 0x11, 0x00, 0x00, 0xe2, 0x0d, 0xa8, 0xdb}};

namespace scalesvc {

namespace {

constexpr char kScaleDescription[] =
    "OPOS Scale Service Object Copyright (C) Korvane Tallyra Systems. All rights reserved.";
// Entry and exit tags for the method trace. ReadWeight writes its exit tag itself so that it can
// add the weight.
constexpr MethodTags kReadWeight{"MRdw", "mRdw"};
constexpr MethodTags kZeroScale{"MZsc", "mZsc"};
constexpr MethodTags kDisplayText{"MDTx", "mDTx"};
constexpr MethodTags kGetSalesPrice{"MGsp", "mGsp"};
constexpr MethodTags kGetUnitPrice{"MGup", "mGup"};
constexpr MethodTags kSetUnitPrice{"MSup", "mSup"};

// Properties of the scale beyond the common ones.
constexpr long kMaximumWeight = 9001;
constexpr long kWeightUnit = 9002;
constexpr long kAsyncMode = 9003;
constexpr long kMaxDisplayTextChars = 9004;
constexpr long kTareWeight = 9005;
// The capability numbers GetNumber answers with fixed values.
constexpr long kCapDisplay = 9501;
constexpr long kCapDisplayText = 9502;
constexpr long kCapPriceCalculating = 9503;
constexpr long kCapTareWeight = 9504;
constexpr long kCapZeroScale = 9505;

// The port-server property whose value becomes part of the answer event's name in OnBound.
constexpr int32_t kSoifClientNumber = 106;
// The exact CheckHealth text by which the port server reports CTS on; CheckHealthInternal compares
// it.
constexpr char kPortServerCtsOn[] = "Internal HCheck:Complete";

// Locus and response given to every error event QueueErrorEvent queues.
constexpr int32_t kErrorLocusInput = 2;
constexpr int32_t kErrorResponseClear = 12;

// A waiting caller is always woken by the port-server thread within the command's deadline; this
// bound only keeps a caller from waiting for ever on a thread that is gone.
constexpr uint32_t kWakeMarginMs = 5000;

// The class-wide settings the base service uses; the description string becomes
// ServiceObjectDescription.
ServiceTraits ScaleTraits() {
    ServiceTraits traits;
    traits.profileClass = "Scale";
    traits.eventMask = kEventMask;
    traits.delivery = ScaleDeliveryRule();
    traits.serviceObjectVersion = CScale::kServiceObjectVersion;
    traits.serviceObjectDescription = kScaleDescription;
    traits.inputClass = true;
    traits.releaseBusyWhileDelivering = true;
    return traits;
}

PortServerTraits ScalePortTraits(const char* progId) {
    PortServerTraits traits = UnitPortTraits(CScale::kUnit, progId);
    traits.threadCallsPortServer = true;      // the asynchronous reading's commands and AutoDisable
    traits.claimFailedResult = OPOS_SUCCESS;  // the port server's Claim answer is not looked at
    traits.lineReadyLimitMs = 7000;
    return traits;
}

}  // namespace

// Built once, on the first call: the common methods and then the scale's own.
const platform::DispatchTable<CScale>& CScale::Dispatch() {
    using C = CScale;
    static const platform::DispatchTable<C> table{
        CommonDispatch<C>(),
        {
            platform::DispMethod<C>(L"ReadWeight", &C::ReadWeight),
            platform::DispMethod<C>(L"GetSalesPrice", &C::GetSalesPrice),
            platform::DispMethod<C>(L"GetUnitPrice", &C::GetUnitPrice),
            platform::DispMethod<C>(L"SetUnitPrice", &C::SetUnitPrice),
            platform::DispMethod<C>(L"ClearInput", &C::ClearInput),
            platform::DispMethod<C>(L"DisplayText", &C::DisplayText),
            platform::DispMethod<C>(L"ZeroScale", &C::ZeroScale),
        }};
    return table;
}

// The default object uses a default environment and kPortServerProgId; the second constructor
// takes both, for example for tests.
CScale::CScale() : CScale(ServiceEnvironment{}, kPortServerProgId) {}

CScale::CScale(ServiceEnvironment environment, const char* portProgId)
    : CPortServerService(ScaleTraits(), ScalePortTraits(portProgId), std::move(environment)) {}

// The destructor closes a service that is still open.
CScale::~CScale() {
    CloseIfOpened();
}

bool CScale::OffersInterface(REFIID iid) const {
    return IsEqualIID(iid, DIID_ScaleScannerScale);
}

// ---------------------------------------------------------------------------------------------
// Opening and closing

void CScale::ReadProfile(const ProfileSource& key, const std::string& /*deviceClass*/) {
    // Each setting falls back to its default when the profile lacks it, for example port COM1 and
    // 9600,E,7,2.
    basics_.port = key.GetString("Port").value_or("COM1");
    portInitialize_ = key.GetString("Port_Initialize_String").value_or("9600,E,7,2");
    // This timeout also sets the answer deadline in SendCommand and the wait bound in WaitAnswer.
    commandTimeout_ = CommandTimeoutFromProfile(key.GetLong("Command_Timeout"));
    model_ = key.GetString("Model").value_or("T410E_S_Sale");
    weightUnit_ = WeightUnitFromProfile(key.GetLong("Weight_Unit"));
    maximumWeight_ = MaximumWeightFromProfile(key.GetLong("Maximum_Weight"));
    basics_.traceEnable = key.GetBoolDefTrue("Trace_Enable");
    basics_.traceSeparate = key.GetBool("Trace_Separate");
    basics_.traceTick = key.GetBool("Trace_Tick");
    // The scale reports no power state of its own.
    basics_.capPowerReporting = 0;
    basics_.deviceDescription = "Tallyra Korvane Veltrony with Scale";
    basics_.deviceName = "Korvane Veltrony with Scale";
}

StatisticsSpec CScale::StatisticsBlock() const {
    return UnitStatistics("");
}

std::string CScale::ClaimMutexName() const {
    return UnitClaimMutexName(Basics().port);
}

// The answer event is a named manual-reset event built from PortObject("SCL"), "_" and the client
// number, so client 3 gives a name ending in "_3". The request event is manual-reset too.
// syncAnswered_ and enableAnswered_ are auto-reset, so each SetEvent releases one wait and clears
// itself.
long CScale::OnBound() {
    const int32_t client = Soif().GetPropertyNumber(kSoifClientNumber);
    answerEvent_.Reset(
        ::CreateEventA(nullptr, TRUE, FALSE, (PortObject("SCL") + "_" + std::to_string(client)).c_str()));
    requestEvent_.Reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    syncAnswered_.Reset(::CreateEventW(nullptr, FALSE, FALSE, nullptr));
    enableAnswered_.Reset(::CreateEventW(nullptr, FALSE, FALSE, nullptr));
    // A missing handle fails the binding before the exchange is reset.
    if (!answerEvent_.Valid() || !requestEvent_.Valid() || !syncAnswered_.Valid() || !enableAnswered_.Valid())
        return OPOS_E_FAILURE;
    // A reading in flight went with the binding it was sent on.
    std::lock_guard<std::mutex> hold(exchangeLock_);
    // Resetting under the lock keeps the port-server thread from seeing half-reset state.
    exchange_.Reset(weightUnit_);
    next_ = ScaleRequest{};
    return OPOS_SUCCESS;
}

void CScale::OnSessionStart() {
    // Each session starts synchronous, whatever the previous one set.
    asyncMode_ = false;
}

// The events are released in the reverse order of their creation in OnBound.
void CScale::OnUnbinding() {
    enableAnswered_.Reset();
    syncAnswered_.Reset();
    requestEvent_.Reset();
    answerEvent_.Reset();
}

// ---------------------------------------------------------------------------------------------
// Properties

std::optional<long> CScale::GetNumber(long index) {
    // Numbers not listed give nullopt.
    switch (index) {
        case kMaximumWeight:
            return maximumWeight_;
        case kWeightUnit:
            return weightUnit_;
        case kAsyncMode:
            return asyncMode_ ? 1 : 0;
        case kCapDisplay:
        case kCapZeroScale:
            return 1;
        case kMaxDisplayTextChars:
        case kTareWeight:
        case kCapDisplayText:
        case kCapPriceCalculating:
        case kCapTareWeight:
            return 0;
        default:
            return std::nullopt;
    }
}

std::optional<long> CScale::SetNumber(long index, long value) {
    switch (index) {
        case kAsyncMode:
            asyncMode_ = value != 0;
            return OPOS_SUCCESS;
        case kTareWeight:
            // The scale keeps no tare (CapTareWeight 0).
            return CheckState("TareWeight") ? OPOS_E_ILLEGAL : GetResultCode();
        default:
            return std::nullopt;
    }
}

// Both price getters answer zero without any state check, since no price is ever calculated.
CY CScale::GetSalesPrice() {
    CMethodTrace trace(MethodTrace(), kGetSalesPrice);
    trace.Exit(0, 0);
    return CY{};
}

CY CScale::GetUnitPrice() {
    CMethodTrace trace(MethodTrace(), kGetUnitPrice);
    trace.Exit(0, 0);
    return CY{};
}

void CScale::SetUnitPrice(CY price) {
    CMethodTrace trace(MethodTrace(), kSetUnitPrice, static_cast<int32_t>(price.Lo),
                       static_cast<int32_t>(price.Hi));
    // The scale calculates no prices (CapPriceCalculating 0): the value is not kept.
    if (CheckState("SetUnitPrice")) SetResultCode(OPOS_E_ILLEGAL, "SetUnitPrice");
    trace.Exit(GetResultCode(), GetResultCodeExtended());
}

long CScale::DisplayText(const std::string& text) {
    CMethodTrace trace(MethodTrace(), kDisplayText, text, 0);
    // The extended code is cleared first, so a refusal never shows one left by an earlier call.
    resultCodeExtended_ = 0;
    if (!CheckState("DisplayText")) return trace.Exit(GetResultCode(), GetResultCodeExtended());
    return trace.Exit(SetResultCode(OPOS_E_ILLEGAL, "DisplayText"), GetResultCodeExtended());
}

// ---------------------------------------------------------------------------------------------
// CheckHealth and ClearInput

int32_t CScale::CheckHealthInternal() {
    // A reading in flight has the scale: the port server is not asked meanwhile.
    if (GetState() == opos::kStateBusy) return OPOS_E_BUSY;
    const int32_t answer = Soif().CheckHealth(opos::kHealthInternal);
    // The port server answers 0 whatever CTS is and says in its own text whether CTS is on.
    const bool ctsOn =
        answer == OPOS_SUCCESS && Soif().GetPropertyString(kSoifCheckHealthText) == kPortServerCtsOn;
    // A failed CheckHealth also yields the "No CTS" text.
    checkHealthText_ = ctsOn ? "Internal HCheck: Complete" : "Internal HCheck: No CTS";
    return answer;
}

int32_t CScale::CheckHealthExternal() {
    return GetState() == opos::kStateBusy ? OPOS_E_BUSY : CPortServerService::CheckHealthExternal();
}

int32_t CScale::CheckHealthInteractive() {
    return GetState() == opos::kStateBusy ? OPOS_E_BUSY : CPortServerService::CheckHealthInteractive();
}

// The port server is touched only while opened and claimed. Its input is cleared, any pending
// exchange and asynchronous follow-up are cancelled, and the state is set idle before the common
// ClearInput runs. ClearInputAnswer then combines both results.
long CScale::ClearInput() {
    long cleared = OPOS_SUCCESS;
    if (IsOpened() && GetClaimed()) {
        cleared = ClearPortServerInput();
        CancelRequest();
        SetState(opos::kStateIdle);
    }
    const long result = CServiceObject::ClearInput();
    return ClearInputAnswer(result, cleared);
}

// ---------------------------------------------------------------------------------------------
// DeviceEnabled

long CScale::OnPortEnabled(CSOIFDriver& soif) {
    // A driver other than Soif() belongs to the port-server thread, and the command must go out
    // through it.
    const bool fromThread = &soif != &Soif();
    // Enabling sends the status command in enable mode and waits for its answer.
    const long result = SendCommand(kStatusCommand, CommandMode::kEnable, fromThread);
    if (result != OPOS_SUCCESS) return result;
    std::lock_guard<std::mutex> hold(exchangeLock_);
    // The enable result comes from the exchange that the answer filled in.
    return exchange_.TakeEnableResult();
}

void CScale::AfterPortEnable(bool enabled, CSOIFDriver& soif) {
    // Events reach the application while the scale is enabled.
    if (enabled) {
        Window().SwitchDeliveryOn();
        return;
    }
    // AutoDisable (on the port-server thread, with its own driver) only switches the scale off:
    // the data event that disabled it is on its way to the application.
    if (&soif != &Soif()) return;
    // A disable on the application thread stops delivery, drops the driver's input and any request
    // in flight, and leaves the scale idle.
    Window().DisableDelivery();
    soif.ClearInput();
    CancelRequest();
    SetState(opos::kStateIdle);
}

// ---------------------------------------------------------------------------------------------
// Commands

long CScale::SendCommand(char letter, CommandMode mode, bool fromThread) {
    // An offline port is refused before the state changes.
    if (CheckOnline() != OPOS_SUCCESS) return OPOS_E_NOHARDWARE;
    SetState(opos::kStateBusy);
    // Only sync mode takes this lock, and only with try_lock: a second synchronous call gets
    // OPOS_E_BUSY instead of waiting. The lock stays held through WaitAnswer.
    std::unique_lock<std::mutex> sync(syncRequest_, std::defer_lock);
    {
        std::lock_guard<std::mutex> hold(exchangeLock_);
        // Only one command can be out at a time.
        if (exchange_.HasPending()) return OPOS_E_BUSY;
        if (mode == CommandMode::kSync && !sync.try_lock()) return OPOS_E_BUSY;
        // A wake left by a cancel that nobody waited for must not answer this command.
        if (mode == CommandMode::kSync) ::ResetEvent(syncAnswered_.Get());
        if (mode == CommandMode::kEnable) ::ResetEvent(enableAnswered_.Get());
        // Pending before it is written, so that its answer always finds it; no lock is held across
        // the call to the port server.
        exchange_.Sent({letter, mode}, Clock().TickCount(), commandTimeout_);
    }
    // The three-byte command line for the letter.
    const std::array<uint8_t, 3> line = CommandLine(letter);
    const long written = Soif(fromThread)
                             .WritePort(kUnit, static_cast<int32_t>(line.size()), line.data(), 0,
                                        static_cast<int32_t>(mode), 0);
    if (written != OPOS_SUCCESS) {
        {
            std::lock_guard<std::mutex> hold(exchangeLock_);
            // The state becomes error, and the write's own result is returned.
            exchange_.Cancel();  // it never went out
        }
        SetState(opos::kStateError);
        return written;
    }
    // An asynchronous command returns at once; its answer is handled on the port-server thread.
    if (mode == CommandMode::kAsync) return OPOS_SUCCESS;
    return WaitAnswer(mode);
}

// The wait is bounded by Command_Timeout plus kWakeMarginMs: 3000 ms gives 8000 ms.
long CScale::WaitAnswer(CommandMode mode) {
    HANDLE answered = mode == CommandMode::kSync ? syncAnswered_.Get() : enableAnswered_.Get();
    const DWORD woken =
        platform::WaitForAny(Clock(), {answered}, static_cast<DWORD>(commandTimeout_) + kWakeMarginMs);
    long result = OPOS_E_FAILURE;
    // Complete stores the result under the same lock before it sets the event, so the woken caller
    // reads the values meant for it.
    if (woken == WAIT_OBJECT_0) {
        std::lock_guard<std::mutex> hold(exchangeLock_);
        result = wokenResult_;
        resultCodeExtended_ = wokenExtended_;
    } else {
        std::lock_guard<std::mutex> hold(exchangeLock_);
        // The unanswered exchange is cancelled, so the next SendCommand does not find it pending.
        exchange_.Cancel();
        resultCodeExtended_ = 0;
        result = woken == WAIT_TIMEOUT ? OPOS_E_TIMEOUT : OPOS_E_FAILURE;
    }
    // These results leave the scale idle and anything else leaves it in error; for example,
    // OPOS_E_FAILURE with kExtendedCancelled, a cancelled command, counts as settled.
    const bool settled = result == OPOS_SUCCESS || result == OPOS_E_BUSY || result == OPOS_E_TIMEOUT ||
                         (result == OPOS_E_FAILURE && resultCodeExtended_ == kExtendedCancelled);
    SetState(settled ? opos::kStateIdle : opos::kStateError);
    return result;
}

long CScale::ReadWeight(long* weight, long timeout) {
    CMethodTrace trace(MethodTrace(), kReadWeight, timeout);
    resultCodeExtended_ = 0;
    long result = OPOS_SUCCESS;
    long read = 0;
    if (!CheckState("ReadWeight")) {
        result = GetResultCode();
    } else if (GetState() == opos::kStateBusy) {
        result = OPOS_E_BUSY;
    } else if (timeout < -1) {
        result = OPOS_E_ILLEGAL;
    } else {
        {
            std::lock_guard<std::mutex> hold(exchangeLock_);
            // The reading's start time and timeout let ReadingExpired end the retry loop in
            // ReadWeightSynchronously.
            exchange_.StartReading(Clock().TickCount(), timeout);
        }
        // Asynchronously the weight comes with a data event.
        result = asyncMode_ ? SendCommand(kStatusCommand, CommandMode::kAsync, false)
                            : ReadWeightSynchronously(&read);
    }
    // The weight is written even on failure, as 0, and a null pointer is skipped.
    if (weight != nullptr) *weight = read;
    SetResultCode(result, "ReadWeight");
    // The exit record carries the weight as well.
    MethodTrace().Write(kReadWeight.exit, result, GetResultCodeExtended(), read);
    return result;
}

// Each round sends the status command. Its answer gives either a final result and weight, or a
// request to fetch the weight with a second command. An OPOS_E_TIMEOUT starts another round until
// the reading's own timeout has passed.
long CScale::ReadWeightSynchronously(long* weight) {
    for (;;) {
        long result = SendCommand(kStatusCommand, CommandMode::kSync, false);
        if (result == OPOS_SUCCESS) {
            StatusStep step;
            {
                std::lock_guard<std::mutex> hold(exchangeLock_);
                step = exchange_.TakeSyncStatus();
            }
            result = step.result;
            resultCodeExtended_ = step.extended;
            if (step.readWeight) {
                if (SendCommand(kWeightCommand, CommandMode::kSync, false) == OPOS_SUCCESS) {
                    std::lock_guard<std::mutex> hold(exchangeLock_);
                    *weight = exchange_.TakeSyncWeight();
                } else {
                    // A failed weight command counts as a timeout, so the loop tries again while
                    // the reading has time left.
                    result = OPOS_E_TIMEOUT;
                }
            } else if (result == OPOS_SUCCESS) {
                *weight = step.weight;
            }
        }
        if (result != OPOS_E_TIMEOUT) return result;
        std::lock_guard<std::mutex> hold(exchangeLock_);
        if (exchange_.ReadingExpired(Clock().TickCount())) return result;
    }
}

long CScale::ZeroScale() {
    CMethodTrace trace(MethodTrace(), kZeroScale);
    resultCodeExtended_ = 0;
    if (!CheckState("ZeroScale")) return trace.Exit(GetResultCode(), GetResultCodeExtended());
    long result = OPOS_E_BUSY;
    if (GetState() != opos::kStateBusy) {
        result = SendCommand(kZeroCommand, CommandMode::kSync, false);
        if (result == OPOS_SUCCESS) {
            std::lock_guard<std::mutex> hold(exchangeLock_);
            // ZeroScale's result comes from the zero command's answer in the exchange, not from
            // the wait.
            result = exchange_.TakeZeroResult();
        }
    }
    return trace.Exit(SetResultCode(result, "ZeroScale"), GetResultCodeExtended());
}

// Complete runs after the lock is released: several of its branches take exchangeLock_ again, and
// std::mutex is not recursive.
void CScale::CancelRequest() {
    ExchangeOutcome outcome;
    {
        std::lock_guard<std::mutex> hold(exchangeLock_);
        outcome = exchange_.Cancel();
        // The asynchronous reading stops too.
        next_ = ScaleRequest{};
        if (requestEvent_.Valid()) ::ResetEvent(requestEvent_.Get());
    }
    Complete(outcome, nullptr);
}

// ---------------------------------------------------------------------------------------------
// The port-server thread

void CScale::OnOwnHandle(size_t index) {
    // Handle 0 is the answer event; any other is the request event. The answer deadline is checked
    // after every wake either way.
    if (index == 0) {
        ReadAnswer();
    } else {
        SendNextCommand();
    }
    CheckAnswerDeadline();
}

void CScale::ReadAnswer() {
    CSOIFDriver& soif = Soif(true);
    long failure = 0;
    std::vector<uint8_t> bytes;
    // When the read fails, the thread sleeps briefly before it looks at the event again.
    if (soif.ReadPortBytes(kUnit, static_cast<int32_t>(kAnswerSize), &failure, &bytes) != OPOS_SUCCESS) {
        // The answer event stays set while answers wait: a port server that cannot be read is not
        // asked again at once.
        Clock().Sleep(portclient::kLineReadyPauseMs);
        return;
    }
    ExchangeOutcome outcome;
    AnswerBytes answer{};
    {
        std::lock_guard<std::mutex> hold(exchangeLock_);
        if (failure != OPOS_SUCCESS) {
            outcome = exchange_.OnPortError(failure, 0);
        } else if (!bytes.empty()) {
            outcome = exchange_.OnAnswer(bytes.data(), bytes.size(), Clock().TickCount());
            // The answer is copied under the lock so that an error report can include its bytes.
            answer = exchange_.Answer();
        } else {
            // Neither an error nor bytes: nothing changed, and no outcome is completed.
            return;
        }
    }
    const bool queuedData = Complete(outcome, &answer);
    // With AutoDisable the data event has disabled the scale as it was queued; any other answer
    // leaves the port server's unit enabled.
    if (!queuedData && GetAutoDisable() && GetDeviceEnabled()) soif.SetPropertyNumber(kSoifDeviceEnabled, 1);
}

void CScale::SendNextCommand() {
    ScaleRequest request;
    {
        std::lock_guard<std::mutex> hold(exchangeLock_);
        ::ResetEvent(requestEvent_.Get());
        request = next_;
        next_ = ScaleRequest{};
    }
    // Letter 0 means no request is waiting, for example after CancelRequest.
    if (request.letter == 0) return;
    const long result = SendCommand(request.letter, request.mode, true);
    // No caller waits for a follow-up command, so its failure becomes an error event.
    if (result != OPOS_SUCCESS) QueueErrorEvent(result, 0);
}

void CScale::CheckAnswerDeadline() {
    ExchangeOutcome outcome;
    {
        std::lock_guard<std::mutex> hold(exchangeLock_);
        outcome = exchange_.OnAnswerTimeout(Clock().TickCount());
    }
    Complete(outcome, nullptr);
}

// Returns true only when a data event was queued; ReadAnswer uses that for AutoDisable.
bool CScale::Complete(const ExchangeOutcome& outcome, const AnswerBytes* answer) {
    if (outcome.report) {
        // The answer bytes go into the report only when the outcome says it came with an answer.
        ReportScaleError(outcome.request.letter, outcome.withAnswer ? answer : nullptr, outcome.result,
                         outcome.extended);
    }
    switch (outcome.action) {
        case ExchangeOutcome::Action::kWakeCaller: {
            {
                std::lock_guard<std::mutex> hold(exchangeLock_);
                wokenResult_ = outcome.result;
                wokenExtended_ = outcome.extended;
            }
            ::SetEvent(outcome.request.mode == CommandMode::kSync ? syncAnswered_.Get()
                                                                  : enableAnswered_.Get());
            return false;
        }
        case ExchangeOutcome::Action::kDataEvent: {
            // The state is idle before the data event is queued.
            SetState(opos::kStateIdle);
            auto record = std::make_unique<CDataEventRecord>();
            record->value = outcome.weight;
            QueueEvent(std::move(record));
            return true;
        }
        case ExchangeOutcome::Action::kNextCommand: {
            std::lock_guard<std::mutex> hold(exchangeLock_);
            // The follow-up command is always asynchronous; SendNextCommand sends it on the
            // port-server thread.
            next_ = ScaleRequest{outcome.next, CommandMode::kAsync};
            ::SetEvent(requestEvent_.Get());
            return false;
        }
        case ExchangeOutcome::Action::kErrorEvent:
            SetState(opos::kStateError);
            QueueErrorEvent(outcome.result, outcome.extended);
            return false;
        case ExchangeOutcome::Action::kNone:
            return false;
    }
    return false;
}

void CScale::QueueErrorEvent(int32_t result, int32_t extended) {
    auto record = std::make_unique<CErrorEventRecord>();
    record->value = result;
    record->extended = extended;
    record->locus = kErrorLocusInput;
    record->response = kErrorResponseClear;
    QueueEvent(std::move(record));
}

// Results with no entry in the error table, or a closed event log, report nothing. An entry that
// names the request passes one localized insertion string.
void CScale::ReportScaleError(char letter, const AnswerBytes* answer, int32_t result, int32_t extended) {
    const std::optional<ScaleErrorEntry> entry = ErrorEntryFor(result, extended);
    if (!entry || !Ras().IsOpened()) return;
    const std::vector<uint8_t> raw = ErrorRawData(letter, answer);
    const std::string request = ras::LocalizedText("request to Scale", "スケールへの依頼");
    const char* const strings[] = {request.c_str()};
    Ras().ReportEvent(entry->level, entry->information ? EVENTLOG_INFORMATION_TYPE : EVENTLOG_ERROR_TYPE,
                      entry->eventId, static_cast<DWORD>(raw.size()), raw.empty() ? nullptr : raw.data(),
                      entry->namesRequest ? 1 : 0, entry->namesRequest ? strings : nullptr);
}

// ---------------------------------------------------------------------------------------------
// Delivery (event thread)

void CScale::Deliver(CEventRecord& record) {
    // Only error events need the handling below; every other event is fired as it is.
    if (record.kind != kEventError) {
        Window().FireEvent(record);
        return;
    }
    // An error event counts as input: it leaves DataCount, and the scale is idle again once the
    // application has answered it, whatever it answered.
    if (Window().GetDataCount() > 0) Window().DecrementDataCount();
    // The state reads as error while the application answers, and idle afterwards.
    SetState(opos::kStateError);
    Window().FireEvent(record);
    SetState(opos::kStateIdle);
}

}  // namespace scalesvc
