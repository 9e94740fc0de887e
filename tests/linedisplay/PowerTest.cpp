/*
 * Drives PowerMonitor::OnWait on a ManualClock, one call per wait, passing whether the event was
 * signalled and a PowerProperties that the monitor updates in place. Each returned Round is
 * checked for its status update, refresh and full-refresh flags and how long until a recheck. The
 * last two tests use a DisplayBench to check that a full refresh resends rows, and that brightness
 * 0 drops frames until 100 redraws.
 */
#include "services/linedisplay/core/PowerMonitor.h"

#include <gtest/gtest.h>

#include <iterator>

#include "platform/core/Clock.h"
#include "services/linedisplay/core/DisplayEngine.h"
#include "tests/linedisplay/ModelLine.h"

namespace linedisplay {
namespace {

using displaysim::DisplayBench;

// Reporting and notification are on and the state is online, so a failure produces a status
// update.
PowerProperties Online() {
    PowerProperties p;
    p.deviceEnabled = true;
    p.capPowerReporting = true;
    p.powerNotify = true;
    p.powerState = kPowerOnline;
    return p;
}

TEST(PowerMonitor, FailureIsReportedAtOnceAndRecoveryAfter1500msClear) {
    platform::ManualClock clock(0xFFFFFA00);  // recovery deadline across the wrap
    PowerMonitor monitor(clock, false);
    PowerProperties p = Online();
    EXPECT_TRUE(monitor.OnWait(false, p).refresh);

    // The first signalled wait fails the power: the properties show off-offline and powerFailed,
    // and the round reports the new state without a refresh.
    PowerMonitor::Round failed = monitor.OnWait(true, p);
    EXPECT_EQ(failed.statusUpdate, kPowerOffOffline);
    EXPECT_FALSE(failed.refresh);
    EXPECT_EQ(p.powerState, kPowerOffOffline);
    EXPECT_TRUE(p.powerFailed);
    EXPECT_EQ(monitor.OnWait(true, p).statusUpdate, 0);  // reported once

    // Recovery is timed from the first clear wait. After 1499 ms it has not recovered; at exactly
    // 1500 ms it has.
    EXPECT_FALSE(monitor.OnWait(false, p).refresh);  // recovery starts now
    EXPECT_EQ(monitor.CurrentPhase(), PowerMonitor::kRecovering);
    clock.Advance(1499);
    EXPECT_FALSE(monitor.OnWait(false, p).refresh);
    clock.Advance(1);
    PowerMonitor::Round recovered = monitor.OnWait(false, p);
    EXPECT_EQ(recovered.statusUpdate, kPowerOnline);
    EXPECT_TRUE(recovered.refresh);
    EXPECT_TRUE(recovered.fullRefresh);
    EXPECT_EQ(p.powerState, kPowerOnline);
    EXPECT_TRUE(p.powerFailed);  // until the next enable or claim
    // Only the round that recovers asks for a full refresh.
    EXPECT_FALSE(monitor.OnWait(false, p).fullRefresh);
}

// The first recovery starts at 0 and is cut off by the set wait at 1000. The clear wait at 1000
// restarts it, so at 2000 only 1000 ms have passed, and at 2500 the 1500 ms are up.
TEST(PowerMonitor, FlickerRestartsTheRecoveryWait) {
    platform::ManualClock clock;
    PowerMonitor monitor(clock, true);
    PowerProperties p = Online();
    p.powerState = kPowerOffOffline;
    monitor.OnWait(false, p);
    clock.Advance(1000);
    monitor.OnWait(true, p);
    monitor.OnWait(false, p);
    clock.Advance(1000);
    EXPECT_FALSE(monitor.OnWait(false, p).fullRefresh);
    clock.Advance(500);
    EXPECT_TRUE(monitor.OnWait(false, p).fullRefresh);
}

// Without notification the state still changes but nothing is reported. Without the reporting
// capability the state stays online, yet powerFailed is still set.
TEST(PowerMonitor, StateWithoutReportsWhenNotNotifiedOrNotReporting) {
    platform::ManualClock clock;
    PowerProperties quiet = Online();
    quiet.powerNotify = false;
    PowerMonitor monitor(clock, false);
    EXPECT_EQ(monitor.OnWait(true, quiet).statusUpdate, 0);
    EXPECT_EQ(quiet.powerState, kPowerOffOffline);

    PowerProperties noCap = Online();
    noCap.capPowerReporting = false;
    PowerMonitor other(clock, false);
    EXPECT_EQ(other.OnWait(true, noCap).statusUpdate, 0);
    EXPECT_EQ(noCap.powerState, kPowerOnline);
    EXPECT_TRUE(noCap.powerFailed);
}

// When the thread must look at the event again although it has not changed, wait after wait.
TEST(PowerMonitor, AsksForARecheckOnlyUntilTheRecoveryEnds) {
    // recheckIn is the recheckInMs expected from that wait's round.
    struct Wait {
        uint32_t after;  // ms since the previous wait
        bool signalled;
        uint32_t recheckIn;
    };
    // The recovery starts at the fourth wait, 35 ms after the start. The next 1000 ms leave 1500 -
    // 1000 = 500, then 499 ms leave 1, and the last 1 ms completes it.
    const Wait waits[] = {
        {0, false, platform::kNoTimeout},  // normal: only the event itself matters
        {10, true, 0},                     // failed: the next wait that times out counts
        {15, true, 0},                     // still set
        {10, false, kPowerRecoveryMs},     // clear: the recovery wait starts
        {1000, false, 500},
        {499, false, 1},
        {1, false, platform::kNoTimeout},  // recovered
        {10, false, platform::kNoTimeout},
    };
    // Starting 1024 ms before the 32-bit wrap, the recovery runs from +35 to +1535 and crosses it.
    platform::ManualClock clock(0xFFFFFC00);  // the recovery across the wrap
    PowerMonitor monitor(clock, false);
    PowerProperties p = Online();
    for (size_t i = 0; i < std::size(waits); ++i) {
        clock.Advance(waits[i].after);
        EXPECT_EQ(monitor.OnWait(waits[i].signalled, p).recheckInMs, waits[i].recheckIn) << "wait " << i;
    }
    EXPECT_EQ(monitor.CurrentPhase(), PowerMonitor::kNormal);
}

// The config turns off immediate refresh, so Text only changes the planes and Settle sends them. A
// round with the second argument false sends nothing unchanged; with it true, all 4 frames go out
// again: 2 rows, each with an attribute and a character frame.
TEST(PowerRecovery, FullRefreshSendsEveryRowAgain) {
    DisplayConfig config{2, 20, 20, 1};
    config.immediateRefresh = false;
    DisplayBench bench(config);
    bench.Text("kept");
    bench.Settle();
    bench.engine.MarqueeRound(true, false);
    EXPECT_TRUE(bench.model.Frames().empty());
    bench.engine.MarqueeRound(true, true);
    EXPECT_EQ(bench.model.Frames().size(), 4u);
    EXPECT_EQ(bench.model.Text(0).substr(0, 4), "kept");
}

// CheckBrightness accepts 0 and rejects 50 and -1 with 106. Brightness 0 blanks the model and
// drops later frames, and brightness 100 redraws the planes that changed meanwhile.
TEST(Brightness, ZeroBlanksAndStopsFramesHundredRedrawsEverything) {
    DisplayBench bench;
    // Response mode is on, so any frame sent while blank would also lead to a reply read, which
    // reads would count.
    bench.writer.SetResponseMode(true);
    ASSERT_EQ(bench.writer.SendResponseMode(true).Result(), 0);
    bench.Settle();
    EXPECT_EQ(DisplayEngine::CheckBrightness(50), 106);
    EXPECT_EQ(DisplayEngine::CheckBrightness(-1), 106);
    EXPECT_EQ(DisplayEngine::CheckBrightness(0), 0);

    bench.engine.SetBrightness(0);
    EXPECT_FALSE(bench.engine.ApplyBrightness());
    EXPECT_TRUE(bench.model.Blanked());
    bench.model.ClearFrames();
    // Reset after the response-mode exchange and Settle, whose reads must not count.
    bench.line.reads = 0;
    bench.Text("hidden");
    bench.engine.SetDescriptor(1, 1);
    EXPECT_TRUE(bench.model.Frames().empty());
    EXPECT_EQ(bench.line.reads, 0);  // no reply waits for frames that were dropped

    bench.engine.SetBrightness(100);
    EXPECT_TRUE(bench.engine.ApplyBrightness());
    bench.engine.SendDescriptors();
    EXPECT_EQ(bench.model.Frames().size(), 6u);
    EXPECT_EQ(bench.model.Text(0).substr(0, 6), "hidden");
    EXPECT_FALSE(bench.model.Blanked());
    EXPECT_EQ(bench.model.DescriptorOn()[0], 0x40);
    EXPECT_TRUE(bench.model.Errors().empty());
}

}  // namespace
}  // namespace linedisplay
