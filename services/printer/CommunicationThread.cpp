/*
 * Runs one worker thread that owns all traffic on the serial port and drives the engine. Each pass
 * checks the power gate, writes what the engine has ready, reads the bytes already waiting, polls
 * the engine and then delivers the collected notes to the owner. engineMutex_ guards the engine,
 * the outbox, the sync waiters and the pass counter. The engine reports through Events into
 * outbox_, and Deliver hands the notes on outside the lock. Callers submit sync or async jobs from
 * their own threads and wake the loop, and sync callers wait on a SyncCompletion that CompleteJob
 * fills. ResetPrinter and RecoverPort step their state machines on the caller's thread, pausing
 * between steps.
 */
#include "services/printer/CommunicationThread.h"

#include <algorithm>
#include <utility>

#include "framework/core/ResultCodes.h"
#include "platform/win32/ClockWait.h"

namespace printer {

namespace {

// Aborts pending reads and writes and empties both driver buffers.
constexpr DWORD kPurgeAll = PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR;
constexpr DWORD kReadLimitMs = 1000;
// At most this many chunks are read per pass, so a busy line cannot hold up sending and delivery.
constexpr int kReadRounds = 4;
constexpr uint32_t kResetLookMs = 10;

platform::UniqueHandle NewEvent(bool manualReset) {
    // Events start unsignalled. A manual-reset event stays set for every waiter, while an
    // auto-reset one releases a single wait. A failed create leaves an invalid handle, which Start
    // checks.
    return platform::UniqueHandle(::CreateEventW(nullptr, manualReset ? TRUE : FALSE, FALSE, nullptr));
}

bool IsSyncType(char type) {
    switch (type) {
        case rtype::kSync:
        case rtype::kImmediate:
        case rtype::kSetting:
        case rtype::kReset:
        case rtype::kSlipPoll:
            return true;
    }
    return false;
}

// Up to four bytes from `from` on, little-endian, as one trace value (packets hold zero bytes, so
// they cannot go into a record as text).
int32_t TraceBytes(const uint8_t* bytes, size_t size, size_t from = 0) {
    // For example, bytes 1B 40 0A give 0x000A401B; places past the end stay zero.
    uint32_t value = 0;
    for (size_t i = 0; i < 4 && from + i < size; ++i)
        value |= static_cast<uint32_t>(bytes[from + i]) << (8 * i);
    return static_cast<int32_t>(value);
}

int32_t TraceResult(WriteResult result) {
    switch (result) {
        case WriteResult::kDone:
            return OPOS_SUCCESS;
        case WriteResult::kPowerLost:
        case WriteResult::kStopped:
            return OPOS_E_NOHARDWARE;
        case WriteResult::kFailed:
            break;
    }
    return OPOS_E_FAILURE;
}

}  // namespace

SyncCompletion::SyncCompletion(const platform::Clock& clock) : clock_(clock), done_(NewEvent(true)) {}

void SyncCompletion::Complete(const JobResult& result) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Only the first result counts: a later Complete, such as a release after the job ended, is
    // ignored.
    if (result_) return;
    result_ = result;
    ::SetEvent(done_.Get());
}

std::optional<JobResult> SyncCompletion::Wait(DWORD timeoutMs, HANDLE alsoEnd) const {
    // Whatever result is there when the wait ends is returned, so a time-out or alsoEnd gives
    // nullopt unless the job finished meanwhile.
    const HANDLE handles[] = {done_.Get(), alsoEnd};
    platform::WaitForAny(clock_, handles, alsoEnd ? 2 : 1, timeoutMs);
    return Peek();
}

std::optional<JobResult> SyncCompletion::Peek() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return result_;
}

// The engine's sink. The engine calls it with the engine lock held, on whichever thread drove it:
// synchronous results go to their waiters at once, everything else waits for the communication
// thread to hand it to the owner.
class CommunicationThread::Events final : public EngineEvents {
  public:
    explicit Events(CommunicationThread& thread) : t_(thread) {}

