// The printer's communication thread against the simulated printer on an in-process serial line. The
// thread's deadlines and the power gate's return window run on a manual clock; everything else is
// waited for with bounded waits on events. The protocol rules themselves are tested natively on the
// engine; these tests cover what the thread adds: the line, the threads, the waits and the callbacks.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "framework/core/ResultCodes.h"
#include "framework/events/core/TraceHook.h"
#include "platform/core/Clock.h"
#include "platform/win32/Handles.h"
#include "services/printer/CommunicationThread.h"
#include "services/printer/SlipThreads.h"
#include "tests/harness/Observations.h"
#include "tests/sim/pipe/HostLine.h"
#include "tests/sim/pipe/InProcessEndpoint.h"
#include "tests/sim/printer/PrinterDevice.h"

namespace {

using namespace printer;
using printersim::PrinterSimulator;

constexpr DWORD kPatienceMs = 5000;  // only reached when a test fails
// An answer delay of 3600000 ms, an hour, so held answers never arrive while a test runs;
// HoldAnswers(false) sets the delay back to 0.
constexpr uint32_t kHoldAnswers = 3600000;
constexpr int32_t kCommandTimeout = 12000;  // above the window-full deadline

// Ticks moved by hand for the deadlines, real time for the waits: the thread's passes (which read the
// printer's answers) and every bounded wait of a test run as on the system.
class DeadlineClock final : public platform::Clock {
  public:
    explicit DeadlineClock(uint32_t start) : ticks_(start) {}
    // Deadlines read only the manual ticks, so they move only when a test calls Advance, while
    // Sleep still takes real time on the system clock.
    uint32_t TickCount() const override { return ticks_.TickCount(); }
    void Sleep(uint32_t milliseconds) const override { platform::SystemClock().Sleep(milliseconds); }
    uint32_t WaitSlice(uint32_t remaining) const override { return remaining; }
    void Advance(uint32_t milliseconds) { ticks_.Advance(milliseconds); }

  private:
    platform::ManualClock ticks_;
};

// The four OnErrorEvent arguments in call order; level is the errorLevel argument.
struct ErrorEventSeen {
    int32_t station, resultCode, extended, level;
};

// The service object's side: records every callback and the thread it came on.
class Owner final : public CommunicationOwner, public harness::Observations {
  public:
    // The patience bound caps every WaitUntil, so a failing test ends instead of hanging.
    Owner() : Observations(std::chrono::milliseconds(kPatienceMs)) {}

    void OnOutputComplete(int32_t outputId) override {
        // The hook runs before the completion is recorded, so a test that sees outputComplete grow
        // also sees everything the hook did.
        if (onOutputComplete) onOutputComplete();
        Record([&] { outputComplete.push_back(outputId); });
    }
    void OnErrorEvent(int32_t station, int32_t resultCode, int32_t extended, int32_t errorLevel) override {
        Record([&] { errors.push_back({station, resultCode, extended, errorLevel}); });
    }
    void OnStatusUpdate(int32_t status) override {
        Record([&] { statuses.push_back(status); });
    }
    void OnPowerChange(bool online) override {
        Record([&] { power.push_back(online); });
    }
    void OnStateError() override {
        // State errors and log entries keep no data; recording them only adds the calling thread
        // to callbackThreads.
        Record([] {});
    }
    void OnLog(const LogEntry&, const std::optional<Request>&, const std::optional<Answer>&) override {
        Record([] {});
    }
    void OnOutputIdle() override {
        Record([&] { ++idle; });
    }
    // Reads the atomic, which starts at 3, so the Recovery test can check that recovery puts the
    // station back.
    int32_t CurrentStation() override { return station; }
    void SetCurrentStation(int32_t s) override {
        // Calls the base Record directly, so station changes are recorded without adding a thread
        // id to callbackThreads.
        Observations::Record([&] { stations.push_back(s); });
        station = s;
    }

    std::vector<int32_t> outputComplete;
    std::vector<ErrorEventSeen> errors;
    std::vector<int32_t> statuses;
    std::vector<bool> power;
    std::vector<int32_t> stations;
    int idle = 0;
    // Ids of the threads behind the callbacks that go through the private Record; tests expect the
    // communication thread's id alone.
    std::set<DWORD> callbackThreads;
    std::atomic<int32_t> station{3};
    // Called on the communication thread from OnOutputComplete; it must be set before Start so
    // that thread never reads it while it changes.
    std::function<void()> onOutputComplete;  // set before Start

