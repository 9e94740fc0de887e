// Holds a machine-wide named mutex for one call: created (or opened), waited for without time-out,
// released and closed at the end of the scope.
#pragma once

#include <windows.h>

#include "platform/win32/Handles.h"

namespace tracewriter {

class NamedMutexLock {
  public:
    explicit NamedMutexLock(const wchar_t* name) : mutex_(::CreateMutexW(nullptr, FALSE, name)) {
        if (!mutex_) return;
        // An owner that ended while holding it left at most one slot number or flag half changed,
        // which harms nothing, so an abandoned mutex counts as taken.
        const DWORD result = ::WaitForSingleObject(mutex_.Get(), INFINITE);
        held_ = result == WAIT_OBJECT_0 || result == WAIT_ABANDONED;
    }
    ~NamedMutexLock() {
        if (held_) ::ReleaseMutex(mutex_.Get());
    }
    NamedMutexLock(const NamedMutexLock&) = delete;
    NamedMutexLock& operator=(const NamedMutexLock&) = delete;

    bool Held() const { return held_; }

  private:
    platform::UniqueHandle mutex_;
    bool held_ = false;
};

constexpr wchar_t kDumpMutexName[] = L"OlePosDumpMutex";

}  // namespace tracewriter
