/*
 * Drives a form's windows from outside its thread, using bounded SendMessageTimeoutW and
 * PostMessageW calls. It finds controls through the window property that
 * forms::ControlNameProperty names. Actions that may run a handler are posted and then followed by
 * Settle, which posts the form a numbered sync message and polls until the form's kSyncProperty
 * shows that number. Dialogs are found among the visible "#32770" windows of the form's thread.
 * One that holds an Edit box counts as an input dialog, and one without counts as a message box.
 */
#include "tests/harness/FormDriver.h"

#include <atomic>
#include <vector>

#include "forms/Form.h"
#include "platform/win32/Strings.h"
#include "tests/harness/PollUntil.h"

namespace harness {

namespace {

// Bound for each sent message, so a hung form makes the call give up rather than block the test.
constexpr DWORD kSendBoundMs = 10000;

std::wstring ClassOf(HWND window) {
    wchar_t name[64] = {};
    ::GetClassNameW(window, name, 64);
    return name;
}

std::string TextOf(HWND window) {
    wchar_t text[4096] = {};
    DWORD_PTR copied = 0;
    ::SendMessageTimeoutW(window, WM_GETTEXT, 4096, reinterpret_cast<LPARAM>(text), SMTO_NORMAL, kSendBoundMs,
                          &copied);
    // copied is the character count that WM_GETTEXT returned; on a time-out it stays 0 and the
    // text is empty. Longer text is cut to fit the buffer.
    return platform::AnsiFromWide(std::wstring(text, copied));
}

BOOL CALLBACK CollectWindow(HWND window, LPARAM out) {
    reinterpret_cast<std::vector<HWND>*>(out)->push_back(window);
    return TRUE;
}

std::vector<HWND> Children(HWND parent) {
    // EnumChildWindows walks descendants at every depth, not only direct children.
    std::vector<HWND> children;
    ::EnumChildWindows(parent, &CollectWindow, reinterpret_cast<LPARAM>(&children));
    return children;
}

bool HasEdit(HWND dialog) {
    for (HWND child : Children(dialog)) {
        if (::lstrcmpiW(ClassOf(child).c_str(), L"Edit") == 0) return true;
    }
    return false;
}

// The longest static text of a dialog: the prompt or the message (the icon's static has none).
std::string StaticText(HWND dialog) {
    std::string longest;
    for (HWND child : Children(dialog)) {
        if (::lstrcmpiW(ClassOf(child).c_str(), L"Static") != 0) continue;
        std::string text = TextOf(child);
        if (text.size() > longest.size()) longest = text;
    }
    return longest;
}

}  // namespace

bool CanCreateWindows() {
    HWND probe =
        ::CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    if (probe == nullptr) return false;
    ::DestroyWindow(probe);
    return true;
}

HWND FormDriver::FindForm(const std::string& title, DWORD boundMs) {
    HWND found = nullptr;
    const std::wstring wide = platform::WideFromAnsi(title);
    PollUntil(
        [&] {
            found = ::FindWindowW(L"TallyraForm", wide.c_str());
            // A hidden window with the title does not count; the poll keeps looking until it is
            // shown.
            return found != nullptr && ::IsWindowVisible(found);
        },
        boundMs);
    return found;
}

FormDriver::FormDriver(HWND form) : form_(form), thread_(::GetWindowThreadProcessId(form, nullptr)) {}

HWND FormDriver::Control(const std::string& name) const {
    const std::wstring property = forms::ControlNameProperty(name);
    for (HWND child : Children(form_)) {
        // The first descendant carrying the property wins.
        if (::GetPropW(child, property.c_str()) != nullptr) return child;
    }
    return nullptr;
}

std::string FormDriver::Text(const std::string& name) const {
    HWND control = Control(name);
    return control != nullptr ? TextOf(control) : std::string();
}

bool FormDriver::Checked(const std::string& name) const {
    HWND control = Control(name);
    DWORD_PTR state = 0;
    // An indeterminate check box reads as not checked.
    return control != nullptr &&
           ::SendMessageTimeoutW(control, BM_GETCHECK, 0, 0, SMTO_NORMAL, kSendBoundMs, &state) != 0 &&
           state == BST_CHECKED;
}

bool FormDriver::Click(const std::string& name) {
    HWND control = Control(name);
    if (control == nullptr) return false;
    // Posted, not sent: a handler that opens a dialog must not hold this thread.
    ::PostMessageW(control, BM_CLICK, 0, 0);
    return Settle();
}

bool FormDriver::Type(const std::string& name, const std::string& text) {
    HWND control = Control(name);
    if (control == nullptr) return false;
    const std::wstring wide = platform::WideFromAnsi(text);
    DWORD_PTR ignored = 0;
    return ::SendMessageTimeoutW(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(wide.c_str()), SMTO_NORMAL,
                                 kSendBoundMs, &ignored) != 0;
}

bool FormDriver::Select(const std::string& name, int index) {
    HWND control = Control(name);
    if (control == nullptr) return false;
    const bool combo = ::lstrcmpiW(ClassOf(control).c_str(), L"ComboBox") == 0;
    DWORD_PTR ignored = 0;
    // Combo boxes and list boxes take different select messages; an index of -1 clears the
    // selection in either.
    return ::SendMessageTimeoutW(control, combo ? CB_SETCURSEL : LB_SETCURSEL, static_cast<WPARAM>(index), 0,
                                 SMTO_NORMAL, kSendBoundMs, &ignored) != 0;
}

bool FormDriver::WaitForText(const std::string& name, const std::string& text, DWORD boundMs) const {
    return PollUntil([&] { return Text(name) == text; }, boundMs);
}

bool FormDriver::Settle(DWORD boundMs) {
    // Marks count up from 1 across all drivers, so each Settle waits for its own mark, and a
    // property never set, which reads as 0, never matches.
    static std::atomic<UINT_PTR> next{1};
    const UINT_PTR mark = next++;
    if (!::PostMessageW(form_, forms::SyncMessage(), mark, 0)) return false;
    return PollUntil(
        [&] { return reinterpret_cast<UINT_PTR>(::GetPropW(form_, forms::kSyncProperty)) == mark; }, boundMs);
}

HWND FormDriver::WaitForDialog(bool input, DWORD boundMs) const {
    HWND found = nullptr;
    PollUntil(
        [&] {
            found = nullptr;
            std::vector<HWND> windows;
            ::EnumThreadWindows(thread_, &CollectWindow, reinterpret_cast<LPARAM>(&windows));
            for (HWND window : windows) {
                // When several dialogs are open, the last visible one found is kept.
                if (::IsWindowVisible(window) && ClassOf(window) == L"#32770") found = window;
            }
            return found != nullptr && HasEdit(found) == input;
        },
        boundMs);
    // Checked again, because the poll may end on its bound with a dialog of the other kind, which
    // is then not returned.
    return found != nullptr && HasEdit(found) == input ? found : nullptr;
}

std::optional<FormDriver::Dialog> FormDriver::CloseDialog(bool input, const std::string* answer) {
    HWND dialog = WaitForDialog(input, 10000);
    if (dialog == nullptr) return std::nullopt;
    // Title and text are read before anything changes, as the user saw them.
    Dialog seen{TextOf(dialog), StaticText(dialog), ""};
    WORD button = IDOK;
    if (input) {
        if (answer == nullptr) {
            // An input dialog without an answer is cancelled; a message box always gets OK.
            button = IDCANCEL;
        } else {
            for (HWND child : Children(dialog)) {
                if (::lstrcmpiW(ClassOf(child).c_str(), L"Edit") != 0) continue;
                // The answer box's text before it is overwritten, which is the default that was
                // shown.
                seen.answer = TextOf(child);
                const std::wstring wide = platform::WideFromAnsi(*answer);
                DWORD_PTR ignored = 0;
                ::SendMessageTimeoutW(child, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(wide.c_str()),
                                      SMTO_NORMAL, kSendBoundMs, &ignored);
            }
        }
    }
    ::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                   reinterpret_cast<LPARAM>(::GetDlgItem(dialog, button)));
    // Closed when the dialog is gone and the handler has gone on to its end or to its next dialog.
    if (!PollUntil([&] { return !::IsWindow(dialog); }, 10000)) return std::nullopt;
    Settle();
    return seen;
}

std::optional<FormDriver::Dialog> FormDriver::AnswerInput(const std::string& answer) {
    return CloseDialog(true, &answer);
}

std::optional<FormDriver::Dialog> FormDriver::CancelInput() {
    return CloseDialog(true, nullptr);
}

std::optional<FormDriver::Dialog> FormDriver::CloseMessage() {
    return CloseDialog(false, nullptr);
}

bool FormDriver::NoDialog() const {
    return WaitForDialog(false, 0) == nullptr && WaitForDialog(true, 0) == nullptr;
}

}  // namespace harness
