/*
 * Tests ProtocolEngine against PrinterSimulator on a ManualClock. The fixture writes each packet
 * the engine offers into the simulator, hands the simulator's due answers back through OnBytes,
 * then calls Poll. Run repeats that pass every 10 ms. RecordingEvents keeps each engine callback
 * in arrival order, so tests can check job results, error events, status updates, log entries and
 * counter data afterwards. The cases cover the 16-packet window and numbering, deadlines per
 * request type, answer faults, failed writes, unsolicited reset and initialised answers, power
 * loss, retry and clear of held output, and what each station printed. Every fixture test also
 * fails in TearDown if the simulator counted a sequence error.
 */
#include "services/printer/core/ProtocolEngine.h"
#include "tests/printer/PrinterSimulator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace printer;
using printersim::PrinterSimulator;

// The four arguments of OnErrorEvent in their order; operator== lets EXPECT_EQ compare a whole
// record at once.
struct ErrorEventRecord {
    int32_t station, resultCode, extended, level;
    bool operator==(const ErrorEventRecord& o) const {
        return station == o.station && resultCode == o.resultCode && extended == o.extended &&
               level == o.level;
    }
};

// OnLog keeps only the entry and drops the request and answer pointers, since the tests compare
// log entries by value.
class RecordingEvents final : public EngineEvents {
  public:
    std::vector<JobResult> jobs;
    std::vector<int32_t> outputComplete;
    std::vector<ErrorEventRecord> errors;
    std::vector<int32_t> updates;
    std::vector<LogEntry> log;
    int stateErrors = 0;
    std::vector<std::vector<uint8_t>> counterData;

    void OnJobCompleted(const JobResult& r) override { jobs.push_back(r); }
    void OnOutputComplete(int32_t id) override { outputComplete.push_back(id); }
    void OnErrorEvent(int32_t s, int32_t rc, int32_t ec, int32_t l) override {
        errors.push_back({s, rc, ec, l});
    }
    void OnStatusUpdate(int32_t s) override { updates.push_back(s); }
    void OnLog(const LogEntry& e, const Request*, const Answer*) override { log.push_back(e); }
    void OnStateError() override { ++stateErrors; }
    void OnCounterData(uint8_t, const std::vector<uint8_t>& b) override { counterData.push_back(b); }

    // Returns the first result recorded for the job, or null if it has not completed. Tests that
    // must catch a second completion count the results separately.
    const JobResult* Job(uint64_t id) const {
        for (const JobResult& r : jobs) {
            if (r.job == id) return &r;
        }
        return nullptr;
    }
};

// Turns on the receipt-empty, journal-empty and cover sensors, so sensor bits in the simulator's
// answers reach the engine.
DecoderConfig Config(PrinterModel model) {
    DecoderConfig c;
    c.model = model;
    c.recEmptySensor = c.jrnEmptySensor = c.coverSensor = true;
    c.versionBehavior = 1003;
    return c;
}

// The engine against the simulated printer on a manual clock, driven pass by pass as the
// communication thread drives it.
class EngineFixture : public testing::Test {
  protected:
    // Defaults to model {0, 0} on a thermal simulator. The engine takes references to clock_ and
    // events_, which works because those members are declared before engine_.
    explicit EngineFixture(PrinterModel model = {0, 0}, printersim::Kind kind = printersim::Kind::kThermal)
        : sim_(kind), engine_(EngineConfig{Config(model), 12000}, clock_, events_) {}

    // The engine numbers its packets as the printer expects them, whatever the test did.
    void TearDown() override { EXPECT_EQ(sim_.sequenceErrors(), 0); }

    // Writes the next packet, if there is one; a write that fails never reaches the printer.
    bool WriteNext(WriteResult result = WriteResult::kDone, int32_t gate = 0) {
        // nullopt ends the write loop in Pass; the gate goes to the engine unchanged.
        const std::optional<std::vector<uint8_t>> bytes = engine_.NextWrite(gate);
        if (!bytes) return false;
        // The write is stamped with the current tick, so the simulator's answer delay counts from
        // that moment. The engine hears the result even when the write never reached the printer.
        if (result == WriteResult::kDone) sim_.OnWrite(bytes->data(), bytes->size(), clock_.TickCount());
        engine_.WriteDone(result);
        return true;
    }
    // The order matters: write everything allowed, take the answers due now, feed them, and only
    // then Poll. That way a deadline is judged after the answers that arrived in time.
    // maxInFlight_ is sampled after each write.
    void Pass(int32_t gate = 0) {
        while (WriteNext(WriteResult::kDone, gate)) maxInFlight_ = std::max(maxInFlight_, engine_.InFlight());
        const std::vector<uint8_t> answers = sim_.TakeOutput(clock_.TickCount());
        engine_.OnBytes(answers.data(), answers.size());
        engine_.Poll(gate);
    }
    // Passes every 10 ms for ms milliseconds.
    void Run(uint32_t ms, int32_t gate = 0) {
        // Run(500) makes 50 passes, at ticks 0, 10, …, 490, and leaves the clock 500 ms later.
        for (uint32_t t = 0; t < ms; t += 10) {
            Pass(gate);
            clock_.Advance(10);
        }
    }

