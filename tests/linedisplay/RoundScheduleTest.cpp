// The marquee and power thread's rounds lie whole refresh intervals after the end of the last round;
// each case ends a round (or starts the thread), lets time pass and asks how long to wait.
#include "services/linedisplay/core/RoundSchedule.h"

#include <gtest/gtest.h>

#include "platform/core/Clock.h"

namespace linedisplay {
namespace {

constexpr uint32_t kInterval = 10;
constexpr uint32_t kNeverDue = platform::kNoTimeout;

struct ScheduleCase {
    const char* name;
    bool round;             // a round ran (else the thread has just started)
    uint32_t powerRecheck;  // what that round's power monitor asked for
    uint32_t roundWork;     // ms from the start of that round to its end
    uint32_t idle;          // ms since the end of the round
    bool changed;           // the model changed meanwhile
    uint32_t stepDue;       // ms from now to the next marquee step
    uint32_t wait;          // expected
};

class Schedule : public testing::TestWithParam<ScheduleCase> {};

TEST_P(Schedule, WaitsForTheFirstRoundWithWork) {
    const ScheduleCase& c = GetParam();
    platform::ManualClock clock(0xFFFFFFF0);  // the tick count wraps during the cases
    RoundSchedule schedule(clock, kInterval);
    if (c.round) {
        schedule.RoundStarted(c.powerRecheck);
        clock.Advance(c.roundWork);
        schedule.RoundEnded();
    }
    clock.Advance(c.idle);
    if (c.changed) {
        schedule.Changed();
    }
    EXPECT_EQ(schedule.WaitForNextRound(c.stepDue), c.wait);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Schedule,
    testing::Values(
        // Idle: nothing wakes the thread but its events.
        ScheduleCase{"NothingDue", true, kNeverDue, 3, 0, false, kNeverDue, kNeverDue},
        ScheduleCase{"NothingDueAfterLongIdle", true, kNeverDue, 3, 5000, false, kNeverDue, kNeverDue},
        // The first round comes one interval after the start, as before.
        ScheduleCase{"FirstRoundAfterTheStart", false, kNeverDue, 0, 0, false, kNeverDue, kInterval},
        // A change goes out with the round that would have come next.
        ScheduleCase{"ChangeRightAfterARound", true, kNeverDue, 3, 0, true, kNeverDue, kInterval},
        ScheduleCase{"ChangeWithinAnInterval", true, kNeverDue, 3, 3, true, kNeverDue, 7},
        ScheduleCase{"ChangeOnARound", true, kNeverDue, 3, 20, true, kNeverDue, 0},
        ScheduleCase{"ChangeAfterLongIdle", true, kNeverDue, 3, 5003, true, kNeverDue, 7},
        // A marquee step waits for the first round at or after its countdown.
        ScheduleCase{"StepDueNow", true, kNeverDue, 3, 0, false, 0, kInterval},
        ScheduleCase{"StepWithinTheFirstInterval", true, kNeverDue, 3, 0, false, 4, kInterval},
        ScheduleCase{"StepOnARound", true, kNeverDue, 3, 0, false, 20, 20},
        ScheduleCase{"StepRoundedUpToARound", true, kNeverDue, 3, 0, false, 25, 30},
        ScheduleCase{"StepAfterIdle", true, kNeverDue, 3, 4, false, 100, 106},
        ScheduleCase{"StepBeforeAChange", true, kNeverDue, 3, 0, true, 45, kInterval},
        // The power monitor: one interval while the event is seen set, then the recovery deadline,
        // counted from the start of the round that asked.
        ScheduleCase{"PowerFailed", true, 0, 3, 0, false, kNeverDue, kInterval},
        ScheduleCase{"RecoveryDeadline", true, 1500, 33, 0, false, kNeverDue, 1470},
        ScheduleCase{"RecoveryDeadlineBeforeAStep", true, 1500, 33, 0, false, 2000, 1470},
        ScheduleCase{"StepBeforeTheRecoveryDeadline", true, 1500, 33, 0, false, 95, 100},
        ScheduleCase{"RecheckPassedDuringTheRound", true, 5, 20, 0, false, kNeverDue, kInterval}),
    [](const testing::TestParamInfo<ScheduleCase>& info) { return info.param.name; });

// A round clears the change that asked for it; its own end restarts the intervals.
TEST(ScheduleRounds, ARoundTakesTheChangeAndRestartsTheIntervals) {
    platform::ManualClock clock;
    RoundSchedule schedule(clock, kInterval);
    clock.Advance(kInterval);
    EXPECT_EQ(schedule.WaitForNextRound(kNeverDue), 0u);  // the first round is due
    schedule.RoundStarted(kNeverDue);
    clock.Advance(7);
    schedule.RoundEnded();
    EXPECT_EQ(schedule.WaitForNextRound(kNeverDue), kNeverDue);
    clock.Advance(2);
    schedule.Changed();
    EXPECT_EQ(schedule.WaitForNextRound(kNeverDue), 8u);
}

}  // namespace
}  // namespace linedisplay
