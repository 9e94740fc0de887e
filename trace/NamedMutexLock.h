// Holding the machine-wide named mutexes of the trace area: MutexHold waits for a mutex whose handle
// someone else keeps and releases it at the end of the scope; NamedMutexLock holds a mutex for one
// call, created (or opened) first and closed at the end.
#pragma once

#include <windows.h>

#include "platform/win32/Handles.h"

namespace tracewriter {

class MutexHold {
  public:
    // Waits without time-out; a null handle is never held.
    explicit MutexHold(HANDLE mutex) : mutex_(mutex) {
        if (!mutex_) return;
        // An owner that ended while holding it left at most one slot number or flag half changed,
        // which harms nothing, so an abandoned mutex counts as taken.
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

class NamedMutexLock {
  public:
    explicit NamedMutexLock(const wchar_t* name)
        : mutex_(::CreateMutexW(nullptr, FALSE, name)), hold_(mutex_.Get()) {}

    bool Held() const { return hold_.Held(); }

  private:
    platform::UniqueHandle mutex_;  // declared first: closed after the hold has released it
    MutexHold hold_;
};

constexpr wchar_t kDumpMutexName[] = L"OlePosDumpMutex";

}  // namespace tracewriter
