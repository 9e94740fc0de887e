// The two slip-station threads of a claimed dot-impact printer with a slip: the slip sensor poll,
// which asks the printer for its slip sensors every 500 ms while nothing else goes on, and the
// insertion timer of BeginInsertion and BeginRemoval. Both sleep on events, so a wake-up that comes
// before they sleep is not lost.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>

#include "platform/core/Clock.h"
#include "platform/win32/Handles.h"
#include "platform/win32/WorkerThread.h"
#include "services/printer/CommunicationThread.h"

namespace printer {

// What the poll needs to know of the service object; asked on the poll thread.
class SlipPollConditions {
  public:
    virtual ~SlipPollConditions() = default;
    virtual bool DeviceEnabled() = 0;
    virtual bool PrintInProgress() = 0;
    virtual int32_t CurrentStation() = 0;
};

class SlipSensorPoller {
  public:
    static constexpr DWORD kPollPauseMs = 500;
    static constexpr DWORD kBusyPauseMs = 10;  // the slip-poll lock was taken elsewhere
    static constexpr int32_t kStationSlip = 4;

    // The pauses between polls run on `clock` (the communication thread's).
    SlipSensorPoller(CommunicationThread& comm, SlipPollConditions& conditions, DWORD commandTimeoutMs,
                     const platform::Clock& clock);
    ~SlipSensorPoller();
    SlipSensorPoller(const SlipSensorPoller&) = delete;
    SlipSensorPoller& operator=(const SlipSensorPoller&) = delete;

    bool Start();
    void Stop();
    // Enabling and the slip methods: look again now (a disabled poller sleeps until woken).
    void Wake() { ::SetEvent(wake_.Get()); }

    // One 0xE4 poll at a time, whoever sends it.
    std::mutex& PollLock() { return pollLock_; }
    // The result of the last poll; none while one runs or before the first.
    std::optional<JobResult> LastResult() const;
    int Polls() const { return polls_; }

  private:
    void Loop(platform::WorkerThread& self);
    bool MayPoll();
    void Poll(platform::WorkerThread& self);

    CommunicationThread& comm_;
    SlipPollConditions& conditions_;
    const DWORD commandTimeoutMs_;
    const platform::Clock& clock_;
    std::mutex pollLock_;
    mutable std::mutex resultMutex_;
    std::optional<JobResult> lastResult_;
    std::atomic<int> polls_{0};
    platform::UniqueHandle wake_;  // auto reset
    platform::WorkerThread thread_;
};

class InsertionTimer {
  public:
    explicit InsertionTimer(const platform::Clock& clock);
    ~InsertionTimer();
    InsertionTimer(const InsertionTimer&) = delete;
    InsertionTimer& operator=(const InsertionTimer&) = delete;

    bool Start();
    void Stop();

    // BeginInsertion and BeginRemoval: times `timeoutMs` (the OPOS -1 reads as 4294967295 ms).
    void Arm(uint32_t timeoutMs);
    // Ends the timing without expiry.
    void Cancel();
    bool Expired() const { return expired_; }
    // Waits until the timing ended (expired or cancelled); false on time-out (on the clock).
    bool WaitForEnd(DWORD timeoutMs) const;

  private:
    void Loop(platform::WorkerThread& self);
    // Ends timing number `generation` unless a later Arm has begun another.
    void End(uint64_t generation, bool expired);

    const platform::Clock& clock_;
    // Each Arm begins a new timing; only the timing it began may end it, so a timing that ends just
    // as Arm is called cannot mark the new one expired or ended.
    std::mutex timingMutex_;
    uint64_t generation_ = 0;
    uint32_t timeoutMs_ = 0;
    uint32_t armedAt_ = 0;
    std::atomic<bool> expired_{false};
    platform::UniqueHandle armed_;   // auto reset: Arm
    platform::UniqueHandle cancel_;  // auto reset: Cancel
    platform::UniqueHandle ended_;   // manual reset: not timing
    platform::WorkerThread thread_;
};

}  // namespace printer
