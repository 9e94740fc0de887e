// A bounded wait for state that another thread sets and that signals nothing a test could wait on:
// looked at again every millisecond until it holds or the bound (real time) has passed.
#pragma once

#include <windows.h>

#include <functional>

namespace harness {

inline bool PollUntil(const std::function<bool()>& done, DWORD boundMs) {
    const DWORD start = ::GetTickCount();
    while (!done()) {
        if (::GetTickCount() - start > boundMs) return false;
        ::Sleep(1);
    }
    return true;
}

}  // namespace harness
