/*
 * Implements the tone indicator service object on top of a port-server binding: tone properties
 * are kept here and mirrored to the port server, and Sound and SoundImmediate send requests there.
 * A synchronous call arms CToneWait with a result kind, sends the ticket Arm returns, and blocks
 * in WaitForResult until FetchOutputResult completes that ticket, the bound passes or the binding
 * is lost. An asynchronous Sound takes a new output id and reserves a pending slot, which a
 * completed or cancelled result finishes. A failed one queues an ErrorEvent; Deliver turns the
 * application's response into a record on responses_, and AnswerError sends it on the output
 * thread. State comes from the base state, the pending count and the shared buzzer-busy event
 * together.
 */
#include "services/remotekeyboard/ToneIndicator.h"

#include <memory>
#include <utility>

#include "framework/events/core/EventMask.h"
#include "framework/events/core/TraceHook.h"
#include "platform/win32/ClockWait.h"
#include "services/remotekeyboard/core/RemoteKeyboardRules.h"

// {44C04742-86A6-11D1-B6A5-0020AFA49D5A}
const CLSID CLSID_RemoteToneIndicator = {
    0x44c04742, 0x86a6, 0x11d1, {0xb6, 0xa5, 0x00, 0x20, 0xaf, 0xa4, 0x9d, 0x5a}};