    // CompleteJob relies on this engine lock, as it changes waiting_ and outbox_.
    void OnJobCompleted(const JobResult& result) override { t_.CompleteJob(result); }
    void OnOutputComplete(int32_t outputId) override { Add(Note::Kind::kOutputComplete, outputId); }
    void OnErrorEvent(int32_t station, int32_t resultCode, int32_t extended, int32_t errorLevel) override {
        Add(Note::Kind::kErrorEvent, station, resultCode, extended, errorLevel);
    }
    void OnStatusUpdate(int32_t status) override { Add(Note::Kind::kStatus, status); }
    void OnLog(const LogEntry& entry, const Request* request, const Answer* answer) override {
        Note n(Note::Kind::kLog);
        n.log = entry;
        // Request and answer go into the note only when the engine passed them.
        if (request) n.request = *request;
        if (answer) n.answer = *answer;
        t_.outbox_.push_back(std::move(n));
    }
    void OnStateError() override { Add(Note::Kind::kStateError); }
    void OnCounterData(uint8_t detail, const std::vector<uint8_t>& bytes) override {
        Note n(Note::Kind::kCounters);
        n.a = detail;
        n.bytes = bytes;
        t_.outbox_.push_back(std::move(n));
    }
    void OnRequestDone(const Request& request) override {
        Note n(Note::Kind::kDone);
        n.request = request;
        t_.outbox_.push_back(std::move(n));
    }

  private:
    // Fields the kind does not use stay zero.
    void Add(Note::Kind kind, int32_t a = 0, int32_t b = 0, int32_t c = 0, int32_t d = 0) {
        Note n(kind);
        n.a = a;
        n.b = b;
        n.c = c;
        n.d = d;
        t_.outbox_.push_back(std::move(n));
    }

    CommunicationThread& t_;
};

CommunicationThread::CommunicationThread(platform::SerialPort& port, const EngineConfig& config,
                                         const platform::Clock& clock, CommunicationOwner& owner,
                                         PowerSource power, CTraceChannel trace)
    : port_(port),
      clock_(clock),
      owner_(owner),
      power_(power),
      trace_(trace),
      events_(std::make_unique<Events>(*this)),
      engine_(config, clock, *events_),
      gate_(clock),
      wake_(NewEvent(false)),
      anyCompletion_(NewEvent(false)),
      writeIo_(clock),
      readIo_(clock) {}

CommunicationThread::~CommunicationThread() {
    // Stopping first ends the thread and fails every waiter before the members go.
    Stop();
}

bool CommunicationThread::Start() {
    // A second start, or a start without its events or overlapped objects, is refused.
    if (thread_.Created() || !wake_.Valid() || !writeIo_.Valid() || !readIo_.Valid()) return false;
    {
        std::lock_guard<std::mutex> lock(engineMutex_);
        // running_ is set before the thread exists, so a job submitted as soon as Start returns is
        // accepted; a failed create clears it again.
        running_ = true;
    }
    if (!thread_.Create([this](platform::WorkerThread& self) { Loop(self); })) {
        std::lock_guard<std::mutex> lock(engineMutex_);
        running_ = false;
        return false;
    }
    thread_.Resume();
    return true;
}

void CommunicationThread::Stop() {
    // Waits without limit for Loop to return.
    if (thread_.Created()) thread_.Stop(INFINITE);
    // The thread emptied the lists on its way out; without a thread nothing may stay either.
    std::lock_guard<std::mutex> lock(engineMutex_);
    running_ = false;
    // Every job left is ended with kExtCancelled and every sync waiter is failed. Notes still in
    // the outbox are dropped, not delivered, and WaitForPass callers are woken.
    engine_.PurgeAll(kExtCancelled);
    ReleaseAllWaiters(kExtCancelled);
    outbox_.clear();
    passDone_.notify_all();
}

bool CommunicationThread::Running() const {
    std::lock_guard<std::mutex> lock(engineMutex_);
    return running_;
}

