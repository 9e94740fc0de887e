// WaitForKeylockChange's rules: the checks that answer at once, how many passes a wait makes, and
// when an answer of the position thread ends the wait. KeyPosition 0 waits for any change; 1 to 4
// for that position.
#pragma once

#include <cstdint>
#include <optional>

namespace keylock {

// The answer before any wait: 101 not opened, 105 not enabled, 106 a position outside 0..4, 0 when
// the wanted position is already stored; nullopt to go on.
std::optional<int32_t> CheckWaitCall(bool opened, bool enabled, int32_t wanted, uint32_t stored);

// How a wait goes on after the checks, under the position lock: at once (answer) or passes of
// peekInterval ms. A Timeout of 0 answers 0 for any change (0) and 112 otherwise; any other Timeout
// is taken as unsigned, so -1 waits practically without end.
struct WaitPlan {
    std::optional<int32_t> answer;
    uint64_t passes = 0;
};
WaitPlan PlanWait(int32_t wanted, uint32_t stored, int32_t timeout, uint32_t peekInterval);

// One wait, fed with the stored position each time the position thread answers.
class KeylockWait {
  public:
    KeylockWait(int32_t wanted, uint32_t lastSeen) : wanted_(wanted), lastSeen_(lastSeen) {}
    // 0 when the wait is over; nullopt to wait on.
    std::optional<int32_t> OnAnswer(uint32_t stored);

  private:
    int32_t wanted_;
    uint32_t lastSeen_;
};

}  // namespace keylock
