#include "services/wedge/channel/KeyboardChannel.h"

namespace wedge {
namespace {

// Runs what is pending for this thread's hooks: a low-level keyboard hook is called only while its
// thread looks at its messages, and a keyboard hook when a key message is looked at. Nothing is
// taken out of the queue, so the application's keys wait there for its own loop.
void LetHooksSeeInput() {
    MSG message;
    ::PeekMessageA(&message, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_NOREMOVE);
}

}  // namespace

bool WaitForDetection(HANDLE detectEvent, uint32_t timeoutMs, const platform::Clock& clock) {
    const uint32_t start = clock.TickCount();
    for (;;) {
        LetHooksSeeInput();
        if (::WaitForSingleObject(detectEvent, 0) == WAIT_OBJECT_0) return true;
        const uint32_t elapsed = platform::TicksElapsed(start, clock.TickCount());
        if (elapsed >= timeoutMs) return false;
        const uint32_t remaining = timeoutMs - elapsed;
        const uint32_t asked = clock.WaitSlice(remaining);
        // Wakes for the event, a hook call (sent to this thread) or a new key message; keys already
        // looked at do not wake it again.
        ::MsgWaitForMultipleObjectsEx(1, &detectEvent, asked < remaining ? asked : remaining,
                                      QS_SENDMESSAGE | QS_KEY, 0);
    }
}

void ApplyNumLockRule(bool ignoreNumlock) {
    BYTE state[256] = {};
    if (!::GetKeyboardState(state)) return;
    constexpr BYTE kToggled = 0x01;
    if (!IsNtPlatform()) {
        // The 9x family takes the toggle as the keyboard state says.
        state[VK_NUMLOCK] |= kToggled;
        ::SetKeyboardState(state);
        return;
    }
    if ((state[VK_NUMLOCK] & kToggled) != 0 || ignoreNumlock) return;
    constexpr BYTE kNumLockScan = 0x45;
    ::keybd_event(VK_NUMLOCK, kNumLockScan, KEYEVENTF_EXTENDEDKEY, 0);
    ::keybd_event(VK_NUMLOCK, kNumLockScan, KEYEVENTF_EXTENDEDKEY | KEYEVENTF_KEYUP, 0);
}

}  // namespace wedge
