/*
 * Tests ResetPrinter and RecoverPort against the real ProtocolEngine and a PrinterSimulator,
 * joined by RecoveryBench, which implements RecoveryPort on a manual clock. Pass plays one round
 * of the communication thread: the engine's writes go to the simulator unless the sender is held,
 * the simulator's due answers go back, and the engine's deadlines are polled. Drive alternates
 * Pass, one Step of the machine and a 10 ms clock advance until the machine returns a result.
 * Tests check the port calls logged by Note with their ticks, the requests recorded in sent_, and
 * what the simulator received.
 */
#include "services/printer/core/Recovery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/printer/EngineTestSupport.h"
#include "tests/printer/PrinterSimulator.h"

namespace {

using namespace printer;
using printersim::PrinterSimulator;


// One request as the bench saw it in Send: the argument is the packet's fourth byte. It is
// compared field by field so that expected sequences can be written as literals.
struct Sent {
    int32_t station;
    char type;
    uint8_t command, argument;
    bool operator==(const Sent& o) const {
        return station == o.station && type == o.type && command == o.command && argument == o.argument;
    }
};

// A logged port call and the clock tick it happened at, so tests can measure intervals such as the
// DTR pulse.
struct Action {
    std::string what;
    uint32_t at;
};

// The engine decodes for the same model that the bench's simulator emulates.
EngineConfig ConfigFor(PrinterModel model) {
    EngineConfig c;
    c.decoder.model = model;
    c.decoder.versionBehavior = 1003;
    return c;
}

// The recovery against the protocol engine and the simulated printer on a manual clock: the fixture
// is the service's side of the port and its communication thread, which keeps receiving (and
// running its deadlines) while the sender is held.
class RecoveryBench : public RecoveryPort {
  public:
    // The simulator kind follows model.IsThermal(). engine_ takes clock_ and events_ by their
    // position in the member list, which is before engine_, so both exist when it is built.
    explicit RecoveryBench(PrinterModel model = {})
        : sim_(model.IsThermal() ? printersim::Kind::kThermal : printersim::Kind::kDotImpact),
          engine_(ConfigFor(model), clock_, events_) {}

    // RecoveryPort
    int32_t PowerGate() override { return clock_.TickCount() >= gateClosesAt_ ? 107 : 0; }
    // claimed_ is true by default, so a reset is allowed unless a test clears it.
    bool MayReset() override { return claimed_; }
    // With stuckInFlight_, a full window is reported whatever the engine holds, so a drain can
    // only end by its timeout.
    size_t InFlight() override { return stuckInFlight_ ? ProtocolEngine::kWindow : engine_.InFlight(); }
    // Only a flag: Pass stops writing while it is set but still receives answers and polls
    // deadlines.
    void HoldSender(bool hold) override {
        held_ = hold;
        Note(hold ? "hold" : "release");
    }
    // Everything the engine still holds is purged with kExtCancelled, so queued jobs end up as
    // results in events_ rather than being written.
    void RestartOutput() override {
        engine_.PurgeAll(kExtCancelled);
        Note("restart");
    }
    int32_t CurrentStation() override { return station_; }
    void SetCurrentStation(int32_t station) override { station_ = station; }
    // Lowering DTR is only logged. Raising it makes a silent simulator answer again, but only when
    // talkAgainOnDtr_ is set.
    void SetDtr(bool on) override {
        Note(on ? "dtr on" : "dtr off");
        if (on && talkAgainOnDtr_) sim_.SetSilent(false);
    }
    // Whatever the simulator had due by now is taken and discarded, so the engine never sees it.
    void PurgeLine() override {
        sim_.TakeOutput(clock_.TickCount());  // answers on their way are lost
        Note("purge");
    }
    void ResetSequence() override { engine_.ResetSequence(); }
    // The engine's reset context is set with both of its other flags false.
    void SetResetInProgress(bool on) override {
        engine_.SetResetContext(on, false, false);
        Note(on ? "reset on" : "reset off");
    }
    // Logged as "uninitialised", which tests expect even after a failed reset.
    void ClearPrinterInitialised() override {
        engine_.ClearPrinterInitialised();
        Note("uninitialised");
    }
    // The request is recorded before queueing, with argument 0 for packets of three bytes or
    // fewer. The engine's NewJob replaces any job number the caller set, and that number is
    // returned for TakeResult.
    uint64_t Send(Request request) override {
        sent_.push_back({request.station, request.type, CommandOf(request.packet),
                         request.packet.size() > 3 ? request.packet[3] : uint8_t{0}});
        request.job = engine_.NewJob();
        const uint64_t job = request.job;
        engine_.Queue(std::move(request));
        return job;
    }
    // Finds the first result for the job in events_ and removes it, so each result can be taken
    // once; nullopt until the engine has finished the job.
    std::optional<JobResult> TakeResult(uint64_t job) override {
        auto it = std::find_if(events_.jobs.begin(), events_.jobs.end(),
                               [job](const JobResult& r) { return r.job == job; });
        if (it == events_.jobs.end()) return std::nullopt;
        const JobResult r = *it;
        events_.jobs.erase(it);
        return r;
    }

