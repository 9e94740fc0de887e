// A container's "Properties..." for tests that run on a display (xvfb-run): shows the property
// frame of a control's pages (OleCreatePropertyFrame, modal), hands the frame to the test once it
// is up, and closes it with Cancel.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace harness {

// False without a display: top-level windows cannot be made (headless Wine).
bool DisplayAvailable();

struct PropertyFrameResult {
    HRESULT result = E_FAIL;  // of OleCreatePropertyFrame
    bool inspected = false;   // the frame came up and `inspect` ran
};

// Shows the frame with `pages` for `object` and calls `inspect` with the frame window once it is
// shown, then cancels it. The wait for the frame is bounded (`timeoutMs`).
PropertyFrameResult ShowPropertyFrame(IUnknown* object, const std::vector<CLSID>& pages,
                                      const std::function<void(HWND frame)>& inspect,
                                      DWORD timeoutMs = 10000);

// The texts of every child window below `window`, in the order EnumChildWindows gives them.
std::vector<std::wstring> ChildWindowTexts(HWND window);

}  // namespace harness
