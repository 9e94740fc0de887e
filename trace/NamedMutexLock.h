// Holding the trace area's machine-wide directory and dump mutex for one call: created (or opened)
// first, held (also when abandoned, as platform::MutexHold takes it) and closed at the end.
#pragma once

#include <windows.h>

#include "platform/win32/Handles.h"
#include "platform/win32/Locks.h"

namespace tracewriter {

class NamedMutexLock {
  public:
    explicit NamedMutexLock(const wchar_t* name)
        : mutex_(::CreateMutexW(nullptr, FALSE, name)), hold_(mutex_.Get()) {}

    bool Held() const { return hold_.Held(); }

  private:
    platform::UniqueHandle mutex_;  // declared first: closed after the hold has released it
    platform::MutexHold hold_;
};

constexpr wchar_t kDumpMutexName[] = L"OlePosDumpMutex";

}  // namespace tracewriter
