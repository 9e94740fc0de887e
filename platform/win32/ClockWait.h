// Waits on kernel objects whose time-out runs on a Clock. On the system clock this is one
// WaitForMultipleObjects; on a clock moved by hand the wait looks at the handles and at the clock in
// short slices (Clock::WaitSlice), so a test decides when the time-out has passed while a handle
// set by another thread still ends the wait at once. INFINITE waits without limit on any clock.
#pragma once

#include <windows.h>

#include <initializer_list>

#include "platform/core/Clock.h"

namespace platform {

static_assert(INFINITE == kNoTimeout, "INFINITE is the clock's time-out that never passes");

// WaitForMultipleObjects(count, handles, FALSE, timeoutMs) with `timeoutMs` of `clock`'s time: the
// same answers (WAIT_OBJECT_0 + i for the first handle set, WAIT_TIMEOUT, WAIT_FAILED).
DWORD WaitForAny(const Clock& clock, const HANDLE* handles, DWORD count, DWORD timeoutMs);

inline DWORD WaitForAny(const Clock& clock, std::initializer_list<HANDLE> handles, DWORD timeoutMs) {
    return WaitForAny(clock, handles.begin(), static_cast<DWORD>(handles.size()), timeoutMs);
}

// True when `handle` was set within `timeoutMs` of `clock`'s time.
inline bool WaitForHandle(const Clock& clock, HANDLE handle, DWORD timeoutMs) {
    return WaitForAny(clock, &handle, 1, timeoutMs) == WAIT_OBJECT_0;
}

}  // namespace platform