void CommunicationThread::Loop(platform::WorkerThread& self) {
    const HANDLE wakers[] = {self.StopEvent(), wake_.Get()};
    while (!self.StopRequested()) {
        // The gate is asked again before polling, since sending and reading take time and the
        // power may change meanwhile.
        const int32_t sendGate = CheckPower();
        if (senderMutex_.try_lock()) {  // RecoverPort holds it to keep the line quiet
            SendPending(sendGate);
            senderMutex_.unlock();
        }
        ReadWaiting();
        const int32_t gate = CheckPower();
        bool idle = false;
        {
            std::lock_guard<std::mutex> lock(engineMutex_);
            engine_.Poll(gate);
            idle = engine_.CountQueued() == 0;
            // An idle note is made only on the change from busy to idle, once per busy spell.
            if (idle && !wasIdle_) outbox_.emplace_back(Note::Kind::kIdle);
            wasIdle_ = idle;
        }
        // Notes go out after the engine lock is released, so the owner's callbacks may call back
        // into this class.
        Deliver();
        {
            std::lock_guard<std::mutex> lock(engineMutex_);
            // The pass counts only after delivery, so WaitForPass returns once this pass's notes
            // have reached the owner.
            ++passes_;
        }
        passDone_.notify_all();
        // Sleeps for the idle or busy period; Wake or a stop request ends the sleep early.
        platform::WaitForAny(clock_, wakers, 2, idle ? kIdleLoopMs : kBusyLoopMs);
    }
    {
        std::lock_guard<std::mutex> lock(engineMutex_);
        running_ = false;
        // On the way out, queued work is cancelled and waiters are failed, and the last notes are
        // still delivered.
        engine_.PurgeAll(kExtCancelled);
        ReleaseAllWaiters(kExtCancelled);
    }
    Deliver();
    passDone_.notify_all();
}

void CommunicationThread::SendPending(int32_t gate) {
    // Sends write after write, with the engine lock released during each so callers can queue
    // meanwhile. WriteDone reports each outcome, and the first write that does not finish ends the
    // pass.
    for (;;) {
        std::optional<std::vector<uint8_t>> bytes;
        {
            std::lock_guard<std::mutex> lock(engineMutex_);
            bytes = engine_.NextWrite(gate);
        }
        if (!bytes) return;
        const WriteResult result = Write(*bytes);
        {
            std::lock_guard<std::mutex> lock(engineMutex_);
            engine_.WriteDone(result);
        }
        if (result != WriteResult::kDone) return;
    }
}

WriteResult CommunicationThread::Write(const std::vector<uint8_t>& bytes) {
    // The length and the first eight bytes, as a byte record carries them.
    trace_.Write("PWrt", static_cast<int32_t>(bytes.size()), TraceBytes(bytes.data(), bytes.size()),
                 TraceBytes(bytes.data(), bytes.size(), 4));
    DWORD written = 0;
    const WriteResult result = WriteLine(bytes, &written);
    trace_.Write("pWrt", TraceResult(result), static_cast<int32_t>(written));
    return result;
}