    void Note(const char* what) { actions_.push_back({what, clock_.TickCount()}); }
    std::vector<std::string> ActionNames() const {
        std::vector<std::string> names;
        for (const Action& a : actions_) names.push_back(a.what);
        return names;
    }
    // Returns the tick of the first call with this name. A missing name records a non-fatal
    // failure and yields 0.
    uint32_t ActionTime(const std::string& what) const {
        for (const Action& a : actions_) {
            if (a.what == what) return a.at;
        }
        ADD_FAILURE() << "no " << what;
        return 0;
    }

    // One pass of the communication thread.
    void Pass() {
        // The gate is read once, so the writes and the poll in one pass see the same value.
        const int32_t gate = PowerGate();
        // Each write is reported done at once, so it reaches the simulator at the same tick. The
        // loop ends when the engine has nothing more to write.
        while (!held_) {
            std::optional<std::vector<uint8_t>> bytes = engine_.NextWrite(gate);
            if (!bytes) break;
            sim_.OnWrite(bytes->data(), bytes->size(), clock_.TickCount());
            engine_.WriteDone(WriteResult::kDone);
        }
        // Answers are fed and deadlines polled even while the sender is held, so a held recovery
        // still sees in-flight packets drain or time out.
        const std::vector<uint8_t> answers = sim_.TakeOutput(clock_.TickCount());
        engine_.OnBytes(answers.data(), answers.size());
        engine_.Poll(gate);
    }
    // Steps the machine every 10 ms, with the communication thread running, for at most 60 s.
    template <typename Machine>
    std::optional<int32_t> Drive(Machine& machine) {
        // 6000 steps of 10 ms. Pass runs before Step so the machine sees this tick's answers.
        // nullopt means no result within 60 s.
        for (uint32_t t = 0; t < 60000; t += 10) {
            Pass();
            if (const std::optional<int32_t> r = machine.Step()) return r;
            clock_.Advance(10);
        }
        return std::nullopt;
    }
    // One job split into packets, with only the final one marked last. They are queued on the
    // engine directly, so they never appear in sent_.
    void QueueAsync(int packets) {
        const uint64_t job = engine_.NewJob();
        for (int i = 0; i < packets; ++i) {
            const uint8_t text[] = {'L', 0x0A};
            Request r;
            r.station = 2;
            r.packet = MakeDataPacket(cmd::kPrintReceipt, text, sizeof text);
            r.type = rtype::kAsync;
            r.last = i == packets - 1;
            r.job = job;
            engine_.Queue(std::move(r));
        }
    }
    // The commands the printer received from its last reset on.
    std::vector<uint8_t> CommandsFromReset() const {
        std::vector<uint8_t> commands;
        for (const printersim::Received& r : sim_.received()) {
            // Each reset clears the list, so the result starts with the last reset's own command.
            if (r.command == cmd::kReset) commands.clear();
            commands.push_back(r.command);
        }
        return commands;
    }

