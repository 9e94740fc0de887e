// A control object's own window: never shown, the target of the commands that its service-object
// callbacks send, so that events fire from the window procedure on the control's thread.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

namespace control {

class EventWindow {
  public:
    // Answers true when it handled the command (the whole wParam of WM_COMMAND).
    using CommandHandler = std::function<bool(WPARAM command)>;

    EventWindow() = default;
    ~EventWindow();
    EventWindow(const EventWindow&) = delete;
    EventWindow& operator=(const EventWindow&) = delete;

    // A child of `parent` with an empty rectangle and no style of its own (never visible), named
    // `name`, with control identifier `id`. The Win32 error when it cannot be made.
    DWORD Create(const std::string& name, int id, HWND parent, CommandHandler handler);
    HWND Handle() const { return window_; }
    // Sends (not posts) WM_COMMAND `command` and returns when the window has handled it.
    void Send(WPARAM command) const;

  private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    HWND window_ = nullptr;
    CommandHandler handler_;
};

}  // namespace control
