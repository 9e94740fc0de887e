#include "services/wedge/channel/KeyboardChannel.h"

namespace wedge {
namespace {

// Lets this thread's keyboard input through its hooks: a low-level hook runs while its thread looks
// at its messages, a keyboard hook as a key message is taken out. The key messages that the hooks
// leave are the application's: they go on to its windows, in order, instead of being dropped.
void PassKeyMessagesOn() {
    MSG message;
    while (::PeekMessageA(&message, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE)) {
        ::TranslateMessage(&message);
        ::DispatchMessageA(&message);
    }
}

}  // namespace

bool WaitForDetection(HANDLE detectEvent, uint32_t timeoutMs, const platform::Clock& clock) {
    const uint32_t start = clock.TickCount();
    for (;;) {
        PassKeyMessagesOn();
        if (::WaitForSingleObject(detectEvent, 0) == WAIT_OBJECT_0) return true;
        const uint32_t elapsed = platform::TicksElapsed(start, clock.TickCount());
        if (elapsed >= timeoutMs) return false;
        const uint32_t remaining = timeoutMs - elapsed;
        const uint32_t asked = clock.WaitSlice(remaining);
        // Wakes for the event, a hook call (sent to this thread) or a new key message.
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
