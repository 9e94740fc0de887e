// Waits whose time-out runs on a clock: the system clock hands the whole time-out to one wait; a
// manual clock's time-out passes only as far as the clock is moved, in short looks.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/core/Clock.h"

namespace {

TEST(WaitInSlices, TheSystemClockWaitsOnceForTheWholeTimeOut) {
    for (const uint32_t timeout : {0u, 20u, platform::kNoTimeout}) {
        SCOPED_TRACE(timeout);
        std::vector<uint32_t> slices;
        EXPECT_FALSE(platform::WaitInSlices(platform::SystemClock(), timeout, [&](uint32_t slice) {
            slices.push_back(slice);
            return false;
        }));
        EXPECT_EQ(slices, std::vector<uint32_t>{timeout});
    }
}

TEST(WaitInSlices, AManualClocksTimeOutPassesAsTheClockMoves) {
    struct Case {
        const char* name;
        uint32_t movePerLook;  // how far the clock moves while each look waits
        int comesAtLook;       // 0: never
        bool result;
        int looks;
    };
    const Case cases[] = {
        {"the clock moves past the time-out", 40, 0, false, 4},  // 0, 40, 80: looks; 120: a last one
        {"what it waits for comes first", 40, 2, true, 2},
        {"the clock stands still: it comes at last", 0, 50, true, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::ManualClock clock(0xFFFFFFE0u);  // across a wrap of the tick count
        int looks = 0;
        std::vector<uint32_t> slices;
        const bool result = platform::WaitInSlices(clock, 100, [&](uint32_t slice) {
            slices.push_back(slice);
            clock.Advance(c.movePerLook);
            return ++looks == c.comesAtLook;
        });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(looks, c.looks);
        // Each look is short; the last one of a time-out that passed only polls.
        for (size_t i = 0; i < slices.size(); ++i) {
            EXPECT_LE(slices[i], platform::ManualClock::kWaitSliceMs);
        }
        if (!c.result) {
            EXPECT_EQ(slices.back(), 0u);
        }
    }
}

TEST(ManualClock, SleepMovesItOnAtOnce) {
    platform::ManualClock clock(100);
    clock.Sleep(600000);
    EXPECT_EQ(clock.TickCount(), 600100u);
}

}  // namespace
