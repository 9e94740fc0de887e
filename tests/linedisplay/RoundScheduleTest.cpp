// The marquee and power thread's rounds lie whole refresh intervals after the end of the last round;
// each case ends a round (or starts the thread), lets time pass and asks how long to wait.
#include "services/linedisplay/core/RoundSchedule.h"

#include <gtest/gtest.h>

#include "platform/core/Clock.h"

namespace linedisplay {
namespace {

constexpr uint32_t kInterval = 10;
constexpr uint32_t kNever = platform::kNoTimeout;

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
        ScheduleCase{"NothingDue", true, kNever, 3, 0, false, kNever, kNever},
        ScheduleCase{"NothingDueAfterLongIdle", true, kNever, 3, 5000, false, kNever, kNever},
        // The first round comes one interval after the start, as before.
        ScheduleCase{"FirstRoundAfterTheStart", false, kNever, 0, 0, false, kNever, kInterval},
        // A change goes out with the round that would have come next.
        ScheduleCase{"ChangeRightAfterARound", true, kNever, 3, 0, true, kNever, kInterval},
        ScheduleCase{"ChangeWithinAnInterval", true, kNever, 3, 3, true, kNever, 7},
        ScheduleCase{"ChangeOnARound", true, kNever, 3, 20, true, kNever, 0},
        ScheduleCase{"ChangeAfterLongIdle", true, kNever, 3, 5003, true, kNever, 7},
        // A marquee step waits for the first round at or after its countdown.
        ScheduleCase{"StepDueNow", true, kNever, 3, 0, false, 0, kInterval},
        ScheduleCase{"StepWithinTheFirstInterval", true, kNever, 3, 0, false, 4, kInterval},
        ScheduleCase{"StepOnARound", true, kNever, 3, 0, false, 20, 20},
        ScheduleCase{"StepRoundedUpToARound", true, kNever, 3, 0, false, 25, 30},
        ScheduleCase{"StepAfterIdle", true, kNever, 3, 4, false, 100, 106},
        ScheduleCase{"StepBeforeAChange", true, kNever, 3, 0, true, 45, kInterval},
        // The power monitor: one interval while the event is seen set, then the recovery deadline,
        // counted from the start of the round that asked.
        ScheduleCase{"PowerFailed", true, 0, 3, 0, false, kNever, kInterval},
        ScheduleCase{"RecoveryDeadline", true, 1500, 33, 0, false, kNever, 1470},
        ScheduleCase{"RecoveryDeadlineBeforeAStep", true, 1500, 33, 0, false, 2000, 1470},
        ScheduleCase{"StepBeforeTheRecoveryDeadline", true, 1500, 33, 0, false, 95, 100},
        ScheduleCase{"RecheckPassedDuringTheRound", true, 5, 20, 0, false, kNever, kInterval}),
    [](const testing::TestParamInfo<ScheduleCase>& info) { return info.param.name; });

// A round clears the change that asked for it; its own end restarts the intervals.
TEST(ScheduleRounds, ARoundTakesTheChangeAndRestartsTheIntervals) {
    platform::ManualClock clock;
    RoundSchedule schedule(clock, kInterval);
    clock.Advance(kInterval);
    EXPECT_EQ(schedule.WaitForNextRound(kNever), 0u);  // the first round is due
    schedule.RoundStarted(kNever);
    clock.Advance(7);
    schedule.RoundEnded();
    EXPECT_EQ(schedule.WaitForNextRound(kNever), kNever);
    clock.Advance(2);
    schedule.Changed();
    EXPECT_EQ(schedule.WaitForNextRound(kNever), 8u);
}

}  // namespace
}  // namespace linedisplay
