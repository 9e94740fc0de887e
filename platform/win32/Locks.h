// Locks: an in-process recursive lock with a scoped owner, and the scoped hold of a mutex (named,
// machine-wide) whose handle someone else keeps.
#pragma once

#include <windows.h>

#include "platform/win32/Handles.h"

namespace platform {

// In-process lock, recursive for the owning thread, as the device classes re-enter their own locks.
// A critical section: taking it free costs no system call, where a kernel mutex costs two (a wait
// and a release) on every hold, and the line threads take their locks several times a frame.
class Mutex {
  public:
    Mutex() { ::InitializeCriticalSection(&section_); }
    ~Mutex() { ::DeleteCriticalSection(&section_); }
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void Lock() { ::EnterCriticalSection(&section_); }
    void Unlock() { ::LeaveCriticalSection(&section_); }

  private:
    CRITICAL_SECTION section_;
};

// Holds a Mutex for its lifetime; can be released and taken again inside a loop.
class ScopedLock {
  public:
    explicit ScopedLock(Mutex& mutex) : mutex_(mutex) { Lock(); }
    ~ScopedLock() { Unlock(); }
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

    void Lock() {
        if (!locked_) {
            mutex_.Lock();
            locked_ = true;
        }
    }
    void Unlock() {
        if (locked_) {
            mutex_.Unlock();
            locked_ = false;
        }
    }

  private:
    Mutex& mutex_;
    bool locked_ = false;
};

// Waits for `mutex` without time-out and releases it at the end of the scope; a null handle is never
// held. An owner that ended while holding it counts as gone: the mutex is taken (WAIT_ABANDONED), as
// the small shared values our named mutexes guard are consistent after every single write.
class MutexHold {
  public:
    explicit MutexHold(HANDLE mutex) : mutex_(mutex) {
        if (!mutex_) return;
        const DWORD result = ::WaitForSingleObject(mutex_, INFINITE);
        held_ = result == WAIT_OBJECT_0 || result == WAIT_ABANDONED;
    }
    ~MutexHold() {
        if (held_) ::ReleaseMutex(mutex_);
    }
    MutexHold(const MutexHold&) = delete;
    MutexHold& operator=(const MutexHold&) = delete;

    bool Held() const { return held_; }

  private:
    HANDLE mutex_;
    bool held_ = false;
};

}  // namespace platform