    // endsJob false: the job's last request comes later (a marker).
    uint64_t QueueJob(char type, int packets, int32_t outputId = 0, bool endsJob = true) {
        const uint8_t command = cmd::kPrintReceipt;
        const uint64_t job = engine_.NewJob();
        for (int i = 0; i < packets; ++i) {
            // Each packet prints 'L', a digit and LF; the digit is i % 10, so the twelfth packet
            // (i = 11) prints "L1".
            const uint8_t text[] = {'L', static_cast<uint8_t>('0' + i % 10), 0x0A};
            Request r;
            r.station = 2;
            r.packet = MakeDataPacket(command, text, sizeof text);
            r.type = type;
            // With endsJob false no data packet is last, so the job stays open until a later
            // request ends it.
            r.last = endsJob && i == packets - 1;
            r.outputId = outputId;
            r.job = job;
            engine_.Queue(std::move(r));
        }
        return job;
    }
    // Each call opens a new job of one request; station defaults to 0.
    uint64_t QueuePacket(char type, std::vector<uint8_t> packet, int32_t station = 0) {
        Request r;
        r.station = station;
        r.packet = std::move(packet);
        r.type = type;
        r.job = engine_.NewJob();
        const uint64_t job = r.job;
        engine_.Queue(std::move(r));
        return job;
    }
    uint64_t QueueCommand(char type, uint8_t command, int32_t station = 0) {
        return QueuePacket(type, MakeCommand(command), station);
    }
    uint64_t QueueText(uint8_t command, const std::string& text, int32_t station) {
        return QueuePacket(
            rtype::kSync, MakeDataPacket(command, reinterpret_cast<const uint8_t*>(text.data()), text.size()),
            station);
    }
    // The sequence byte of every write the simulator recorded, in arrival order.
    std::vector<uint8_t> Sequences() const {
        std::vector<uint8_t> s;
        for (const auto& r : sim_.received()) s.push_back(r.sequence);
        return s;
    }

    // Declaration order is construction order: clock_ and events_ must exist before engine_ is
    // built with them.
    platform::ManualClock clock_;
    PrinterSimulator sim_;
    RecordingEvents events_;
    ProtocolEngine engine_;
    // Only Pass updates this, after each successful write.
    size_t maxInFlight_ = 0;
};

// Forty asynchronous packets over 50 passes. The window fills to kWindow, and output 7 completes
// once after the last answer.
TEST_F(EngineFixture, PacketsStreamNumberedAndCheckedWithinTheWindow) {
    QueueJob(rtype::kAsync, 40, 7);
    Run(500);
    ASSERT_EQ(sim_.received().size(), 40u);
    EXPECT_EQ(sim_.checkErrors(), 0);
    EXPECT_EQ(sim_.sequenceErrors(), 0);
    const std::vector<uint8_t> seq = Sequences();
    // Numbers run modulo 16, so the seventeenth packet (i = 16) carries 0 again.
    for (size_t i = 0; i < seq.size(); ++i) EXPECT_EQ(seq[i], i % 16) << i;  // wraps 15 to 0
    EXPECT_EQ(maxInFlight_, ProtocolEngine::kWindow);
    EXPECT_EQ(events_.outputComplete, std::vector<int32_t>{7});
    EXPECT_TRUE(events_.errors.empty());
    EXPECT_EQ(engine_.CountQueued(), 0u);
}

// With a 1000 ms answer delay the first pass sends 16 packets and keeps the seventeenth. Run(990)
// passes at ticks 0 to 980, before any answer is due. Run(100) passes at 990 to 1080: the answers
// due at 1000 free the window, and the next pass sends the seventeenth.
TEST_F(EngineFixture, SeventeenthPacketWaitsForAnAnswer) {
    sim_.SetAnswerDelay(1000);
    QueueJob(rtype::kAsync, 17, 1);
    Pass();
    EXPECT_EQ(sim_.received().size(), 0u + 0);  // the simulator has not worked through them yet
    EXPECT_EQ(engine_.InFlight(), 16u);
    EXPECT_EQ(engine_.QueuedCount(), 1u);
    Run(990);
    EXPECT_EQ(engine_.QueuedCount(), 1u);
    Run(100);
    EXPECT_EQ(engine_.QueuedCount(), 0u);
    Run(1200);
    EXPECT_EQ(events_.outputComplete, std::vector<int32_t>{1});
}

// The simulator never answers. Sixteen packets are sent and four wait. Run(8490) polls up to tick
// 8480 without an error; Run(20) polls at 8490 and 8500, and the oldest fails at 8500.
TEST_F(EngineFixture, FullWindowOfSilenceFailsTheOldestAfter8500) {
    sim_.SetSilent(true);
    QueueJob(rtype::kAsync, 20, 3);
    Run(8490);
    EXPECT_TRUE(events_.errors.empty());
    Run(20);
    ASSERT_EQ(events_.errors.size(), 1u);
    // Station 2 is the station QueueJob gives every request.
    EXPECT_EQ(events_.errors[0], (ErrorEventRecord{2, 112, 0, 3}));
    EXPECT_EQ(engine_.HeldCount(), 20u);  // kept for the application's retry
    EXPECT_TRUE(events_.outputComplete.empty());
}

struct DeadlineCase {
    const char* name;
    char type;
    uint8_t command;
    bool dotImpact;
    bool resetInProgress;
    bool errorReset;
    uint32_t deadline;
};

class EngineDeadlines : public testing::TestWithParam<DeadlineCase> {};

// The clock starts 4096 ms before the tick count wraps, so only the 4500 and 8500 ms cases cross
// zero. For a 3000 ms deadline the loop polls up to 2990 ms without a failure, and one more 10 ms
// step to 3000 must fail. No simulator is involved: the engine just never gets an answer.
TEST_P(EngineDeadlines, SilentPrinterFailsTheRequestAtItsDeadline) {
    const DeadlineCase& c = GetParam();
    platform::ManualClock clock(0xFFFFF000u);  // the tick count wraps during the wait
    RecordingEvents events;
    ProtocolEngine engine(EngineConfig{Config(c.dotImpact ? PrinterModel{16, 16} : PrinterModel{0, 0}), 3000},
                          clock, events);
    engine.SetResetContext(c.resetInProgress, c.errorReset, false);
    Request r;
    r.station = 2;
    r.packet = MakeCommand(c.command);
    r.type = c.type;
    r.job = engine.NewJob();
    r.outputId = 9;
    engine.Queue(r);
    ASSERT_TRUE(engine.NextWrite());
    engine.WriteDone(WriteResult::kDone);
    auto failed = [&] { return !events.jobs.empty() || !events.errors.empty(); };
    // t + 10 < deadline stops one step short, so the final Advance lands exactly on the deadline.
    for (uint32_t t = 0; t + 10 < c.deadline; t += 10) {
        clock.Advance(10);
        engine.Poll();
        ASSERT_FALSE(failed()) << "failed early at " << t + 10;
    }
    clock.Advance(10);
    engine.Poll();
    ASSERT_TRUE(failed());
    // Asynchronous requests fail through an error event; every other type fails through its job
    // result, at level 3 and for this job.
    if (IsAsyncType(c.type)) {
        EXPECT_EQ(events.errors[0].resultCode, 112);
    } else {
        EXPECT_EQ(events.jobs[0].resultCode, 112);
        EXPECT_EQ(events.jobs[0].errorLevel, 3);
        EXPECT_EQ(events.jobs[0].job, r.job);
    }
}

