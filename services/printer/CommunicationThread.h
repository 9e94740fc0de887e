// The printer's communication thread over its serial line, while the device is claimed. It owns the
// protocol engine: each pass writes the next packets (one request per write), reads what the printer
// sent and feeds it to the engine, and runs the engine's deadlines on the injected clock. It also
// keeps the power gate and serves the recovery sequences (RecoveryPort).
//
// Callers on any thread submit jobs: a synchronous job is waited for through its own SyncJob, so each
// caller gets its own result, copied on its own thread; an asynchronous job reports through the owner.
// The owner's callbacks come on the communication thread only, one at a time, in the order in which
// they happened, and with no lock held: a callback may submit new jobs, but must not wait for one
// (the thread that would complete it is the one waiting); RunSync and the recovery sequences refuse
// with 106 there.
#pragma once

#include <windows.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "framework/events/core/TraceHook.h"
#include "platform/core/Clock.h"
#include "platform/serial/OverlappedIo.h"
#include "platform/serial/SerialPort.h"
#include "platform/win32/Handles.h"
#include "platform/win32/WorkerThread.h"
#include "services/printer/core/PowerGate.h"
#include "services/printer/core/ProtocolEngine.h"
#include "services/printer/core/Recovery.h"

namespace printer {

// What the communication thread reports to the service object. Called on the communication thread,
// except CurrentStation, SetCurrentStation and Closing, which the recovery calls on its own thread.
class CommunicationOwner {
  public:
    virtual ~CommunicationOwner() = default;
    virtual void OnOutputComplete(int32_t outputId) = 0;
    // An asynchronous job failed; it and the output behind it wait in the hold list.
    virtual void OnErrorEvent(int32_t station, int32_t resultCode, int32_t extended, int32_t errorLevel) = 0;
    // Sensor changes (cover, paper).
    virtual void OnStatusUpdate(int32_t status) = 0;
    // The power gate saw the power fail (online false) or the return window end (online true).
    virtual void OnPowerChange(bool online) = 0;
    // An asynchronous job failed: the device's State becomes error (before its ErrorEvent).
    virtual void OnStateError() = 0;
    // The request is a copy; either is absent when the entry has none.
    virtual void OnLog(const LogEntry& entry, const std::optional<Request>& request,
                       const std::optional<Answer>& answer) = 0;
    // Every request list ran empty.
    virtual void OnOutputIdle() {}
    virtual void OnCounterData(uint8_t detail, const std::vector<uint8_t>& bytes) {}
    virtual void OnRequestDone(const Request& request) {}
    virtual int32_t CurrentStation() = 0;
    virtual void SetCurrentStation(int32_t station) = 0;
    // Release or Close is under way: the printer is no longer reset.
    virtual bool Closing() { return false; }
};

// Where the power-fail signal comes from.
struct PowerSource {
    HANDLE powerFailEvent = nullptr;  // set means power failure (not owned; may be null)
};

// The completion of one synchronous job: its result, set once by the communication thread.
class SyncCompletion {
  public:
    // Waits run on `clock` (the communication thread's).
    explicit SyncCompletion(const platform::Clock& clock);
    // False when its event could not be made: nobody could wait for it.
    bool CanWait() const { return done_.Valid(); }
    void Complete(const JobResult& result);  // the first result stays
    // Waits up to timeoutMs of the clock (INFINITE allowed), or until `alsoEnd` (may be null) is
    // set; the result, or nothing when it is not there yet.
    std::optional<JobResult> Wait(DWORD timeoutMs, HANDLE alsoEnd = nullptr) const;
    std::optional<JobResult> Peek() const;

