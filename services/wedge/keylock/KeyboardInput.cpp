/*
 * Keeps the application's keyboard messages that a keylock wait pumps out of its thread's queue,
 * then posts them back in arrival order, and retypes through SendInput the keys a firmware query
 * held back in the shared section. TakeOne and the destructor share the kept_ list, so every
 * message taken in one wait goes back when that keeper goes out of scope.
 */
#include "services/wedge/keylock/KeyboardInput.h"

namespace keylock {

KeyMessageKeeper::~KeyMessageKeeper() {
    // Those not taken yet came after the kept ones: they follow them, not overtake them.
    MSG rest;
    // Only drains when something was kept: with nothing taken, the queue's order is still intact.
    // Draining stops at kCapacity like TakeOne.
    while (takeMessages_ && !kept_.empty() && kept_.size() < kCapacity &&
           ::PeekMessageW(&rest, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE)) {
        kept_.push_back(rest);
    }
    for (const MSG& message : kept_) {
        // A thread message (no window) goes back to this thread's own queue.
        if (message.hwnd != nullptr) {
            ::PostMessageW(message.hwnd, message.message, message.wParam, message.lParam);
        } else {
            ::PostThreadMessageW(::GetCurrentThreadId(), message.message, message.wParam, message.lParam);
        }
    }
}

void KeyMessageKeeper::TakeOne() {
    if (!takeMessages_ || kept_.size() >= kCapacity) return;
    MSG message;
    if (::PeekMessageW(&message, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE)) kept_.push_back(message);
}

void TypeKeptKeys(KeylockSection& section) {
    wedge::KeyEvent keys[KeptKeys::kCapacity];
    const size_t count = section.keptKeys.Drain(keys, KeptKeys::kCapacity);
    if (count == 0) return;
    std::vector<INPUT> inputs(count);
    for (size_t i = 0; i < count; ++i) {
        inputs[i].type = INPUT_KEYBOARD;
        inputs[i].ki.wVk = keys[i].virtualKey;
        inputs[i].ki.wScan = keys[i].scanCode;
        inputs[i].ki.dwFlags = keys[i].released ? KEYEVENTF_KEYUP : 0;
    }
    ::SendInput(static_cast<UINT>(count), inputs.data(), sizeof(INPUT));
}

}  // namespace keylock
