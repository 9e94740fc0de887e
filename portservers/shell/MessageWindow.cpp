/*
 * Makes message-only windows. The window class is registered in the server module on first use,
 * the window is created under HWND_MESSAGE, and the owner pointer is stored as its user data for
 * MessageWindowOwner to read.
 */
#include "portservers/shell/MessageWindow.h"

#include "platform/com/ServerModule.h"
#include "platform/win32/Strings.h"

namespace portshell {

HWND CreateMessageWindow(const wchar_t* className, WNDPROC procedure, void* owner, const std::string& name) {
    const HINSTANCE module = platform::ServerModule::Handle();
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    // An existing class is used as found, so `procedure` only counts for the call that registers
    // it.
    if (!::GetClassInfoExW(module, className, &windowClass)) {
        windowClass = WNDCLASSEXW{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = procedure;
        windowClass.hInstance = module;
        windowClass.lpszClassName = className;
        // Another thread may have registered it meanwhile: that is the class wanted too.
        if (::RegisterClassExW(&windowClass) == 0 && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
            return nullptr;
    }
    // Size and position are zero because a message-only window is never shown.
    HWND window = ::CreateWindowExW(0, className, platform::WideFromAnsi(name).c_str(), 0, 0, 0, 0, 0,
                                    HWND_MESSAGE, nullptr, module, nullptr);
    // The owner is stored only after creation, so messages sent during CreateWindowExW reach the
    // procedure with no owner.
    if (window != nullptr) ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(owner));
    return window;
}

}  // namespace portshell
