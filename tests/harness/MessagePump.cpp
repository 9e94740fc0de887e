/*
 * Bounded, message-dispatching waits for the test's own thread. Each loop first drains the queue
 * with PumpPending, then blocks in MsgWaitForMultipleObjects until the handle is signalled, a
 * message arrives or the time runs out. Remaining derives that time from the GetTickCount start.
 */
#include "tests/harness/MessagePump.h"

namespace harness {
namespace {

constexpr DWORD kRecheckMs = 5;

DWORD Remaining(DWORD start, DWORD timeoutMs) {
    // Unsigned subtraction keeps elapsed right across a tick-count wrap: start 0xFFFFFFF0 and now
    // 0x10 give 32.
    const DWORD elapsed = ::GetTickCount() - start;  // wrap-around safe
    return elapsed >= timeoutMs ? 0 : timeoutMs - elapsed;
}

}  // namespace

void PumpPending() {
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
}

bool PumpUntilSignalled(HANDLE handle, DWORD timeoutMs) {
    const DWORD start = ::GetTickCount();
    for (;;) {
        PumpPending();
        const DWORD waited =
            ::MsgWaitForMultipleObjects(1, &handle, FALSE, Remaining(start, timeoutMs), QS_ALLINPUT);
        if (waited == WAIT_OBJECT_0) return true;
        // WAIT_OBJECT_0 + 1 means a message arrived, so the loop pumps again.
        if (waited != WAIT_OBJECT_0 + 1) return false;  // time-out or failure
    }
}

bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs) {
    const DWORD start = ::GetTickCount();
    for (;;) {
        PumpPending();
        if (done()) return true;
        const DWORD remaining = Remaining(start, timeoutMs);
        if (remaining == 0) return false;
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, remaining < kRecheckMs ? remaining : kRecheckMs,
                                    QS_ALLINPUT);
    }
}

}  // namespace harness
