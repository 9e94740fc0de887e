// The protocol engine driven as the communication thread drives it, by a sequence of operations the
// input chooses: synchronous and asynchronous jobs submitted (appended or inserted), write passes
// with their results, answer bytes from the printer, power failures and returns through the power
// gate, the clock moved, and the application's retry, clear, purge and slip-poll cancel. Throughout,
// no more than 16 requests are in flight; every completion belongs to a synchronous job that was
// submitted and comes once. Afterwards the power stays on and the printer silent: every synchronous
// job must then complete by its deadlines.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <map>
#include <vector>

#include "platform/core/Clock.h"
#include "services/printer/core/PowerGate.h"
#include "services/printer/core/ProtocolEngine.h"

namespace {

using namespace printer;

void Require(bool condition) {
    if (!condition) std::abort();
}

bool IsKnownResult(int32_t rc) {
    return rc == 0 || (rc >= 107 && rc <= 114 && rc != 108 && rc != 109 && rc != 110);
}

// The synchronous jobs submitted and how often each completed.
class JobLedger final : public EngineEvents {
  public:
    void Submitted(uint64_t job, char type) { jobs_[job] = Entry{type, 0}; }
    bool AllCompleted() const {
        return std::all_of(jobs_.begin(), jobs_.end(),
                           [](const auto& j) { return j.second.completions == 1; });
    }

    void OnJobCompleted(const JobResult& r) override {
        const auto it = jobs_.find(r.job);
        Require(it != jobs_.end() && it->second.type == r.type);
        Require(++it->second.completions == 1);
        Require(IsKnownResult(r.resultCode) && r.errorLevel >= 1 && r.errorLevel <= 3);
    }
    void OnOutputComplete(int32_t) override {}
    void OnErrorEvent(int32_t, int32_t resultCode, int32_t, int32_t level) override {
        Require(IsKnownResult(resultCode) && resultCode != 0 && level >= 1 && level <= 3);
    }
    void OnStatusUpdate(int32_t) override {}
    void OnLog(const LogEntry&, const Request*, const Answer*) override {}
    void OnStateError() override {}
    void OnCounterData(uint8_t, const std::vector<uint8_t>& bytes) override { Require(bytes.size() <= 31); }

  private:
    struct Entry {
        char type;
        int completions;
    };
    std::map<uint64_t, Entry> jobs_;
};

const PrinterModel kModels[] = {
    {kKindThermal, kVariantThermal},       {kKindThermal, kVariantAsianThermal},
    {kKindDotImpact, kVariantBrelDot},     {kKindDotImpact, kVariantAsianDot},
    {kKindDotImpact, kVariantJapaneseDot},
};

const char kSyncTypes[] = {rtype::kSync, rtype::kImmediate, rtype::kSetting};
const uint8_t kPrintCommands[] = {cmd::kPrintReceipt, cmd::kPrintJournal, cmd::kPrintSlip, cmd::kBarCode};
const uint8_t kCommands[] = {cmd::kCut,           cmd::kFeedReceipt, cmd::kPrintMode, cmd::kNationalSet,
                             cmd::kStationFormat, cmd::kHealthProbe, cmd::kCounters,  cmd::kCutStamp};

EngineConfig ConfigFrom(FuzzedDataProvider& in) {
    EngineConfig c;
    c.decoder.model = kModels[in.ConsumeIntegralInRange<size_t>(0, std::size(kModels) - 1)];
    const uint8_t sensors = in.ConsumeIntegral<uint8_t>();
    c.decoder.coverSensor = sensors & 0x01;
    c.decoder.jrnEmptySensor = sensors & 0x02;
    c.decoder.recEmptySensor = sensors & 0x04;
    c.decoder.recNearEndSensor = sensors & 0x08;
    c.decoder.slipStation = c.decoder.slpEmptySensor = sensors & 0x10;
    c.decoder.resultExpand = sensors & 0x20;
    c.decoder.versionBehavior = in.ConsumeIntegralInRange<int32_t>(1000, 1004);
    c.commandTimeout = in.ConsumeIntegralInRange<int32_t>(500, 30000);
    return c;
}

class EngineDriver {
  public:
    explicit EngineDriver(FuzzedDataProvider& in)
        : in_(in),
          clock_(in.ConsumeIntegral<uint32_t>()),
          config_(ConfigFrom(in)),
          gate_(clock_),
          engine_(config_, clock_, ledger_) {}