// The deadline depends on the type and on the reset context: the same reset command waits 8500,
// 4500 or 1000 ms depending on the printer kind and the flags given to SetResetContext.
INSTANTIATE_TEST_SUITE_P(
    Types, EngineDeadlines,
    testing::Values(DeadlineCase{"Sync", 'S', 0xE2, false, false, false, 3000},
                    DeadlineCase{"Setting", 'P', 0xA6, false, false, false, 3000},
                    DeadlineCase{"SlipPoll", 'N', 0xE4, true, false, false, 1000},
                    DeadlineCase{"ResetThermal", 'R', 0xE1, false, false, false, 8500},
                    DeadlineCase{"ResetAfterError", 'R', 0xE1, false, false, true, 1000},
                    DeadlineCase{"ResetDotEnabling", 'R', 0xE1, true, true, false, 4500},
                    DeadlineCase{"ResetDot", 'R', 0xE1, true, false, false, 1000},
                    // Asynchronous output has a deadline too: the oldest sent request of any type.
                    DeadlineCase{"Async", 'A', 0xB0, false, false, false, 3000}),
    [](const testing::TestParamInfo<DeadlineCase>& info) { return std::string(info.param.name); });

struct NumberingCase {
    const char* name;
    uint8_t command;      // sent between two jobs
    bool restartAtReset;  // asked for after the first job was queued, as the printer reset does
    std::vector<uint8_t> sequences;
};

class Numbering : public EngineFixture, public testing::WithParamInterface<NumberingCase> {};

// The printer's strict numbering check (the fixture's) holds in every case.
TEST_P(Numbering, RestartsWhereThePrinterRestarts) {
    const NumberingCase& c = GetParam();
    QueueJob(rtype::kSync, 3);
    if (c.restartAtReset) engine_.RestartAtReset();
    const uint64_t between = c.command == cmd::kReset
                                 ? QueueCommand(rtype::kReset, c.command)
                                 : QueuePacket(rtype::kSetting, MakeCommandArg(c.command, 0));
    QueueJob(rtype::kSync, 2);
    Run(200);
    EXPECT_EQ(Sequences(), c.sequences);
    ASSERT_NE(events_.Job(between), nullptr);
    EXPECT_EQ(events_.Job(between)->resultCode, 0);
    // Three results: the two jobs and the command between them.
    EXPECT_EQ(events_.jobs.size(), 3u);
}

INSTANTIATE_TEST_SUITE_P(
    Printer, Numbering,
    testing::Values(NumberingCase{"AfterAReset", cmd::kReset, false, {0, 1, 2, 3, 0, 1}},
                    NumberingCase{"ResetStartedAtZero", cmd::kReset, true, {0, 1, 2, 0, 0, 1}},
                    NumberingCase{"AfterANationalSet", cmd::kNationalSet, false, {0, 1, 2, 3, 0, 1}},
                    NumberingCase{"OnlyAtAReset", cmd::kNationalSet, true, {0, 1, 2, 3, 0, 1}}),
    [](const auto& info) { return std::string(info.param.name); });

// A stray byte before one answer must not cost the job, and it must not leave a log entry.
TEST_F(EngineFixture, ShiftedAnswerIsRealigned) {
    sim_.ShiftNextAnswer();
    const uint64_t job = QueueJob(rtype::kSync, 3);
    Run(200);
    ASSERT_NE(events_.Job(job), nullptr);
    EXPECT_EQ(events_.Job(job)->resultCode, 0);
    EXPECT_TRUE(events_.log.empty());
}

// An answer with a wrong number fails the job with 111/308 and completes nothing else.
TEST_F(EngineFixture, WrongSequenceFailsTheJob) {
    sim_.WrongSequenceNext();
    const uint64_t job = QueueJob(rtype::kSync, 2);
    Run(200);
    ASSERT_NE(events_.Job(job), nullptr);
    EXPECT_EQ(events_.Job(job)->resultCode, 111);
    EXPECT_EQ(events_.Job(job)->extended, 308);
    EXPECT_EQ(events_.jobs.size(), 1u);
}

// FailNext skips two answers, so the third answer reports a command error. The first job fails
// with 111/301 on station 2. The second job's packets are sent again after the simulator drops the
// writes it had not done.
TEST_F(EngineFixture, FailedPacketDropsItsJobAndResendsOthers) {
    sim_.FailNext(answer::kError, 0x02, 2);  // the third packet: command error
    const uint64_t first = QueueJob(rtype::kSync, 5);
    const uint64_t second = QueueJob(rtype::kSync, 2);
    Run(300);
    ASSERT_NE(events_.Job(first), nullptr);
    EXPECT_EQ(events_.Job(first)->resultCode, 111);
    EXPECT_EQ(events_.Job(first)->extended, 301);
    EXPECT_EQ(events_.Job(first)->errorStation, 2);
    ASSERT_NE(events_.Job(second), nullptr);
    EXPECT_EQ(events_.Job(second)->resultCode, 0);
    // The first job's two packets answered before the failure, plus both of the second job's.
    EXPECT_EQ(sim_.linesPrinted(), 2 + 2);
    EXPECT_EQ(engine_.CountQueued(), 0u);
}

