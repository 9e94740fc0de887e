/*
 * Builds and runs the hidden window behind EventWindow. Create registers the window class, creates
 * the window and passes `this` to it, and WindowProc finds the object again through the window's
 * user data to hand each WM_COMMAND to the handler; Send delivers a command synchronously.
 */
#include "control/engine/EventWindow.h"

#include "platform/com/ServerModule.h"
#include "platform/win32/Strings.h"

namespace control {
namespace {

const wchar_t kWindowClass[] = L"TallyraControlWindow";

}  // namespace

EventWindow::~EventWindow() {
    // The user data is cleared before DestroyWindow, so messages sent while the window is
    // destroyed find no object and never reach the handler.
    if (window_ != nullptr) {
        ::SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
        ::DestroyWindow(window_);
    }
}

DWORD EventWindow::Create(const std::string& name, int id, HWND parent, CommandHandler handler) {
    handler_ = std::move(handler);
    const HINSTANCE module = platform::ServerModule::Handle();
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = &EventWindow::WindowProc;
    windowClass.hInstance = module;
    windowClass.lpszClassName = kWindowClass;
    ::RegisterClassExW(&windowClass);  // fails harmlessly when this module registered it already
    ::SetLastError(ERROR_SUCCESS);
    // For a child window the menu parameter carries its control identifier; `this` travels as the
    // creation parameter to WM_NCCREATE.
    window_ = ::CreateWindowExW(0, kWindowClass, platform::WideFromAnsi(name).c_str(), WS_CHILD, 0, 0, 0, 0,
                                parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), module, this);
    if (window_ != nullptr) return ERROR_SUCCESS;
    const DWORD error = ::GetLastError();
    return error != ERROR_SUCCESS ? error : ERROR_CANNOT_MAKE;
}

void EventWindow::Send(WPARAM command) const {
    if (window_ != nullptr) ::SendMessageW(window_, WM_COMMAND, command, 0);
}

LRESULT CALLBACK EventWindow::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Messages that arrive before WM_NCCREATE stores the object find none and go to DefWindowProc.
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<EventWindow*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    // Commands the handler declines, and every other message, get default processing.
    if (self != nullptr && message == WM_COMMAND && self->handler_ && self->handler_(wParam)) return 0;
    return ::DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace control
