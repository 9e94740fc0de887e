// A mutex and a condition variable on the system's slim reader/writer lock and condition variable,
// used with std::unique_lock and std::lock_guard like std::mutex and std::condition_variable. The
// standard ones of this tool chain (winpthreads) wait and wake through kernel events once two
// threads meet, a system call each way; these sleep and wake as the system itself does for its own
// locks (under Wine without a call to its server). For locks that two threads take at every byte
// or frame. Not recursive.
#pragma once

#include <windows.h>

#include <chrono>
#include <mutex>

namespace platform {

class SlimMutex {
  public:
    SlimMutex() = default;
    SlimMutex(const SlimMutex&) = delete;
    SlimMutex& operator=(const SlimMutex&) = delete;

    void lock() { ::AcquireSRWLockExclusive(&lock_); }
    bool try_lock() { return ::TryAcquireSRWLockExclusive(&lock_) != FALSE; }
    void unlock() { ::ReleaseSRWLockExclusive(&lock_); }
    SRWLOCK* Native() { return &lock_; }

  private:
    SRWLOCK lock_ = SRWLOCK_INIT;
};

class SlimCondition {
  public:
    SlimCondition() = default;
    SlimCondition(const SlimCondition&) = delete;
    SlimCondition& operator=(const SlimCondition&) = delete;

    void notify_one() { ::WakeConditionVariable(&condition_); }
    void notify_all() { ::WakeAllConditionVariable(&condition_); }

    // `lock` holds its mutex, as with std::condition_variable; a wake may be spurious.
    void wait(std::unique_lock<SlimMutex>& lock) { Sleep(lock, INFINITE); }
    template <class Predicate>
    void wait(std::unique_lock<SlimMutex>& lock, Predicate ready) {
        while (!ready()) wait(lock);
    }
    template <class Clock, class Duration>
    void wait_until(std::unique_lock<SlimMutex>& lock, const std::chrono::time_point<Clock, Duration>& due) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(due - Clock::now()).count();
        if (left > 0) Sleep(lock, left >= INFINITE ? INFINITE - 1 : static_cast<DWORD>(left));
    }
    template <class Rep, class Period, class Predicate>
    bool wait_for(std::unique_lock<SlimMutex>& lock, const std::chrono::duration<Rep, Period>& limit,
                  Predicate ready) {
        const auto due = std::chrono::steady_clock::now() + limit;
        while (!ready()) {
            if (std::chrono::steady_clock::now() >= due) return ready();
            wait_until(lock, due);
        }
        return true;
    }

  private:
    void Sleep(std::unique_lock<SlimMutex>& lock, DWORD ms) {
        ::SleepConditionVariableSRW(&condition_, lock.mutex()->Native(), ms, 0);
    }

    CONDITION_VARIABLE condition_ = CONDITION_VARIABLE_INIT;
};

}  // namespace platform