WriteResult CommunicationThread::WriteLine(const std::vector<uint8_t>& bytes, DWORD* writtenOut) {
    DWORD& written = *writtenOut;
    written = 0;
    // An empty buffer, or one too large for a DWORD, fails at once with nothing written.
    if (bytes.empty() || bytes.size() > MAXDWORD) return WriteResult::kFailed;
    const DWORD size = static_cast<DWORD>(bytes.size());
    // A write that finished at once has its result here; otherwise nullopt while it is pending.
    std::optional<platform::IoResult> result = writeIo_.StartWrite(port_, bytes.data(), size);
    while (!result) {
        // The port's write time-out ends the write; meanwhile the power gate is asked now and then.
        const DWORD wait = writeIo_.Await({thread_.StopEvent()}, kPowerLookMs);
        // WAIT_OBJECT_0 is the write's own completion and WAIT_OBJECT_0 + 1 the stop event.
        if (wait == WAIT_OBJECT_0) {
            result = writeIo_.Finish();
        } else if (wait == WAIT_TIMEOUT && CheckPower() == 0) {
            continue;
        } else {
            const WriteResult abandoned = wait == WAIT_OBJECT_0 + 1 ? WriteResult::kStopped
                                          : wait == WAIT_TIMEOUT    ? WriteResult::kPowerLost
                                                                    : WriteResult::kFailed;
            // The OVERLAPPED and the buffer are free again before we leave.
            written = writeIo_.Abandon(platform::IoEnd::kStopped).transferred;
            return abandoned;
        }
    }
    written = result->transferred;
    // A finished write counts only when every byte went; a short one is kFailed.
    if (result->Done()) return written == size ? WriteResult::kDone : WriteResult::kFailed;
    DWORD errors = 0;
    // The port's error state is cleared so later writes are not refused.
    port_.ClearCommError(&errors, nullptr);
    return WriteResult::kFailed;
}

void CommunicationThread::ReadWaiting() {
    uint8_t buffer[kReadChunk];
    for (int round = 0; round < kReadRounds; ++round) {
        DWORD errors = 0;
        COMSTAT status = {};
        // Only what is waiting is read: the thread never blocks on a quiet line.
        if (!port_.ClearCommError(&errors, &status) || status.cbInQue == 0) return;
        const DWORD wanted = std::min<DWORD>(status.cbInQue, static_cast<DWORD>(sizeof buffer));
        trace_.Write("PRed", static_cast<int32_t>(wanted));
        DWORD got = 0;
        const int32_t result = ReadLine(buffer, wanted, &got);
        trace_.Write("pRed", result, static_cast<int32_t>(got), TraceBytes(buffer, got));
        // Bytes that came reach the engine even when the read ended short.
        if (got > 0) {
            std::lock_guard<std::mutex> lock(engineMutex_);
            engine_.OnBytes(buffer, got);
        }
        // A short read (OPOS_E_NOEXIST) also ends the rounds.
        if (result != OPOS_SUCCESS) return;
    }
}

// 0 when every wanted byte came, 109 for fewer; 111 or 107 (stopping) when the read failed, and then
// nothing counts as read.
int32_t CommunicationThread::ReadLine(uint8_t* buffer, DWORD wanted, DWORD* got) {
    // A read of bytes already waiting ends at once; past the limit it is cancelled (the line was
    // purged under it).
    const platform::IoResult read = readIo_.Read(port_, buffer, wanted, thread_.StopEvent(), kReadLimitMs);
    *got = read.Done() ? std::min(read.transferred, wanted) : 0;
    // got is clamped to wanted and stays 0 unless the read finished; a time-out or failure reads
    // as OPOS_E_FAILURE.
    switch (read.end) {
        case platform::IoEnd::kDone:
            return *got == wanted ? OPOS_SUCCESS : OPOS_E_NOEXIST;
        case platform::IoEnd::kRefused: {
            DWORD errors = 0;
            port_.ClearCommError(&errors, nullptr);
            return OPOS_E_FAILURE;
        }
        case platform::IoEnd::kStopped:
            return OPOS_E_NOHARDWARE;
        case platform::IoEnd::kFailed:
        case platform::IoEnd::kTimedOut:
            break;
    }
    return OPOS_E_FAILURE;
}

