// A second process for the POS keyboard's focus test: an application window in front. It creates a
// top-level window, brings it to the front, signals the named event of its first argument, sets the
// event of its second argument each time the window receives the release of the G key, and closes
// the window and ends with 0 when the event of its third argument is set (or after a minute, 2).
// 3: no window could be made in front (no display).
#include <windows.h>

namespace {

HANDLE g_keySeen = nullptr;

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_KEYUP && wParam == 'G') ::SetEvent(g_keySeen);
    return ::DefWindowProcW(window, message, wParam, lParam);
}

// Dispatches this thread's messages until `handle` is set; false after `timeoutMs`.
bool PumpUntilSet(HANDLE handle, DWORD timeoutMs) {
    const DWORD end = ::GetTickCount() + timeoutMs;
    while (true) {
        const DWORD now = ::GetTickCount();
        if (static_cast<LONG>(end - now) <= 0) return false;
        const DWORD woken = ::MsgWaitForMultipleObjects(1, &handle, FALSE, end - now, QS_ALLINPUT);
        if (woken == WAIT_OBJECT_0) return true;
        MSG message;
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) return 4;
    const HANDLE ready = ::OpenEventA(EVENT_MODIFY_STATE, FALSE, argv[1]);
    g_keySeen = ::OpenEventA(EVENT_MODIFY_STATE, FALSE, argv[2]);
    const HANDLE quit = ::OpenEventA(SYNCHRONIZE, FALSE, argv[3]);
    if (ready == nullptr || g_keySeen == nullptr || quit == nullptr) return 4;

    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = ::GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"TallyraFocusWindow";
    ::RegisterClassW(&windowClass);
    const HWND window = ::CreateWindowExW(0, windowClass.lpszClassName, L"Focus", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                          0, 0, 200, 100, nullptr, nullptr, windowClass.hInstance, nullptr);
    if (window == nullptr) return 3;
    ::SetForegroundWindow(window);
    ::SetFocus(window);
    if (::GetForegroundWindow() != window) return 3;
    ::SetEvent(ready);
    const bool told = PumpUntilSet(quit, 60000);
    ::DestroyWindow(window);
    return told ? 0 : 2;
}
