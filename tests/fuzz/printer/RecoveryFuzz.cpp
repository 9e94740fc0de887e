// The recovery sequences (RecoverPort, and ResetPrinter inside it or alone) against a port whose
// answers the input gives: the power gate, the requests in flight, whether the printer may be reset,
// and when and how each request the sequence sends completes. Whatever they answer, the sequence
// holds and releases the sender in turn and never sends while it holds it, pulses DTR whole, ends
// with the station it found, frees the reset lock, sends the printer settings the profile asks for
// and ends with a result once the port stops answering (or, abandoned, puts the line back).
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

#include "platform/core/Clock.h"
#include "services/printer/core/Recovery.h"

namespace {

using namespace printer;

void Require(bool condition) {
    if (!condition) std::abort();
}

const int32_t kResults[] = {0, 107, 111, 112, 114};

// Answers from the input; once it runs out: power on, nothing in flight, every request done.
class ScriptedPort final : public RecoveryPort {
  public:
    ScriptedPort(FuzzedDataProvider& in, int32_t station) : in_(in), station_(station) {}

    int32_t PowerGate() override { return in_.ConsumeIntegralInRange(0, 15) == 15 ? 107 : 0; }
    bool MayReset() override { return !in_.ConsumeBool(); }
    size_t InFlight() override { return in_.ConsumeIntegralInRange<size_t>(0, 3) == 3 ? 16 : 0; }
    void HoldSender(bool hold) override {
        Require(hold != senderHeld_);
        senderHeld_ = hold;
    }
    void RestartOutput() override {}
    int32_t CurrentStation() override { return station_; }
    void SetCurrentStation(int32_t station) override { station_ = station; }
    void SetDtr(bool on) override {
        Require(on != dtr_);
        dtr_ = on;
    }
    void PurgeLine() override {}
    void ResetSequence() override {}
    void SetResetInProgress(bool on) override {
        Require(on != resetInProgress_);
        resetInProgress_ = on;
    }
    void ClearPrinterInitialised() override {}
    uint64_t Send(Request request) override {
        Require(!senderHeld_ && !waiting_);
        Require(FormOf(request.packet) == PacketForm::kFramed);
        sent_.push_back(request);
        waiting_ = ++lastJob_;
        return lastJob_;
    }
    std::optional<JobResult> TakeResult(uint64_t job) override {
        Require(waiting_ && *waiting_ == job);
        if (in_.ConsumeIntegralInRange(0, 3) == 3) return std::nullopt;
        waiting_.reset();
        JobResult r;
        r.job = job;
        r.resultCode = kResults[in_.ConsumeIntegralInRange<size_t>(0, std::size(kResults) - 1)];
        results_.push_back(r.resultCode);
        return r;
    }

    bool SenderHeld() const { return senderHeld_; }
    bool Dtr() const { return dtr_; }
    bool ResetInProgress() const { return resetInProgress_; }
    int32_t Station() const { return station_; }
    const std::vector<Request>& Sent() const { return sent_; }
    const std::vector<int32_t>& Results() const { return results_; }