void CommunicationThread::Deliver() {
    std::vector<Note> notes;
    {
        std::lock_guard<std::mutex> lock(engineMutex_);
        // The swap takes every note at once; notes added during delivery wait for the next
        // Deliver.
        notes.swap(outbox_);
    }
    for (const Note& n : notes) {
        switch (n.kind) {
            case Note::Kind::kOutputComplete:
                owner_.OnOutputComplete(n.a);
                break;
            case Note::Kind::kErrorEvent:
                owner_.OnErrorEvent(n.a, n.b, n.c, n.d);
                break;
            case Note::Kind::kStatus:
                owner_.OnStatusUpdate(n.a);
                break;
            case Note::Kind::kPower:
                owner_.OnPowerChange(n.a != 0);
                break;
            case Note::Kind::kStateError:
                owner_.OnStateError();
                break;
            case Note::Kind::kLog:
                owner_.OnLog(n.log, n.request, n.answer);
                break;
            case Note::Kind::kCounters:
                owner_.OnCounterData(static_cast<uint8_t>(n.a), n.bytes);
                break;
            case Note::Kind::kDone:
                if (n.request) owner_.OnRequestDone(*n.request);
                break;
            case Note::Kind::kIdle:
                owner_.OnOutputIdle();
                break;
            case Note::Kind::kJobCompleted:
                n.completion->Complete(n.result);
                ::SetEvent(anyCompletion_.Get());
                break;
        }
    }
}

void CommunicationThread::CompleteJob(const JobResult& result) {
    // Runs with the engine lock held. Jobs without a waiter, such as async ones or ones already
    // released, are ignored, and removing the waiter first keeps a job from completing twice.
    const auto it = waiting_.find(result.job);
    if (it == waiting_.end()) return;
    std::shared_ptr<SyncCompletion> completion = std::move(it->second.completion);
    waiting_.erase(it);
    if (OnThread()) {
        // In order with the notes: the sensor states the same answers changed reach the owner
        // before the caller hears of its job.
        Note n(Note::Kind::kJobCompleted);
        n.completion = std::move(completion);
        n.result = result;
        outbox_.push_back(std::move(n));
        return;
    }
    // Off the thread the waiter is woken at once.
    completion->Complete(result);
    ::SetEvent(anyCompletion_.Get());
}

void CommunicationThread::ReleaseAllWaiters(int32_t extended) {
    // A job the engine no longer holds must not leave its caller waiting.
    for (auto& [job, waiter] : waiting_) {
        waiter.completion->Complete(JobResult{job, waiter.type, OPOS_E_FAILURE, extended, 0, 2});
    }
    // One signal covers all released waiters.
    if (!waiting_.empty()) ::SetEvent(anyCompletion_.Get());
    waiting_.clear();
}

SyncJob CommunicationThread::SubmitSync(std::vector<Request> requests, int position) {
    // A job number is drawn even for a refused job, so its result carries one.
    auto completion = std::make_shared<SyncCompletion>(clock_);
    const bool valid = !requests.empty() && std::all_of(requests.begin(), requests.end(),
                                                        [](const Request& r) { return IsSyncType(r.type); });
    const char type = requests.empty() ? rtype::kSync : requests.back().type;
    uint64_t job = 0;
    {
        std::lock_guard<std::mutex> lock(engineMutex_);
        job = engine_.NewJob();
        // An empty list, a non-sync type or a stopped thread gives OPOS_E_ILLEGAL.
        if (!valid || !running_) {
            completion->Complete(JobResult{job, type, OPOS_E_ILLEGAL, 0, 0, 2});
            return SyncJob(std::move(completion), job);
        }
        if (!completion->CanWait()) {
            // Nobody could wait for the job: it fails before anything of it is queued.
            completion->Complete(JobResult{job, type, OPOS_E_FAILURE, 0, 0, 2});
            return SyncJob(std::move(completion), job);
        }
        waiting_[job] = Waiter{completion, type};
        // A job sent and answered within one pass still ends in an idle report.
        wasIdle_ = false;
        for (size_t i = 0; i < requests.size(); ++i) {
            Request& r = requests[i];
            r.job = job;
            r.last = i + 1 == requests.size();  // a job without its last request would never end
            // Past the end of the queue is the end; the sum cannot overflow.
            const size_t at = static_cast<size_t>(position) + i;
            // For example, position 3 with two requests fills places 3 and 4; a negative position
            // appends them all.
            engine_.Queue(std::move(r), position < 0 || at > INT32_MAX ? -1 : static_cast<int>(at));
        }
    }
    Wake();
    return SyncJob(std::move(completion), job);
}