struct WriteErrorCase {
    const char* name;
    char otherType;  // of the job in flight when the write fails
};

class WriteErrorBehindSentPackets : public EngineFixture,
                                    public testing::WithParamInterface<WriteErrorCase> {};

// A synchronous job's packet cannot be written while another job's packets are in flight: those were
// written and print, so they are given up rather than sent again, and their job fails too.
TEST_P(WriteErrorBehindSentPackets, GivesThemUpAndFailsTheirJob) {
    const WriteErrorCase& c = GetParam();
    sim_.SetAnswerDelay(50);
    const uint64_t other = QueueJob(c.otherType, 3, 8);
    const uint64_t failing = QueueJob(rtype::kSync, 2);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(WriteNext());
    ASSERT_TRUE(WriteNext(WriteResult::kFailed));

    const JobResult writeError{0, rtype::kSync, 111, 307, 2, 2};
    ASSERT_NE(events_.Job(failing), nullptr);
    EXPECT_EQ(events_.Job(failing)->resultCode, writeError.resultCode);
    EXPECT_EQ(events_.Job(failing)->extended, writeError.extended);
    // An asynchronous job is reported as an error event at level 2 and stays held. A synchronous
    // one gets the same codes in its own result.
    if (IsAsyncType(c.otherType)) {
        ASSERT_EQ(events_.errors.size(), 1u);
        EXPECT_EQ(events_.errors[0], (ErrorEventRecord{2, 111, 307, 2}));
        EXPECT_EQ(engine_.HeldCount(), 3u) << "kept for the application's retry or clear";
    } else {
        ASSERT_NE(events_.Job(other), nullptr) << "the other caller hears of the error";
        EXPECT_EQ(events_.Job(other)->resultCode, writeError.resultCode);
        EXPECT_EQ(events_.Job(other)->extended, writeError.extended);
        EXPECT_EQ(events_.Job(other)->errorStation, writeError.errorStation);
        EXPECT_EQ(events_.Job(other)->errorLevel, writeError.errorLevel);
    }
    EXPECT_EQ(engine_.InFlight(), 0u);
    EXPECT_EQ(engine_.QueuedCount(), 0u) << "the failed job's rest is dropped";
    EXPECT_EQ(events_.log, (std::vector<LogEntry>{{111, 307}})) << "one error, logged once";

    // The reset that follows a failed synchronous request takes up the answers still on their way.
    engine_.ResetSequence();
    const uint64_t reset = QueueCommand(rtype::kReset, cmd::kReset);
    Run(300);
    ASSERT_NE(events_.Job(reset), nullptr);
    EXPECT_EQ(events_.Job(reset)->resultCode, 0);
    // Three packets, written once, plus the reset.
    EXPECT_EQ(sim_.received().size(), 3u + 1) << "nothing is sent again";
    EXPECT_EQ(sim_.linesPrinted(), 3) << "printed once";
    EXPECT_TRUE(events_.outputComplete.empty());

    const uint64_t after = QueueJob(rtype::kSync, 1);
    Run(200);
    ASSERT_NE(events_.Job(after), nullptr);
    EXPECT_EQ(events_.Job(after)->resultCode, 0);
    // Asynchronous case: the failed job, the reset and the later job. Synchronous case: also the
    // other job, which already has its result.
    EXPECT_EQ(events_.jobs.size(), IsAsyncType(c.otherType) ? 3u : 4u) << "each job completes once";
}

INSTANTIATE_TEST_SUITE_P(Line, WriteErrorBehindSentPackets,
                         testing::Values(WriteErrorCase{"SynchronousJob", rtype::kSync},
                                         WriteErrorCase{"AsynchronousJob", rtype::kAsync}),
                         [](const auto& info) { return std::string(info.param.name); });

// The marker has no packet and completes output 5 only once every earlier packet is answered.
// Answers are due at tick 50: Run(40) polls up to 30, and Run(100) polls past 50.
TEST_F(EngineFixture, MarkerCompletesAfterEveryEarlierAnswer) {
    sim_.SetAnswerDelay(50);
    const uint64_t job = QueueJob(rtype::kAsync, 3, 5, false);
    Request marker;
    marker.type = rtype::kAsync;
    marker.outputId = 5;
    marker.job = job;
    engine_.Queue(marker);
    // The job's data packets are not last: only the marker completes it.
    Pass();
    EXPECT_TRUE(events_.outputComplete.empty());
    Run(40);
    EXPECT_TRUE(events_.outputComplete.empty());
    Run(100);
    EXPECT_EQ(events_.outputComplete, std::vector<int32_t>{5});
}

// The raw line is not sent while the job's two packets are in flight, and goes out third once they
// are answered.
TEST_F(EngineFixture, RawLineWaitsForAnEmptyWindow) {
    sim_.SetAnswerDelay(50);
    QueueJob(rtype::kSync, 2);
    Request raw;
    // Only the first of the eight columns is 0xFF; the rest are zero.
    const uint8_t columns[8] = {0xFF};
    raw.packet = MakeRaw(cmd::kPrintReceipt, columns, sizeof columns);
    raw.job = engine_.NewJob();
    engine_.Queue(raw);
    Pass();
    EXPECT_EQ(engine_.InFlight(), 2u);
    EXPECT_EQ(engine_.QueuedCount(), 1u);
    Run(200);
    ASSERT_EQ(sim_.received().size(), 3u);
    EXPECT_TRUE(sim_.received()[2].raw);
    // The eight columns arrive as a 10-byte write.
    EXPECT_EQ(sim_.received()[2].bytes.size(), 10u);
    EXPECT_NE(events_.Job(raw.job), nullptr);
}