    // The clock starts at 1000, not 0, and tests measure from TickCount rather than from zero.
    platform::ManualClock clock_{1000};
    PrinterSimulator sim_;
    ResultSink events_;
    ProtocolEngine engine_;
    ResetLock lock_;
    // PowerGate returns 107 once the tick reaches this value. UINT32_MAX keeps the gate open, and
    // 0 closes it from the start.
    uint32_t gateClosesAt_ = UINT32_MAX;
    bool claimed_ = true, held_ = false, stuckInFlight_ = false, talkAgainOnDtr_ = false;
    // Tests expect the current station to be 2 again after every recovery, whatever it was set to
    // meanwhile.
    int32_t station_ = 2;
    std::vector<Sent> sent_;
    std::vector<Action> actions_;
};

// RecoverySettings does not use this fixture because it needs a bench built for each case's model.
class RecoveryFixture : public testing::Test, public RecoveryBench {};

TEST_F(RecoveryFixture, ResetSendsTheResetCommandNumberedFromZeroAndWaitsForItsAnswer) {
    // Three probes first, so the engine's numbering has moved past zero before the reset's
    // sequence is checked.
    for (int i = 0; i < 3; ++i) Send(Request{0, MakeCommand(cmd::kHealthProbe), 0, rtype::kSync});
    for (int i = 0; i < 10; ++i) Pass();
    ASSERT_EQ(sim_.received().size(), 3u);
    // A 300 ms answer delay shows that the reset waits for its answer rather than ending when it
    // is written.
    sim_.SetAnswerDelay(300);

    ResetPrinter reset(*this, lock_, 2);
    const uint32_t start = clock_.TickCount();
    EXPECT_EQ(Drive(reset), 0);
    EXPECT_GE(clock_.TickCount() - start, 300u);  // waited for the answer
    EXPECT_EQ(sent_.back(), (Sent{2, rtype::kReset, cmd::kReset, 0}));
    ASSERT_EQ(sim_.received().size(), 4u);
    EXPECT_EQ(sim_.received().back().command, cmd::kReset);
    EXPECT_EQ(sim_.received().back().sequence, 0);
    EXPECT_EQ(sim_.resets(), 1);
    // TryLock succeeds only if the reset released the lock it took.
    EXPECT_TRUE(lock_.TryLock()) << "the reset lock is released";
}

TEST_F(RecoveryFixture, SilentPrinterEndsTheResetAtTheEngineDeadlineAndReleasesTheLock) {
    sim_.SetSilent(true);
    ResetPrinter reset(*this, lock_, 2);
    const uint32_t start = clock_.TickCount();
    // A silent printer gives 112 once the engine's reset timeout passes. The upper bound of 50 ms
    // allows for the 10 ms steps of Drive.
    EXPECT_EQ(Drive(reset), 112);
    EXPECT_GE(clock_.TickCount() - start, ProtocolEngine::kResetTimeout);
    EXPECT_LT(clock_.TickCount() - start, ProtocolEngine::kResetTimeout + 50);
    EXPECT_TRUE(lock_.TryLock());
}

// Each case breaks one precondition, and result is what the first Step must return.
struct RefusalCase {
    const char* name;
    bool gateClosed, claimed, lockedElsewhere;
    int32_t result;
};

class ResetRefusals : public RecoveryFixture, public testing::WithParamInterface<RefusalCase> {};

TEST_P(ResetRefusals, NothingIsSent) {
    const RefusalCase& c = GetParam();
    if (c.gateClosed) gateClosesAt_ = 0;
    claimed_ = c.claimed;
    if (c.lockedElsewhere) {
        ASSERT_TRUE(lock_.TryLock());
    }
    {
        ResetPrinter reset(*this, lock_, 2);
        EXPECT_EQ(reset.Step(), c.result);
    }
    Pass();
    EXPECT_TRUE(sent_.empty());
    EXPECT_TRUE(sim_.received().empty());
    // Only the other holder keeps the lock.
    EXPECT_EQ(lock_.TryLock(), !c.lockedElsewhere);
}

// Power off yields the gate's 107, an unclaimed port yields 0, and a lock held elsewhere yields
// 113. In every case nothing is sent.
INSTANTIATE_TEST_SUITE_P(Reset, ResetRefusals,
                         testing::Values(RefusalCase{"PowerOff", true, true, false, 107},
                                         RefusalCase{"NotClaimed", false, false, false, 0},
                                         RefusalCase{"AnotherResetRuns", false, true, true, 113}),
                         [](const auto& info) { return std::string(info.param.name); });

// Both station formats, two mode flags and a finished narrow probe. The print mode setting
// expected later, 0x03, is these two flags combined.
PrinterSettings ThermalSettings() {
    PrinterSettings s;
    s.enabled = true;
    s.journalFormat = 0x11;
    s.receiptFormat = 0x22;
    s.printModeFlags = kModeJournalInvert | kModeNarrowFont;
    s.narrowProbeDone = true;
    return s;
}

TEST_F(RecoveryFixture, RecoveryDrainsRestartsPulsesDtrWaitsPurgesResetsAndRestoresSettings) {
    // A 200 ms answer delay makes the in-flight packets drain about 200 ms in, which bounds the
    // restart between 200 and 300 ms.
    sim_.SetAnswerDelay(200);
    QueueAsync(5);
    Send(Request{2, MakeCommand(cmd::kHealthProbe), 0, rtype::kSync});
    Pass();
    // Five async packets plus one sync probe, all written in one Pass.
    ASSERT_EQ(engine_.InFlight(), 6u);
    // Only the recovery's own requests are checked.
    sent_.clear();

    RecoverPort recover(*this, lock_, clock_, ThermalSettings());
    const uint32_t start = clock_.TickCount();
    EXPECT_EQ(Drive(recover), 0);
    EXPECT_FALSE(recover.Running());

    EXPECT_EQ(ActionNames(), (std::vector<std::string>{"hold", "restart", "dtr on", "dtr off", "purge",
                                                       "release", "reset on", "reset off", "uninitialised"}));
    // What was in flight was answered before the restart.
    EXPECT_GE(ActionTime("restart") - start, 200u);
    EXPECT_LT(ActionTime("restart") - start, 300u);
    // DTR is on for exactly kDtrPulse, and the line is purged exactly kQuietTime after DTR drops.
    EXPECT_EQ(ActionTime("dtr off") - ActionTime("dtr on"), RecoverPort::kDtrPulse);
    EXPECT_EQ(ActionTime("purge") - ActionTime("dtr off"), RecoverPort::kQuietTime);
    // The sender is released in the same step as the purge, before the reset is sent.
    EXPECT_EQ(ActionTime("release"), ActionTime("purge"));

    // The reset goes out with no station, then the settings in order.
    EXPECT_EQ(sent_, (std::vector<Sent>{{0, rtype::kReset, cmd::kReset, 0},
                                        {1, rtype::kSetting, cmd::kStationFormat, 0x11},
                                        {1, rtype::kSetting, cmd::kPrintMode, 0x03},
                                        {2, rtype::kSetting, cmd::kStationFormat, 0x22}}));
    // The simulator got exactly the reset and the three settings, in order, and sequenceErrors
    // shows their numbering matched.
    EXPECT_EQ(CommandsFromReset(),
              (std::vector<uint8_t>{cmd::kReset, cmd::kStationFormat, cmd::kPrintMode, cmd::kStationFormat}));
    EXPECT_EQ(sim_.sequenceErrors(), 0);
    EXPECT_EQ(station_, 2) << "CurrentStation restored";
    EXPECT_TRUE(lock_.TryLock());
}

TEST_F(RecoveryFixture, SilentPrinterWithAFullWindowHoldsTheRecoveryUpNoLongerThanTheDrainTimeout) {
    // Without talkAgainOnDtr_, the silent printer would also time out the reset. With it, the
    // reset after the DTR pulse is answered and the recovery ends with 0.
    sim_.SetSilent(true);
    talkAgainOnDtr_ = true;
    QueueAsync(20);
    Pass();
    // Twenty packets more than fill the window, so the rest stay queued behind it.
    ASSERT_EQ(engine_.InFlight(), ProtocolEngine::kWindow);

    RecoverPort recover(*this, lock_, clock_, ThermalSettings());
    const uint32_t start = clock_.TickCount();
    EXPECT_EQ(Drive(recover), 0);
    // The engine's own window deadline may fail the output first; never later than the drain timeout.
    EXPECT_LE(ActionTime("restart") - start, RecoverPort::kDrainTimeout + RecoverPort::kDrainLook);
    // Timing after the restart is unchanged by the slow drain.
    EXPECT_EQ(ActionTime("purge") - ActionTime("dtr off"), RecoverPort::kQuietTime);
    EXPECT_EQ(sim_.resets(), 1);
    // The restart purged the packets still queued behind the window.
    EXPECT_EQ(engine_.CountQueued(), 0u);
}

TEST_F(RecoveryFixture, PacketsThatNeverDrainWaitExactlyTheDrainTimeout) {
    // The drain never completes, so the restart must come between kDrainTimeout and two 10 ms
    // steps past it.
    stuckInFlight_ = true;
    RecoverPort recover(*this, lock_, clock_, ThermalSettings());
    const uint32_t start = clock_.TickCount();
    EXPECT_EQ(Drive(recover), 0);
    EXPECT_GE(ActionTime("restart") - start, RecoverPort::kDrainTimeout);
    EXPECT_LT(ActionTime("restart") - start, RecoverPort::kDrainTimeout + 20);
    EXPECT_EQ(sim_.resets(), 1);
}

struct GateCase {
    const char* name;
    // The gate closes relative to the tick at which the recovery starts.
    uint32_t closesAfter;  // milliseconds after the start
    std::vector<std::string> actions;
};

class RecoveryPowerGate : public RecoveryFixture, public testing::WithParamInterface<GateCase> {};

TEST_P(RecoveryPowerGate, ClosedGateEndsTheRecoveryWithItsResultAndLeavesTheLineUsable) {
    const GateCase& c = GetParam();
    // A 1000 ms answer delay keeps the probe in flight, so a gate closing at 300 ms falls inside
    // the drain.
    sim_.SetAnswerDelay(1000);  // keeps a packet in flight through the drain
    Send(Request{2, MakeCommand(cmd::kHealthProbe), 0, rtype::kSync});
    Pass();
    sent_.clear();
    gateClosesAt_ = clock_.TickCount() + c.closesAfter;

    RecoverPort recover(*this, lock_, clock_, ThermalSettings());
    // The recovery returns the gate's value, 107.
    EXPECT_EQ(Drive(recover), 107);
    EXPECT_EQ(ActionNames(), c.actions);
    EXPECT_TRUE(sent_.empty()) << "no reset, no settings";
    // Whichever phase the gate closes in, the sender is released and the station restored.
    EXPECT_FALSE(held_);
    EXPECT_EQ(station_, 2);
    EXPECT_FALSE(recover.Running());
}

// Closed at the start, nothing is done. At 300 ms, the hold is released without a restart. At 3000
// ms, the recovery ends after the DTR pulse but before the purge.
INSTANTIATE_TEST_SUITE_P(Recovery, RecoveryPowerGate,
                         testing::Values(GateCase{"AtTheStart", 0, {}},
                                         GateCase{"WhileDraining", 300, {"hold", "release"}},
                                         GateCase{"DuringTheQuietTime",
                                                  3000,
                                                  {"hold", "restart", "dtr on", "dtr off", "release"}}),
                         [](const auto& info) { return std::string(info.param.name); });

struct SettingsCase {
    const char* name;
    PrinterModel model;
    PrinterSettings settings;
    std::vector<Sent> expected;  // after the reset
};

// ThermalSettings with one change, made by a captureless lambda that converts to the function
// pointer.
PrinterSettings With(void (*change)(PrinterSettings&)) {
    PrinterSettings s = ThermalSettings();
    change(s);
    return s;
}

class RecoverySettings : public testing::TestWithParam<SettingsCase> {};

TEST_P(RecoverySettings, OnlyAnEnabledThermalPrinterGetsItsSettingsAgain) {
    const SettingsCase& c = GetParam();
    RecoveryBench f(c.model);
    PrinterSettings settings = c.settings;
    // The recovery decides what to send from the same model the bench emulates.
    settings.model = c.model;
    RecoverPort recover(f, f.lock_, f.clock_, settings);
    EXPECT_EQ(f.Drive(recover), 0);
    ASSERT_FALSE(f.sent_.empty());
    // The reset always goes first, and the case lists only what follows it.
    EXPECT_EQ(f.sent_.front().command, cmd::kReset);
    EXPECT_EQ(std::vector<Sent>(f.sent_.begin() + 1, f.sent_.end()), c.expected);
    EXPECT_EQ(f.sim_.sequenceErrors(), 0);

    // The numbering goes on from 0 after the reset and after a national-set command.
    f.Send(Request{0, MakeCommand(cmd::kHealthProbe), 0, rtype::kSync});
    f.Pass();
    // Without a national-set command, the reset takes 0 and the settings 1 to n, so the probe gets
    // n. For ThermalWithBothStations, that is 3. After the Asian thermal's national-set command,
    // numbering starts again and the probe gets 0.
    const size_t next = c.model.variant == kVariantAsianThermal ? 0 : c.expected.size();
    EXPECT_EQ(f.sim_.received().back().sequence, next);
}

// A dot-impact model and a disabled printer get only the reset.
INSTANTIATE_TEST_SUITE_P(
    Recovery, RecoverySettings,
    testing::Values(SettingsCase{"ThermalWithBothStations",
                                 {kKindThermal, kVariantThermal},
                                 ThermalSettings(),
                                 {{1, 'P', cmd::kStationFormat, 0x11},
                                  {1, 'P', cmd::kPrintMode, 0x03},
                                  {2, 'P', cmd::kStationFormat, 0x22}}},
                    SettingsCase{"NarrowProbeUndecidedSendsOnlyTheInvertBit",
                                 {kKindThermal, kVariantThermal},
                                 With([](PrinterSettings& s) {
                                     // With the probe undecided and no journal format, the journal
                                     // format setting is dropped and print mode carries only 0x01.
                                     s.narrowProbeDone = false;
                                     s.journalFormat.reset();
                                 }),
                                 {{1, 'P', cmd::kPrintMode, 0x01}, {2, 'P', cmd::kStationFormat, 0x22}}},
                    SettingsCase{"AsianThermalSendsItsCodePage",
                                 {kKindThermal, kVariantAsianThermal},
                                 With([](PrinterSettings& s) {
                                     // The code page goes last, on station 0, as a national-set
                                     // command.
                                     s.journalFormat.reset();
                                     s.codePage = 0x05;
                                 }),
                                 {{1, 'P', cmd::kPrintMode, 0x03},
                                  {2, 'P', cmd::kStationFormat, 0x22},
                                  {0, 'P', cmd::kNationalSet, 0x05}}},
                    SettingsCase{"DotImpact", {kKindDotImpact, kVariantBrelDot}, ThermalSettings(), {}},
                    SettingsCase{"NotEnabled",
                                 {kKindThermal, kVariantThermal},
                                 With([](PrinterSettings& s) { s.enabled = false; }),
                                 {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RecoveryFixture, FailedSettingEndsTheRecoveryWithItsResult) {
    // The third answer fails, so the receipt format is never sent and the recovery returns 111.
    sim_.FailNext(answer::kError, 0x01, 2);  // the answers: reset, journal format, print mode
    RecoverPort recover(*this, lock_, clock_, ThermalSettings());
    EXPECT_EQ(Drive(recover), 111);
    ASSERT_EQ(sent_.size(), 3u);
    EXPECT_EQ(sent_.back().command, cmd::kPrintMode);
    EXPECT_EQ(station_, 2);
}

TEST_F(RecoveryFixture, ResetThatTimesOutEndsTheRecoveryWithoutSettings) {
    sim_.SetSilent(true);
    RecoverPort recover(*this, lock_, clock_, ThermalSettings());
    // A reset timeout returns 112 as ResetPrinter does, sends no settings, and still ends with the
    // printer marked uninitialised.
    EXPECT_EQ(Drive(recover), 112);
    ASSERT_EQ(sent_.size(), 1u);
    EXPECT_EQ(sent_.front().command, cmd::kReset);
    EXPECT_EQ(ActionNames().back(), "uninitialised");
    EXPECT_EQ(station_, 2);
}

TEST_F(RecoveryFixture, ResetRunningElsewhereRefusesTheRecoveryReset) {
    // The test holds the lock itself, so the recovery's reset is refused with 113.
    ASSERT_TRUE(lock_.TryLock());
    RecoverPort recover(*this, lock_, clock_, ThermalSettings());
    EXPECT_EQ(Drive(recover), 113);
    EXPECT_TRUE(sent_.empty());
}

TEST_F(RecoveryFixture, AbandonedRecoveryReleasesTheSenderAndRestoresTheStation) {
    {
        RecoverPort recover(*this, lock_, clock_, ThermalSettings());
        // A hundred 10 ms steps without Pass, so nothing drains and the recovery stays in its
        // drain phase.
        for (int i = 0; i < 100; ++i) {
            ASSERT_FALSE(recover.Step());
            clock_.Advance(10);
        }
        ASSERT_TRUE(held_);
        // During the drain the sender is held and the current station is 0. Destroying the
        // recovery must undo both.
        ASSERT_EQ(station_, 0);
    }
    EXPECT_FALSE(held_);
    EXPECT_EQ(station_, 2);
}

}  // namespace
