// The scale's one command in flight and what completes it: an answer, a failure the port server
// reports, the answer's deadline, or a cancel. It also holds the asynchronous reading's deadline and
// the last weight answer. Each completion answers what the caller does next (wake the waiting
// caller, queue a data or error event, send the chain's next command) as an ExchangeOutcome, so
// the rules run here on plain values and a clock's ticks.
//
// Not thread-safe: the scale holds one lock around it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "services/scalescanner/core/ScaleProtocol.h"

namespace scalesvc {

// A command and how its answer is taken. letter 0: none.
struct ScaleRequest {
    char letter = 0;
    CommandMode mode = CommandMode::kNone;
};

struct ExchangeOutcome {
    enum class Action {
        kNone,         // nothing follows (ignored, or nothing was pending)
        kWakeCaller,   // the synchronous or enabling caller takes result and extended
        kDataEvent,    // the asynchronous reading ends with `weight`
        kNextCommand,  // the asynchronous reading goes on with the command `next`
        kErrorEvent,   // the asynchronous reading ends with an error event (result, extended)
    };
    Action action = Action::kNone;
    ScaleRequest request;  // what was completed
    int32_t result = kSuccess;
    int32_t extended = 0;
    int32_t weight = 0;
    char next = 0;
    // The failure goes to the event log (ErrorEntryFor); with the answer's bytes when withAnswer.
    bool report = false;
    bool withAnswer = false;
};

// A reading's status answer, taken by a synchronous reading.
struct StatusStep {
    int32_t result = kSuccess;
    int32_t extended = 0;
    bool readWeight = false;  // '4': the weight command follows
    int32_t weight = 0;       // '5': the last weight, with result 0
};

class ScaleExchange {
  public:
    explicit ScaleExchange(int32_t weightUnit = kUnitPound) : weightUnit_(weightUnit) {}

    // A new session (OpenService): nothing pending, no weight known, no timers.
    void Reset(int32_t weightUnit);

    bool HasPending() const { return pending_.letter != 0; }
    ScaleRequest Pending() const { return pending_; }
    // A command was written at `now`: it is pending, its answer due within `timeoutMs`.
    void Sent(ScaleRequest request, uint32_t now, uint32_t timeoutMs);

    // The reading's own deadline, `timeoutMs` from `now`; -1 (any negative) never passes.
    void StartReading(uint32_t now, int32_t timeoutMs);
    // True once, when the reading's deadline has passed; it is then disarmed.
    bool ReadingExpired(uint32_t now);

    // An answer line from the port server.
    ExchangeOutcome OnAnswer(const uint8_t* bytes, size_t length, uint32_t now);
    // A failure the port server reported instead of an answer.
    ExchangeOutcome OnPortError(int32_t result, int32_t extended);
    // Called at every look of the port-server thread: the pending command's deadline.
    ExchangeOutcome OnAnswerTimeout(uint32_t now);
    // ClearInput or disabling: the pending command goes; a waiting caller gets 111 / 300.
    ExchangeOutcome Cancel();

    // After a synchronous status command answered: what its digit means for the reading.
    StatusStep TakeSyncStatus();
    // After a synchronous weight command answered: the weight.
    int32_t TakeSyncWeight() const { return WeightFromAnswer(answer_, weightUnit_); }
    // ZeroScale's result from its answer.
    int32_t TakeZeroResult() const { return ZeroResult(answer_); }
    // Enabling's check of its status answer.
    int32_t TakeEnableResult() const { return CheckEnableStatus(answer_, weightUnit_); }

    // The last accepted answer (zero past its length).
    const AnswerBytes& Answer() const { return answer_; }
    // The weight answered again on digit '5': that of the last weight answer, 0 before any and after
    // a digit '3'.
    int32_t LastWeight() const { return WeightFromAnswer(weightAnswer_, weightUnit_); }

  private:
    struct Timer {
        bool armed = false;
        bool never = false;
        uint32_t start = 0;
        uint32_t limit = 0;
        bool Expired(uint32_t now);
    };
    ScaleRequest TakePending();
    void ForgetWeight() { weightAnswer_ = AnswerBytes{}; }
    ExchangeOutcome AsyncStatus(ExchangeOutcome outcome, uint32_t now);

    int32_t weightUnit_;
    ScaleRequest pending_;
    Timer answerTimer_;
    Timer readTimer_;
    bool weightReady_ = false;  // the chain's last status said '4'
    AnswerBytes answer_{};
    AnswerBytes weightAnswer_{};
};

}  // namespace scalesvc
