/*
 * Tests the decision logic behind WaitForKeylockChange with no keyboard involved. CheckWaitCall
 * answers a call before any waiting from the opened and enabled state and the wanted and stored
 * positions. PlanWait then either answers at once or gives the number of peek passes for the
 * timeout and interval. KeylockWait judges each position answer the keyboard gives during the
 * wait. Every test runs a table of cases through one of these.
 */
#include <gtest/gtest.h>

#include <optional>

#include "services/wedge/keylock/core/KeylockWait.h"

namespace keylock {
namespace {

// In the cases, not opened gives 101 even with a matching position, and disabled gives 105. A
// wanted position of -1 or 5 gives 106, and the stored position gives 0 at once. Both 0 (any
// change) and another position give nullopt, so a wait is needed.
TEST(KeylockWait, AnswersBeforeWaiting) {
    struct Case {
        bool opened, enabled;
        int32_t wanted;
        uint32_t stored;
        std::optional<int32_t> answer;
    } cases[] = {
        {false, false, 2, 2, 101}, {true, false, 2, 2, 105}, {true, true, -1, 2, 106}, {true, true, 5, 2, 106},
        {true, true, 2, 2, 0},     {true, true, 0, 2, std::nullopt}, {true, true, 4, 2, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CheckWaitCall(c.opened, c.enabled, c.wanted, c.stored), c.answer)
            << c.opened << c.enabled << " " << c.wanted;
    }
}

// The stored position is always 2 here. A timeout of -1 counts as 0xFFFFFFFF ms, so with a 300
// interval the passes are 14316557 + 1. With a zero interval, a timeout of 5 still gives 6 passes.
TEST(KeylockWait, Plans) {
    struct Case {
        int32_t wanted;
        int32_t timeout;
        uint32_t peek;
        std::optional<int32_t> answer;
        uint64_t passes;
    } cases[] = {
        {2, 1000, 300, 0, 0},              // the position came meanwhile
        {0, 0, 300, 0, 0},                 // any change, no time
        {3, 0, 300, 112, 0},               // another position, no time
        {3, 1000, 300, std::nullopt, 4},   // 0, 300, 600, 900
        {0, 299, 300, std::nullopt, 1},
        {3, -1, 300, std::nullopt, 0xFFFFFFFFull / 300 + 1},  // practically without end
        {3, 5, 0, std::nullopt, 6},        // no division by a zero interval
    };
    for (const Case& c : cases) {
        const WaitPlan plan = PlanWait(c.wanted, 2, c.timeout, c.peek);
        EXPECT_EQ(plan.answer, c.answer) << c.wanted << " " << c.timeout;
        EXPECT_EQ(plan.passes, c.passes) << c.wanted << " " << c.timeout;
    }
}

TEST(KeylockWait, WantedPositionEndsOnlyWhenReached) {
    // The wanted position is 4 and the stored one is 2. Positions passed on the way do not end the
    // wait.
    KeylockWait wait(4, 2);
    EXPECT_EQ(wait.OnAnswer(3), std::nullopt);
    EXPECT_EQ(wait.OnAnswer(1), std::nullopt);
    EXPECT_EQ(wait.OnAnswer(4), 0);
}

TEST(KeylockWait, AnyChangeEndsOnTheFirstNewPosition) {
    // Wanted 0 ends on any position other than the stored 2.
    KeylockWait wait(0, 2);
    EXPECT_EQ(wait.OnAnswer(2), std::nullopt);  // an answer that brought nothing new
    EXPECT_EQ(wait.OnAnswer(1), 0);
}

}  // namespace
}  // namespace keylock