bool CommunicationThread::OnThread() const {
    return thread_.Created() && ::GetCurrentThreadId() == thread_.Id();
}

JobResult CommunicationThread::RunSync(std::vector<Request> requests) {
    // On the thread itself the wait could never end: nothing is queued.
    const char type = requests.empty() ? rtype::kSync : requests.back().type;
    // Such a refusal carries job 0, since no job number was drawn.
    if (OnThread()) return JobResult{0, type, OPOS_E_ILLEGAL, 0, 0, 2};
    const SyncJob job = SubmitSync(std::move(requests));
    // A wait that cannot be made (no event) ends at once without a result.
    const std::optional<JobResult> result = job.Wait(INFINITE);
    return result ? *result : JobResult{job.Id(), type, OPOS_E_FAILURE, 0, 0, 2};
}

int32_t CommunicationThread::SubmitAsync(std::vector<Request> requests) {
    const bool valid = !requests.empty() && std::all_of(requests.begin(), requests.end(),
                                                        [](const Request& r) { return IsAsyncType(r.type); });
    // Each request must be of an async type; an empty list is refused.
    if (!valid) return OPOS_E_ILLEGAL;
    {
        std::lock_guard<std::mutex> lock(engineMutex_);
        if (!running_) return OPOS_E_ILLEGAL;
        const uint64_t job = engine_.NewJob();
        // While the engine reports an error, new output is held rather than queued; RetryHeld and
        // ClearHeld act on what is held.
        const bool park = engine_.ErrorPending();
        wasIdle_ = false;
        // Unlike SubmitSync, no request is marked last and no position is taken.
        for (Request& r : requests) {
            r.job = job;
            if (park) {
                engine_.Hold(std::move(r));
            } else {
                engine_.Queue(std::move(r));
            }
        }
    }
    Wake();
    return OPOS_SUCCESS;
}

void CommunicationThread::RetryHeld() {
    {
        std::lock_guard<std::mutex> lock(engineMutex_);
        engine_.RetryHeld();
    }
    // The wake starts a pass, so retried output goes out at once.
    Wake();
}

bool CommunicationThread::ClearHeld() {
    bool left = false;
    {
        std::lock_guard<std::mutex> lock(engineMutex_);
        left = engine_.ClearHeld();
    }
    Wake();
    return left;
}

bool CommunicationThread::DropFailedHeld() {
    std::lock_guard<std::mutex> lock(engineMutex_);
    // No wake follows, since nothing new is queued.
    return engine_.DropFailedHeld();
}

void CommunicationThread::CancelSlipPolls() {
    {
        std::lock_guard<std::mutex> lock(engineMutex_);
        engine_.CancelSlipPolls();
    }
    Wake();
}

bool CommunicationThread::PowerFailed() {
    // A zero-time wait only tests the event; without an event the power never counts as failed.
    return power_.powerFailEvent && ::WaitForSingleObject(power_.powerFailEvent, 0) == WAIT_OBJECT_0;
}

int32_t CommunicationThread::CheckPower() {
    // One caller at a time, so that the line is restarted once per power return.
    std::lock_guard<std::mutex> gateLock(gateMutex_);
    const printer::PowerGate::Verdict v = gate_.Check(PowerFailed());
    if (v.lineLost) trace_.Write("MPFl", static_cast<int32_t>(v.tick));
    // These are cached so LineUp and PowerReturning can answer without the gate lock.
    lineUp_ = gate_.LineUp();
    returning_ = gate_.Returning();
    if (v.resetSequence || v.change != printer::PowerGate::Change::kNone) {
        // engineMutex_ is taken inside gateMutex_, so CheckPower must never be called with the
        // engine lock held.
        std::lock_guard<std::mutex> lock(engineMutex_);
        if (v.resetSequence) engine_.ResetSequence();
        if (v.change != printer::PowerGate::Change::kNone) {
            Note n(Note::Kind::kPower);
            n.a = v.change == printer::PowerGate::Change::kOnline ? 1 : 0;
            outbox_.push_back(std::move(n));
        }
    }
    if (v.change != printer::PowerGate::Change::kNone) Wake();
    if (v.restartLine) {
        // The DTR pulse and the purge run on the calling thread with gateMutex_ still held, so
        // other CheckPower callers wait until the line is restarted.
        clock_.Sleep(kDtrWaitMs);
        port_.EscapeCommFunction(SETDTR);
        clock_.Sleep(kDtrHighMs);
        port_.EscapeCommFunction(CLRDTR);
        PurgeLine();
        trace_.Write("mPFl", static_cast<int32_t>(v.tick));
    }
    // Loop passes this to the engine as the gate, and WriteLine keeps waiting only while it is 0.
    return v.result;
}

