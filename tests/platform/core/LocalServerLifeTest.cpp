// When a local server ends, on the manual clock: with its last object, and, when it never had one
// (COM started it for a client that another server served), once the grace time has passed.
#include <gtest/gtest.h>

#include <vector>

#include "platform/core/Clock.h"
#include "platform/core/LocalServerLife.h"

namespace platform {
namespace {

constexpr uint32_t kGrace = kUnusedServerGraceMs;

TEST(LocalServerLife, ServerEndsWithItsLastObjectOrOnceItsGraceTimeHasPassedUnused) {
    enum class What { kLook, kLastWent };
    struct Step {
        uint32_t advanceMs;
        What what;
        bool unused;
        bool ends;
        uint32_t untilLook;  // MsUntilLook after the step
    };
    struct Case {
        const char* name;
        uint32_t start;
        std::vector<Step> steps;
    } cases[] = {
        {"never used: it ends at the end of its grace time",
         0,
         {{kGrace - 1, What::kLook, true, false, 1}, {1, What::kLook, true, true, kNoTimeout}}},
        {"never used, across the tick count's wrap",
         0xFFFFFFFFu - 100,
         {{kGrace - 1, What::kLook, true, false, 1}, {1, What::kLook, true, true, kNoTimeout}}},
        {"an object still there when the grace time ends: it ends when that object goes",
         0,
         {{kGrace, What::kLook, false, false, kNoTimeout}, {60000, What::kLastWent, true, true, kNoTimeout}}},
        {"its last object went within the grace time: it ends then, as always",
         0,
         {{100, What::kLastWent, true, true, kNoTimeout}}},
        {"an object came while the last one went: it goes on",
         0,
         {{100, What::kLastWent, false, false, kNoTimeout},
          {kGrace, What::kLook, false, false, kNoTimeout},
          {10, What::kLastWent, true, true, kNoTimeout}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ManualClock clock(c.start);
        LocalServerLife life(clock.TickCount());
        EXPECT_EQ(life.MsUntilLook(clock.TickCount()), kGrace);
        for (const Step& step : c.steps) {
            clock.Advance(step.advanceMs);
            if (step.what == What::kLastWent) life.LastObjectWent();
            EXPECT_EQ(life.EndsAt(clock.TickCount(), step.unused), step.ends);
            EXPECT_EQ(life.MsUntilLook(clock.TickCount()), step.untilLook);
        }
    }
}

}  // namespace
}  // namespace platform
