/*
 * Carries out WaitForKeylockChange's rules. The checks answer at once, PlanWait gives an answer or
 * a number of passes, and KeylockWait decides, on each answer of the position thread, whether the
 * wait is over. A wanted position of 0 is satisfied by any change from the last position seen.
 */
#include "services/wedge/keylock/core/KeylockWait.h"

#include "framework/core/ResultCodes.h"
#include "services/wedge/keylock/core/KeylockSection.h"

namespace keylock {

std::optional<int32_t> CheckWaitCall(bool opened, bool enabled, int32_t wanted, uint32_t stored) {
    // The checks run in this order, so a closed device reports closed even when it is also
    // disabled.
    if (!opened) return OPOS_E_CLOSED;
    if (!enabled) return OPOS_E_DISABLED;
    if (wanted < 0 || wanted > static_cast<int32_t>(kPositionCount)) return OPOS_E_ILLEGAL;
    if (static_cast<uint32_t>(wanted) == stored) return OPOS_SUCCESS;
    return std::nullopt;
}

WaitPlan PlanWait(int32_t wanted, uint32_t stored, int32_t timeout, uint32_t peekInterval) {
    WaitPlan plan;
    if (static_cast<uint32_t>(wanted) == stored) {
        plan.answer = OPOS_SUCCESS;
    } else if (timeout == 0) {
        // With no time to wait, only a wait for any change (0) succeeds.
        plan.answer = wanted == 0 ? OPOS_SUCCESS : OPOS_E_TIMEOUT;
    } else {
        // For example, Timeout 1000 with PeekInterval 300 gives 1000 / 300 + 1 = 4 passes, and -1
        // gives 4294967295 / 300 + 1. A PeekInterval of 0 counts as 1.
        plan.passes = static_cast<uint64_t>(static_cast<uint32_t>(timeout)) / (peekInterval == 0 ? 1 : peekInterval) + 1;
    }
    return plan;
}

std::optional<int32_t> KeylockWait::OnAnswer(uint32_t stored) {
    if (static_cast<uint32_t>(wanted_) == stored) return OPOS_SUCCESS;
    // lastSeen_ follows each answer, so any change always counts against the latest position.
    if (wanted_ == 0 && stored != lastSeen_) return OPOS_SUCCESS;
    lastSeen_ = stored;
    return std::nullopt;
}

}  // namespace keylock