bool CommunicationThread::LineUp() const {
    return lineUp_;
}

bool CommunicationThread::PowerReturning() const {
    return returning_;
}

void CommunicationThread::DefaultPause(uint32_t ms) const {
    // anyCompletion_ is auto-reset, so a completion ends one pausing caller's wait; otherwise the
    // pause lasts ms.
    platform::WaitForHandle(clock_, anyCompletion_.Get(), ms);
}

int32_t CommunicationThread::ResetPrinter(int32_t station, int32_t* extended, const Pause& pause) {
    if (extended) *extended = 0;
    // Refused on the communication thread, as in RunSync.
    if (OnThread()) return OPOS_E_ILLEGAL;
    printer::ResetPrinter machine(*this, resetLock_, station);
    for (;;) {
        // Each Step either gives the final result or needs a pause. The pause is the caller's own
        // or a wait on anyCompletion_, which a completed job ends early.
        if (const std::optional<int32_t> result = machine.Step()) {
            if (extended) *extended = machine.Extended();
            return *result;
        }
        pause ? pause(kResetLookMs) : DefaultPause(kResetLookMs);
    }
}

int32_t CommunicationThread::RecoverPort(const PrinterSettings& settings, const Pause& pause) {
    if (OnThread()) return OPOS_E_ILLEGAL;
    struct Running {
        std::atomic<bool>& flag;
        explicit Running(std::atomic<bool>& f) : flag(f) { flag = true; }
        ~Running() { flag = false; }
    } running(recoveryRunning_);
    printer::RecoverPort machine(*this, resetLock_, clock_, settings);
    for (;;) {
        if (const std::optional<int32_t> result = machine.Step()) return *result;
        pause ? pause(machine.Pause()) : DefaultPause(machine.Pause());
    }
}

void CommunicationThread::SetErrorReset(bool on) {
    std::lock_guard<std::mutex> lock(engineMutex_);
    errorReset_ = on;
    // The engine takes all three flags together, so each setter passes the other two as they
    // stand.
    engine_.SetResetContext(resetInProgress_, errorReset_, dbcsMode_);
}

void CommunicationThread::SetSensors(const SensorState& sensors) {
    std::lock_guard<std::mutex> lock(engineMutex_);
    engine_.Decoder().Sensors() = sensors;
}

void CommunicationThread::SetDbcsMode(bool on) {
    std::lock_guard<std::mutex> lock(engineMutex_);
    dbcsMode_ = on;
    engine_.SetResetContext(resetInProgress_, errorReset_, dbcsMode_);
}

Answer CommunicationThread::LastNormalAnswer() {
    std::lock_guard<std::mutex> lock(engineMutex_);
    return engine_.Decoder().NormalPair();
}

void CommunicationThread::ClearSavedAnswers() {
    std::lock_guard<std::mutex> lock(engineMutex_);
    engine_.Decoder().ClearSavedPairs();
}

size_t CommunicationThread::CountQueued() const {
    std::lock_guard<std::mutex> lock(engineMutex_);
    return engine_.CountQueued();
}

bool CommunicationThread::ErrorPending() const {
    std::lock_guard<std::mutex> lock(engineMutex_);
    return engine_.ErrorPending();
}

