/*
 * Runs WaitForMultipleObjects in the slices the clock hands out and stops at the first answer
 * other than WAIT_TIMEOUT.
 */
#include "platform/win32/ClockWait.h"

namespace platform {

DWORD WaitForAny(const Clock& clock, const HANDLE* handles, DWORD count, DWORD timeoutMs) {
    DWORD result = WAIT_TIMEOUT;
    WaitInSlices(clock, timeoutMs, [&](uint32_t sliceMs) {
        result = ::WaitForMultipleObjects(count, handles, FALSE, sliceMs);
        return result != WAIT_TIMEOUT;
    });
    return result;
}

}  // namespace platform
