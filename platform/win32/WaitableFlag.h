// A yes/no state of one process that other threads can wait for, kept in process memory (a slim
// lock and condition variable): changing it and asking it make no system call, and a wait sleeps in
// the system only while the state is not yet the one it waits for. For a state one thread changes
// often (around each call it makes) and others seldom wait for; a kernel event would cost a system
// call for every change.
#pragma once

#include <windows.h>

#include <chrono>
#include <mutex>

#include "platform/win32/SlimLocks.h"

namespace platform {

class WaitableFlag {
  public:
    explicit WaitableFlag(bool initial) : value_(initial) {}
    WaitableFlag(const WaitableFlag&) = delete;
    WaitableFlag& operator=(const WaitableFlag&) = delete;

    void Set(bool value) {
        {
            std::lock_guard<SlimMutex> hold(lock_);
            value_ = value;
        }
        changed_.notify_all();
    }

    bool Get() const {
        std::lock_guard<SlimMutex> hold(lock_);
        return value_;
    }

    // Waits at most `timeoutMs` (INFINITE: no limit) until the state is `value`; true when it is.
    bool WaitFor(bool value, DWORD timeoutMs) const {
        std::unique_lock<SlimMutex> hold(lock_);
        const auto reached = [&] { return value_ == value; };
        if (timeoutMs == INFINITE) {
            changed_.wait(hold, reached);
            return true;
        }
        return changed_.wait_for(hold, std::chrono::milliseconds(timeoutMs), reached);
    }

  private:
    mutable SlimMutex lock_;
    mutable SlimCondition changed_;
    bool value_;
};

}  // namespace platform
