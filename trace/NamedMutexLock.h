// Holding the machine-wide named mutexes of the trace area: MutexHold (platform) for a mutex whose
// handle someone else keeps; NamedMutexLock holds a mutex for one call, created (or opened) first and
// closed at the end. An abandoned ring mutex left at most one slot number or flag half changed.
#pragma once

#include <windows.h>

#include "platform/win32/Handles.h"
#include "platform/win32/Locks.h"

namespace tracewriter {

using platform::MutexHold;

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
