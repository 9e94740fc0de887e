/*
 * Gives the calling thread a message-only window and turns each value posted to it into one call
 * of the handler on that thread. The window procedure finds this object through the window's user
 * data.
 */
#include "portservers/shell/MainThreadNotice.h"

#include <utility>

namespace {

constexpr wchar_t kWindowClass[] = L"CMainThreadNotice";
constexpr UINT kNoticeMessage = WM_APP + 1;

}  // namespace

bool CMainThreadNotice::Create(std::function<void(WPARAM)> handler) {
    handler_ = std::move(handler);
    // A repeated Create only replaces the handler and keeps the existing window, so the new
    // handler also runs any notice already queued.
    if (window_.Valid()) return true;
    window_.Reset(portshell::CreateMessageWindow(kWindowClass, &CMainThreadNotice::WindowProc, this, ""));
    return window_.Valid();
}

bool CMainThreadNotice::Post(WPARAM value) const {
    return window_.Valid() && ::PostMessageW(window_.Get(), kNoticeMessage, value, 0) != FALSE;
}

LRESULT CALLBACK CMainThreadNotice::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = portshell::MessageWindowOwner<CMainThreadNotice>(window);
    // A null owner or any other message goes to the default procedure.
    if (self != nullptr && message == kNoticeMessage) {
        if (self->handler_) self->handler_(wParam);
        return 0;
    }
    return ::DefWindowProcW(window, message, wParam, lParam);
}
