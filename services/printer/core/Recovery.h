// The printer's recovery sequences, without threads: ResetPrinter (reset command and its answer) and
// RecoverPort (drain, restart output, DTR pulse, quiet time, purge, reset, settings again). The owner
// calls Step until it gives a ResultCode, pausing Pause() milliseconds between calls; the waits are
// measured on the injected clock, so tests drive them with a ManualClock.
//
// Both reach the service through a RecoveryPort: the service implements it over its communication
// thread and serial line, tests over a protocol engine and a simulated printer.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/core/Clock.h"
#include "services/printer/core/PrinterProfile.h"
#include "services/printer/core/ProtocolEngine.h"

namespace printer {

class RecoveryPort {
  public:
    virtual ~RecoveryPort() = default;
    // 0 while the line may be used, else the power gate's result (107).
    virtual int32_t PowerGate() = 0;
    // Claimed and not closing: only then is the printer reset.
    virtual bool MayReset() = 0;
    virtual size_t InFlight() = 0;
    // While held, no packet leaves.
    virtual void HoldSender(bool hold) = 0;
    // Empties every request list (waiters get 111/309) and clears the error state.
    virtual void RestartOutput() = 0;
    virtual int32_t CurrentStation() = 0;
    virtual void SetCurrentStation(int32_t station) = 0;
    virtual void SetDtr(bool on) = 0;
    // Drops what the line holds in both directions.
    virtual void PurgeLine() = 0;
    virtual void ResetSequence() = 0;
    virtual void SetResetInProgress(bool on) = 0;
    virtual void ClearPrinterInitialised() = 0;
    // Queues one synchronous request and returns its job; its result comes from TakeResult.
    virtual uint64_t Send(Request request) = 0;
    virtual std::optional<JobResult> TakeResult(uint64_t job) = 0;
};

// One reset at a time: taken without waiting, the second caller is refused.
class ResetLock {
  public:
    bool TryLock() { return !held_.exchange(true); }
    void Unlock() { held_ = false; }

  private:
    std::atomic<bool> held_{false};
};

class ResetPrinter {
  public:
    ResetPrinter(RecoveryPort& port, ResetLock& lock, int32_t station);
    ~ResetPrinter();
    ResetPrinter(const ResetPrinter&) = delete;
    ResetPrinter& operator=(const ResetPrinter&) = delete;

    // The ResultCode once done. The wait for the answer has no limit of its own: the communication
    // thread's reset deadline ends it.
    std::optional<int32_t> Step();
    // The extended code that came with the result (309: the reset was cancelled).
    int32_t Extended() const { return extended_; }

  private:
    void Finish(int32_t result, int32_t extended = 0);

    RecoveryPort& port_;
    ResetLock& lock_;
    int32_t station_;
    bool started_ = false, locked_ = false;
    std::optional<uint64_t> job_;
    std::optional<int32_t> result_;
    int32_t extended_ = 0;
};

// What RecoverPort sends again after the reset on an enabled thermal printer.
struct PrinterSettings {
    bool enabled = false;
    PrinterModel model;
    std::optional<uint8_t> journalFormat;  // a journal is present: its station-format byte
    std::optional<uint8_t> receiptFormat;  // a receipt is present: its station-format byte
    uint8_t printModeFlags = 0;
    bool narrowProbeDone = false;  // until then only the journal-invert bit is sent
    uint8_t codePage = 0;          // the national-set byte (Asian thermal printers)
};

class RecoverPort {
  public:
    static constexpr uint32_t kDrainTimeout = 9500;
    static constexpr uint32_t kDrainLook = 50;
    static constexpr uint32_t kDtrPulse = 50;
    static constexpr uint32_t kQuietTime = 4000;
    static constexpr uint32_t kQuietLook = 10;

    RecoverPort(RecoveryPort& port, ResetLock& lock, const platform::Clock& clock, PrinterSettings settings);
    ~RecoverPort();
    RecoverPort(const RecoverPort&) = delete;
    RecoverPort& operator=(const RecoverPort&) = delete;

    std::optional<int32_t> Step();
    // How long the owner may pause before the next Step.
    uint32_t Pause() const;
    // Set from the first Step until the result.
    bool Running() const { return phase_ != Phase::kStart && phase_ != Phase::kDone; }

  private:
    enum class Phase { kStart, kDrain, kDtr, kQuiet, kReset, kSettings, kDone };

    bool Reached(uint32_t duration) const;
    void Enter(Phase phase);
    void ReleaseSender();
    void EndLine();  // purge when the gate is open, release the sender, then the reset
    void QueueSettings();
    std::optional<int32_t> Finish();

    RecoveryPort& port_;
    ResetLock& lock_;
    const platform::Clock& clock_;
    PrinterSettings settings_;
    Phase phase_ = Phase::kStart;
    uint32_t phaseStart_ = 0;
    bool senderHeld_ = false, drainLooked_ = false;
    std::optional<int32_t> savedStation_;
    int32_t result_ = 0;
    std::optional<ResetPrinter> reset_;
    std::vector<Request> settingsToSend_;
    size_t nextSetting_ = 0;
    std::optional<uint64_t> settingJob_;
};

}  // namespace printer
