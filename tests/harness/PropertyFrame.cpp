/*
 * Shows a modal property frame owned by a hidden popup window of a class registered here. A 20 ms
 * timer on that owner, dispatched by the frame's own modal loop, looks for the frame among the
 * thread's visible dialogs. It hands the first one it finds to the test's callback and posts
 * Cancel, or it gives up at the deadline. The FrameWatch lives on ShowPropertyFrame's stack and
 * reaches the window procedure through GWLP_USERDATA, which is cleared before that function
 * returns.
 */
#include "tests/harness/PropertyFrame.h"

#include <olectl.h>

#include "platform/win32/Handles.h"

namespace harness {
namespace {

constexpr UINT_PTR kLookTimer = 1;
constexpr UINT kLookEveryMs = 20;
constexpr wchar_t kOwnerClass[] = L"TallyraPropertyFrameOwner";

// The window given to the frame as its owner: on each timer tick (the frame's modal loop
// dispatches them) it looks for the frame among the thread's shown dialogs.
struct FrameWatch {
    const std::function<void(HWND)>* inspect = nullptr;
    DWORD deadline = 0;
    // Set only by the timer once the callback has run, then copied into the result after the frame
    // has closed.
    bool inspected = false;
};

struct FrameSearch {
    HWND owner;
    HWND found = nullptr;
};

BOOL CALLBACK FindFrame(HWND window, LPARAM parameter) {
    auto* search = reinterpret_cast<FrameSearch*>(parameter);
    // 16 characters hold "#32770"; a longer class name is cut short and cannot match.
    wchar_t name[16] = {};
    ::GetClassNameW(window, name, 16);
    // The frame is a dialog; it need not be owned by the window it was given.
    if (window != search->owner && ::IsWindowVisible(window) && std::wstring(name) == L"#32770") {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

LRESULT CALLBACK OwnerProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* watch = reinterpret_cast<FrameWatch*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    // Until the user data is set and after it is cleared, the owner acts as a plain window.
    if (message != WM_TIMER || wParam != kLookTimer || watch == nullptr) {
        return ::DefWindowProcW(window, message, wParam, lParam);
    }
    FrameSearch search{window};
    ::EnumThreadWindows(::GetCurrentThreadId(), FindFrame, reinterpret_cast<LPARAM>(&search));
    // The signed difference stays right when GetTickCount wraps: a deadline of 0xFFFFFFF0 and a
    // now of 0x10 give 0x20, which counts as late.
    const bool late = static_cast<LONG>(::GetTickCount() - watch->deadline) >= 0;
    if (search.found == nullptr && !late) return 0;
    ::KillTimer(window, kLookTimer);
    if (search.found != nullptr) {
        (*watch->inspect)(search.found);
        watch->inspected = true;
        ::PostMessageW(search.found, WM_COMMAND, IDCANCEL, 0);
    }
    return 0;
}

BOOL CALLBACK CollectText(HWND window, LPARAM parameter) {
    wchar_t text[256] = {};
    ::GetWindowTextW(window, text, 256);
    // Texts longer than 255 characters are cut short.
    reinterpret_cast<std::vector<std::wstring>*>(parameter)->push_back(text);
    return TRUE;
}

}  // namespace

bool DisplayAvailable() {
    platform::UniqueWindow probe(
        ::CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr));
    // Only whether creation succeeded matters; the probe window is destroyed when it leaves scope.
    return probe.Valid();
}

PropertyFrameResult ShowPropertyFrame(IUnknown* object, const std::vector<CLSID>& pages,
                                      const std::function<void(HWND)>& inspect, DWORD timeoutMs) {
    PropertyFrameResult outcome;
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = OwnerProcedure;
    windowClass.hInstance = ::GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kOwnerClass;
    ::RegisterClassW(&windowClass);  // fails harmlessly when already registered
    platform::UniqueWindow owner(::CreateWindowExW(0, kOwnerClass, L"", WS_POPUP, 0, 0, 10, 10, nullptr,
                                                   nullptr, windowClass.hInstance, nullptr));
    if (!owner) return outcome;
    // The deadline may wrap past zero; the signed comparison in OwnerProcedure handles that.
    FrameWatch watch{&inspect, ::GetTickCount() + timeoutMs};
    ::SetWindowLongPtrW(owner.Get(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&watch));
    ::SetTimer(owner.Get(), kLookTimer, kLookEveryMs, nullptr);

    IUnknown* objects[] = {object};
    // This call returns only once the frame has closed, and the timer runs inside its modal loop,
    // so watch is final afterwards.
    outcome.result = ::OleCreatePropertyFrame(
        owner.Get(), 0, 0, L"Properties", 1, objects, static_cast<ULONG>(pages.size()),
        const_cast<CLSID*>(pages.data()), LOCALE_USER_DEFAULT, 0, nullptr);
    ::KillTimer(owner.Get(), kLookTimer);
    ::SetWindowLongPtrW(owner.Get(), GWLP_USERDATA, 0);
    outcome.inspected = watch.inspected;
    return outcome;
}

std::vector<std::wstring> ChildWindowTexts(HWND window) {
    std::vector<std::wstring> texts;
    ::EnumChildWindows(window, CollectText, reinterpret_cast<LPARAM>(&texts));
    return texts;
}

}  // namespace harness
