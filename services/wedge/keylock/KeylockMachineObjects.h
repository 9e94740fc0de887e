// The named objects every keylock instance of the machine shares, opened (or created) at OpenService
// and closed at Close. Ownership of the hook is tied to "Tallyra Keylock Hook Owner 32"/"64": the owner's
// position thread holds it as long as it owns the hook, so that an owner that ends without closing
// (its process killed) abandons it, and exactly one waiting instance acquires it and takes over.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "platform/win32/Handles.h"
#include "services/wedge/channel/core/BuildNames.h"

namespace keylock {

// Each build of the library has its own section and hook, so what guards or hands over their state
// is named per build (wedge::BuildKnownName, BuildOwnName); one position query at a time and the
// profile reading stay machine-wide, as the keyboard they serve is one.
constexpr wchar_t kPositionMutexName[] = L"Shared Keylock Position";
constexpr wchar_t kHookMutexName[] = L"Shared Keylock Hook Handle";
constexpr wchar_t kQueryMutexName[] = L"Tallyra Keylock GetPosition Process";
constexpr wchar_t kTraceIdMutexName[] = L"Shared Keylock Trace ID";
// Then the build and the position thread's id: each waiting instance's own wake event (WakeList).
constexpr wchar_t kWakeEventStem[] = L"Tallyra Keylock Wake";
constexpr wchar_t kHookOwnerMutexStem[] = L"Tallyra Keylock Hook Owner";

inline std::wstring WakeEventName(uint32_t threadId) {
    return wedge::BuildOwnName(kWakeEventStem) + L" " + std::to_wstring(threadId);
}

struct KeylockMachineObjects {
    KeylockMachineObjects()
        : positionMutex(::CreateMutexW(nullptr, FALSE, wedge::BuildKnownName(kPositionMutexName).c_str())),
          hookMutex(::CreateMutexW(nullptr, FALSE, wedge::BuildKnownName(kHookMutexName).c_str())),
          queryMutex(::CreateMutexW(nullptr, FALSE, kQueryMutexName)),
          ownerMutex(::CreateMutexW(nullptr, FALSE, wedge::BuildOwnName(kHookOwnerMutexStem).c_str())) {}
    bool Valid() const {
        return positionMutex.Valid() && hookMutex.Valid() && queryMutex.Valid() && ownerMutex.Valid();
    }

    platform::UniqueHandle positionMutex;
    platform::UniqueHandle hookMutex;
    platform::UniqueHandle queryMutex;
    platform::UniqueHandle ownerMutex;
};

}  // namespace keylock
