// When the marquee and power thread runs its next round. Rounds lie one refresh interval apart,
// counted from the end of the previous round, as when the thread waited one interval for the
// power-fail event before every round. The thread now sleeps through the rounds in which nothing
// would happen and wakes for the first one with work, so marquee steps, refreshes and the end of
// the power recovery fall on the same rounds as before while an idle display costs nothing.
//
// Used by that thread only; others tell it about their changes through its wake event.
#pragma once

#include <cstdint>

#include "platform/core/Clock.h"

namespace linedisplay {

class RoundSchedule {
  public:
    // The start of the thread counts as the end of a round; the first round after it has work.
    RoundSchedule(const platform::Clock& clock, uint32_t intervalMs);

    // Another thread changed the display model: the next round has work.
    void Changed() { changed_ = true; }
    // A round begins; the power monitor wants to look at the power-fail event again
    // `powerRecheckInMs` from now although it has not changed (kNoTimeout: only when it is set).
    void RoundStarted(uint32_t powerRecheckInMs);
    // The round, and the pause after a failure, is over: the next rounds lie whole intervals from now.
    void RoundEnded();
    // The wait from now until the first round with work, when a marquee step is due `stepDueInMs`
    // from now (kNoTimeout: none); kNoTimeout when no round has work.
    uint32_t WaitForNextRound(uint32_t stepDueInMs) const;

  private:
    const platform::Clock& clock_;
    uint32_t intervalMs_;
    uint32_t lastEnd_;
    bool changed_ = true;
    bool powerRecheck_ = false;
    uint32_t powerRecheckAt_ = 0;
};

}  // namespace linedisplay