  private:
    FuzzedDataProvider& in_;
    int32_t station_;
    bool senderHeld_ = false, dtr_ = false, resetInProgress_ = false;
    std::optional<uint64_t> waiting_;
    uint64_t lastJob_ = 0;
    std::vector<Request> sent_;
    std::vector<int32_t> results_;
};

const PrinterModel kModels[] = {
    {kKindThermal, kVariantThermal}, {kKindThermal, kVariantAsianThermal}, {kKindDotImpact, kVariantBrelDot}};

PrinterSettings SettingsFrom(FuzzedDataProvider& in) {
    PrinterSettings s;
    s.enabled = in.ConsumeBool();
    s.model = kModels[in.ConsumeIntegralInRange<size_t>(0, std::size(kModels) - 1)];
    if (in.ConsumeBool()) s.journalFormat = in.ConsumeIntegral<uint8_t>();
    if (in.ConsumeBool()) s.receiptFormat = in.ConsumeIntegral<uint8_t>();
    s.printModeFlags = in.ConsumeIntegral<uint8_t>();
    s.narrowProbeDone = in.ConsumeBool();
    s.codePage = in.ConsumeIntegral<uint8_t>();
    return s;
}

// The settings requests a finished recovery sent after the reset, in order, as commands and arguments.
std::vector<std::pair<uint8_t, uint8_t>> ExpectedSettings(const PrinterSettings& s) {
    std::vector<std::pair<uint8_t, uint8_t>> expected;
    if (!s.enabled || !s.model.IsThermal()) return expected;
    if (s.journalFormat) expected.emplace_back(cmd::kStationFormat, *s.journalFormat);
    expected.emplace_back(cmd::kPrintMode,
                          s.narrowProbeDone ? s.printModeFlags : s.printModeFlags & kModeJournalInvert);
    if (s.receiptFormat) expected.emplace_back(cmd::kStationFormat, *s.receiptFormat);
    if (s.model.variant == kVariantAsianThermal) expected.emplace_back(cmd::kNationalSet, s.codePage);
    return expected;
}

bool IsKnownResult(int32_t result) {
    return result == 113 || std::find(std::begin(kResults), std::end(kResults), result) != std::end(kResults);
}

void RunRecoverPort(FuzzedDataProvider& in, ResetLock& lock, bool lockTaken) {
    platform::ManualClock clock(in.ConsumeIntegral<uint32_t>());
    const int32_t station = in.ConsumeIntegralInRange(0, 4);
    const PrinterSettings settings = SettingsFrom(in);
    const size_t abandonAfter = in.ConsumeBool() ? in.ConsumeIntegralInRange<size_t>(0, 20) : SIZE_MAX;
    ScriptedPort port(in, station);
    std::optional<int32_t> result;
    {
        RecoverPort recover(port, lock, clock, settings);
        // Past the drain and quiet times each step either ends or waits for an answer the port gives
        // once the input runs out, so a bound of the input's length plus the looks of those times holds.
        const size_t bound =
            in.remaining_bytes() + RecoverPort::kDrainTimeout + RecoverPort::kQuietTime + 100;
        for (size_t step = 0; step < bound && step < abandonAfter && !result; ++step) {
            result = recover.Step();
            clock.Advance(recover.Pause());
        }
        Require(result || abandonAfter != SIZE_MAX);
        Require(!result || !recover.Running());
    }
    Require(!port.SenderHeld() && !port.ResetInProgress() && port.Station() == station);
    if (lockTaken) {
        lock.Unlock();  // the other caller's reset ends
    } else {
        Require(lock.TryLock());  // nothing of the recovery keeps the lock
        lock.Unlock();
    }
    if (!result) return;
    Require(!port.Dtr());
    Require(IsKnownResult(*result));
    if (*result != 0) return;
    // A reset went out (unless the printer may not be reset), then the settings, each with its answer.
    std::vector<std::pair<uint8_t, uint8_t>> sent;
    for (const Request& r : port.Sent()) {
        if (CommandOf(r.packet) == cmd::kReset) {
            Require(sent.empty() && r.type == rtype::kReset);
            continue;
        }
        Require(r.type == rtype::kSetting);
        sent.emplace_back(r.packet[2], r.packet[3]);
    }
    Require(sent == ExpectedSettings(settings));
}

void RunResetPrinter(FuzzedDataProvider& in, ResetLock& lock, bool lockTaken) {
    ScriptedPort port(in, in.ConsumeIntegralInRange(0, 4));
    std::optional<int32_t> result;
    {
        ResetPrinter reset(port, lock, port.Station());
        while (!result) result = reset.Step();  // ends once the input runs out
        Require(reset.Step() == result);
    }
    Require(port.Sent().size() <= 1);
    if (!port.Sent().empty()) {
        Require(!lockTaken && port.Sent()[0].type == rtype::kReset);
        Require(*result == port.Results().back());
    }
    if (lockTaken) {
        lock.Unlock();
    } else {
        Require(*result != 113);
        Require(lock.TryLock());
        lock.Unlock();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const bool resetOnly = in.ConsumeBool();
    // Another caller may be resetting the printer already.
    ResetLock lock;
    const bool lockTaken = in.ConsumeBool();
    if (lockTaken) Require(lock.TryLock());
    if (resetOnly) {
        RunResetPrinter(in, lock, lockTaken);
    } else {
        RunRecoverPort(in, lock, lockTaken);
    }
    return 0;
}
