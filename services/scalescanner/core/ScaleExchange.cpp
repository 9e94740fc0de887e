/*
 * Runs the scale's single-command state machine on plain values. Sent and StartReading arm the
 * answer and reading deadlines. Each completion path (OnAnswer, OnPortError, OnAnswerTimeout,
 * Cancel) first takes the pending command through TakePending, then picks an Action from the
 * request's mode and letter. Asynchronous status answers go on to AsyncStatus, which chains status
 * or weight commands until the reading's deadline passes. The last weight answer is kept apart so
 * that digit '5' can repeat it and digit '3' can clear it; TakeSyncStatus reads the stored answer
 * for a synchronous reading.
 */
#include "services/scalescanner/core/ScaleExchange.h"

#include <algorithm>

namespace scalesvc {

namespace {

using Action = ExchangeOutcome::Action;

// Sync and enable commands have a waiting caller, so their completions always wake it and never
// raise events.
bool IsWaitedFor(CommandMode mode) {
    return mode == CommandMode::kSync || mode == CommandMode::kEnable;
}

}  // namespace

// A disarmed or never-ending timer never expires; an expiring one resets itself, so Expired is
// true at most once per arming.
bool ScaleExchange::Timer::Expired(uint32_t now) {
    if (!armed || never) return false;
    // Unsigned difference: right across a wrap of the tick count.
    if (now - start <= limit) return false;
    *this = Timer{};
    return true;
}

void ScaleExchange::Reset(int32_t weightUnit) {
    *this = ScaleExchange(weightUnit);
}

void ScaleExchange::Sent(ScaleRequest request, uint32_t now, uint32_t timeoutMs) {
    // Overwrites any command still pending without completing it.
    pending_ = request;
    answerTimer_ = Timer{true, false, now, timeoutMs};
}

void ScaleExchange::StartReading(uint32_t now, int32_t timeoutMs) {
    // A negative timeout sets never, so ReadingExpired stays false for good; e.g. 3000 expires
    // only once more than 3000 ticks have passed.
    readTimer_ = Timer{true, timeoutMs < 0, now, timeoutMs < 0 ? 0u : static_cast<uint32_t>(timeoutMs)};
}

bool ScaleExchange::ReadingExpired(uint32_t now) {
    return readTimer_.Expired(now);
}

ScaleRequest ScaleExchange::TakePending() {
    const ScaleRequest request = pending_;
    // The pending command and its answer timer are cleared together, so no deadline can fire later
    // for a command that is already complete.
    pending_ = ScaleRequest{};
    answerTimer_ = Timer{};
    return request;
}

ExchangeOutcome ScaleExchange::OnAnswer(const uint8_t* bytes, size_t length, uint32_t now) {
    // Lines that answer nothing pending (late answers, other lines) are passed over.
    if (!HasPending() || !AnswersCommand(pending_.letter, bytes, length)) return {};
    // Zeroing first keeps every byte past this answer's length at zero, as Answer() promises,
    // rather than leaving bytes of a longer earlier answer.
    answer_ = AnswerBytes{};
    // AnswersCommand rejected any length above kAnswerSize, so the copy fits.
    std::copy(bytes, bytes + length, answer_.begin());
    // Only an answer that completes the weight command is remembered as the last weight.
    if (pending_.letter == kWeightCommand) weightAnswer_ = answer_;

    ExchangeOutcome outcome;
    outcome.request = TakePending();
    // Only asynchronous answers are interpreted here; for other modes the answer stays in answer_
    // for the Take methods.
    if (outcome.request.mode == CommandMode::kAsync) {
        if (outcome.request.letter == kStatusCommand) {
            // Cleared on every status answer, so the chain sends the weight command only after a
            // '4' in this answer.
            weightReady_ = false;
            switch (MeaningOfDigit(StatusDigit(answer_))) {
                case StatusMeaning::kNotSettled:
                    // Provisional: AsyncStatus keeps polling while the reading's time lasts and
                    // turns this into the error event only after its deadline.
                    outcome.result = kTimeout;
                    outcome.extended = kExtendedNotSettled;
                    break;
                case StatusMeaning::kOverweight:
                    outcome.result = kExtended;
                    outcome.extended = kExtendedOverweight;
                    break;
                case StatusMeaning::kForget:
                    // The result stays success, so the chain polls status again, now with no last
                    // weight.
                    ForgetWeight();
                    break;
                case StatusMeaning::kWeightReady:
                    weightReady_ = true;
                    break;
                case StatusMeaning::kRepeatLast:
                    // Read as if the weight command had answered with the last weight.
                    outcome.request.letter = kWeightCommand;
                    // A later data event then carries the remembered weight, or 0 when none was
                    // kept or a '3' cleared it.
                    answer_ = weightAnswer_;
                    break;
                case StatusMeaning::kOther:
                    break;
            }
        } else if (outcome.request.letter == kZeroCommand) {
            outcome.result = ZeroResult(answer_);
        }
    }
    // Every nonzero result, the provisional not-settled 112 included, is marked for the event log
    // together with the answer's bytes.
    outcome.report = outcome.result != kSuccess;
    outcome.withAnswer = true;

    if (IsWaitedFor(outcome.request.mode)) {
        outcome.action = Action::kWakeCaller;
    } else if (outcome.request.mode == CommandMode::kAsync) {
        // Also reached after a status '5' whose letter was rewritten above, so the repeated weight
        // ends the reading as data.
        if (outcome.request.letter == kWeightCommand) {
            outcome.action = Action::kDataEvent;
            outcome.weight = WeightFromAnswer(answer_, weightUnit_);
        } else if (outcome.request.letter == kStatusCommand) {
            outcome = AsyncStatus(outcome, now);
        }
    }
    return outcome;
}

// The chain after a status answer: the next command while the reading's time lasts, else its end.
ExchangeOutcome ScaleExchange::AsyncStatus(ExchangeOutcome outcome, uint32_t now) {
    // Success and not-settled go on polling; an overweight 114 skips this and ends as an error
    // event at once. E.g. '4' with time left sends '1', '0' with time left sends '3', and either
    // after the deadline ends with 112.
    if (outcome.result == kSuccess || outcome.result == kTimeout) {
        if (!ReadingExpired(now)) {
            outcome.action = Action::kNextCommand;
            outcome.next = weightReady_ ? kWeightCommand : kStatusCommand;
            return outcome;
        }
        outcome.result = kTimeout;  // the extended code stays: 1 after an unsettled weight
    }
    outcome.action = Action::kErrorEvent;
    return outcome;
}

ExchangeOutcome ScaleExchange::OnPortError(int32_t result, int32_t extended) {
    ExchangeOutcome outcome;
    // With nothing pending a port error completes nothing and the outcome stays kNone.
    if (!HasPending()) return outcome;
    outcome.request = TakePending();
    outcome.result = result;
    outcome.extended = extended;
    outcome.report = result != kSuccess;
    if (IsWaitedFor(outcome.request.mode)) {
        outcome.action = Action::kWakeCaller;
    } else if (outcome.request.mode == CommandMode::kAsync &&
               (outcome.request.letter == kWeightCommand || outcome.request.letter == kStatusCommand)) {
        outcome.action = Action::kErrorEvent;
    }
    return outcome;
}

ExchangeOutcome ScaleExchange::OnAnswerTimeout(uint32_t now) {
    ExchangeOutcome outcome;
    // Nothing happens until the answer's own deadline has passed; the outcome is then kNone with
    // nothing taken.
    if (!HasPending() || !answerTimer_.Expired(now)) return outcome;
    outcome.request = TakePending();
    outcome.result = kTimeout;
    // A weight command's deadline sends the chain back to status polling without an entry.
    outcome.report = outcome.request.letter != kWeightCommand;
    if (IsWaitedFor(outcome.request.mode)) {
        outcome.action = Action::kWakeCaller;
    } else if (outcome.request.mode == CommandMode::kAsync) {
        // A weight deadline sends the chain back to status polling; a status or zero deadline ends
        // it as an error event with 112.
        if (outcome.request.letter == kWeightCommand) {
            outcome.action = Action::kNextCommand;
            outcome.next = kStatusCommand;
        } else {
            outcome.action = Action::kErrorEvent;
        }
    }
    return outcome;
}

ExchangeOutcome ScaleExchange::Cancel() {
    ExchangeOutcome outcome;
    // The pending command is always cleared; an asynchronous command, or none, ends with kNone and
    // result 0, so no event follows.
    outcome.request = TakePending();
    if (IsWaitedFor(outcome.request.mode)) {
        outcome.action = Action::kWakeCaller;
        outcome.result = kFailure;
        outcome.extended = kExtendedCancelled;
    }
    return outcome;
}

StatusStep ScaleExchange::TakeSyncStatus() {
    StatusStep step;
    // Unlike the asynchronous chain, an unknown digit fails the reading with 111 and a '3' gives
    // 112 with extended 0; weightReady_ is left as it is.
    switch (MeaningOfDigit(StatusDigit(answer_))) {
        case StatusMeaning::kNotSettled:
            step.result = kTimeout;
            step.extended = kExtendedNotSettled;
            break;
        case StatusMeaning::kOverweight:
            step.result = kExtended;
            step.extended = kExtendedOverweight;
            break;
        case StatusMeaning::kForget:
            ForgetWeight();
            step.result = kTimeout;
            break;
        case StatusMeaning::kWeightReady:
            step.readWeight = true;
            break;
        case StatusMeaning::kRepeatLast:
            step.weight = LastWeight();
            break;
        case StatusMeaning::kOther:
            step.result = kFailure;
            break;
    }
    return step;
}

}  // namespace scalesvc
