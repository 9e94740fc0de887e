/*
 * Drives CPowerReporting through scripted device lives and checks both the report and PowerState
 * after each event. Each scenario resets the object with a capability, sets PowerNotify, then
 * plays its steps. Enable, loss and return yield an optional report, disable yields none, and no
 * report counts as 0. The scenarios require a non-zero capability, PowerNotify on and an enabled
 * device for any report, and show that repeating a loss or return reports nothing.
 */
#include "framework/service/core/PowerReporting.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// One step of a device's life: what happened, the report it must give (0: none) and PowerState after.
struct Step {
    char what;  // e enabled, d disabled, l lost, b back
    int32_t report;
    int32_t powerState;
};

struct ScenarioCase {
    const char* name;
    int32_t capPowerReporting;
    int32_t powerNotify;
    std::vector<Step> steps;
};

class PowerReportingTest : public testing::TestWithParam<ScenarioCase> {};

TEST_P(PowerReportingTest, ReportsEachChangeOnceWhileEnabledWithPowerNotify) {
    const ScenarioCase& c = GetParam();
    CPowerReporting power;
    power.Reset(c.capPowerReporting);
    // Reset alone leaves PowerState at 2000, the same state a disable step falls back to.
    ASSERT_EQ(power.PowerState(), 2000);
    power.SetPowerNotify(c.powerNotify);
    for (size_t i = 0; i < c.steps.size(); ++i) {
        const Step& step = c.steps[i];
        std::optional<int32_t> report;
        switch (step.what) {
            case 'e':
                report = power.Enabled();
                break;
            case 'd':
                power.Disabled();
                break;
            case 'l':
                report = power.DeviceLost();
                break;
            default:
                // Any letter other than e, d or l is played as b, so a mistyped step runs as a
                // device return.
                report = power.DeviceBack();
                break;
        }
        // value_or(0) turns no report into 0, which is why steps write 0 for none.
        EXPECT_EQ(report.value_or(0), step.report) << "step " << i << " '" << step.what << "'";
        EXPECT_EQ(power.PowerState(), step.powerState) << "step " << i << " '" << step.what << "'";
    }
}

// In the first scenario the second l and second b report 0 while PowerState stays at 2004 and then
// 2001, so a report comes only with a change. In ReEnablingReportsOnlineAgain a disable after a
// loss drops to 2000, so the next enable reports 2001 again.
INSTANTIATE_TEST_SUITE_P(
    Scenarios, PowerReportingTest,
    testing::Values(
        ScenarioCase{"NotifyReportsEnableLossAndReturnOnce", 1, 1,
                     {{'e', 2001, 2001}, {'l', 2004, 2004}, {'l', 0, 2004}, {'b', 2001, 2001}, {'b', 0, 2001}}},
        ScenarioCase{"DisablingGoesQuietlyToUnknown", 1, 1, {{'e', 2001, 2001}, {'d', 0, 2000}, {'l', 0, 2000}}},
        ScenarioCase{"NothingWhileDisabled", 1, 1, {{'l', 0, 2000}, {'b', 0, 2000}}},
        ScenarioCase{"NotifyOffMeansNoReportsAtAll", 1, 0, {{'e', 0, 2000}, {'l', 0, 2000}, {'b', 0, 2000}}},
        ScenarioCase{"NoCapabilityNoReports", 0, 1, {{'e', 0, 2000}, {'l', 0, 2000}}},
        ScenarioCase{"ReEnablingReportsOnlineAgain", 1, 1,
                     {{'e', 2001, 2001}, {'l', 2004, 2004}, {'d', 0, 2000}, {'e', 2001, 2001}}}),
    [](const testing::TestParamInfo<ScenarioCase>& info) { return info.param.name; });

TEST(PowerNotifySetterTest, FollowsCapPowerReporting) {
    struct Case {
        int32_t cap, value, result, stored;
    };
    // Nothing is set beforehand, so a rejected value leaves the default 0. With capability 1 only
    // 0 and 1 are taken, and with capability 0 only 0 is taken.
    const Case cases[] = {{1, 1, 0, 1}, {1, 0, 0, 0}, {1, 2, 106, 0}, {1, -1, 106, 0}, {0, 0, 0, 0}, {0, 1, 106, 0}};
    for (const Case& c : cases) {
        CPowerReporting power;
        power.Reset(c.cap);
        EXPECT_EQ(power.SetPowerNotify(c.value), c.result) << c.cap << "/" << c.value;
        EXPECT_EQ(power.PowerNotify(), c.stored) << c.cap << "/" << c.value;
    }
}

TEST(PowerNotifySetterTest, ResetForgetsTheLastOpen) {
    CPowerReporting power;
    power.Reset(1);
    power.SetPowerNotify(1);
    power.Enabled();
    // Reset on an enabled, notifying object clears PowerNotify and PowerState as well as replacing
    // the capability.
    power.Reset(0);
    EXPECT_EQ(power.PowerNotify(), 0);
    EXPECT_EQ(power.PowerState(), 2000);
    EXPECT_EQ(power.CapPowerReporting(), 0);
}

}  // namespace
