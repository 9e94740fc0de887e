// Locks on a process's own state: an unnamed (recursive) Win32 mutex and a scoped owner.
#pragma once

#include <windows.h>

#include "platform/win32/Handles.h"

namespace platform {

// Unnamed mutex. Recursive for the owning thread, as the device classes re-enter their own locks.
class Mutex {
  public:
    Mutex() : handle_(::CreateMutexW(nullptr, FALSE, nullptr)) {}
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void Lock() { ::WaitForSingleObject(handle_.Get(), INFINITE); }
    void Unlock() { ::ReleaseMutex(handle_.Get()); }
    HANDLE Handle() const { return handle_.Get(); }

  private:
    UniqueHandle handle_;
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

}  // namespace platform