    void Run() {
        while (in_.remaining_bytes() > 0) {
            Step(in_.ConsumeIntegralInRange<int>(0, 14));
            Require(engine_.InFlight() <= ProtocolEngine::kWindow);
        }
        Drain();
    }

  private:
    void Step(int op) {
        switch (op) {
            case 0:
                SubmitSync();
                return;
            case 1:
                SubmitSingle();
                return;
            case 2:
                SubmitAsync();
                return;
            case 3:
                WritePass();
                return;
            case 4:
                AnswerOldest();
                return;
            case 5: {
                const std::vector<uint8_t> bytes =
                    in_.ConsumeBytes<uint8_t>(in_.ConsumeIntegralInRange(1, 8));
                engine_.OnBytes(bytes.data(), bytes.size());
                return;
            }
            case 6:
                engine_.Poll(CheckPower());
                return;
            case 7:
                powerFailed_ = in_.ConsumeBool();
                return;
            case 8:
                clock_.Advance(in_.ConsumeBool() ? in_.ConsumeIntegralInRange<uint32_t>(0, 200)
                                                 : in_.ConsumeIntegralInRange<uint32_t>(0, 40000));
                return;
            case 9:
                engine_.RetryHeld();
                return;
            case 10:
                engine_.ClearHeld();
                return;
            case 11:
                engine_.PurgeAll();
                return;
            case 12:
                engine_.CancelSlipPolls();
                return;
            case 13:
                engine_.SetResetContext(in_.ConsumeBool(), in_.ConsumeBool(), in_.ConsumeBool());
                return;
            default:
                engine_.DropReceived();
                return;
        }
    }

    // The owner's look at the power gate before it sends or polls.
    int32_t CheckPower() {
        const PowerGate::Verdict v = gate_.Check(powerFailed_);
        if (v.resetSequence) engine_.ResetSequence();
        if (v.restartLine) engine_.DropReceived();
        return v.result;
    }

    int Position() {
        return in_.ConsumeBool()
                   ? -1
                   : in_.ConsumeIntegralInRange<int>(0, static_cast<int>(engine_.QueuedCount()));
    }

    // Queues a job's requests together, appended or from a position, as a caller submits them.
    void QueueJob(std::vector<Request> requests, int position) {
        for (size_t i = 0; i < requests.size(); ++i) {
            const int at = position < 0 ? -1 : position + static_cast<int>(i);
            engine_.Queue(std::move(requests[i]), at);
        }
    }

    // A print job of several packets; its last request may be a marker, a raw line or a bad buffer.
    std::vector<Request> PrintRequests(char type, uint64_t job) {
        const int count = in_.ConsumeIntegralInRange(1, 4);
        const uint8_t command =
            kPrintCommands[in_.ConsumeIntegralInRange<size_t>(0, std::size(kPrintCommands) - 1)];
        std::vector<Request> requests;
        for (int i = 0; i < count; ++i) {
            Request r;
            r.station = in_.ConsumeIntegralInRange(1, 4);
            r.type = type;
            r.job = job;
            r.last = i + 1 == count;
            const std::vector<uint8_t> text = in_.ConsumeBytes<uint8_t>(in_.ConsumeIntegralInRange(0, 12));
            switch (r.last ? in_.ConsumeIntegralInRange(0, 6) : 0) {
                case 4:
                    break;  // a marker
                case 5:
                    r.packet = MakeRaw(command, text.data(), text.size());
                    break;
                case 6:
                    r.packet = {static_cast<uint8_t>(text.size() + 9), 0, command};  // shorter than it says
                    break;
                default:
                    r.packet = MakeDataPacket(command, text.data(), text.size());
                    break;
            }
            requests.push_back(std::move(r));
        }
        return requests;
    }

    void SubmitSync() {
        const char type = kSyncTypes[in_.ConsumeIntegralInRange<size_t>(0, std::size(kSyncTypes) - 1)];
        const uint64_t job = engine_.NewJob();
        ledger_.Submitted(job, type);
        QueueJob(PrintRequests(type, job), Position());
    }