  private:
    const platform::Clock& clock_;
    mutable std::mutex mutex_;
    std::optional<JobResult> result_;
    platform::UniqueHandle done_;  // manual reset: set once the result is there
};

// A caller's handle on its synchronous job.
class SyncJob {
  public:
    SyncJob() = default;
    explicit SyncJob(std::shared_ptr<SyncCompletion> completion, uint64_t job)
        : completion_(std::move(completion)), job_(job) {}
    std::optional<JobResult> Wait(DWORD timeoutMs = INFINITE, HANDLE alsoEnd = nullptr) const {
        return completion_->Wait(timeoutMs, alsoEnd);
    }
    std::optional<JobResult> Peek() const { return completion_->Peek(); }
    uint64_t Id() const { return job_; }

  private:
    std::shared_ptr<SyncCompletion> completion_;
    uint64_t job_ = 0;
};

class CommunicationThread final : public RecoveryPort {
  public:
    static constexpr DWORD kBusyLoopMs = 10;
    static constexpr DWORD kIdleLoopMs = 110;
    static constexpr DWORD kPowerLookMs = 50;  // a write in progress looks at the power gate this often
    static constexpr DWORD kDtrWaitMs = 30;    // power return: before raising DTR
    static constexpr DWORD kDtrHighMs = 20;    // and how long it stays up
    static constexpr size_t kReadChunk = 256;

    // `port` is open and configured and outlives the thread; so do `clock`, `owner` and the writer of
    // `trace`, which records the line's writes and reads and the power gate's losses and restarts.
    CommunicationThread(platform::SerialPort& port, const EngineConfig& config, const platform::Clock& clock,
                        CommunicationOwner& owner, PowerSource power = {}, CTraceChannel trace = {});
    ~CommunicationThread() override;
    CommunicationThread(const CommunicationThread&) = delete;
    CommunicationThread& operator=(const CommunicationThread&) = delete;

    // Starts the thread; false when it cannot be created or runs already.
    bool Start();
    // Stops the thread; every request left is removed and synchronous callers get 111/309.
    void Stop();
    bool Running() const;

    // One job: the requests share a job number, the last one ends the job. Types 'S', 'I', 'P', 'R'
    // and 'N' only; position < 0 appends, else inserts at that index of the send queue. A job that
    // cannot be queued (thread not running, no request, an asynchronous type) is completed at once
    // with 106 and nothing of it is queued.
    SyncJob SubmitSync(std::vector<Request> requests, int position = -1);
    // Submits and waits without a limit of its own: the thread's deadlines end every wait.
    JobResult RunSync(std::vector<Request> requests);
    // Types 'A' and 'T'; their last flags stay as given. While an asynchronous error is pending the
    // job waits in the hold list behind the failed output. 0, or 106 (nothing queued) as above.
    int32_t SubmitAsync(std::vector<Request> requests);

    // The ErrorEvent's answers and the disabling step, carried out on the engine. ClearHeld drops only
    // the failed job and sends the output parked behind it; true when some was left to send.
    void RetryHeld();
    bool ClearHeld();
    bool DropFailedHeld();
    void CancelSlipPolls();

    // The power gate: 0 while the line may be used, else 107. Any thread may ask.
    int32_t CheckPower();
    bool LineUp() const;
    bool PowerReturning() const;

    // The recovery sequences, run on the calling thread. `pause` waits between steps; by default it
    // waits that many milliseconds or until a synchronous job completes.
    using Pause = std::function<void(uint32_t ms)>;
    // `extended`, when given, gets the extended code of the result (309: the reset was cancelled).
    int32_t ResetPrinter(int32_t station, int32_t* extended = nullptr, const Pause& pause = {});
    int32_t RecoverPort(const PrinterSettings& settings, const Pause& pause = {});
    bool RecoveryRunning() const { return recoveryRunning_; }
    // The reset that follows an error answer or a synchronous time-out has a short deadline.
    void SetErrorReset(bool on);
    void SetDbcsMode(bool on);
    // The sensor states the status decoder compares the printer's answers with.
    void SetSensors(const SensorState& sensors);