  private:
    template <class F>
    void Record(F&& f) {
        Observations::Record([&] {
            callbackThreads.insert(::GetCurrentThreadId());
            f();
        });
    }
};

// The trace records of the line and the power gate, from whichever thread writes them.
class TraceRecorder final : public ITraceWriter {
  public:
    struct Record {
        // Values beyond the writer's count are stored as 0, so tests compare defined numbers even
        // for records with fewer values.
        std::string tag;
        int32_t v1, v2, v3;
    };
    void Write(int32_t, const char* tag, int count, int32_t v1, int32_t v2, int32_t v3) override {
        // Trace writes come from the communication thread and from the power gate's callers, hence
        // the lock.
        std::lock_guard<std::mutex> lock(mutex_);
        records_.push_back({tag, count > 0 ? v1 : 0, count > 1 ? v2 : 0, count > 2 ? v3 : 0});
    }
    void WriteString(int32_t channel, const char* tag, const char*, int count, int32_t v1, int32_t v2,
                     int32_t v3) override {
        Write(channel, tag, count, v1, v2, v3);
    }
    int32_t FileSave() override { return 0; }
    // Copies the records whose tag is in the set, in the order they were written, under the same
    // lock as Write.
    std::vector<Record> With(const std::set<std::string>& tags) const {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<Record> found;
        for (const Record& r : records_) {
            if (tags.count(r.tag)) found.push_back(r);
        }
        return found;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<Record> records_;
};

// One data packet: a journal print command goes to station 1, any other command to station 2. last
// marks the job's final packet, and outputId is what OnOutputComplete reports for the job.
Request Print(char type, uint8_t command, const std::string& text, bool last = true, int32_t outputId = 0) {
    Request r;
    r.station = command == cmd::kPrintJournal ? 1 : 2;
    r.packet = MakeDataPacket(command, reinterpret_cast<const uint8_t*>(text.data()), text.size());
    r.type = type;
    r.last = last;
    r.outputId = outputId;
    return r;
}

// Always station 2. A slip-poll type sends the slip-poll command, and any other type sends the
// health probe.
Request Probe(char type = rtype::kSync) {
    Request r;
    r.station = 2;
    r.packet = MakeCommand(type == rtype::kSlipPoll ? cmd::kSlipPoll : cmd::kHealthProbe);
    r.type = type;
    return r;
}

// Moves the request into a job of exactly one request.
std::vector<Request> One(Request r) {
    std::vector<Request> v;
    v.push_back(std::move(r));
    return v;
}

// Receipt lines "L0\n", "L1\n", … sharing one outputId, with last set only on the final packet, so
// the whole job ends in a single completion. For example, AsyncJob(3, 7) sends L0, L1 and L2, with
// last on L2 only.
std::vector<Request> AsyncJob(int packets, int32_t outputId) {
    std::vector<Request> job;
    for (int i = 0; i < packets; ++i) {
        job.push_back(Print(rtype::kAsync, cmd::kPrintReceipt, "L" + std::to_string(i) + "\n",
                            i + 1 == packets, outputId));
    }
    return job;
}

class CommunicationThreadTest : public testing::Test {
  public:
    void SetUp() override {
        // The endpoint's factory opens a port wired to the simulated device; an empty result fails
        // setup.
        port = endpoint.Factory()("COM3");
        ASSERT_TRUE(port);
        // The line as Claim sets it up.
        ASSERT_TRUE(sim::SetHostLine(*port, "19200,N,8,1"));
        // In Win32 field order: read interval 50, read multiplier 40, read constant 40, write
        // multiplier 0, write constant 1000, so a write stalls for at most a second.
        COMMTIMEOUTS t = {50, 40, 40, 0, 1000};
        ASSERT_TRUE(port->SetCommTimeouts(&t));
        // Manual-reset event, created non-signalled: set means the power has failed, and it stays
        // set until a test resets it.
        powerFail = platform::UniqueHandle(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
        ASSERT_TRUE(powerFail.Valid());
    }
    // The thread numbers its packets as the printer expects them, whatever the test did.
    void TearDown() override {
        EXPECT_EQ(device.With([](PrinterSimulator& p) { return p.sequenceErrors(); }), 0);
    }
    // An empty PowerSource gives the thread no power event; the power tests pass powerFail
    // instead.
    void Start(PowerSource power = {}) {
        EngineConfig config;
        config.commandTimeout = kCommandTimeout;
        DecoderConfig& d = config.decoder;
        // All five paper and cover sensors are enabled, so sensor states set on the simulator,
        // such as the journal running empty, reach the results and the status updates.
        d.coverSensor = d.jrnEmptySensor = d.jrnNearEndSensor = d.recEmptySensor = d.recNearEndSensor = true;
        // Every member comm refers to (port, clock, owner, trace) is declared before comm, so comm
        // is destroyed first and never outlives them.
        comm = std::make_unique<CommunicationThread>(*port, config, clock, owner, power,
                                                     CTraceChannel(&trace, 0));
        ASSERT_TRUE(comm->Start());
    }
    template <class F>
    auto Printer(F&& f) {
        // Runs f on the simulator through the device's With and returns f's result, so each read
        // sees the printer at one moment.
        return device.With(std::forward<F>(f));
    }
    void HoldAnswers(bool hold) {
        Printer([&](PrinterSimulator& p) {
            p.SetAnswerDelay(hold ? kHoldAnswers : 0);
            // With needs a result, so the lambdas that only change the printer return 0.
            return 0;
        });
    }
    // Bounded: the condition is looked at after each pass of the thread.
    bool Eventually(const std::function<bool()>& done) {
        const DWORD start = ::GetTickCount();
        while (!done()) {
            // Gives up once the patience has passed or when no pass comes within it; otherwise the
            // condition is looked at again after each pass.
            if (::GetTickCount() - start > kPatienceMs || !comm->WaitForPass(kPatienceMs)) return false;
        }
        return true;
    }
    // Bounded, for a condition no pass of the thread marks.
    static bool YieldUntil(const std::function<bool()>& done) {
        const DWORD start = ::GetTickCount();
        while (!done()) {
            // No pass marks these conditions, so this loop polls, yielding the processor between
            // looks.
            if (::GetTickCount() - start > kPatienceMs) return false;
            ::SwitchToThread();
        }
        return true;
    }
    bool InFlightReaches(size_t count) {
        return Eventually([&] { return comm->InFlight() == count; });
    }

    // The endpoint refers to the device, so the device is declared first.
    sim::PrinterDevice device;
    sim::InProcessEndpoint endpoint{device};
    std::unique_ptr<platform::SerialPort> port;
    // The clock starts at 1000 and moves only through Advance.
    DeadlineClock clock{1000};
    Owner owner;
    TraceRecorder trace;
    platform::UniqueHandle powerFail;
    std::unique_ptr<CommunicationThread> comm;
};

TEST_F(CommunicationThreadTest, SixteenPacketsStreamTheSeventeenthWaitsForAnAnswer) {
    Start();
    HoldAnswers(true);
    // Seventeen packets under output id 7, sent while answers are held, so none of them can be
    // answered.
    ASSERT_EQ(comm->SubmitAsync(AsyncJob(17, 7)), OPOS_SUCCESS);

    ASSERT_TRUE(InFlightReaches(16));
    // One more full pass shows that the window did not grow past 16.
    ASSERT_TRUE(comm->WaitForPass(kPatienceMs));
    EXPECT_EQ(comm->InFlight(), 16u) << "the window holds 16";
    // CountQueued still counts the 16 sent but unanswered packets together with the one waiting.
    EXPECT_EQ(comm->CountQueued(), 17u);

    HoldAnswers(false);
    // Waits for both the completion and the idle callback, so every answer has been handled before
    // the printer is inspected.
    ASSERT_TRUE(owner.WaitUntil([&] { return !owner.outputComplete.empty() && owner.idle > 0; }));
    EXPECT_EQ(owner.Copy(owner.outputComplete), std::vector<int32_t>{7});
    Printer([](PrinterSimulator& p) {
        EXPECT_EQ(p.received().size(), 17u);  // one packet per write
        for (size_t i = 0; i < p.received().size(); ++i) {
            EXPECT_EQ(p.received()[i].sequence, i % 16) << "packet " << i;  // 15 wraps to 0
            EXPECT_TRUE(p.received()[i].checkOk) << "packet " << i;
        }
        EXPECT_EQ(p.sequenceErrors(), 0);
        EXPECT_EQ(p.linesPrinted(), 17);
        return 0;
    });
    // Every callback of the run came on the communication thread and on no other.
    EXPECT_EQ(owner.Copy(owner.callbackThreads), std::set<DWORD>{comm->ThreadId()});
}

TEST_F(CommunicationThreadTest, ConcurrentCallersEachWaitForTheirOwnJob) {
    Start();
    constexpr int kCallers = 6;
    std::vector<JobResult> results(kCallers);
    std::vector<uint64_t> jobs(kCallers);
    std::vector<std::thread> callers;
    for (int i = 0; i < kCallers; ++i) {
        callers.emplace_back([&, i] {
            std::vector<Request> job;
            // Caller i submits i % 3 + 1 packets, that is 1, 2, 3, 1, 2, 3, twelve lines in all.
            for (int k = 0; k <= i % 3; ++k) job.push_back(Print(rtype::kSync, cmd::kPrintReceipt, "C\n"));
            const SyncJob submitted = comm->SubmitSync(std::move(job));
            jobs[i] = submitted.Id();
            // Wait returns an empty optional on timeout; dereferencing it assumes the job finished
            // within the patience.
            results[i] = *submitted.Wait(kPatienceMs);
        });
    }
    for (std::thread& t : callers) t.join();
    for (int i = 0; i < kCallers; ++i) {
        // Each caller gets the result of its own job id, not that of whichever job finished first.
        EXPECT_EQ(results[i].job, jobs[i]) << "caller " << i;
        EXPECT_EQ(results[i].resultCode, OPOS_SUCCESS) << "caller " << i;
    }
    EXPECT_EQ(Printer([](PrinterSimulator& p) { return p.linesPrinted(); }), 1 + 2 + 3 + 1 + 2 + 3);
}

struct SyncCase {
    const char* name;
    std::function<void(PrinterSimulator&)> script;
    uint8_t command;
    int32_t resultCode, extended;
};

class SynchronousResults : public CommunicationThreadTest, public testing::WithParamInterface<SyncCase> {};

TEST_P(SynchronousResults, ReachTheirCaller) {
    const SyncCase& c = GetParam();
    Start();
    Printer([&](PrinterSimulator& p) {
        c.script(p);
        return 0;
    });
    // RunSync submits the job and waits for its result on this thread.
    const JobResult r = comm->RunSync(One(Print(rtype::kSync, c.command, "X\n")));
    EXPECT_EQ(r.resultCode, c.resultCode);
    EXPECT_EQ(r.extended, c.extended);
    // The line stays usable.
    Printer([](PrinterSimulator& p) {
        // Clearing the sensors keeps the journal-empty case from failing the follow-up probe.
        p.sensors() = {};
        return 0;
    });
    EXPECT_EQ(comm->RunSync(One(Probe())).resultCode, OPOS_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(
    Line, SynchronousResults,
    testing::Values(SyncCase{"Done", [](PrinterSimulator&) {}, cmd::kPrintReceipt, 0, 0},
                    SyncCase{"ShiftedAnswerIsRealigned", [](PrinterSimulator& p) { p.ShiftNextAnswer(); },
                             cmd::kPrintReceipt, 0, 0},
                    SyncCase{"WrongSequence", [](PrinterSimulator& p) { p.WrongSequenceNext(); },
                             cmd::kPrintReceipt, OPOS_E_FAILURE, kExtSequenceError},
                    SyncCase{"MechanicalError", [](PrinterSimulator& p) { p.FailNext(answer::kError, 0x04); },
                             cmd::kPrintReceipt, OPOS_E_FAILURE, 302},
                    SyncCase{"JournalEmpty", [](PrinterSimulator& p) { p.sensors().jrnEmpty = true; },
                             cmd::kPrintJournal, OPOS_E_EXTENDED, 202}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CommunicationThreadTest, ACallbackMaySubmitButAWaitThereIsRefused) {
    int32_t waited = -1;
    SyncJob submitted;
    owner.onOutputComplete = [&] {
        // The hook runs on the communication thread during OnOutputComplete, so RunSync there is
        // refused with OPOS_E_ILLEGAL, while SubmitSync only queues a job.
        waited = comm->RunSync(One(Probe())).resultCode;  // would wait for this very thread
        submitted = comm->SubmitSync(One(Probe()));
    };
    Start();
    ASSERT_EQ(comm->SubmitAsync(AsyncJob(1, 1)), OPOS_SUCCESS);
    ASSERT_TRUE(owner.WaitUntil([&] { return !owner.outputComplete.empty(); }));
    EXPECT_EQ(waited, OPOS_E_ILLEGAL);
    // The probe queued inside the callback is carried out after the callback returns.
    const std::optional<JobResult> r = submitted.Wait(kPatienceMs);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->resultCode, OPOS_SUCCESS);
}

TEST_F(CommunicationThreadTest, AWriteThatFailsReachesTheCallerAsAWriteError) {
    Start();
    // Once the link is closed, the probe's write fails, and the failure comes back as
    // kExtWriteError.
    endpoint.CloseLink();  // the port now acts as removed
    const JobResult r = comm->RunSync(One(Probe()));
    EXPECT_EQ(r.resultCode, OPOS_E_FAILURE);
    EXPECT_EQ(r.extended, kExtWriteError);
}

struct HeldWriteCase {
    const char* name;
    bool stopThread;  // else the power fails
    int32_t resultCode, extended;
};

class HeldWrite : public CommunicationThreadTest, public testing::WithParamInterface<HeldWriteCase> {};

// A write that CTS holds back ends when the power fails or the thread stops; its request is failed
// through the error path, never dropped without a word.
TEST_P(HeldWrite, EndsWithAResultForItsCaller) {
    const HeldWriteCase& c = GetParam();
    DCB dcb = {};
    dcb.DCBlength = sizeof dcb;
    // With CTS output flow control on, written bytes stay in the port's output queue for as long
    // as CTS is off.
    ASSERT_TRUE(port->GetCommState(&dcb));
    dcb.fOutxCtsFlow = TRUE;
    ASSERT_TRUE(port->SetCommState(&dcb));
    COMMTIMEOUTS t = {50, 40, 40, 0, 0};  // no write time-out: only the thread ends the write
    ASSERT_TRUE(port->SetCommTimeouts(&t));
    Start(PowerSource{powerFail.Get()});
    endpoint.SetModemStatus(sim::kDsr);  // CTS off, the printer still powered
    // Waits until the port reports CTS off before submitting, so the probe's write is the one held
    // back.
    ASSERT_TRUE(Eventually([&] {
        DWORD modem = 0;
        return port->GetCommModemStatus(&modem) && !(modem & MS_CTS_ON);
    }));

    const SyncJob job = comm->SubmitSync(One(Probe()));
    // The thread finishes no pass while its write waits: look at the port itself.
    ASSERT_TRUE(YieldUntil([&] {
        COMSTAT status = {};
        // A non-zero cbOutQue means the probe's bytes are sitting in the output queue.
        return port->ClearCommError(nullptr, &status) && status.cbOutQue > 0;
    })) << "the write waits for CTS";
    if (c.stopThread) {
        comm->Stop();
    } else {
        ::SetEvent(powerFail.Get());
    }
    const std::optional<JobResult> r = job.Wait(kPatienceMs);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->resultCode, c.resultCode);
    EXPECT_EQ(r->extended, c.extended);
}

INSTANTIATE_TEST_SUITE_P(Line, HeldWrite,
                         testing::Values(HeldWriteCase{"PowerFails", false, OPOS_E_NOHARDWARE, 0},
                                         HeldWriteCase{"ThreadStops", true, OPOS_E_FAILURE, kExtCancelled}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CommunicationThreadTest, SensorChangesReachTheOwner) {
    Start();
    Printer([](PrinterSimulator& p) {
        p.sensors().recNearEnd = true;
        return 0;
    });
    EXPECT_EQ(comm->RunSync(One(Probe())).resultCode, OPOS_SUCCESS);
    ASSERT_TRUE(owner.WaitUntil([&] { return !owner.statuses.empty(); }));
    // One sensor change gives exactly one status update.
    EXPECT_EQ(owner.Copy(owner.statuses), std::vector<int32_t>{25});
}

struct DeadlineCase {
    const char* name;
    char type;
    int packets;
    uint32_t deadline;
    bool async;  // fails through an ErrorEvent rather than a caller's result
};

class Deadlines : public CommunicationThreadTest, public testing::WithParamInterface<DeadlineCase> {};

TEST_P(Deadlines, RunOnTheInjectedClock) {
    const DeadlineCase& c = GetParam();
    Start();
    // A silent printer never answers, so only a deadline can end the requests.
    Printer([](PrinterSimulator& p) {
        p.SetSilent(true);
        return 0;
    });
    SyncJob job;
    if (c.async) {
        ASSERT_EQ(comm->SubmitAsync(AsyncJob(c.packets, 3)), OPOS_SUCCESS);
    } else {
        job = comm->SubmitSync(One(Probe(c.type)));
    }
    // Waits until every packet is in flight: 1 for the synchronous cases, 3 or 16 for the
    // asynchronous ones.
    ASSERT_TRUE(InFlightReaches(static_cast<size_t>(c.packets)));
    // The pass that filled the window may not have started the window-full deadline yet.
    ASSERT_TRUE(comm->WaitForPass(kPatienceMs));

    // One millisecond short of the deadline nothing may fail; the last millisecond must set off
    // the failure.
    clock.Advance(c.deadline - 1);
    ASSERT_TRUE(comm->WaitForPass(kPatienceMs));
    EXPECT_EQ(comm->InFlight(), static_cast<size_t>(c.packets)) << "nothing fails before the deadline";

    clock.Advance(1);
    if (c.async) {
        ASSERT_TRUE(owner.WaitUntil([&] { return !owner.errors.empty(); }));
        // An asynchronous timeout arrives as an ErrorEvent and leaves an error pending, where a
        // synchronous one is returned to its caller.
        const ErrorEventSeen e = owner.Copy(owner.errors).front();
        EXPECT_EQ(e.resultCode, OPOS_E_TIMEOUT);
        EXPECT_EQ(e.level, 3);
        EXPECT_TRUE(comm->ErrorPending());
    } else {
        const std::optional<JobResult> r = job.Wait(kPatienceMs);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->resultCode, OPOS_E_TIMEOUT);
        EXPECT_EQ(r->extended, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Clock, Deadlines,
                         testing::Values(DeadlineCase{"Synchronous", rtype::kSync, 1, kCommandTimeout, false},
                                         DeadlineCase{"SlipPoll", rtype::kSlipPoll, 1, 1000, false},
                                         DeadlineCase{"Asynchronous", rtype::kAsync, 3, kCommandTimeout,
                                                      true},
                                         DeadlineCase{"WindowFull", rtype::kAsync, 16, 8500, true}),
                         [](const auto& info) { return std::string(info.param.name); });

class UnsolicitedAnswers : public CommunicationThreadTest, public testing::WithParamInterface<uint8_t> {};

TEST_P(UnsolicitedAnswers, FailWhatThePrinterDropped) {
    const uint8_t cls = GetParam();
    Start();
    HoldAnswers(true);
    ASSERT_EQ(comm->SubmitAsync(AsyncJob(2, 9)), OPOS_SUCCESS);
    const SyncJob job = comm->SubmitSync(One(Probe()));
    // Two asynchronous packets and one probe, three writes in all, wait unanswered in the printer.
    ASSERT_TRUE(device.WaitForWrites(3, kPatienceMs));  // the printer has them all, unanswered

    const uint32_t now = ::GetTickCount();
    Printer([&](PrinterSimulator& p) {
        p.SendUnsolicited(cls, now);
        return 0;
    });
    // The unsolicited answer means the printer dropped everything pending: the synchronous caller
    // gets a cancelled result, and the asynchronous job gets a cancelled ErrorEvent and no
    // completion.
    const std::optional<JobResult> r = job.Wait(kPatienceMs);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->resultCode, OPOS_E_FAILURE);
    EXPECT_EQ(r->extended, kExtCancelled);
    ASSERT_TRUE(owner.WaitUntil([&] { return !owner.errors.empty(); }));
    EXPECT_EQ(owner.Copy(owner.errors).front().extended, kExtCancelled);
    EXPECT_TRUE(owner.Copy(owner.outputComplete).empty()) << "the dropped job did not print";
    // The thread notes the printer as initialised only after the kInitialised answer, not after
    // kReset.
    EXPECT_EQ(comm->PrinterInitialised(), cls == answer::kInitialised);

    // The service resets the printer before the ErrorEvent reaches the application; retried, the held
    // job prints.
    HoldAnswers(false);
    // ResetPrinter runs between SetErrorReset(true) and SetErrorReset(false), and only then does
    // RetryHeld send the held job, this time with answers flowing.
    comm->SetErrorReset(true);
    EXPECT_EQ(comm->ResetPrinter(2), OPOS_SUCCESS);
    comm->SetErrorReset(false);
    comm->RetryHeld();
    ASSERT_TRUE(owner.WaitUntil([&] { return !owner.outputComplete.empty(); }));
    EXPECT_EQ(owner.Copy(owner.outputComplete), std::vector<int32_t>{9});
}

INSTANTIATE_TEST_SUITE_P(Printer, UnsolicitedAnswers, testing::Values(answer::kInitialised, answer::kReset),
                         [](const auto& info) {
                             return info.param == answer::kReset ? "Reset" : "Initialised";
                         });

// The application's clear drops the failed job only: a job queued behind it and one submitted while
// its error was pending print and complete.
TEST_F(CommunicationThreadTest, ClearDropsTheFailedJobAndPrintsTheParkedOnes) {
    Start();
    Printer([](PrinterSimulator& p) {
        // The first packet the printer receives, the first of job 1, fails with a mechanical
        // error.
        p.FailNext(answer::kError, 0x04);
        return 0;
    });
    ASSERT_EQ(comm->SubmitAsync(AsyncJob(2, 1)), OPOS_SUCCESS);
    ASSERT_EQ(comm->SubmitAsync(AsyncJob(2, 2)), OPOS_SUCCESS);
    ASSERT_TRUE(owner.WaitUntil([&] { return !owner.errors.empty(); }));
    ASSERT_TRUE(comm->ErrorPending());
    ASSERT_EQ(comm->SubmitAsync(AsyncJob(1, 3)), OPOS_SUCCESS);  // parked behind the failed job
    ASSERT_TRUE(comm->WaitForPass(kPatienceMs));
    EXPECT_TRUE(owner.Copy(owner.outputComplete).empty());
    // The printer reset that precedes the ErrorEvent also takes up the answers still on their way
    // for the packets sent behind the failed one.
    comm->SetErrorReset(true);
    EXPECT_EQ(comm->ResetPrinter(2), OPOS_SUCCESS);
    comm->SetErrorReset(false);
    // Counts the packets written before the clear, so the packets sent afterwards can be counted.
    const size_t written = Printer([](PrinterSimulator& p) { return p.received().size(); });

    // Dropping job 1 lets job 2 (two packets) and job 3 (one packet) go out, three more writes.
    EXPECT_TRUE(comm->ClearHeld());
    ASSERT_TRUE(owner.WaitUntil([&] { return owner.outputComplete.size() >= 2; }));
    ASSERT_TRUE(Eventually([&] { return comm->CountQueued() == 0; }));
    EXPECT_EQ(owner.Copy(owner.outputComplete), (std::vector<int32_t>{2, 3}));
    EXPECT_FALSE(comm->ErrorPending());
    EXPECT_EQ(Printer([](PrinterSimulator& p) { return p.received().size(); }), written + 2 + 1)
        << "the failed job is not sent again";
    // Only the failed job raised an ErrorEvent; the parked jobs raised none.
    EXPECT_EQ(owner.Copy(owner.errors).size(), 1u);
}

TEST_F(CommunicationThreadTest, TraceFramesEachWriteAndRead) {
    Start();
    ASSERT_EQ(comm->RunSync(One(Probe())).resultCode, OPOS_SUCCESS);
    const std::vector<uint8_t> packet =
        Printer([](PrinterSimulator& p) { return p.received().back().bytes; });
    ASSERT_GE(packet.size(), 4u);
    // Each write is framed by PWrt (size, then the first four bytes) and pWrt (result, bytes
    // written); each read by PRed and pRed, with pRed's count equal to PRed's.
    const auto records = trace.With({"PWrt", "pWrt", "PRed", "pRed"});
    ASSERT_GE(records.size(), 4u);
    EXPECT_EQ(records[0].tag, "PWrt");
    EXPECT_EQ(records[0].v1, static_cast<int32_t>(packet.size()));
    EXPECT_EQ(static_cast<uint32_t>(records[0].v2),
              packet[0] | packet[1] << 8 | packet[2] << 16 | static_cast<uint32_t>(packet[3]) << 24);
    EXPECT_EQ(records[1].tag, "pWrt");
    EXPECT_EQ(records[1].v1, OPOS_SUCCESS);
    EXPECT_EQ(records[1].v2, static_cast<int32_t>(packet.size()));
    // The two answer bytes, in one read or more, each framed by its records.
    int32_t read = 0;
    for (size_t i = 2; i < records.size(); i += 2) {
        ASSERT_LT(i + 1, records.size());
        EXPECT_EQ(records[i].tag, "PRed") << i;
        EXPECT_EQ(records[i + 1].tag, "pRed") << i;
        EXPECT_EQ(records[i + 1].v1, OPOS_SUCCESS) << i;
        EXPECT_EQ(records[i + 1].v2, records[i].v1) << i;
        read += records[i + 1].v2;
    }
    // However many reads it took, the answer was two bytes in all.
    EXPECT_EQ(read, 2);
}

TEST_F(CommunicationThreadTest, TraceMarksThePowerLossAndTheLineRestart) {
    Start(PowerSource{powerFail.Get()});
    // The MPFl record must carry the tick at which the power was lost.
    const uint32_t lost = clock.TickCount();
    ::SetEvent(powerFail.Get());
    ASSERT_TRUE(owner.WaitUntil([&] { return owner.power == std::vector<bool>{false}; }));
    EXPECT_EQ(comm->CheckPower(), OPOS_E_NOHARDWARE);  // the line is down already: no second record

    // The power returns 500 ticks later, and the mPFl record must carry that later tick.
    clock.Advance(500);
    const uint32_t back = clock.TickCount();
    const int pulses = device.DtrPulses();
    ::ResetEvent(powerFail.Get());
    // The line restart shows up as one more DTR pulse on the simulated printer.
    ASSERT_TRUE(device.WaitForDtrPulses(pulses + 1, kPatienceMs));
    // The gate serves one caller at a time: once this look returns, the restart is complete.
    EXPECT_EQ(comm->CheckPower(), OPOS_E_NOHARDWARE);

    const auto records = trace.With({"MPFl", "mPFl"});
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].tag, "MPFl");
    EXPECT_EQ(static_cast<uint32_t>(records[0].v1), lost);
    EXPECT_EQ(records[1].tag, "mPFl");
    EXPECT_EQ(static_cast<uint32_t>(records[1].v1), back);
}

TEST_F(CommunicationThreadTest, PowerLossFailsRequestsUntilTheReturnWindowEnds) {
    Start(PowerSource{powerFail.Get()});
    ASSERT_EQ(comm->RunSync(One(Probe())).resultCode, OPOS_SUCCESS);

    // The simulated printer loses power on the line, and the event tells the power gate.
    device.PowerFail(endpoint);
    ::SetEvent(powerFail.Get());
    ASSERT_TRUE(owner.WaitUntil([&] { return owner.power == std::vector<bool>{false}; }));
    EXPECT_EQ(comm->CheckPower(), OPOS_E_NOHARDWARE);
    EXPECT_EQ(comm->RunSync(One(Probe())).resultCode, OPOS_E_NOHARDWARE);
    // While the power is off, an asynchronous job is accepted but then fails through an ErrorEvent
    // with OPOS_E_NOHARDWARE; ClearHeld then drops it.
    ASSERT_EQ(comm->SubmitAsync(AsyncJob(2, 4)), OPOS_SUCCESS);
    ASSERT_TRUE(owner.WaitUntil([&] { return !owner.errors.empty(); }));
    EXPECT_EQ(owner.Copy(owner.errors).front().resultCode, OPOS_E_NOHARDWARE);
    comm->ClearHeld();

    const int pulses = device.DtrPulses();
    device.PowerReturn(endpoint);
    ::ResetEvent(powerFail.Get());
    // The first look after the return restarts the line; the window keeps it closed.
    ASSERT_TRUE(device.WaitForDtrPulses(pulses + 1, kPatienceMs));
    EXPECT_EQ(comm->RunSync(One(Probe())).resultCode, OPOS_E_NOHARDWARE);
    // After the restart the line is up again, but the return window still refuses requests.
    EXPECT_TRUE(comm->LineUp());
    EXPECT_TRUE(comm->PowerReturning());

    // Moving the clock across the return window ends it, and OnPowerChange(true) follows.
    clock.Advance(PowerGate::kReturnWindow);
    ASSERT_TRUE(owner.WaitUntil([&] { return owner.power == std::vector<bool>{false, true}; }));
    ASSERT_TRUE(comm->WaitForPass(kPatienceMs));
    EXPECT_EQ(comm->RunSync(One(Probe())).resultCode, OPOS_SUCCESS);
    // The whole return took exactly one DTR pulse.
    EXPECT_EQ(device.DtrPulses(), pulses + 1);
    EXPECT_EQ(Printer([](PrinterSimulator& p) { return p.sequenceErrors(); }), 0);
}

TEST_F(CommunicationThreadTest, ResetNumbersTheNextPacketFromZero) {
    Start();
    // The three probes go out numbered 0, 1 and 2.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(comm->RunSync(One(Probe())).resultCode, OPOS_SUCCESS);
    EXPECT_EQ(comm->ResetPrinter(2), OPOS_SUCCESS);
    ASSERT_EQ(comm->RunSync(One(Probe())).resultCode, OPOS_SUCCESS);
    Printer([](PrinterSimulator& p) {
        EXPECT_EQ(p.resets(), 1);
        const auto& r = p.received();
        // The packet before the last is the reset itself, and the probe after it starts again from
        // 0.
        EXPECT_EQ(r[r.size() - 2].command, cmd::kReset);
        EXPECT_EQ(r.back().sequence, 0);
        return 0;
    });
}

// Output queued ahead of a reset goes out numbered on from the packets before it: the printer
// restarts its numbering only at the reset.
TEST_F(CommunicationThreadTest, ResetBehindQueuedOutputLeavesItsNumbering) {
    Start();
    for (int i = 0; i < 3; ++i) ASSERT_EQ(comm->RunSync(One(Probe())).resultCode, OPOS_SUCCESS);
    HoldAnswers(true);
    // Twenty packets with answers held: sixteen fill the window and four wait in the queue.
    ASSERT_EQ(comm->SubmitAsync(AsyncJob(20, 6)), OPOS_SUCCESS);
    ASSERT_TRUE(InFlightReaches(16));  // four wait in the queue
    int32_t reset = -1;
    // ResetPrinter blocks until its reset has gone out behind the queued output, so it runs on a
    // thread of its own.
    std::thread resetter([&] { reset = comm->ResetPrinter(2); });
    // 21 means the twenty packets plus the reset request.
    ASSERT_TRUE(Eventually([&] { return comm->CountQueued() == 21; }));
    HoldAnswers(false);
    resetter.join();
    EXPECT_EQ(reset, OPOS_SUCCESS);
    ASSERT_TRUE(owner.WaitUntil([&] { return !owner.outputComplete.empty(); }));
    ASSERT_EQ(comm->RunSync(One(Probe())).resultCode, OPOS_SUCCESS);
    const std::vector<printersim::Received> r = Printer([](PrinterSimulator& p) { return p.received(); });
    // Three probes, twenty packets, the reset and the final probe make 25 writes.
    ASSERT_EQ(r.size(), 3u + 20 + 1 + 1);
    // Index 19 is numbered 19 % 16 = 3; the numbering carries on and does not restart.
    EXPECT_EQ(r[3 + 16].sequence, 3) << "the first packet that waited in the queue";
    EXPECT_EQ(r[r.size() - 2].command, cmd::kReset);
    EXPECT_EQ(r.back().sequence, 0);
}

TEST_F(CommunicationThreadTest, RestartOutputReleasesAWaitingCaller) {
    Start();
    HoldAnswers(true);
    const SyncJob job = comm->SubmitSync(One(Probe()));
    ASSERT_TRUE(InFlightReaches(1));
    // RestartOutput cancels the probe in flight, and its caller gets a cancelled result.
    comm->RestartOutput();
    const std::optional<JobResult> r = job.Wait(kPatienceMs);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->resultCode, OPOS_E_FAILURE);
    EXPECT_EQ(r->extended, kExtCancelled);
}

struct RecoveryCase {
    const char* name;
    bool powerFailed;
    int32_t result;
};

class Recovery : public CommunicationThreadTest, public testing::WithParamInterface<RecoveryCase> {};

TEST_P(Recovery, PulsesDtrResetsAndSendsTheSettingsAgain) {
    const RecoveryCase& c = GetParam();
    Start(PowerSource{powerFail.Get()});
    if (c.powerFailed) ::SetEvent(powerFail.Get());
    PrinterSettings settings;
    settings.enabled = true;
    settings.journalFormat = 0x11;
    settings.receiptFormat = 0x22;
    settings.printModeFlags = 0x01;
    // Time moves only while the line is quiet, so no deadline runs out while the printer answers.
    const CommunicationThread::Pause pause = [&](uint32_t ms) {
        if (comm->CountQueued() == 0) {
            clock.Advance(ms);
        } else {
            comm->WaitForPass(kPatienceMs);
        }
    };
    // With the power event set, recovery returns OPOS_E_NOHARDWARE without writing anything.
    EXPECT_EQ(comm->RecoverPort(settings, pause), c.result);
    EXPECT_FALSE(comm->RecoveryRunning());
    EXPECT_EQ(owner.station.load(), 3) << "the station is restored";

    const std::vector<uint8_t> expected =
        c.result == 0
            ? std::vector<uint8_t>{cmd::kReset, cmd::kStationFormat, cmd::kPrintMode, cmd::kStationFormat}
            : std::vector<uint8_t>{};
    Printer([&](PrinterSimulator& p) {
        std::vector<uint8_t> commands;
        for (const printersim::Received& r : p.received()) commands.push_back(r.command);
        EXPECT_EQ(commands, expected);
        return 0;
    });
    EXPECT_EQ(device.DtrPulses(), c.result == 0 ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Line, Recovery,
                         testing::Values(RecoveryCase{"PowerPresent", false, OPOS_SUCCESS},
                                         RecoveryCase{"PowerFailed", true, OPOS_E_NOHARDWARE}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CommunicationThreadTest, StoppingReleasesWaitersAndRefusesNewJobs) {
    Start();
    HoldAnswers(true);
    const SyncJob job = comm->SubmitSync(One(Probe()));
    ASSERT_TRUE(InFlightReaches(1));
    comm->Stop();
    // Stop has already released the in-flight waiter when it returns, so Peek finds the result
    // without waiting.
    const std::optional<JobResult> r = job.Peek();
    ASSERT_TRUE(r) << "released by the stop";
    EXPECT_EQ(r->resultCode, OPOS_E_FAILURE);
    EXPECT_EQ(r->extended, kExtCancelled);

    // After Stop, SubmitSync returns a job that already holds OPOS_E_ILLEGAL, SubmitAsync is
    // refused, and nothing is left queued.
    EXPECT_EQ(comm->SubmitSync(One(Probe())).Peek()->resultCode, OPOS_E_ILLEGAL);
    EXPECT_EQ(comm->SubmitAsync(AsyncJob(1, 1)), OPOS_E_ILLEGAL);
    EXPECT_EQ(comm->CountQueued(), 0u);
}

}  // namespace

namespace {

// The service object's answers to the slip poll; counts its looks so tests can wait for them.
class PollConditions final : public SlipPollConditions {
  public:
    PollConditions() : seen_(std::chrono::milliseconds(kPatienceMs)) {}

    // By default the poll is allowed: the device is enabled, no print is in progress, and the
    // station is the slip station.
    std::atomic<bool> enabled{true}, printing{false};
    std::atomic<int32_t> station{SlipSensorPoller::kStationSlip};

    bool DeviceEnabled() override {
        // Each call of DeviceEnabled counts as one look by the poller.
        seen_.Record([&] { ++looks_; });
        return enabled;
    }
    bool PrintInProgress() override { return printing; }
    int32_t CurrentStation() override { return station; }
    // Until the poller has looked `count` times in all.
    bool WaitForLooks(int count) {
        return seen_.WaitUntil([&] { return looks_ >= count; });
    }

  private:
    harness::Observations seen_;
    int looks_ = 0;
};

struct PollCase {
    const char* name;
    std::function<void(CommunicationThreadTest&, PollConditions&, bool blocked)> set;
};

class SlipPoll : public CommunicationThreadTest, public testing::WithParamInterface<PollCase> {
  public:
    // Applies the case's setter to block or unblock the poll.
    void Block(PollConditions& c, bool blocked) { GetParam().set(*this, c, blocked); }
};

TEST_P(SlipPoll, AsksOnlyWhileTheLineIsFree) {
    Start();
    PollConditions conditions;
    Block(conditions, true);
    // The poller shares the test's clock and the thread's command timeout.
    SlipSensorPoller poller(*comm, conditions, kCommandTimeout, clock);
    ASSERT_TRUE(poller.Start());
    ASSERT_TRUE(conditions.WaitForLooks(1));
    poller.Wake();
    // Two looks while blocked, and no poll sent in either.
    ASSERT_TRUE(conditions.WaitForLooks(2));  // a second look, still blocked
    EXPECT_EQ(poller.Polls(), 0);

    Block(conditions, false);
    poller.Wake();
    // Once unblocked and woken, the poller sends its poll through the communication thread.
    ASSERT_TRUE(Eventually([&] { return poller.Polls() > 0; }));
    const std::optional<JobResult> r = poller.LastResult();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->resultCode, OPOS_SUCCESS);
    EXPECT_EQ(r->type, rtype::kSlipPoll);
    Printer([](PrinterSimulator& p) {
        EXPECT_EQ(p.received().back().command, cmd::kSlipPoll);
        return 0;
    });
}

INSTANTIATE_TEST_SUITE_P(
    Slip, SlipPoll,
    testing::Values(PollCase{"Disabled", [](CommunicationThreadTest&, PollConditions& c,
                                            bool blocked) { c.enabled = !blocked; }},
                    PollCase{"PrintInProgress", [](CommunicationThreadTest&, PollConditions& c,
                                                   bool blocked) { c.printing = blocked; }},
                    PollCase{"StationWithoutSlip", [](CommunicationThreadTest&, PollConditions& c,
                                                      bool blocked) { c.station = blocked ? 3 : 7; }},
                    PollCase{"OutputQueued",
                             [](CommunicationThreadTest& t, PollConditions&, bool blocked) {
                                 if (blocked) {
                                     t.HoldAnswers(true);
                                     ASSERT_EQ(t.comm->SubmitAsync(AsyncJob(1, 2)), OPOS_SUCCESS);
                                 } else {
                                     t.HoldAnswers(false);
                                     ASSERT_TRUE(t.Eventually([&] { return t.comm->CountQueued() == 0; }));
                                 }
                             }}),
    [](const auto& info) { return std::string(info.param.name); });

struct TimerCase {
    const char* name;
    // A Cancel before Arm must not end the timing that Arm then starts.
    bool staleCancel;  // a Cancel before Arm
    uint32_t timeout;
    uint32_t advance;
    bool cancel;
    bool expired;
};

class InsertionTiming : public testing::TestWithParam<TimerCase> {};

TEST_P(InsertionTiming, EndsByExpiryOrCancel) {
    const TimerCase& c = GetParam();
    // The clock starts 256 ticks below the wrap, so an advance of 1200 ends at 0x3B0 (944) after
    // wrapping.
    DeadlineClock clock(0xFFFFFF00u);
    InsertionTimer timer(clock);
    ASSERT_TRUE(timer.Start());
    // Before any Arm the timer already counts as ended.
    EXPECT_TRUE(timer.WaitForEnd(0)) << "not timing before Arm";
    if (c.staleCancel) timer.Cancel();
    timer.Arm(c.timeout);
    // Once armed, the timer has not ended.
    EXPECT_FALSE(timer.WaitForEnd(0));
    clock.Advance(c.advance);
    if (c.cancel) timer.Cancel();
    // The timing ends by expiry or by Cancel; Expired tells which of the two it was.
    ASSERT_TRUE(timer.WaitForEnd(kPatienceMs));
    EXPECT_EQ(timer.Expired(), c.expired);
}

INSTANTIATE_TEST_SUITE_P(
    Slip, InsertionTiming,
    testing::Values(TimerCase{"ExpiresAcrossTheTickWrap", false, 250, 250, false, true},
                    TimerCase{"CancelEndsWithoutExpiry", false, 60000, 1000, true, false},
                    TimerCase{"EarlierCancelIsForgotten", true, 1200, 1200, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A manual clock that can hold one look of another thread (the timer's): the test then knows where
// that thread stands.
class GatedClock final : public platform::Clock {
  public:
    // Only looks from threads other than the constructing one are counted and can be held.
    explicit GatedClock(uint32_t start) : tester_(::GetCurrentThreadId()), now_(start) {}

    uint32_t TickCount() const override {
        // Each foreign look takes the next number and notifies WaitForCalls; the held one then
        // waits until Release, or until the patience has passed.
        if (::GetCurrentThreadId() != tester_) {
            std::unique_lock<std::mutex> lock(mutex_);
            const int call = ++calls_;
            changed_.notify_all();
            // Bounded, so that a failing test cannot keep the timer thread here.
            changed_.wait_for(lock, std::chrono::milliseconds(kPatienceMs), [&] { return call != held_; });
        }
        return now_;
    }
    void Sleep(uint32_t milliseconds) const override { platform::SystemClock().Sleep(milliseconds); }
    uint32_t WaitSlice(uint32_t remaining) const override { return remaining; }
    void Advance(uint32_t ms) { now_ += ms; }
    // The other thread's look number `call` (from 1) waits until Release.
    void Hold(int call) {
        std::lock_guard<std::mutex> lock(mutex_);
        held_ = call;
    }
    void Release() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            held_ = 0;
        }
        changed_.notify_all();
    }
    bool WaitForCalls(int count) const {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(kPatienceMs),
                                 [&] { return calls_ >= count; });
    }

  private:
    const DWORD tester_;
    // Atomic because the timer thread reads it without the mutex while the test advances it.
    std::atomic<uint32_t> now_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    // Mutable because TickCount is const and still counts the looks.
    mutable int calls_ = 0;
    int held_ = 0;
};

// BeginInsertion called again just as the previous timing expires: the old timing must not mark the
// new one expired or ended.
TEST(InsertionTimerRearm, ATimingEndingAsItIsArmedAgainLeavesTheNewOneRunning) {
    GatedClock clock(1000);
    InsertionTimer timer(clock);
    ASSERT_TRUE(timer.Start());
    // The timer's first look at the clock will be held.
    clock.Hold(1);
    timer.Arm(250);
    ASSERT_TRUE(clock.WaitForCalls(1)) << "the timer looks at the clock";
    clock.Advance(250);  // the held look will find the time-out reached,
    timer.Arm(60000);    // but a new timing has begun meanwhile
    clock.Release();
    // A second look can only come from the new timing, once the released look has been handled.
    ASSERT_TRUE(clock.WaitForCalls(2)) << "the new timing looks at the clock";
    EXPECT_FALSE(timer.WaitForEnd(0)) << "the new timing still runs";
    EXPECT_FALSE(timer.Expired());

    // The new timing ends only through Cancel, and it is still not expired.
    timer.Cancel();
    ASSERT_TRUE(timer.WaitForEnd(kPatienceMs));
    EXPECT_FALSE(timer.Expired());
}

}  // namespace
