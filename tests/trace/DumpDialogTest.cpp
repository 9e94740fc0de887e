// The dump dialogs on a display (run under xvfb-run; skipped where no window can be made): the
// completion dialog's texts and button, its close by timer or Enter, and the host's quit request
// surviving the dialog's wait loop.
#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <string>

#include "tests/trace/support/TraceTestSupport.h"
#include "trace/TraceWriterApi.h"

namespace {

bool CanCreateWindows() {
    HWND probe =
        ::CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    if (probe == nullptr) return false;
    ::DestroyWindow(probe);
    return true;
}

BOOL CALLBACK KeepDialog(HWND window, LPARAM out) {
    wchar_t name[16] = {};
    ::GetClassNameW(window, name, 16);
    if (std::wstring(name) == L"#32770") *reinterpret_cast<HWND*>(out) = window;
    return TRUE;
}

HWND ThreadDialog() {
    HWND found = nullptr;
    ::EnumThreadWindows(::GetCurrentThreadId(), &KeepDialog, reinterpret_cast<LPARAM>(&found));
    return found;
}

std::wstring ItemText(HWND dialog, int id) {
    wchar_t text[256] = {};
    ::GetDlgItemTextW(dialog, id, text, 256);
    return text;
}

// Presses Enter and posts quit code 999 to the thread when the test's wait has not ended in time.
class Watchdog {
  public:
    Watchdog() : stop_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)), threadId_(::GetCurrentThreadId()) {
        thread_.Reset(::CreateThread(nullptr, 0, &Watchdog::Run, this, 0, nullptr));
    }
    ~Watchdog() {
        ::SetEvent(stop_.Get());
        ::WaitForSingleObject(thread_.Get(), INFINITE);
    }
    bool Fired() const { return fired_; }

  private:
    static DWORD WINAPI Run(void* context) {
        auto* self = static_cast<Watchdog*>(context);
        if (::WaitForSingleObject(self->stop_.Get(), 20000) == WAIT_TIMEOUT) {
            self->fired_ = true;
            ::PostThreadMessageW(self->threadId_, WM_KEYDOWN, VK_RETURN, 0);
            ::PostThreadMessageW(self->threadId_, WM_QUIT, 999, 0);
        }
        return 0;
    }
    platform::UniqueHandle stop_;
    DWORD threadId_;
    platform::UniqueHandle thread_;
    volatile bool fired_ = false;
};

TEST(DumpDialogTest, CompletionDialogClosesAndTheHostKeepsItsQuit) {
    struct Case {
        const char* what;
        std::optional<DWORD> dialogWait;
        bool pressEnter;
    };
    const Case cases[] = {
        {"closed by its timer", 300, false},
        {"closed by Enter, no time limit", 0xFFFFFFFF, true},
        {"no DialogWait under the key reads as 0: closed by its timer", std::nullopt, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(tracetest::TraceAreaExists());
        tracetest::DumpSettingsKey settings;
        if (c.dialogWait) settings.SetDword(L"DialogWait", *c.dialogWait);
        settings.SetString(L"DumpFile", L"C:\\trwdialog.dmp");
        platform::UniqueModule library(::LoadLibraryW(tracetest::TraceWriterPath().c_str()));
        ASSERT_TRUE(library.Valid());
        if (!CanCreateWindows()) GTEST_SKIP() << "no display";
        const auto fileSave = reinterpret_cast<OPOSTraceFileSaveExFn>(
            reinterpret_cast<void*>(::GetProcAddress(library.Get(), "OPOSTraceFileSaveEx")));

        ASSERT_EQ(fileSave(), 0);
        ::DeleteFileW(L"C:\\trwdialog.dmp");
        // Only the completion dialog is left; the collecting one was replaced.
        const HWND dialog = ThreadDialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(::IsWindowVisible(dialog));
        EXPECT_TRUE(::GetWindowLongW(dialog, GWL_EXSTYLE) & WS_EX_TOPMOST);
        EXPECT_TRUE(::IsWindowVisible(::GetDlgItem(dialog, IDOK)));
        if (::GetACP() != 932) {
            EXPECT_EQ(ItemText(dialog, 101), L"OPOS Trace");
            EXPECT_EQ(ItemText(dialog, 102).substr(0, 12), L"Logging Done");
        }

        // The host asks to quit while the dialog waits; the wait must hand the request back.
        Watchdog watchdog;
        if (c.pressEnter) ::PostMessageW(dialog, WM_KEYDOWN, VK_RETURN, 0);
        ::PostQuitMessage(7);
        MSG message{};
        BOOL got;
        while ((got = ::GetMessageW(&message, nullptr, 0, 0)) > 0) {
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
        EXPECT_FALSE(watchdog.Fired());
        EXPECT_EQ(got, 0);
        EXPECT_EQ(message.wParam, 7u);
        EXPECT_FALSE(::IsWindow(dialog));
    }
}

}  // namespace