// Eight packets wait on a 100 ms delay when the printer sends a reset answer at once. The
// synchronous job fails with 111/309. The asynchronous job becomes one error event, one state
// error and six held requests.
TEST_F(EngineFixture, UnsolicitedResetFailsSentJobsInsteadOfCompletingThem) {
    sim_.SetAnswerDelay(100);
    QueueJob(rtype::kAsync, 6, 11);
    const uint64_t sync = QueueJob(rtype::kSync, 2);
    Pass();
    ASSERT_EQ(engine_.InFlight(), 8u);
    sim_.SendUnsolicited(answer::kReset, clock_.TickCount());
    Pass();
    ASSERT_NE(events_.Job(sync), nullptr);
    EXPECT_EQ(events_.Job(sync)->resultCode, 111);
    EXPECT_EQ(events_.Job(sync)->extended, 309);
    ASSERT_EQ(events_.errors.size(), 1u);
    EXPECT_EQ(events_.errors[0], (ErrorEventRecord{2, 111, 309, 2}));
    EXPECT_EQ(events_.stateErrors, 1);
    EXPECT_EQ(engine_.HeldCount(), 6u);
    // The service resets the printer before the ErrorEvent reaches the application.
    engine_.ResetSequence();
    QueueCommand(rtype::kReset, cmd::kReset);
    Run(500);
    EXPECT_TRUE(events_.outputComplete.empty());  // lost output is never reported as printed

    // The application answers retry: the whole job prints once more and completes.
    engine_.RetryHeld();
    Run(500);
    EXPECT_EQ(events_.outputComplete, std::vector<int32_t>{11});
    // Six lines in all: none of the eight packets in flight at the reset counts as printed, only
    // the retried copy.
    EXPECT_EQ(sim_.linesPrinted(), 6);
}

struct ClearCase {
    const char* name;
    int behind;  // packets of a job queued behind the failed one (0: none)
    int parked;  // packets of a job submitted while the error is pending (0: none)
    std::vector<int32_t> completed;
};

class ClearAnswer : public EngineFixture, public testing::WithParamInterface<ClearCase> {};