    size_t CountQueued() const;
    // The last normal answer pair the printer sent, and its clearing before a raw sensor poll.
    Answer LastNormalAnswer();
    void ClearSavedAnswers();
    bool ErrorPending() const;
    bool PrinterInitialised() const;
    // Waits until the thread has finished a whole pass begun after this call; false on time-out (on
    // the clock) or when the thread does not run.
    bool WaitForPass(DWORD timeoutMs) const;
    DWORD ThreadId() const { return thread_.Id(); }

    // RecoveryPort
    int32_t PowerGate() override { return CheckPower(); }
    bool MayReset() override;
    size_t InFlight() override;
    void HoldSender(bool hold) override;
    void RestartOutput() override;
    int32_t CurrentStation() override { return owner_.CurrentStation(); }
    void SetCurrentStation(int32_t station) override { owner_.SetCurrentStation(station); }
    void SetDtr(bool on) override;
    void PurgeLine() override;
    void ResetSequence() override;
    void SetResetInProgress(bool on) override;
    void ClearPrinterInitialised() override;
    uint64_t Send(Request request) override;
    std::optional<JobResult> TakeResult(uint64_t job) override;

  private:
    // What the engine reports, kept until the communication thread hands it to the owner.
    struct Note {
        enum class Kind {
            kOutputComplete,
            kErrorEvent,
            kStatus,
            kPower,
            kStateError,
            kLog,
            kCounters,
            kDone,
            kIdle,
            kJobCompleted
        };
        explicit Note(Kind k) : kind(k) {}
        Kind kind;
        int32_t a = 0, b = 0, c = 0, d = 0;
        LogEntry log;
        std::optional<Request> request;
        std::optional<Answer> answer;
        std::vector<uint8_t> bytes;
        std::shared_ptr<SyncCompletion> completion;  // kJobCompleted
        JobResult result;
    };
    struct Waiter {
        std::shared_ptr<SyncCompletion> completion;
        char type;
    };
    class Events;  // the engine's sink

    void Loop(platform::WorkerThread& self);
    void SendPending(int32_t gate);
    WriteResult Write(const std::vector<uint8_t>& bytes);
    WriteResult WriteLine(const std::vector<uint8_t>& bytes, DWORD* written);
    void ReadWaiting();
    int32_t ReadLine(uint8_t* buffer, DWORD wanted, DWORD* got);
    void Deliver();
    void Wake() { ::SetEvent(wake_.Get()); }
    bool PowerFailed();
    void CompleteJob(const JobResult& result);  // engine lock held
    void ReleaseAllWaiters(int32_t extended);   // engine lock held
    void DefaultPause(uint32_t ms) const;
    bool OnThread() const;

    platform::SerialPort& port_;
    const platform::Clock& clock_;
    CommunicationOwner& owner_;
    const PowerSource power_;
    const CTraceChannel trace_;

    mutable std::mutex engineMutex_;  // guards the engine and everything up to passes_
    std::unique_ptr<Events> events_;
    ProtocolEngine engine_;
    std::map<uint64_t, Waiter> waiting_;        // synchronous jobs by number
    std::map<uint64_t, SyncJob> recoveryJobs_;  // Send, until TakeResult
    std::vector<Note> outbox_;
    bool running_ = false;
    bool resetInProgress_ = false, errorReset_ = false, dbcsMode_ = false;
    bool wasIdle_ = true;
    uint64_t passes_ = 0;
    mutable std::condition_variable passDone_;

    std::mutex gateMutex_;  // one caller at a time carries out a gate verdict; taken before engineMutex_
    printer::PowerGate gate_;
    std::atomic<bool> lineUp_{true}, returning_{false};

    std::mutex senderMutex_;  // held by a sending pass, and by RecoverPort to keep the line quiet
    std::atomic<bool> recoveryRunning_{false};
    ResetLock resetLock_;
    platform::UniqueHandle wake_;           // auto reset: work for the thread
    platform::UniqueHandle anyCompletion_;  // auto reset: a synchronous job completed
    platform::OverlappedIo writeIo_, readIo_;
    platform::WorkerThread thread_;
};

}  // namespace printer