namespace remotekbd {

namespace {

constexpr char kToneIndicatorDescription[] =
    "OPOS ToneIndicator Service Object Copyright (C) Korvane Tallyra Systems. All rights reserved.";
constexpr MethodTags kSoundTags{"MSnd", "mSnd"};
constexpr MethodTags kSoundImmediateTags{"MSnI", "mSnI"};
constexpr MethodTags kClearOutputTags{"MCot", "mCot"};
// Locus of every error answer built in Deliver.
constexpr int32_t kErrorLocusOutput = 1;
// The Clear response: AnswerError finishes the failed tone's pending slot for it.
constexpr int32_t kErrorResponseClear = 12;
// The Continue response: Deliver queues no answer for it.
constexpr int32_t kErrorResponseContinue = 13;
constexpr int32_t kNoOutputResult = 199;  // GetOutputResult: nothing left

ServiceTraits ToneTraits() {
    ServiceTraits traits;
    traits.profileClass = "ToneIndicator";
    traits.eventMask = kMaskOutputDevices;
    // One bit per event kind, 1 << kind, for the four kinds this class delivers.
    traits.delivery.kinds =
        (1 << kEventDirectIO) | (1 << kEventError) | (1 << kEventOutputComplete) | (1 << kEventStatusUpdate);
    traits.serviceObjectVersion = CToneIndicator::kServiceObjectVersion;
    traits.serviceObjectDescription = kToneIndicatorDescription;
    traits.sharable = true;
    return traits;
}

PortServerTraits TonePortTraits(const char* progId) {
    // Starts from the shared binding for unit kUnit. A failed connect reports OPOS_E_FAILURE and a
    // failed claim reports OPOS_E_NOHARDWARE.
    PortServerTraits traits = RemotePortTraits(CToneIndicator::kUnit, progId);
    traits.threadFromOpen = true;
    traits.threadCallsPortServer = true;
    traits.connectFailedResult = OPOS_E_FAILURE;
    traits.claimFailedResult = OPOS_E_NOHARDWARE;
    return traits;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// CToneWait

bool CToneWait::Create() {
    // Manual-reset and unsignalled at first: it stays set after Complete until the next Arm resets
    // it.
    done_.Reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    return done_.Valid();
}

// Runs under the lock before the request goes out, so a result for the new ticket can only be
// accepted after kind, ticket and outcome are in place.
int32_t CToneWait::Arm(int32_t kind) {
    std::lock_guard<std::mutex> hold(lock_);
    kind_ = kind;
    lastTicket_ = NextOutputId(lastTicket_);
    ticket_ = lastTicket_;
    // The default outcome, OPOS_E_TIMEOUT with timedOut set, is what Wait returns when no result
    // arrives.
    outcome_ = Outcome{};
    ::ResetEvent(done_.Get());
    return ticket_;
}

void CToneWait::Disarm() {
    std::lock_guard<std::mutex> hold(lock_);
    // For a request the port server refused: no result will come, and any result that does is
    // dropped by Complete's kind check.
    kind_ = 0;
}

bool CToneWait::Complete(int32_t kind, int32_t ticket, int32_t result, int32_t extended) {
    std::lock_guard<std::mutex> hold(lock_);
    // Accepts a result once, and only for the armed kind and current ticket. Example: a call with
    // ticket 5 times out and the next arms ticket 6; a late result carrying 5 returns false and
    // leaves the new wait alone.
    if (kind_ == 0 || kind != kind_ || ticket != ticket_) return false;
    kind_ = 0;
    // timedOut false marks a result that really came.
    outcome_ = Outcome{result, extended, false};
    ::SetEvent(done_.Get());
    return true;
}

CToneWait::Outcome CToneWait::Wait(const platform::Clock& clock, uint32_t boundMs, HANDLE lost) {
    // Index 0 is the done event and index 1 the loss event; a time-out wakes neither.
    const DWORD woken = platform::WaitForAny(clock, {done_.Get(), lost}, boundMs);
    std::lock_guard<std::mutex> hold(lock_);
    // Still armed: the result did not come in time, and one that comes later finds nobody waiting.
    const bool armed = kind_ != 0;
    kind_ = 0;
    // Lost before any result: failure with timedOut false, so WaitForResult sends no ClearOutput
    // to a port server that has gone. A result that did come cleared kind_, so its outcome wins.
    if (armed && woken == WAIT_OBJECT_0 + 1) return Outcome{OPOS_E_FAILURE, 0, false};
    // After a time-out, outcome_ still holds Arm's default, so the caller sees OPOS_E_TIMEOUT with
    // timedOut set.
    return outcome_;
}

// ---------------------------------------------------------------------------------------------
// Construction

const platform::DispatchTable<CToneIndicator>& CToneIndicator::Dispatch() {
    using C = CToneIndicator;
    // The common methods plus the three tone methods, built once on first use.
    static const platform::DispatchTable<C> table{
        CommonDispatch<C>(),
        {
            platform::DispMethod<C>(L"ClearOutput", &C::ClearOutput),
            platform::DispMethod<C>(L"Sound", &C::Sound),
            platform::DispMethod<C>(L"SoundImmediate", &C::SoundImmediate),
        }};
    return table;
}

// Binds to the real port server's ProgID with a default environment.
CToneIndicator::CToneIndicator() : CToneIndicator(ServiceEnvironment{}, kPortServerProgId) {}

CToneIndicator::CToneIndicator(ServiceEnvironment environment, const char* portProgId)
    : CPortServerService(ToneTraits(), TonePortTraits(portProgId), std::move(environment)) {}

CToneIndicator::~CToneIndicator() {
    // An object released while still open closes its binding here.
    CloseIfOpened();
}

// ---------------------------------------------------------------------------------------------
// Opening and closing

void CToneIndicator::ReadProfile(const ProfileSource& key, const std::string& /*deviceClass*/) {
    // Passes this class's model default and false for knowsRlxEk; the resulting device type picks
    // the names below.
    remote_ = ReadRemoteProfile(key, basics_, "Brel53RTone", false);
    // The interval FetchOutputResult sleeps after a failed fetch.
    peekIntervalMs_ = PeekIntervalFromProfile(key.GetLong("PeekInterval"), 1, 1500, 250);
    capPitch_ = key.GetBool("CapPitch");
    capVolume_ = key.GetBool("CapVolume");
    // Only the 53R type gets these names; every other device type gets the generic pair.
    if (remote_.deviceType == kDeviceType53R) {
        basics_.deviceDescription = "Tallyra 53R/M/U POSKeyboard ToneIndicator";
        basics_.deviceName = "53R/M/U POSKeyboard Tone";
    } else {
        basics_.deviceDescription = "Tallyra Korvane Remote POSKeyboard ToneIndicator";
        basics_.deviceName = "Korvane Remote POSKBD Tone";
    }
}

StatisticsSpec CToneIndicator::StatisticsBlock() const {
    return RemoteStatistics("ToneIndicator", "トーンインジケータ");
}

std::string CToneIndicator::ClaimMutexName() const {
    // Named from the device kind and the port, so instances on the same port share one claim
    // mutex.
    return RemoteClaimMutexName(RemoteDevice::kToneIndicator, Basics().port);
}

long CToneIndicator::OnBound() {
    // The client id makes the output-result event's name unique to this binding. The busy and
    // claimed events use fixed names per port object, so creating one that exists already opens
    // the existing event.
    const int32_t clientId = Soif().GetPropertyNumber(kClientIdProperty);
    outputResult_.Reset(::CreateEventA(nullptr, TRUE, FALSE,
                                       (PortObject("Buzzer") + "_" + std::to_string(clientId)).c_str()));
    buzzerBusy_.Reset(::CreateEventA(nullptr, TRUE, FALSE, PortObject("BuzzerBusy").c_str()));
    buzzerClaimed_.Reset(::CreateEventA(nullptr, TRUE, FALSE, PortObject("Buzzer").c_str()));
    // Fails the bind if any of the three named events, or the wait's own event, cannot be created.
    if (!outputResult_.Valid() || !buzzerBusy_.Valid() || !buzzerClaimed_.Valid() || !wait_.Create())
        return OPOS_E_FAILURE;
    // Tones of another binding never finish here.
    pending_.Clear();
    // Also drops error answers left over from an earlier binding.
    responses_.Clear();
    return OPOS_SUCCESS;
}

// The port server's first document starts from its defaults; so do the values kept here.
void CToneIndicator::OnSessionStart() {
    // Cleared here too, so the first OnRebound of a session sends defaults.
    asyncMode_ = false;
    tones_ = ToneSettings{};
}

// A new port server's document plays the tones as this application set them.
void CToneIndicator::OnRebound() {
    // Sends AsyncMode, then each tone property in index order from kTone1Pitch to kInterToneWait.
    // The loop dereferences tones_.Get for every index in that range.
    Soif().SetPropertyNumber(tone_property::kAsyncMode, asyncMode_ ? 1 : 0);
    ReportException("AsyncMode", Soif());
    for (int32_t index = tone_property::kTone1Pitch; index <= tone_property::kInterToneWait; ++index) {
        Soif().SetPropertyNumber(index, *tones_.Get(index));
        ReportException(TonePropertyName(index), Soif());
    }
}

void CToneIndicator::OnUnbinding() {
    // The queues are cleared first, then the wait's event is closed (OnBound's Create makes a new
    // one), then the named events.
    pending_.Clear();
    responses_.Clear();
    wait_.Close();
    buzzerClaimed_.Reset();
    buzzerBusy_.Reset();
    outputResult_.Reset();
}

long CToneIndicator::OnPortClaimed() {
    ::SetEvent(buzzerClaimed_.Get());
    return OPOS_SUCCESS;
}

void CToneIndicator::OnPortReleasing() {
    ::ResetEvent(buzzerClaimed_.Get());
}

void CToneIndicator::OnCloseStarting() {
    // Runs even when not opened; ClearOutput then only answers OPOS_E_CLOSED.
    ClearOutput();
}

void CToneIndicator::OnBindingLost() {
    // No result will come for them: they end, with an error event, as a tone that fails does. The
    // answer to it has nobody to go to.
    if (pending_.Count() == 0) return;
    // All pending tones end with a single error event, however many there were.
    pending_.Clear();
    QueueEvent(MakeOutputErrorRecord(OPOS_E_FAILURE, 0));
}

// ---------------------------------------------------------------------------------------------
// Properties

std::optional<long> CToneIndicator::GetNumber(long index) {
    switch (index) {
        case opos::property::kOutputId:
            // The last id handed to an accepted asynchronous Sound.
            return outputId_;
        case tone_property::kAsyncMode:
            return asyncMode_ ? 1 : 0;
        case tone_property::kCapPitch:
            return capPitch_ ? 1 : 0;
        case tone_property::kCapVolume:
            return capVolume_ ? 1 : 0;
        default: {
            // Any other index is looked up in the tone settings; nullopt when they do not know it
            // either.
            const std::optional<int32_t> tone = tones_.Get(index);
            if (tone) return *tone;
            return std::nullopt;
        }
    }
}

std::optional<long> CToneIndicator::SetNumber(long index, long value) {
    // AsyncMode skips the opened-and-enabled check that tone properties get, and is normalised to
    // 0 or 1 both here and for the port server.
    if (index == tone_property::kAsyncMode) {
        asyncMode_ = value != 0;
        const long answer = Soif().SetPropertyNumber(index, asyncMode_ ? 1 : 0);
        ReportException("AsyncMode", Soif());
        return answer;
    }
    const char* name = TonePropertyName(index);
    // Not a tone property: nullopt.
    if (name == nullptr) return std::nullopt;
    // On failure, the check has already set the result code that is returned.
    if (!CheckOpenedEnabled(name)) return GetResultCode();
    // Kept as given; the port server keeps its own normalised copy.
    tones_.Set(index, value);
    const long answer = Soif().SetPropertyNumber(index, value);
    ReportException(name, Soif());
    return answer;
}

bool CToneIndicator::BuzzerBusy() const {
    // A port server that has gone left the line's event as it was: nothing plays for this binding.
    return !IsBindingLost() && IsSet(buzzerBusy_.Get());
}

long CToneIndicator::CurrentState() {
    // Combines the base state, the count of pending asynchronous tones and the buzzer line.
    return ToneState(GetState(), pending_.Count(), BuzzerBusy());
}

int32_t CToneIndicator::BusyOr(int32_t result) {
    // Only the busy state overrides `result`; any other state passes it through.
    return CurrentState() == opos::kStateBusy ? OPOS_E_BUSY : result;
}

int32_t CToneIndicator::CheckHealthInternal() {
    // Does not call the base's internal check: busy first, then the binding's own health.
    if (BusyOr(OPOS_SUCCESS) != OPOS_SUCCESS) return OPOS_E_BUSY;
    return CheckHealthOfBinding();
}

int32_t CToneIndicator::CheckHealthExternal() {
    return BusyOr(CPortServerService::CheckHealthExternal());
}

int32_t CToneIndicator::CheckHealthInteractive() {
    return BusyOr(CPortServerService::CheckHealthInteractive());
}

// ---------------------------------------------------------------------------------------------
// Sound, SoundImmediate, ClearOutput

long CToneIndicator::Sound(long numberOfCycles, long interSoundWait) {
    CMethodTrace trace(MethodTrace(), kSoundTags, numberOfCycles, interSoundWait);
    resultCodeExtended_ = 0;
    if (!CheckSharedUse("Sound")) return trace.Exit(GetResultCode(), GetResultCodeExtended());
    // Read once, so the whole call follows one mode even if AsyncMode changes meanwhile.
    const bool async = asyncMode_;
    long result = CheckSound(tones_, numberOfCycles, interSoundWait, async);
    if (result == OPOS_SUCCESS) result = CheckOnline();
    // A synchronous Sound would wait behind the tones still queued.
    if (result == OPOS_SUCCESS && !async && CurrentState() == opos::kStateBusy) result = OPOS_E_BUSY;
    if (result != OPOS_SUCCESS) return trace.Exit(SetResultCode(result, "Sound"), GetResultCodeExtended());

    // Busy for the call itself. The asynchronous path returns to idle after the answer;
    // WaitForResult does so for the synchronous one.
    SetState(opos::kStateBusy);
    // Restored below when the call fails, so OutputID only moves for an accepted tone.
    const int32_t previousId = outputId_;
    int32_t id = 0;
    int32_t ticket = 0;
    if (async) {
        // An asynchronous request carries the new id and ticket 0; a synchronous one carries id 0
        // and Arm's ticket.
        id = outputId_ = NextOutputId(outputId_);
        // Counted before the port server hears of it: its result may be fetched before the answer.
        pending_.Reserve();
    } else {
        ticket = wait_.Arm(kResultSyncSound);
    }
    const int32_t answer = Soif().Sound(numberOfCycles, interSoundWait, id, ticket);
    ReportException("Sound", Soif());
    if (async) {
        // A refused tone gives back its reserved slot.
        if (answer != OPOS_SUCCESS) pending_.Withdraw();
        SetState(opos::kStateIdle);  // State follows the pending tones from here
        result = answer;
    } else {
        // The wait is bounded by the duration the settings, cycle count and inter-sound wait give.
        result = WaitForResult(answer, SoundDurationMs(tones_, numberOfCycles, interSoundWait));
    }
    // On the synchronous path outputId_ was never changed, so this leaves it as it was.
    if (result != OPOS_SUCCESS) outputId_ = previousId;
    return trace.Exit(SetResultCode(result, "Sound"), GetResultCodeExtended());
}

long CToneIndicator::SoundImmediate() {
    CMethodTrace trace(MethodTrace(), kSoundImmediateTags);
    resultCodeExtended_ = 0;
    if (!CheckSharedUse("SoundImmediate")) return trace.Exit(GetResultCode(), GetResultCodeExtended());
    long result = CheckImmediate(tones_);
    if (result == OPOS_SUCCESS) result = CheckOnline();
    if (result != OPOS_SUCCESS) {
        return trace.Exit(SetResultCode(result, "SoundImmediate"), GetResultCodeExtended());
    }
    SetState(opos::kStateBusy);
    // Arm's ticket goes out as the request's value; SoundImmediate has no asynchronous path.
    const int32_t answer = Soif().SoundImmediate(wait_.Arm(kResultImmediate));
    ReportException("SoundImmediate", Soif());
    result = WaitForResult(answer, ImmediateDurationMs(tones_));
    return trace.Exit(SetResultCode(result, "SoundImmediate"), GetResultCodeExtended());
}

long CToneIndicator::WaitForResult(int32_t answer, int64_t durationMs) {
    long result = answer;
    if (answer == OPOS_SUCCESS) {
        PortServerWait waiting(*this);
        const CToneWait::Outcome outcome =
            wait_.Wait(Clock(), SyncWaitBoundMs(durationMs, remote_.commandTimeout), BindingLostEvent());
        result = outcome.result;
        resultCodeExtended_ = outcome.extended;
        if (outcome.timedOut) {
            // The tone would sound later (or twice, when the application tries again): the port
            // server ends this binding's tones, and its late result finds nobody waiting.
            Soif().ClearOutput();
            ReportException("ClearOutput", Soif());
        }
    } else {
        // Refused request: disarm, and the port server's answer becomes the result.
        wait_.Disarm();
    }
    // Idle on every path: success, refusal, time-out and loss.
    SetState(opos::kStateIdle);
    return result;
}

long CToneIndicator::ClearOutput() {
    CMethodTrace trace(MethodTrace(), kClearOutputTags);
    resultCodeExtended_ = 0;
    // Only a closed object is refused; no enabled or claim check follows.
    if (!opened_) return trace.Exit(SetResultCode(OPOS_E_CLOSED, "ClearOutput"), GetResultCodeExtended());
    const long result = Soif().ClearOutput();
    ReportException("ClearOutput", Soif());
    // The pending count drops to zero whatever the port server answered.
    pending_.Clear();
    // Output-complete and status events stay.
    Events()->RemoveKinds(1 << kEventError);
    SetState(opos::kStateIdle);
    return trace.Exit(SetResultCode(result, "ClearOutput"), GetResultCodeExtended());
}

// ---------------------------------------------------------------------------------------------
// Events

void CToneIndicator::Deliver(CEventRecord& record) {
    // Every kind except errors is fired unchanged.
    if (record.kind != kEventError) {
        Window().FireEvent(record);
        return;
    }
    // A record dropped with delivery off has no answer to pass on.
    if (!Window().IsDeliveryOn()) return;
    auto& error = static_cast<CErrorEventRecord&>(record);
    // Set before firing, so the handler sees State as error.
    SetState(opos::kStateError);
    Window().FireEvent(error);
    // Continue: the port server keeps the failed tone, and State stays error until the next call.
    if (error.response == kErrorResponseContinue) return;
    // The response is read after FireEvent, so the answer carries the value the record holds once
    // the event has been fired.
    auto answer = std::make_unique<CErrorEventRecord>();
    answer->value = error.value;
    answer->extended = error.extended;
    answer->locus = kErrorLocusOutput;
    answer->response = error.response;
    // The queue's event is the second of OwnHandles, which OnOwnHandle maps to AnswerError.
    responses_.Push(std::move(answer));
}

void CToneIndicator::QueueOutputComplete(int32_t outputId) {
    // Dropped while the device is not enabled, though the pending slot was already finished.
    if (!GetDeviceEnabled()) return;
    auto record = std::make_unique<COutputCompleteEventRecord>();
    record->value = outputId;
    QueueEvent(std::move(record));
}

// ---------------------------------------------------------------------------------------------
// The output thread

void CToneIndicator::OnOwnHandle(size_t index) {
    // The index follows OwnHandles' order: 0 is the output-result event and 1 the responses queue.
    if (index == 0) {
        FetchOutputResult();
    } else {
        AnswerError();
    }
}

void CToneIndicator::FetchOutputResult() {
    CSOIFDriver& soif = Soif(true);
    // kind starts at -1 so it holds no real kind if the call leaves it untouched.
    long kind = -1, result = 0, extended = 0, outputId = 0, value = 0;
    const int32_t answer = soif.GetOutputResult(&kind, &result, &extended, &outputId, &value);
    if (answer != OPOS_SUCCESS) {
        // Nothing left is the normal end of the results: it is neither reported nor followed by a
        // sleep.
        if (answer != kNoOutputResult) ReportException("GetOutputResult", soif);
        // The port server resets the event once nothing is left; a binding gone bad must not spin.
        if (answer != kNoOutputResult) Clock().Sleep(peekIntervalMs_);
        return;
    }
    switch (ClassifyOutputResult(kind, result, extended)) {
        case ToneOutcome::kSoundDone:
            // For synchronous results `value` carries the ticket; Complete drops it when nobody
            // waits for it.
            wait_.Complete(kResultSyncSound, value, result, extended);
            break;
        case ToneOutcome::kImmediateDone:
            wait_.Complete(kResultImmediate, value, result, extended);
            break;
        case ToneOutcome::kAsyncCompleted:
            // Finished before the event is queued, so State can be idle when the application gets
            // OutputComplete.
            pending_.Finish();
            QueueOutputComplete(outputId);
            break;
        case ToneOutcome::kAsyncCancelled:
            // A cancelled tone finishes silently.
            pending_.Finish();
            break;
        case ToneOutcome::kAsyncFailed:
            // The slot stays pending until AnswerError gets a Clear response; with retry it stays
            // pending.
            QueueEvent(MakeOutputErrorRecord(result, extended));
            break;
        case ToneOutcome::kIgnored:
            break;
    }
}

void CToneIndicator::AnswerError() {
    // Returns quietly when the queue holds no answer.
    std::unique_ptr<CEventRecord> taken = responses_.TakeFirst();
    if (!taken) return;
    const auto& answer = static_cast<const CErrorEventRecord&>(*taken);
    // Busy only while the answer is being sent.
    SetState(opos::kStateBusy);
    CSOIFDriver& soif = Soif(true);
    soif.SOErrorResponse(answer.response, 0);
    ReportException("SOErrorResponse", soif);
    // Clear drops the failed tone; retry plays it again and it stays pending.
    if (answer.response == kErrorResponseClear) pending_.Finish();
    SetState(opos::kStateIdle);
}

}  // namespace remotekbd
