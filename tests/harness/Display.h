// Whether this process can show windows: true on a (virtual) display, false on a headless Wine.
// Tests of windows that must be seen skip themselves without one.
#pragma once

#include <windows.h>

namespace harness {

inline bool CanCreateWindows() {
    HWND probe =
        ::CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    if (probe == nullptr) return false;
    ::DestroyWindow(probe);
    return true;
}

}  // namespace harness