    // One command: a setting or service command, the reset or a slip poll.
    void SubmitSingle() {
        Request r;
        r.job = engine_.NewJob();
        switch (in_.ConsumeIntegralInRange(0, 2)) {
            case 0:
                r.type = rtype::kReset;
                r.packet = MakeCommand(cmd::kReset);
                break;
            case 1:
                r.type = rtype::kSlipPoll;
                r.station = 4;
                r.packet = MakeCommand(cmd::kSlipPoll);
                break;
            default:
                r.type = kSyncTypes[in_.ConsumeIntegralInRange<size_t>(0, std::size(kSyncTypes) - 1)];
                r.packet =
                    MakeCommandArg(kCommands[in_.ConsumeIntegralInRange<size_t>(0, std::size(kCommands) - 1)],
                                   in_.ConsumeIntegral<uint8_t>());
                break;
        }
        ledger_.Submitted(r.job, r.type);
        const int position = Position();
        engine_.Queue(std::move(r), position);
    }

    // Asynchronous output is parked while an error waits for the application, as SubmitAsync does.
    void SubmitAsync() {
        const char type = in_.ConsumeBool() ? rtype::kAsync : rtype::kTransaction;
        const uint64_t job = engine_.NewJob();
        std::vector<Request> requests = PrintRequests(type, job);
        const int32_t outputId = in_.ConsumeIntegral<int32_t>();
        for (Request& r : requests) {
            r.outputId = outputId;
            r.retryMarker =
                in_.ConsumeBool() ? 0 : (in_.ConsumeIntegral<uint32_t>() & (kRetryKeep | kRetryGroupEnd));
        }
        if (engine_.ErrorPending()) {
            for (Request& r : requests) engine_.Hold(std::move(r));
        } else {
            QueueJob(std::move(requests), -1);
        }
    }

    WriteResult WriteResultFrom() {
        switch (in_.ConsumeIntegralInRange(0, 7)) {
            case 5:
                return WriteResult::kFailed;
            case 6:
                return WriteResult::kPowerLost;
            case 7:
                return WriteResult::kStopped;
            default:
                return WriteResult::kDone;
        }
    }

    // Writes until the engine has nothing more to send or a write does not end done.
    void WritePass() {
        const int32_t gate = CheckPower();
        while (const std::optional<std::vector<uint8_t>> bytes = engine_.NextWrite(gate)) {
            Require(!bytes->empty() && bytes->size() <= kMaxPacketData + 5);
            const WriteResult result = WriteResultFrom();
            if (result == WriteResult::kDone) written_.push_back(bytes->size() > 1 ? (*bytes)[1] : 0);
            engine_.WriteDone(result);
            Require(engine_.InFlight() <= ProtocolEngine::kWindow);
            if (result != WriteResult::kDone) return;
        }
    }

    // An answer of the input's class and detail carrying the sequence of the oldest packet written and
    // not yet answered here (close to what a printer says; the engine may since have sent others).
    void AnswerOldest() {
        uint8_t sequence = 0;
        if (!written_.empty()) {
            sequence = written_.front();
            written_.pop_front();
        }
        const uint8_t cls = static_cast<uint8_t>(in_.ConsumeIntegralInRange(0, 7) << 4);
        const Answer a = Answer::Make(cls, sequence, in_.ConsumeIntegral<uint8_t>());
        const uint8_t bytes[2] = {a.b0, a.b1};
        engine_.OnBytes(bytes, sizeof bytes);
    }

    // Power on and a silent printer: passes a deadline apart until every synchronous job has its
    // result. Every second pass fails at least one request, so the requests left bound the passes.
    void Drain() {
        powerFailed_ = false;
        const uint32_t step = std::max<uint32_t>(static_cast<uint32_t>(config_.commandTimeout),
                                                 ProtocolEngine::kWindowFullTimeout) +
                              1;
        const size_t passes = 4 * (engine_.CountQueued() + 8);
        for (size_t pass = 0; pass < passes && !ledger_.AllCompleted(); ++pass) {
            WritePassDone();
            engine_.Poll(CheckPower());
            Require(engine_.InFlight() <= ProtocolEngine::kWindow);
            clock_.Advance(step);
        }
        Require(ledger_.AllCompleted());
    }

    void WritePassDone() {
        const int32_t gate = CheckPower();
        while (engine_.NextWrite(gate)) {
            engine_.WriteDone(WriteResult::kDone);
            Require(engine_.InFlight() <= ProtocolEngine::kWindow);
        }
    }

    FuzzedDataProvider& in_;
    platform::ManualClock clock_;
    EngineConfig config_;
    PowerGate gate_;
    JobLedger ledger_;
    ProtocolEngine engine_;
    bool powerFailed_ = false;
    std::deque<uint8_t> written_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    EngineDriver(in).Run();
    return 0;
}
