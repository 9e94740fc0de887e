/*
 * Runs two worker threads for the slip station on the given clock. SlipSensorPoller's thread
 * sleeps on its stop or wake event while the device is disabled. While enabled, it sends one
 * slip-poll request through the communication thread every kPollPauseMs, but only when MayPoll
 * allows it and pollLock_ (shared through PollLock) is free, and it keeps the result for
 * LastResult. InsertionTimer's thread waits for Arm, times the deadline, and on expiry or Cancel
 * marks the timing ended through End. A generation count keeps a stale timing from ending a newer
 * one. Each object needs Start after construction; Stop, also run by the destructor, waits for the
 * thread to finish.
 */
#include "services/printer/SlipThreads.h"

#include <utility>
#include <vector>

#include "platform/win32/ClockWait.h"
#include "services/printer/core/InsertionDeadline.h"
#include "services/printer/core/PrinterPacket.h"

namespace printer {

namespace {

// An unnamed Win32 event; manualReset picks manual reset and set the initial state. A failed
// CreateEventW leaves an invalid handle, which Start checks.
platform::UniqueHandle NewSlipEvent(bool manualReset, bool set = false) {
    return platform::UniqueHandle(
        ::CreateEventW(nullptr, manualReset ? TRUE : FALSE, set ? TRUE : FALSE, nullptr));
}

}  // namespace

SlipSensorPoller::SlipSensorPoller(CommunicationThread& comm, SlipPollConditions& conditions,
                                   DWORD commandTimeoutMs, const platform::Clock& clock)
    : comm_(comm),
      conditions_(conditions),
      commandTimeoutMs_(commandTimeoutMs),
      clock_(clock),
      wake_(NewSlipEvent(false)) {}

SlipSensorPoller::~SlipSensorPoller() {
    Stop();
}

bool SlipSensorPoller::Start() {
    // Start fails when the wake event is missing or the thread cannot be created; Resume runs only
    // after a successful Create.
    if (!wake_.Valid() || !thread_.Create([this](platform::WorkerThread& self) { Loop(self); })) return false;
    thread_.Resume();
    return true;
}

void SlipSensorPoller::Stop() {
    if (thread_.Created()) thread_.Stop(INFINITE);
}

std::optional<JobResult> SlipSensorPoller::LastResult() const {
    std::lock_guard<std::mutex> lock(resultMutex_);
    return lastResult_;
}

bool SlipSensorPoller::MayPoll() {
    // Only while the line has nothing else to do and the power gate is open.
    return !conditions_.PrintInProgress() && (conditions_.CurrentStation() & kStationSlip) != 0 &&
           comm_.CountQueued() == 0 && !comm_.ErrorPending() && comm_.LineUp() && !comm_.PowerReturning();
}

void SlipSensorPoller::Poll(platform::WorkerThread& self) {
    {
        std::lock_guard<std::mutex> lock(resultMutex_);
        // Cleared before sending, so LastResult reads none while a poll runs.
        lastResult_.reset();
    }
    Request r;
    r.station = conditions_.CurrentStation();
    r.packet = MakeCommand(cmd::kSlipPoll);
    r.type = rtype::kSlipPoll;
    std::vector<Request> job;
    job.push_back(std::move(r));
    // The communication thread's own deadline ends the poll well before this; a stop ends the wait.
    const std::optional<JobResult> result =
        comm_.SubmitSync(std::move(job)).Wait(commandTimeoutMs_, self.StopEvent());
    {
        std::lock_guard<std::mutex> lock(resultMutex_);
        lastResult_ = result;
    }
    // Counted even when the wait gave no result.
    ++polls_;
}

void SlipSensorPoller::Loop(platform::WorkerThread& self) {
    const HANDLE sleepers[] = {self.StopEvent(), wake_.Get()};
    while (!self.StopRequested()) {
        if (!conditions_.DeviceEnabled()) {
            ::WaitForMultipleObjects(2, sleepers, FALSE, INFINITE);
            continue;
        }
        if (MayPoll()) {
            // try_to_lock, so the poller never queues behind a slip method's poll.
            std::unique_lock<std::mutex> lock(pollLock_, std::try_to_lock);
            if (!lock) {
                // Another poll (a slip method's) is on the line: look again shortly.
                platform::WaitForHandle(clock_, self.StopEvent(), kBusyPauseMs);
                continue;
            }
            Poll(self);
        }
        // Pauses after every pass, polled or not; the stop event ends the pause early.
        platform::WaitForHandle(clock_, self.StopEvent(), kPollPauseMs);
    }
}

InsertionTimer::InsertionTimer(const platform::Clock& clock)
    : clock_(clock),
      armed_(NewSlipEvent(false)),
      cancel_(NewSlipEvent(false)),
      ended_(NewSlipEvent(true, true)) {}

InsertionTimer::~InsertionTimer() {
    Stop();
}

bool InsertionTimer::Start() {
    if (!armed_.Valid() || !cancel_.Valid() || !ended_.Valid()) return false;
    if (!thread_.Create([this](platform::WorkerThread& self) { Loop(self); })) return false;
    thread_.Resume();
    return true;
}

void InsertionTimer::Stop() {
    if (thread_.Created()) thread_.Stop(INFINITE);
    ::SetEvent(ended_.Get());
}

void InsertionTimer::Arm(uint32_t timeoutMs) {
    // The time-out counts from the call, not from when the thread sees it.
    const uint32_t now = clock_.TickCount();
    {
        std::lock_guard<std::mutex> lock(timingMutex_);
        // Bumping the generation makes End ignore the timing that was running before.
        ++generation_;
        timeoutMs_ = timeoutMs;
        armedAt_ = now;
        expired_ = false;
        // A cancel left over from an earlier timing must not end this one.
        ::ResetEvent(cancel_.Get());
        ::ResetEvent(ended_.Get());
    }
    ::SetEvent(armed_.Get());
}

void InsertionTimer::End(uint64_t generation, bool expired) {
    std::lock_guard<std::mutex> lock(timingMutex_);
    if (generation != generation_) return;  // armed again meanwhile: armed_ starts the new timing
    expired_ = expired;
    ::SetEvent(ended_.Get());
}

// Only sets the event. When nothing is timing, cancel_ stays set until the next Arm resets it.
void InsertionTimer::Cancel() {
    ::SetEvent(cancel_.Get());
}

bool InsertionTimer::WaitForEnd(DWORD timeoutMs) const {
    return platform::WaitForHandle(clock_, ended_.Get(), timeoutMs);
}

void InsertionTimer::Loop(platform::WorkerThread& self) {
    const HANDLE idle[] = {self.StopEvent(), armed_.Get()};
    const HANDLE timing[] = {self.StopEvent(), cancel_.Get(), armed_.Get()};
    // The outer loop ends on the stop event or a failed wait; only armed_ starts a timing.
    while (::WaitForMultipleObjects(2, idle, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) {
        bool again = true;
        uint64_t generation = 0;
        bool expired = false;
        while (again) {  // armed again while timing: the new time-out starts now
            again = false;
            expired = false;
            uint32_t armedAt = 0, timeoutMs = 0;
            {
                std::lock_guard<std::mutex> lock(timingMutex_);
                generation = generation_;
                armedAt = armedAt_;
                timeoutMs = timeoutMs_;
            }
            InsertionDeadline deadline(armedAt, timeoutMs);
            for (;;) {
                if (deadline.Reached(clock_.TickCount())) {
                    expired = true;
                    break;
                }
                // Waits up to the deadline's slice; a plain time-out loops back to check the
                // deadline again.
                const DWORD wait = platform::WaitForAny(clock_, timing, 3, deadline.Slice());
                if (wait == WAIT_OBJECT_0) return;  // Stop sets the end
                // Cancel ends the timing with expired left false.
                if (wait == WAIT_OBJECT_0 + 1) break;
                if (wait == WAIT_OBJECT_0 + 2) {
                    again = true;
                    break;
                }
            }
        }
        // expired is true only when the deadline was reached.
        End(generation, expired);
    }
}

}  // namespace printer
