// When the port printer counts its printer ready and reports the line lost or back, and when the
// printer is set up again before the next output.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/core/ResultCodes.h"
#include "services/portprinter/core/OutputJobs.h"
#include "services/portprinter/core/PrinterSetUp.h"

namespace portprinter {
namespace {

// ---------------------------------------------------------------------------------------------
// Readiness: a run of looks at the line, each with what it answers and reports.

enum class Line { kReady, kAbsent, kPowerFailed, kBusy, kNoCts, kOffline };

// Each Line sets at most one fault flag. kReady sets none and keeps cts true, and kNoCts is the
// only value that clears cts, so every other value differs from ready by exactly one signal.
LineSignals SignalsOf(Line line) {
    LineSignals signals;
    signals.cts = line != Line::kNoCts;
    signals.notExist = line == Line::kAbsent;
    signals.powerFail = line == Line::kPowerFailed;
    signals.busy = line == Line::kBusy;
    signals.offline = line == Line::kOffline;
    return signals;
}

using Report = PrinterSetUp::Report;

// One step of a readiness run. A kLook step calls CheckReady with line, enabled and reset, then
// checks result and report. The other kinds only call RestartReadinessCheck or StartAfresh, and
// their remaining fields are ignored.
struct Look {
    enum Kind { kLook, kEnabledAgain, kBoundAgain } kind = kLook;
    Line line = Line::kReady;
    bool enabled = true;
    bool reset = false;
    int32_t result = 0;
    Report report = Report::kNone;
};

// The defaults of result 0 and Report::kNone let a step that should pass quietly name only its
// line.
Look At(Line line, int32_t result = 0, Report report = Report::kNone) {
    Look look;
    look.line = line;
    look.result = result;
    look.report = report;
    return look;
}
Look Disabled(Line line) {
    Look look = At(line);
    look.enabled = false;
    return look;
}
Look Resetting(Line line) {
    Look look = At(line);
    look.reset = true;
    return look;
}
// Only the kind is read: the loop continues before it looks at the line or at any expectation.
Look Then(Look::Kind kind) {
    Look look;
    look.kind = kind;
    return look;
}

// The name becomes the test name through the instantiation's generator, so it must be unique and
// use only letters, digits and underscores, as gtest requires.
struct ReadinessCase {
    const char* name;
    std::vector<Look> looks;
};

class PrinterReadinessTest : public ::testing::TestWithParam<ReadinessCase> {};

// One PrinterSetUp lives through the whole run, so each look is judged against the state the
// earlier looks left. The step counter also counts control steps, so failure messages give the
// 1-based position in the list.
TEST_P(PrinterReadinessTest, TheFirstLookAfterTheLineWentIsRefusedAndReportsIt) {
    PrinterSetUp setUp;
    int step = 0;
    for (const Look& look : GetParam().looks) {
        ++step;
        if (look.kind == Look::kEnabledAgain) {
            setUp.RestartReadinessCheck();
            continue;
        }
        if (look.kind == Look::kBoundAgain) {
            setUp.StartAfresh();
            continue;
        }
        const PrinterSetUp::Readiness r = setUp.CheckReady(SignalsOf(look.line), look.enabled, look.reset);
        EXPECT_EQ(r.result, look.result) << "look " << step;
        EXPECT_EQ(r.report, look.report) << "look " << step;
        // A pause is expected for any line other than ready unless a reset is under way, whether
        // or not the printer is enabled or a report is due. Disabled(kAbsent) therefore still
        // expects a pause.
        EXPECT_EQ(r.pause, look.line != Line::kReady && !look.reset) << "look " << step;
    }
}

// In the first run, ready gives nothing. The first absent look gives OPOS_E_NOHARDWARE with kLost,
// the second gives 0 with no report, and the next ready look reports kBack once. Busy, no CTS and
// offline share one loss: after busy reports OPOS_E_OFFLINE, the other two pass with 0 and no
// report. No loss is recorded while disabled, so the later enabled ready look reports no return.
INSTANTIATE_TEST_SUITE_P(
    Runs, PrinterReadinessTest,
    ::testing::Values(
        ReadinessCase{"AnAbsentPrinterIsRefusedOnceAndReportedBack",
                      {At(Line::kReady), At(Line::kAbsent, OPOS_E_NOHARDWARE, Report::kLost),
                       At(Line::kAbsent), At(Line::kReady, 0, Report::kBack), At(Line::kReady)}},
        ReadinessCase{"APowerFailureIsAbsence", {At(Line::kPowerFailed, OPOS_E_NOHARDWARE, Report::kLost)}},
        ReadinessCase{"BusyNoCtsAndOfflineAreOffline",
                      {At(Line::kBusy, OPOS_E_OFFLINE, Report::kLost), At(Line::kNoCts), At(Line::kOffline),
                       At(Line::kReady, 0, Report::kBack)}},
        ReadinessCase{"NothingIsReportedWhileDisabled",
                      {Disabled(Line::kAbsent), Disabled(Line::kReady), At(Line::kReady)}},
        ReadinessCase{"TheResetCountsAsReady",
                      {Resetting(Line::kAbsent), Resetting(Line::kBusy),
                       At(Line::kAbsent, OPOS_E_NOHARDWARE, Report::kLost)}},
        // The enable starts the check from ready; the loss it had reported is still reported back.
        ReadinessCase{"EnablingAgainStillReportsTheReturn",
                      {At(Line::kAbsent, OPOS_E_NOHARDWARE, Report::kLost), Then(Look::kEnabledAgain),
                       At(Line::kReady, 0, Report::kBack)}},
        ReadinessCase{"EnablingAgainWhileStillGoneRefusesOnceMore",
                      {At(Line::kAbsent, OPOS_E_NOHARDWARE, Report::kLost), Then(Look::kEnabledAgain),
                       At(Line::kAbsent, OPOS_E_NOHARDWARE, Report::kLost)}},
        ReadinessCase{"BoundAfreshForgetsTheLoss",
                      {At(Line::kAbsent, OPOS_E_NOHARDWARE, Report::kLost), Then(Look::kBoundAgain),
                       At(Line::kReady)}}),
    [](const ::testing::TestParamInfo<ReadinessCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Set-up: what the printer's life does to its need of one.

enum class Event { kEnabling, kSent, kOwnSent, kLost, kOwnOk, kOwnFailed, kCleared, kAfresh };

// needed and setUp are the expected NeedsSetUp and SetUp after all events. They are checked apart
// because an enable raises the need without clearing SetUp.
struct LifeCase {
    const char* name;
    std::vector<Event> events;
    bool needed;
    bool setUp;
    bool holdsOutput = false;  // the application's next job waits for the set-up's result
};

class PrinterSetUpLifeTest : public ::testing::TestWithParam<LifeCase> {};

// Events are applied in order to one fresh PrinterSetUp, and only the final state is checked.
TEST_P(PrinterSetUpLifeTest, ThePrinterNeedsASetUpAfterEachLossOfIt) {
    const LifeCase& c = GetParam();
    PrinterSetUp setUp;
    for (Event event : c.events) {
        switch (event) {
            case Event::kEnabling:
                setUp.Enabling();
                break;
            case Event::kSent:
                setUp.Sent();
                break;
            case Event::kOwnSent:
                setUp.SendingOwnSetUp();
                break;
            case Event::kAfresh:
                setUp.StartAfresh();
                break;
            case Event::kLost:
                setUp.SetUpLost();
                break;
            case Event::kOwnOk:
                setUp.OwnSetUpReported(true);
                break;
            case Event::kOwnFailed:
                setUp.OwnSetUpReported(false);
                break;
            case Event::kCleared:
                setUp.OutputCleared();
                break;
        }
    }
    EXPECT_EQ(setUp.NeedsSetUp(), c.needed);
    EXPECT_EQ(setUp.SetUp(), c.setUp);
    EXPECT_EQ(setUp.HoldsJob(job::kSynchronous | job::kLast), c.holdsOutput);
    EXPECT_EQ(setUp.HoldsJob(job::kAsynchronous | job::kLast), c.holdsOutput);
    // The service's own jobs never wait for it.
    for (int32_t own : {job::kClear, job::kSetting, job::kAsynchronous | job::kInternal | job::kLast}) {
        // This holds in every case, including the one where application jobs are held.
        EXPECT_FALSE(setUp.HoldsJob(own)) << own;
    }
}

using E = Event;
// From the rows: a fresh object needs a set-up and is not set up, and Sent clears the need and
// sets SetUp. A later Enabling raises the need but leaves SetUp true. SetUpLost and OutputCleared
// drop SetUp and raise the need, except that OutputCleared after a successful own report leaves
// the need false. SendingOwnSetUp holds application output until OwnSetUpReported, and StartAfresh
// ends that hold without clearing SetUp.
INSTANTIATE_TEST_SUITE_P(
    Lives, PrinterSetUpLifeTest,
    ::testing::Values(
        LifeCase{"NotSetUpYet", {}, true, false},
        LifeCase{"SetUpAtTheEnable", {E::kEnabling, E::kSent}, false, true},
        LifeCase{"EachEnableAsksAgain", {E::kSent, E::kEnabling}, true, true},
        LifeCase{"StartedAgain", {E::kSent, E::kLost}, true, false},
        LifeCase{"ClearOutputAsksAgainAfterASetUp", {E::kSent, E::kCleared}, true, false},
        LifeCase{"ClearOutputOnceItsOwnSetUpWasReported", {E::kSent, E::kOwnOk, E::kCleared}, false, false},
        LifeCase{"ItsOwnSetUpFailed", {E::kSent, E::kOwnFailed}, true, false},
        LifeCase{"ClearOutputBeforeAnySetUp", {E::kCleared}, true, false},
        // The service's own set-up after the printer started again: output waits for its result.
        LifeCase{"ItsOwnSetUpHoldsOutputUntilReported", {E::kSent, E::kLost, E::kOwnSent}, false, true, true},
        LifeCase{"ItsOwnSetUpReported", {E::kLost, E::kOwnSent, E::kOwnOk}, false, false},
        LifeCase{"ItsOwnSetUpFailedAndIsWantedAgain", {E::kLost, E::kOwnSent, E::kOwnFailed}, true, false},
        LifeCase{"AnEnableWaitsForNoEarlierSetUp", {E::kOwnSent, E::kAfresh}, false, true},
        LifeCase{"ASetUpOfTheEnableHoldsNothing", {E::kLost, E::kEnabling, E::kSent}, false, true}),
    [](const ::testing::TestParamInfo<LifeCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// When the set-up goes: ahead of a job, or at the output thread's idle look.

TEST(PrinterSetUpTest, TheSetUpGoesAheadOfOutputOnlyOnceThePrinterIsFree) {
    // By the case names below, the four fields are enabled, resetting, error pending and busy, and
    // free has only the first set.
    const SetUpConditions free{true, false, false, false};
    struct Case {
        const char* name;
        SetUpConditions conditions;
        int32_t flags;
        bool lineReady;
        bool beforeJob;
        bool whenIdle;
    };
    const int32_t print = job::kSynchronous | job::kLast;
    // Any of the four conditions blocks both paths. A line that is not ready blocks only the idle
    // look. Clear, setting and internal jobs never get the set-up ahead of them, yet still let the
    // idle look send it.
    const Case cases[] = {
        {"free", free, print, true, true, true},
        {"asynchronous print", free, job::kAsynchronous | job::kLast, true, true, true},
        {"immediate", free, job::kImmediate | job::kLast, true, true, true},
        {"line not ready", free, print, false, true, false},
        {"disabled", {false, false, false, false}, print, true, false, false},
        {"resetting", {true, true, false, false}, print, true, false, false},
        {"error pending", {true, false, true, false}, print, true, false, false},
        {"busy", {true, false, false, true}, print, true, false, false},
        {"clear job", free, job::kClear, true, false, true},
        {"printer setting", free, job::kSetting, true, false, true},
        {"the set-up itself", free, job::kAsynchronous | job::kInternal | job::kLast, true, false, true},
    };
    // Each case starts from a fresh PrinterSetUp, so both questions see the initial need.
    for (const Case& c : cases) {
        PrinterSetUp setUp;
        EXPECT_EQ(setUp.BeforeJob(c.flags, c.conditions), c.beforeJob) << c.name;
        EXPECT_EQ(setUp.WhenIdle(c.lineReady, c.conditions), c.whenIdle) << c.name;
        // Once Sent records a set-up, neither path asks again under the same conditions.
        setUp.Sent();
        EXPECT_FALSE(setUp.BeforeJob(c.flags, c.conditions)) << c.name << ": set up already";
        EXPECT_FALSE(setUp.WhenIdle(c.lineReady, c.conditions)) << c.name << ": set up already";
    }
}

}  // namespace
}  // namespace portprinter
