// The shell's hidden windows: message-only windows of the thread that makes them, each in a window
// class of the shell (registered on first use). They are never shown, need no desktop, and receive
// what is sent or posted to them; their owner object rides along as the window's user data.
#pragma once

#include <windows.h>

#include <string>

#include "platform/win32/UniqueResource.h"

namespace portshell {

struct MessageWindowTraits {
    using Type = HWND;
    static Type Empty() { return nullptr; }
    static bool IsValid(Type window) { return window != nullptr; }
    static void Close(Type window) { ::DestroyWindow(window); }
};
// Destroy it on the thread that made it.
using UniqueMessageWindow = platform::UniqueResource<MessageWindowTraits>;

// A message-only window of the calling thread in class `className` (`procedure` its window
// procedure), named `name`, with `owner` as its user data; null when it cannot be made.
HWND CreateMessageWindow(const wchar_t* className, WNDPROC procedure, void* owner, const std::string& name);

// The owner a window was made with (null for none).
template <class Owner>
Owner* MessageWindowOwner(HWND window) {
    return reinterpret_cast<Owner*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
}

}  // namespace portshell
