#include <gtest/gtest.h>

#include "platform/core/Clock.h"
#include "portservers/line/core/ReaderWait.h"

namespace portline {
namespace {

// The power-fail event's reset wakes no one: a reader that counts the power as failed must look
// again within its poll step, or a power return it missed while polling leaves the unit down.
TEST(ReaderWait, WhilePowerCountsAsFailedTheReaderLooksAgainEveryPollStep) {
    struct Case {
        bool powerFailed;
        uint32_t pollMs, dueMs, expected;
    } cases[] = {
        {false, 10, platform::kNoTimeout, platform::kNoTimeout},
        {false, 10, 4501, 4501},
        {true, 10, platform::kNoTimeout, 10},
        {true, 10, 4501, 10},
        {true, 10, 3, 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ReaderWaitMs(c.powerFailed, c.pollMs, c.dueMs), c.expected)
            << c.powerFailed << " " << c.pollMs << " " << c.dueMs;
    }
}

}  // namespace
}  // namespace portline
