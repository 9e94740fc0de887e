// A yes/no state of one process that other threads can wait for, kept in process memory (a slim
// reader/writer lock and a condition variable): changing it and asking it make no system call, and
// a wait sleeps in the system only while the state is not yet the one it waits for. For a state one
// thread changes often (around each call it makes) and others seldom wait for; a kernel event
// would cost a system call for every change.
#pragma once

#include <windows.h>

namespace platform {

class WaitableFlag {
  public:
    explicit WaitableFlag(bool initial) : value_(initial) {}
    WaitableFlag(const WaitableFlag&) = delete;
    WaitableFlag& operator=(const WaitableFlag&) = delete;

    void Set(bool value) {
        ::AcquireSRWLockExclusive(&lock_);
        value_ = value;
        ::ReleaseSRWLockExclusive(&lock_);
        ::WakeAllConditionVariable(&changed_);
    }

    bool Get() const {
        ::AcquireSRWLockShared(&lock_);
        const bool value = value_;
        ::ReleaseSRWLockShared(&lock_);
        return value;
    }

    // Waits at most `timeoutMs` (INFINITE: no limit) until the state is `value`; true when it is.
    bool WaitFor(bool value, DWORD timeoutMs) const {
        const ULONGLONG start = ::GetTickCount64();
        ::AcquireSRWLockShared(&lock_);
        bool reached = value_ == value;
        while (!reached) {
            DWORD left = INFINITE;
            if (timeoutMs != INFINITE) {
                const ULONGLONG elapsed = ::GetTickCount64() - start;
                if (elapsed >= timeoutMs) break;
                left = static_cast<DWORD>(timeoutMs - elapsed);
            }
            ::SleepConditionVariableSRW(&changed_, &lock_, left, CONDITION_VARIABLE_LOCKMODE_SHARED);
            reached = value_ == value;
        }
        ::ReleaseSRWLockShared(&lock_);
        return reached;
    }

  private:
    mutable SRWLOCK lock_ = SRWLOCK_INIT;
    mutable CONDITION_VARIABLE changed_ = CONDITION_VARIABLE_INIT;
    bool value_;
};

}  // namespace platform
