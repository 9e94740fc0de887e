// The named objects every keylock instance of the machine shares, opened (or created) at OpenService
// and closed at Close. Ownership of the hook is tied to "Tallyra Keylock Hook Owner": the owner's
// position thread holds it as long as it owns the hook, so that an owner that ends without closing
// (its process killed) abandons it, and exactly one waiting instance acquires it and takes over.
#pragma once

#include <windows.h>

#include "platform/win32/Handles.h"

namespace keylock {

constexpr wchar_t kPositionMutexName[] = L"Shared Keylock Position";
constexpr wchar_t kHookMutexName[] = L"Shared Keylock Hook Handle";
constexpr wchar_t kQueryMutexName[] = L"Tallyra Keylock GetPosition Process";
constexpr wchar_t kTraceIdMutexName[] = L"Shared Keylock Trace ID";
// Followed by the position thread's id: each waiting instance's own wake event (WakeList).
constexpr wchar_t kWakeEventPrefix[] = L"Tallyra Keylock Wake ";
// One owner per copy of the section: the 32-bit and the 64-bit library each have their own section
// and hook.
#if defined(_WIN64)
constexpr wchar_t kHookOwnerMutexName[] = L"Tallyra Keylock Hook Owner 64";
#else
constexpr wchar_t kHookOwnerMutexName[] = L"Tallyra Keylock Hook Owner 32";
#endif

struct KeylockMachineObjects {
    KeylockMachineObjects()
        : positionMutex(::CreateMutexW(nullptr, FALSE, kPositionMutexName)),
          hookMutex(::CreateMutexW(nullptr, FALSE, kHookMutexName)),
          queryMutex(::CreateMutexW(nullptr, FALSE, kQueryMutexName)),
          ownerMutex(::CreateMutexW(nullptr, FALSE, kHookOwnerMutexName)) {}
    bool Valid() const { return positionMutex.Valid() && hookMutex.Valid() && queryMutex.Valid() && ownerMutex.Valid(); }

    platform::UniqueHandle positionMutex;
    platform::UniqueHandle hookMutex;
    platform::UniqueHandle queryMutex;
    platform::UniqueHandle ownerMutex;
};

}  // namespace keylock