// The failed job is dropped without an OutputCompleteEvent; whatever waits behind it prints.
TEST_P(ClearAnswer, DropsOnlyTheFailedJob) {
    const ClearCase& c = GetParam();
    sim_.FailNext(answer::kError, 0x04);
    QueueJob(rtype::kAsync, 3, 11);
    if (c.behind) QueueJob(rtype::kAsync, c.behind, 12);
    Run(100);
    ASSERT_EQ(events_.errors.size(), 1u);
    ASSERT_TRUE(engine_.ErrorPending());
    const uint64_t parked = engine_.NewJob();
    for (int i = 0; i < c.parked; ++i) {
        Request r;
        r.station = 2;
        r.packet = MakeDataPacket(cmd::kPrintReceipt, reinterpret_cast<const uint8_t*>("P\n"), 2);
        r.type = rtype::kAsync;
        r.last = i + 1 == c.parked;
        r.outputId = 13;
        r.job = parked;
        engine_.Hold(std::move(r));
    }
    EXPECT_EQ(engine_.HeldCount(), static_cast<size_t>(3 + c.behind + c.parked));
    const int printed = sim_.linesPrinted();
    const size_t written = sim_.received().size();

    // ClearHeld returns true only when something besides the failed job is left to print.
    EXPECT_EQ(engine_.ClearHeld(), c.behind + c.parked > 0);
    EXPECT_FALSE(engine_.ErrorPending());
    Run(500);
    EXPECT_EQ(events_.outputComplete, c.completed);
    EXPECT_EQ(sim_.linesPrinted() - printed, c.behind + c.parked);
    EXPECT_EQ(sim_.received().size() - written, static_cast<size_t>(c.behind + c.parked))
        << "nothing of the failed job is sent again";
    EXPECT_EQ(engine_.CountQueued(), 0u);
    EXPECT_EQ(events_.errors.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Hold, ClearAnswer,
                         testing::Values(ClearCase{"OnlyTheFailedJob", 0, 0, {}},
                                         ClearCase{"JobBehindPrints", 2, 0, {12}},
                                         ClearCase{"ParkedJobPrints", 0, 1, {13}},
                                         ClearCase{"BothPrintInOrder", 2, 1, {12, 13}}),
                         [](const auto& info) { return std::string(info.param.name); });

// The job's packet goes out unanswered. The initialised answer that follows is remembered, and it
// fails the waiting job with 111.
TEST_F(EngineFixture, UnsolicitedInitialisedIsRemembered) {
    const uint64_t job = QueueJob(rtype::kSync, 1);
    sim_.SetSilent(true);
    Pass();
    sim_.SetSilent(false);
    sim_.SendUnsolicited(answer::kInitialised, clock_.TickCount());
    Pass();
    EXPECT_TRUE(engine_.PrinterInitialised());
    ASSERT_NE(events_.Job(job), nullptr);
    EXPECT_EQ(events_.Job(job)->resultCode, 111);
}

// All five packets are written before the power fails. The pass with gate 107 reports the
// asynchronous output as one error event (107, level 3), and the waiting synchronous job is
// refused with 113.
TEST_F(EngineFixture, PowerLossFailsOutputAndReturnResumes) {
    sim_.SetAnswerDelay(100);
    QueueJob(rtype::kAsync, 4, 21);
    const uint64_t waiting = QueueJob(rtype::kSync, 1);
    Pass();
    sim_.PowerFail();
    Pass(107);
    ASSERT_EQ(events_.errors.size(), 1u);
    EXPECT_EQ(events_.errors[0], (ErrorEventRecord{2, 107, 0, 3}));
    ASSERT_NE(events_.Job(waiting), nullptr);
    EXPECT_EQ(events_.Job(waiting)->resultCode, 113);  // cannot wait behind failed output
    Run(100, 107);
    // The simulator forgot its writes at the power failure, and nothing is written while the gate
    // is given.
    EXPECT_TRUE(sim_.received().empty());

    // Power returns: the printer announces itself inside the gate's return window, when nothing is
    // sent; then the numbering restarts and a new synchronous job prints.
    sim_.PowerReturn(clock_.TickCount());
    Run(4000, 107);
    engine_.ResetSequence();
    engine_.ClearHeld();
    const uint64_t after = QueueJob(rtype::kSync, 2);
    Run(400);
    ASSERT_NE(events_.Job(after), nullptr);
    EXPECT_EQ(events_.Job(after)->resultCode, 0);
    // received() restarted at power failure, so its first entry is the first packet after the
    // return.
    EXPECT_EQ(sim_.received().front().sequence, 0);
}

// Nothing reaches the simulator here: each write result is fed straight to WriteDone. A power loss
// completes the job with 107/0 and a failed write with 111/307. A stopped write completes only
// when PurgeAll runs, with 309.
TEST_F(EngineFixture, FailedWritesCompleteThroughTheErrorPath) {
    struct Case {
        WriteResult result;
        int32_t code;
        int32_t extended;
    };
    for (const Case& c : {Case{WriteResult::kPowerLost, 107, 0}, Case{WriteResult::kFailed, 111, 307}}) {
        const uint64_t job = QueueCommand(rtype::kSync, cmd::kHealthProbe);
        ASSERT_TRUE(engine_.NextWrite());
        engine_.WriteDone(c.result);
        ASSERT_NE(events_.Job(job), nullptr);
        EXPECT_EQ(events_.Job(job)->resultCode, c.code);
        EXPECT_EQ(events_.Job(job)->extended, c.extended);
    }
    const uint64_t stopped = QueueCommand(rtype::kSync, cmd::kHealthProbe);
    ASSERT_TRUE(engine_.NextWrite());
    engine_.WriteDone(WriteResult::kStopped);
    engine_.PurgeAll();
    ASSERT_NE(events_.Job(stopped), nullptr);
    EXPECT_EQ(events_.Job(stopped)->extended, 309);
}

// The last request of a job fails before it is answered while the job's earlier packets are still in
// flight: the job completes once and none of it is sent again.
TEST_F(EngineFixture, JobWhoseLastRequestFailsUnansweredCompletesOnce) {
    struct Case {
        const char* name;
        WriteResult result;  // of the last packet's write; kDone: its buffer is bad and never written
        int32_t code;
        int32_t extended;
    };
    const Case cases[] = {{"WriteFailed", WriteResult::kFailed, 111, 307},
                          {"PowerLost", WriteResult::kPowerLost, 107, 0},
                          {"BadBuffer", WriteResult::kDone, 111, 307}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim_.SetSilent(true);
        const uint64_t job = QueueJob(rtype::kSync, 3, 0, false);
        Request last;
        last.station = 2;
        last.packet = c.result == WriteResult::kDone ? std::vector<uint8_t>{9, 0, cmd::kPrintReceipt}
                                                     : MakeDataPacket(cmd::kPrintReceipt, nullptr, 0);
        last.job = job;
        engine_.Queue(last);
        const uint64_t other = QueueJob(rtype::kSync, 1);
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(WriteNext());
        if (c.result != WriteResult::kDone) {
            ASSERT_TRUE(WriteNext(c.result));
            if (c.result == WriteResult::kPowerLost) {
                // The power gate restarts the numbering, as the printer does when the power is back.
                sim_.PowerFail();
                sim_.PowerReturn(clock_.TickCount());
                engine_.ResetSequence();
            }
        } else {
            EXPECT_FALSE(engine_.NextWrite());
        }
        // The printer works through the three writes; silent, it sends no answer.
        sim_.TakeOutput(clock_.TickCount());  // the printer does the three; their answers are lost
        ASSERT_EQ(events_.jobs.size(), 1u);
        EXPECT_EQ(events_.jobs[0].job, job);
        EXPECT_EQ(events_.jobs[0].resultCode, c.code);
        EXPECT_EQ(events_.jobs[0].extended, c.extended);
        // Dropping the job also empties the window, so the other job is not stuck behind
        // unanswered packets.
        EXPECT_EQ(engine_.InFlight(), 0u) << "the job's packets in flight are dropped with it";

        // Only the other job is left, and it prints.
        sim_.SetSilent(false);
        const size_t written = sim_.received().size();
        Run(200);
        EXPECT_EQ(sim_.received().size() - written, 1u);
        ASSERT_EQ(events_.jobs.size(), 2u);
        EXPECT_EQ(events_.jobs[1].job, other);
        EXPECT_EQ(events_.jobs[1].resultCode, 0);
        EXPECT_EQ(engine_.CountQueued(), 0u);
        events_.jobs.clear();
    }
}

// A reset queued in front of the rest of a half-sent job splits it; an unsolicited reset answer then
// fails the job once, and its rest behind the reset is not sent on its own.
TEST_F(EngineFixture, UnsolicitedResetFailsASplitJobOnce) {
    sim_.SetSilent(true);
    const uint64_t job = QueueJob(rtype::kSync, 4);
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(engine_.NextWrite());
        engine_.WriteDone(WriteResult::kDone);
    }
    Request reset;
    reset.packet = MakeCommand(cmd::kReset);
    reset.type = rtype::kReset;
    reset.job = engine_.NewJob();
    engine_.Queue(reset, 0);
    while (engine_.NextWrite()) engine_.WriteDone(WriteResult::kDone);
    ASSERT_EQ(engine_.InFlight(), 5u);

    const Answer unsolicited = Answer::Make(answer::kReset, 0, 0);
    const uint8_t bytes[] = {unsolicited.b0, unsolicited.b1};
    engine_.OnBytes(bytes, sizeof bytes);
    engine_.Poll();
    ASSERT_NE(events_.Job(job), nullptr);
    EXPECT_EQ(events_.Job(job)->extended, 309);
    ASSERT_NE(events_.Job(reset.job), nullptr);
    EXPECT_EQ(events_.Job(reset.job)->resultCode, 0);
    EXPECT_EQ(engine_.CountQueued(), 0u);
    Run(20000);
    EXPECT_EQ(events_.jobs.size(), 2u);
}