bool CommunicationThread::PrinterInitialised() const {
    std::lock_guard<std::mutex> lock(engineMutex_);
    return engine_.PrinterInitialised();
}

bool CommunicationThread::WaitForPass(DWORD timeoutMs) const {
    std::unique_lock<std::mutex> lock(engineMutex_);
    // The pass under way may have begun before the call: wait for the one after it.
    const uint64_t target = passes_ + 2;
    // For example, with passes_ at 5 the wait ends at 7, or earlier when the thread stops running.
    const auto over = [&] { return passes_ >= target || !running_; };
    platform::WaitInSlices(clock_, timeoutMs, [&](uint32_t sliceMs) {
        return passDone_.wait_for(lock, std::chrono::milliseconds(sliceMs), over);
    });
    // False on a time-out, or when the thread stopped before the target pass.
    return passes_ >= target;
}

bool CommunicationThread::MayReset() {
    // Resets are allowed only while the thread runs, no stop has been asked and the owner is not
    // closing.
    return Running() && !thread_.StopRequested() && !owner_.Closing();
}

size_t CommunicationThread::InFlight() {
    std::lock_guard<std::mutex> lock(engineMutex_);
    return engine_.InFlight();
}

void CommunicationThread::HoldSender(bool hold) {
    // Taken with waiting: a sending pass under way ends first.
    if (hold) {
        // While held, the loop skips sending; each hold must be paired with a release.
        senderMutex_.lock();
    } else {
        senderMutex_.unlock();
    }
}

void CommunicationThread::RestartOutput() {
    {
        std::lock_guard<std::mutex> lock(engineMutex_);
        // Queued output is ended with kExtCancelled, and the wake starts a pass at once.
        engine_.PurgeAll(kExtCancelled);
    }
    Wake();
}

void CommunicationThread::SetDtr(bool on) {
    port_.EscapeCommFunction(on ? SETDTR : CLRDTR);
}

void CommunicationThread::PurgeLine() {
    port_.PurgeComm(kPurgeAll);
    std::lock_guard<std::mutex> lock(engineMutex_);
    // The engine's received bytes go too, so nothing from before the purge is decoded.
    engine_.DropReceived();
}

void CommunicationThread::ResetSequence() {
    // The recovery restarts the numbering just before it queues a reset, and after a national-set
    // command (where the engine has restarted it already). Output still queued ahead of the reset
    // is numbered on: the printer restarts only at the reset.
    std::lock_guard<std::mutex> lock(engineMutex_);
    engine_.RestartAtReset();
}

void CommunicationThread::SetResetInProgress(bool on) {
    std::lock_guard<std::mutex> lock(engineMutex_);
    resetInProgress_ = on;
    engine_.SetResetContext(resetInProgress_, errorReset_, dbcsMode_);
}

void CommunicationThread::ClearPrinterInitialised() {
    std::lock_guard<std::mutex> lock(engineMutex_);
    engine_.ClearPrinterInitialised();
}

uint64_t CommunicationThread::Send(Request request) {
    std::vector<Request> one;
    one.push_back(std::move(request));
    const SyncJob job = SubmitSync(std::move(one));
    std::lock_guard<std::mutex> lock(engineMutex_);
    // The SyncJob is kept under its number so TakeResult can pick up the result later.
    recoveryJobs_[job.Id()] = job;
    return job.Id();
}

std::optional<JobResult> CommunicationThread::TakeResult(uint64_t job) {
    std::lock_guard<std::mutex> lock(engineMutex_);
    const auto it = recoveryJobs_.find(job);
    // A job never sent cannot complete: it fails rather than keep the recovery waiting.
    if (it == recoveryJobs_.end()) return JobResult{job, rtype::kSync, OPOS_E_FAILURE, 0, 0, 2};
    // nullopt while the job runs; a result is handed out once and its entry removed.
    std::optional<JobResult> result = it->second.Peek();
    if (result) recoveryJobs_.erase(it);
    return result;
}

}  // namespace printer
