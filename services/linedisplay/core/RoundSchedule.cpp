#include "services/linedisplay/core/RoundSchedule.h"

#include <algorithm>
#include <limits>

namespace linedisplay {

namespace {

constexpr uint64_t kNothingDue = std::numeric_limits<uint64_t>::max();

}  // namespace

RoundSchedule::RoundSchedule(const platform::Clock& clock, uint32_t intervalMs)
    : clock_(clock), intervalMs_(std::max<uint32_t>(intervalMs, 1)), lastEnd_(clock.TickCount()) {}

void RoundSchedule::RoundStarted(uint32_t powerRecheckInMs) {
    changed_ = false;
    powerRecheck_ = powerRecheckInMs != platform::kNoTimeout;
    powerRecheckAt_ = clock_.TickCount() + powerRecheckInMs;
}

void RoundSchedule::RoundEnded() {
    lastEnd_ = clock_.TickCount();
}

uint32_t RoundSchedule::WaitForNextRound(uint32_t stepDueInMs) const {
    const uint32_t sinceEnd = platform::TicksElapsed(lastEnd_, clock_.TickCount());
    // The earliest moment with work, in milliseconds after the end of the last round.
    uint64_t due = kNothingDue;
    if (changed_) {
        due = sinceEnd;
    }
    if (stepDueInMs != platform::kNoTimeout) {
        due = std::min<uint64_t>(due, uint64_t{sinceEnd} + stepDueInMs);
    }
    if (powerRecheck_) {
        // Signed: a recheck that fell due during the round itself is due at once.
        const int32_t afterEnd = static_cast<int32_t>(powerRecheckAt_ - lastEnd_);
        due = std::min<uint64_t>(due, static_cast<uint64_t>(std::max(afterEnd, 0)));
    }
    if (due == kNothingDue) {
        return platform::kNoTimeout;
    }
    // The first round at or after that moment; never the end of the last round itself.
    const uint64_t rounds = std::max<uint64_t>(1, (due + intervalMs_ - 1) / intervalMs_);
    const uint64_t at = rounds * intervalMs_;
    if (at <= sinceEnd) {
        return 0;
    }
    return static_cast<uint32_t>(std::min<uint64_t>(at - sinceEnd, platform::kNoTimeout - 1));
}

}  // namespace linedisplay