// A lost answer fails an asynchronous job while a synchronous job has a packet sent behind the reset
// and its last one still queued: the job is refused (113) once, and the packet the printer still
// holds completes nothing when it fails later.
TEST_F(EngineFixture, SynchronousJobSplitByALostAnswerCompletesOnce) {
    sim_.SetSilent(true);
    QueueJob(rtype::kAsync, 1, 7);
    Request reset;
    reset.packet = MakeCommand(cmd::kReset);
    reset.type = rtype::kReset;
    reset.job = engine_.NewJob();
    engine_.Queue(reset);
    const uint64_t job = QueueJob(rtype::kSync, 2);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(WriteNext());  // the job's first packet, not its last
    ASSERT_EQ(engine_.InFlight(), 3u);

    // Feeds one two-byte answer straight to the engine and polls.
    const auto answer = [&](uint8_t cls, uint8_t sequence) {
        const Answer a = Answer::Make(cls, sequence, 0);
        const uint8_t bytes[] = {a.b0, a.b1};
        engine_.OnBytes(bytes, sizeof bytes);
        engine_.Poll();
    };
    // The job had only its first packet sent, behind the reset, so it is refused with 113. The
    // lost asynchronous output gives one error event.
    answer(answer::kReset, 0);  // the printer restarted: the asynchronous packet is lost
    ASSERT_NE(events_.Job(job), nullptr);
    EXPECT_EQ(events_.Job(job)->resultCode, 113);
    ASSERT_EQ(events_.errors.size(), 1u);
    // Number 9 matches nothing in flight, which fails the job's last sent packet without a second
    // result for the job.
    answer(answer::kDone, 9);  // a wrong number: the job's packet behind the reset fails
    EXPECT_EQ(std::count_if(events_.jobs.begin(), events_.jobs.end(),
                            [&](const JobResult& r) { return r.job == job; }),
              1);
    EXPECT_EQ(engine_.InFlight(), 0u);
}

// With the receipt-empty sensor set, the print fails with 114/203. The status update 24 and the
// log entry each come once.
TEST_F(EngineFixture, PaperOutFailsTheSyncPrintAndReportsOnce) {
    sim_.sensors().recEmpty = true;
    const uint64_t job = QueueJob(rtype::kSync, 1);
    Run(100);
    ASSERT_NE(events_.Job(job), nullptr);
    EXPECT_EQ(events_.Job(job)->resultCode, 114);
    EXPECT_EQ(events_.Job(job)->extended, 203);
    EXPECT_EQ(events_.updates, std::vector<int32_t>{24});
    EXPECT_EQ(events_.log, (std::vector<LogEntry>{{114, 203}}));
}

struct PrintedCase {
    const char* name;
    std::string data;
    std::vector<std::string> lines;
};

class PrintedText : public EngineFixture, public testing::WithParamInterface<PrintedCase> {};

// Five passes are enough for one answered packet. The lines follow Paper's rules, while data keeps
// the bytes as they came.
TEST_P(PrintedText, IsRecordedAsLinesAndAsItCame) {
    const PrintedCase& c = GetParam();
    QueueText(cmd::kPrintReceipt, c.data, 2);
    Run(50);
    const printersim::Paper& receipt = sim_.printed(printersim::Station::kReceipt);
    EXPECT_EQ(receipt.lines, c.lines);
    ASSERT_EQ(receipt.data.size(), 1u);
    EXPECT_EQ(std::string(receipt.data[0].begin(), receipt.data[0].end()), c.data);
    EXPECT_TRUE(sim_.printed(printersim::Station::kJournal).data.empty());
}

