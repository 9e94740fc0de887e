// The position thread of one keylock instance. It carries the shared key position into the
// instance's KeyPosition, answers the instance's waiting methods, queues its status updates, and owns
// the hook when this instance is the hook owner.
//
// The owner installs the hook from this thread, which takes its messages all the time (a low-level
// hook runs in the installing thread's message retrieval), and holds the hook-owner mutex while it
// owns the hook. It looks at the section after every message and at least every PeekInterval, and
// wakes every other instance's thread (each waits on a wake event of its own, WakeList) so that they
// compare in their turn. A non-owner sleeps until that wake-up or the hook-owner mutex: a closing
// owner releases that mutex, and an owner whose process was killed abandons it, so exactly one
// waiting instance acquires it and takes the hook over.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "framework/events/core/TraceHook.h"
#include "platform/win32/Handles.h"
#include "platform/win32/WorkerThread.h"
#include "services/wedge/keylock/KeylockMachineObjects.h"
#include "services/wedge/keylock/KeylockSignals.h"

namespace keylock {

class PositionThread {
  public:
    using StatusSink = std::function<void(uint32_t position)>;

    // `commandMutex`: held by every firmware query for all its time (may be null).
    PositionThread(KeylockSignals& signals, KeylockMachineObjects& objects, HANDLE commandMutex,
                   uint32_t peekIntervalMs, CTraceChannel trace, StatusSink statusUpdate);
    ~PositionThread();
    PositionThread(const PositionThread&) = delete;
    PositionThread& operator=(const PositionThread&) = delete;

    enum class StartResult { kOwner, kNonOwner, kNoHook, kNoThread };
    // Starts the thread and waits until it has settled its part: it owns the hook (when no instance
    // owned it), or another instance does. kNoHook: it should own the hook but cannot install one.
    StartResult Start();
    // Ends the thread; an owner removes its hook and hands it over first.
    void Stop();

    bool Owner() const { return owner_; }

  private:
    void Run(platform::WorkerThread& self);
    // Takes the hook over while holding the owner mutex: the handle left in the section belongs to an
    // owner that is gone.
    bool InstallAsOwner();
    void HandOver();
    void Round();
    // The owner ends a firmware query whose process ended in it: firmware mode would otherwise eat
    // the user's Alt numbers for good.
    void EndOrphanedFirmwareQuery();
    // Wakes the position threads of the other instances of the machine.
    void WakeOthers();
    void EnterWakeList();
    void LeaveWakeList();
    // Hand-shake with a waiting method that has to see the change stored just now.
    void AnswerChange(HANDLE stop);
    // Waits for one of the handles while dispatching this thread's messages; the handle's index, or
    // WAIT_TIMEOUT.
    DWORD PumpingWait(const HANDLE* handles, DWORD count, DWORD timeoutMs);

    KeylockSignals& signals_;
    KeylockMachineObjects& objects_;
    const HANDLE commandMutex_;
    const uint32_t peekIntervalMs_;
    const CTraceChannel trace_;
    const StatusSink statusUpdate_;

    std::unique_ptr<platform::WorkerThread> thread_;
    platform::UniqueHandle started_;
    std::atomic<int> startResult_{static_cast<int>(StartResult::kNoThread)};
    std::atomic<bool> owner_{false};
    // On the thread only.
    bool holdsOwnerMutex_ = false;
    platform::UniqueHandle wake_;  // this thread's own, named by its id
    int wakeSlot_ = -1;            // -1: not in the list (full), so it looks every PeekInterval
};

}  // namespace keylock