// The mode code and "Bold" are separate literals, because "\x1EBold" would read B as another hex
// digit of the escape. In the double-height case the leading CR ends an empty line before "Tall".
INSTANTIATE_TEST_SUITE_P(
    Printer, PrintedText,
    testing::Values(PrintedCase{"MergedLines", "L0\rL1\rL2\n", {"L0", "L1", "L2"}},
                    PrintedCase{"CrLfEndsOneLine", "A\r\nB\n", {"A", "B"}},
                    PrintedCase{"ModeCodesLeaveThePlainText",
                                "\x1E"
                                "Bold\x1E \x0FWide\x0F \x1BTall\x1B\x07\x0E\n",
                                {"Bold Wide Tall"}},
                    PrintedCase{"CarriageReturnBeforeADoubleHeightLine", "\r\x1BTall\x1B\n", {"", "Tall"}},
                    PrintedCase{"PaddingIsKept", "   Centred\n", {"   Centred"}},
                    PrintedCase{"LineWithoutEnd", "Dot", {"Dot"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A dot-impact printer with its slip station and two-station print commands.
class DotEngineFixture : public EngineFixture {
  protected:
    // The engine model and the simulator must agree on the printer kind, or the simulator refuses
    // dot-impact commands.
    DotEngineFixture() : EngineFixture({kKindDotImpact, kVariantBrelDot}, printersim::Kind::kDotImpact) {}
};

TEST_F(DotEngineFixture, EachStationKeepsItsLinesFeedsAndCuts) {
    using printersim::Station;
    QueueText(cmd::kPrintReceipt, "R\n", 2);
    QueueText(cmd::kPrintJournal, "J\n", 1);
    QueueText(cmd::kPrintRecJrn, "Both\n", 3);
    QueuePacket(rtype::kSync, MakeCommandArg(cmd::kFeedReceipt, 3), 2);
    QueueCommand(rtype::kSync, cmd::kFeedJournal, 1);
    QueueCommand(rtype::kSync, cmd::kCut, 2);
    QueuePacket(rtype::kSync, MakeCommandArg(cmd::kCutStamp, 1), 2);
    QueueText(cmd::kPrintSlip, "S\n", 4);
    QueueText(cmd::kPrintJrnSlp, "JS\n", 5);
    Run(100);
    const printersim::Paper& receipt = sim_.printed(Station::kReceipt);
    const printersim::Paper& journal = sim_.printed(Station::kJournal);
    const printersim::Paper& slip = sim_.printed(Station::kSlip);
    EXPECT_EQ(receipt.lines, (std::vector<std::string>{"R", "Both"}));
    ASSERT_EQ(receipt.feeds.size(), 1u);
    EXPECT_EQ(receipt.feeds[0].afterLine, 2u);
    EXPECT_EQ(receipt.feeds[0].lines, 3);
    EXPECT_EQ(receipt.cuts, (std::vector<size_t>{2, 2}));
    EXPECT_EQ(journal.lines, (std::vector<std::string>{"J", "Both", "JS"}));
    ASSERT_EQ(journal.feeds.size(), 1u);
    EXPECT_EQ(journal.feeds[0].afterLine, 2u);
    EXPECT_EQ(journal.feeds[0].lines, 1) << "a feed without argument is one line";
    EXPECT_TRUE(journal.cuts.empty());
    EXPECT_EQ(slip.lines, (std::vector<std::string>{"S", "JS"}));
}

struct NoPaperCase {
    const char* name;
    std::vector<uint8_t> packet;
};

class ReceiptWithoutPaper : public EngineFixture, public testing::WithParamInterface<NoPaperCase> {};

// The printer refuses to print, feed or cut without paper; the refusal reads as receipt empty.
TEST_P(ReceiptWithoutPaper, RefusesWhatWouldUseIt) {
    // With the receipt empty, each receipt packet is refused as receipt empty (114/203), while the
    // journal job behind it still prints. With paper back, the same packet succeeds.
    sim_.SetPaperEmpty(printersim::Station::kReceipt, true);
    const uint64_t refused = QueuePacket(rtype::kSync, GetParam().packet, 2);
    const uint64_t journal = QueueText(cmd::kPrintJournal, "J\n", 1);
    Run(100);
    ASSERT_NE(events_.Job(refused), nullptr);
    EXPECT_EQ(events_.Job(refused)->resultCode, 114);
    EXPECT_EQ(events_.Job(refused)->extended, 203);
    EXPECT_EQ(events_.updates, std::vector<int32_t>{24});
    const printersim::Paper& receipt = sim_.printed(printersim::Station::kReceipt);
    EXPECT_TRUE(receipt.data.empty() && receipt.feeds.empty() && receipt.cuts.empty());
    // No receipt line, one journal line.
    EXPECT_EQ(sim_.linesPrinted(), 0 + 1);
    ASSERT_NE(events_.Job(journal), nullptr);
    EXPECT_EQ(events_.Job(journal)->resultCode, 0) << "the journal has paper";

    sim_.SetPaperEmpty(printersim::Station::kReceipt, false);
    const uint64_t again = QueuePacket(rtype::kSync, GetParam().packet, 2);
    Run(100);
    ASSERT_NE(events_.Job(again), nullptr);
    EXPECT_EQ(events_.Job(again)->resultCode, 0);
}

// Only the first column is 0xFF; the other seven are zero.
const uint8_t kColumns[8] = {0xFF};

INSTANTIATE_TEST_SUITE_P(
    Printer, ReceiptWithoutPaper,
    testing::Values(
        NoPaperCase{"Print", MakeDataPacket(cmd::kPrintReceipt, reinterpret_cast<const uint8_t*>("R\n"), 2)},
        NoPaperCase{"Feed", MakeCommandArg(cmd::kFeedReceipt, 2)}, NoPaperCase{"Cut", MakeCommand(cmd::kCut)},
        NoPaperCase{"BitImageLine", MakeRaw(cmd::kPrintReceipt, kColumns, sizeof kColumns)}),
    [](const auto& info) { return std::string(info.param.name); });

// The counters answer carries 15 data bytes, which reach OnCounterData once, and the read
// completes with 0.
TEST_F(EngineFixture, CounterAnswerCarriesItsData) {
    Request read;
    read.packet = MakeCommandArg(cmd::kCounters, 0x01);
    read.job = engine_.NewJob();
    engine_.Queue(read);
    Run(100);
    ASSERT_EQ(events_.counterData.size(), 1u);
    EXPECT_EQ(events_.counterData[0].size(), 15u);
    ASSERT_NE(events_.Job(read.job), nullptr);
    EXPECT_EQ(events_.Job(read.job)->resultCode, 0);
}

// Both requests are written and never answered. CancelSlipPolls completes only the poll (310), and
// PurgeAll completes the three-packet job once (309): two results in all.
TEST_F(EngineFixture, PurgeAndSlipPollCancelCompleteEachWaiterOnce) {
    sim_.SetSilent(true);
    const uint64_t a = QueueJob(rtype::kSync, 3);
    const uint64_t poll = QueueCommand(rtype::kSlipPoll, cmd::kSlipPoll, 4);
    Pass();
    engine_.CancelSlipPolls();
    ASSERT_NE(events_.Job(poll), nullptr);
    EXPECT_EQ(events_.Job(poll)->extended, 310);
    engine_.PurgeAll();
    ASSERT_NE(events_.Job(a), nullptr);
    EXPECT_EQ(events_.Job(a)->extended, 309);
    EXPECT_EQ(events_.jobs.size(), 2u);
    EXPECT_EQ(engine_.CountQueued(), 0u);
}

}  // namespace
