// A port-server program end to end: ShellTestPort.exe, built with the shell like the real programs,
// started by its switches, by COM for POIF doubles in other processes, and on a plain start with its
// main window (the display run only).
#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/com/Dispatch.h"
#include "platform/com/ServerModule.h"
#include "portservers/shell/DocumentWindows.h"
#include "portservers/shell/MainFrame.h"
#include "tests/harness/ChildProcess.h"
#include "tests/harness/MessagePump.h"
#include "tests/harness/PortServerProgram.h"
#include "tests/harness/PortServerSuite.h"
#include "tests/portservers/shell/PoifDouble.h"
#include "tests/portservers/shell/ShellTestPortIds.h"

namespace {

using poifdouble::PoifDouble;
constexpr DWORD kPatienceMs = 20000;  // only reached when something hangs
constexpr long kDirectIOLineSerial = 1;
constexpr long kDirectIOSendBytes = 2;
constexpr long kDirectIOProcessId = 3;

long DirectIO(PoifDouble& client, long command, std::string text = "") {
    long data = 0;
    const long result = client.DirectIO(command, &data, &text);
    return result == 0 ? data : -1000 - result;
}

TEST(ShellRegistrationTest, SwitchesRegisterOrRemoveAndEnd) {
    struct Step {
        const wchar_t* option;
        bool registered;
    } steps[] = {
        {L"-REGSERVER", true}, {L"/UnregServer", false}, {L"/register", true}, {L"-Unregister", false}};
    for (const auto& step : steps) {
        EXPECT_EQ(harness::RunPortServer(kShellTestPortProgram, step.option), 0u);
        EXPECT_EQ(harness::ProgIdRegistered(kShellTestPortProgId), step.registered);
    }
}

// The class's key in one registry view: KEY_WOW64_32KEY, the x86 edition's on a 64-bit system, or
// KEY_WOW64_64KEY, this (x64) program's.
std::wstring ClassKey() {
    wchar_t clsid[40] = L"";
    ::StringFromGUID2(kShellTestPortClsid, clsid, 40);
    return std::wstring(L"CLSID\\") + clsid;
}
bool ClassRegistered(REGSAM view) {
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_CLASSES_ROOT, ClassKey().c_str(), 0, KEY_READ | view, &key) != ERROR_SUCCESS)
        return false;
    ::RegCloseKey(key);
    return true;
}
// The x86 edition's registration, as its /RegServer would write it.
void RegisterX86Edition() {
    HKEY key = nullptr;
    ASSERT_EQ(::RegCreateKeyExW(HKEY_CLASSES_ROOT, (ClassKey() + L"\\LocalServer32").c_str(), 0, nullptr, 0,
                                KEY_WRITE | KEY_WOW64_32KEY, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const wchar_t server[] = L"C:\\x86\\ShellTestPort.exe";
    ::RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(server), sizeof server);
    ::RegCloseKey(key);
}

// Each edition registers in its own view of a 64-bit system; registering one takes the other's
// class registration away, so that COM starts the one registered server for the applications of
// both. Removing one keeps the ProgID (shared by both views on Windows) while the other edition is
// still registered.
TEST(ShellRegistrationTest, RegisteringOneEditionTakesTheOtherEditionsClassAway) {
    ASSERT_NO_FATAL_FAILURE(RegisterX86Edition());
    EXPECT_EQ(harness::RunPortServer(kShellTestPortProgram, L"/RegServer"), 0u);
    EXPECT_TRUE(ClassRegistered(KEY_WOW64_64KEY));
    EXPECT_FALSE(ClassRegistered(KEY_WOW64_32KEY)) << "the x86 edition's registration is taken away";

    // The x86 edition registered after it: this edition's removal leaves that one working.
    ASSERT_NO_FATAL_FAILURE(RegisterX86Edition());
    EXPECT_EQ(harness::RunPortServer(kShellTestPortProgram, L"/UnregServer"), 0u);
    EXPECT_FALSE(ClassRegistered(KEY_WOW64_64KEY));
    EXPECT_TRUE(ClassRegistered(KEY_WOW64_32KEY));
    EXPECT_TRUE(harness::ProgIdRegistered(kShellTestPortProgId));

    EXPECT_EQ(::RegDeleteTreeW(HKEY_CLASSES_ROOT, kShellTestPortProgId), ERROR_SUCCESS);
    HKEY classes = nullptr;
    ASSERT_EQ(::RegOpenKeyExW(HKEY_CLASSES_ROOT, L"CLSID", 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY, &classes),
              ERROR_SUCCESS);
    EXPECT_EQ(::RegDeleteTreeW(classes, ClassKey().substr(6).c_str()), ERROR_SUCCESS);
    ::RegCloseKey(classes);
    EXPECT_FALSE(ClassRegistered(KEY_WOW64_32KEY));
}

class ShellProgramTest : public harness::PortServerSuite<kShellTestPortProgram> {};

struct FrameSearch {
    DWORD processId;
    bool found;
};

BOOL CALLBACK FindFrameOf(HWND window, LPARAM parameter) {
    auto* search = reinterpret_cast<FrameSearch*>(parameter);
    DWORD owner = 0;
    ::GetWindowThreadProcessId(window, &owner);
    wchar_t name[64] = L"";
    ::GetClassNameW(window, name, 64);
    if (owner == search->processId && std::wstring(name) == L"TallyraPortServerFrame") search->found = true;
    return TRUE;
}

bool HasFrameWindow(DWORD processId) {
    FrameSearch search{processId, false};
    ::EnumWindows(FindFrameOf, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

TEST_F(ShellProgramTest, StartedByComShowsNoWindowWritesNothingAndEndsWithItsLastDocument) {
    // Take one value of the registration away: a start that wrote its registration would put it back.
    HKEY key = nullptr;
    ASSERT_EQ(
        ::RegOpenKeyExW(HKEY_CLASSES_ROOT, kShellTestPortProgId, 0, KEY_SET_VALUE | KEY_QUERY_VALUE, &key),
        ERROR_SUCCESS);
    ASSERT_EQ(::RegDeleteValueW(key, nullptr), ERROR_SUCCESS);

    PoifDouble client(kShellTestPortProgId);
    ASSERT_EQ(client.Created(), S_OK);
    ASSERT_EQ(client.OpenService("ShellTest", "COM7", 1, 0), 0);
    const long serverId = DirectIO(client, kDirectIOProcessId);
    ASSERT_GT(serverId, 0);
    EXPECT_FALSE(HasFrameWindow(static_cast<DWORD>(serverId)));
    EXPECT_EQ(::RegQueryValueExW(key, nullptr, nullptr, nullptr, nullptr, nullptr), ERROR_FILE_NOT_FOUND);
    ::RegCloseKey(key);

    EXPECT_EQ(client.Quit(), std::optional<DWORD>(0));
    EXPECT_TRUE(harness::WaitForProcessEnd(static_cast<DWORD>(serverId), kPatienceMs));
}

TEST_F(ShellProgramTest, DocumentsThatNameOnePortShareOneLineUntilTheLastCloses) {
    PoifDouble first(kShellTestPortProgId);
    PoifDouble second(kShellTestPortProgId);
    PoifDouble other(kShellTestPortProgId);
    ASSERT_EQ(first.Created(), S_OK);
    ASSERT_EQ(second.Created(), S_OK);
    ASSERT_EQ(other.Created(), S_OK);
    ASSERT_EQ(first.OpenService("ShellTest", "COM7", 1, 0), 0);
    ASSERT_EQ(second.OpenService("ShellTest", "com7", 3, 0), 0);
    ASSERT_EQ(other.OpenService("ShellTest", "COM8", 1, 0), 0);
    const long shared = DirectIO(first, kDirectIOLineSerial);
    EXPECT_EQ(DirectIO(second, kDirectIOLineSerial), shared);
    EXPECT_NE(DirectIO(other, kDirectIOLineSerial), shared);
    EXPECT_EQ(first.GetPropertyNumber(106), 1);
    EXPECT_EQ(second.GetPropertyNumber(106), 2);
    // One process serves every document.
    const long serverId = DirectIO(first, kDirectIOProcessId);
    EXPECT_EQ(DirectIO(other, kDirectIOProcessId), serverId);

    EXPECT_EQ(first.Call("Close"), 0);
    EXPECT_EQ(DirectIO(second, kDirectIOLineSerial), shared);  // still there for the second
    EXPECT_EQ(second.Call("Close"), 0);
    ASSERT_EQ(first.OpenService("ShellTest", "COM7", 1, 0), 0);
    EXPECT_NE(DirectIO(first, kDirectIOLineSerial), shared);  // a new line

    EXPECT_EQ(first.Quit(), std::optional<DWORD>(0));
    EXPECT_EQ(second.Quit(), std::optional<DWORD>(0));
    EXPECT_EQ(other.Quit(), std::optional<DWORD>(0));
    EXPECT_TRUE(harness::WaitForProcessEnd(static_cast<DWORD>(serverId), kPatienceMs));
}

TEST_F(ShellProgramTest, OpenServiceFailsWhenTheCallbackObjectLacksANeededName) {
    struct Case {
        const wchar_t* without;
        long expected;
    } cases[] = {
        {L"POData", 104}, {L"POStatusUpdate", 104}, {L"POProcessID", 0}, {L"ServiceObjectVersion", 0}};
    for (const auto& c : cases) {
        PoifDouble client(kShellTestPortProgId, {c.without});
        ASSERT_EQ(client.Created(), S_OK);
        EXPECT_EQ(client.OpenService("ShellTest", "COM9", 1, 0), c.expected);
        EXPECT_EQ(client.Quit(), std::optional<DWORD>(0));
    }
}

TEST_F(ShellProgramTest, DataReachesTheServiceObjectOnlyWhileEnabled) {
    PoifDouble client(kShellTestPortProgId);
    ASSERT_EQ(client.Created(), S_OK);
    ASSERT_EQ(client.OpenService("ShellTest", "COM7", 3, 0), 0);
    EXPECT_EQ(DirectIO(client, kDirectIOSendBytes, "dropped"), 0);
    ASSERT_EQ(client.SetPropertyNumber(3, 1), 0);
    const std::string frame("\x02\x00\x03\x00\xff", 5);
    EXPECT_EQ(DirectIO(client, kDirectIOSendBytes, frame), 0);
    ASSERT_TRUE(client.WaitForPOData(1));
    // The delivery thread sends in order: the first record was dropped, not late.
    const auto calls = client.POData();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].first, 0);
    EXPECT_EQ(calls[0].unit, 3);
    EXPECT_EQ(calls[0].count, 5);
    EXPECT_EQ(calls[0].bytes, std::vector<uint8_t>(frame.begin(), frame.end()));
    EXPECT_EQ(client.Call("Close"), 0);
    EXPECT_EQ(client.Quit(), std::optional<DWORD>(0));
}

// The display run: a plain start shows the main window with its first document's window; a document
// a service object makes meanwhile gets a hidden window of its own, gone with the document; the
// About box is reachable.
std::wstring WindowText(HWND window) {
    wchar_t text[256] = L"";
    ::GetWindowTextW(window, text, 256);
    return text;
}

// The document windows in the frame's area: how many, and how many of them are shown.
struct ChildWindows {
    int all = 0;
    int shown = 0;
};

ChildWindows ChildWindowsOf(HWND frame) {
    ChildWindows found;
    const HWND client = ::FindWindowExW(frame, nullptr, L"MDIClient", nullptr);
    for (HWND child = ::FindWindowExW(client, nullptr, L"TallyraPortServerChild", nullptr); child != nullptr;
         child = ::FindWindowExW(client, child, L"TallyraPortServerChild", nullptr)) {
        ++found.all;
        if (::IsWindowVisible(child)) ++found.shown;
    }
    return found;
}

TEST(ShellDisplayTest, PlainStartShowsTheMainWindowWithItsDocumentsAndItsAboutBox) {
    harness::ChildProcess program(L"\"" + harness::BesideThisProgram(kShellTestPortProgram) + L"\"");
    ASSERT_TRUE(program.Started());
    HWND frame = nullptr;
    // Shown once the program has made its first document.
    ASSERT_TRUE(harness::PumpUntil(
        [&] {
            frame = ::FindWindowW(L"TallyraPortServerFrame", L"ShellTestPort");
            return frame != nullptr && ::IsWindowVisible(frame);
        },
        kPatienceMs));
    EXPECT_TRUE(harness::ProgIdRegistered(kShellTestPortProgId));
    // The first document (the start's File New) in its window, with the program's (empty) view.
    ChildWindows windows = ChildWindowsOf(frame);
    EXPECT_EQ(windows.all, 1);
    EXPECT_EQ(windows.shown, 1);
    const HWND first = ::FindWindowExW(::FindWindowExW(frame, nullptr, L"MDIClient", nullptr), nullptr,
                                       L"TallyraPortServerChild", nullptr);
    EXPECT_EQ(WindowText(first), L"ShellTestPort1");
    EXPECT_NE(::FindWindowExW(first, nullptr, L"TallyraPortServerView", nullptr), nullptr);

    {
        // A service object's document, served by this running program: a window, hidden. The
        // program serves objects once its messages run (an answer to one says so).
        DWORD_PTR answer = 0;
        ASSERT_NE(::SendMessageTimeoutW(frame, WM_NULL, 0, 0, SMTO_NORMAL, kPatienceMs, &answer), 0);
        PoifDouble client(kShellTestPortProgId);
        ASSERT_EQ(client.Created(), S_OK);
        ASSERT_EQ(client.OpenService("ShellTest", "COM7", 1, 0), 0);
        ASSERT_EQ(DirectIO(client, kDirectIOProcessId), static_cast<long>(::GetProcessId(program.Handle())));
        windows = ChildWindowsOf(frame);
        EXPECT_EQ(windows.all, 2);
        EXPECT_EQ(windows.shown, 1);
        EXPECT_EQ(client.Call("Close"), 0);
        EXPECT_EQ(client.Quit(), std::optional<DWORD>(0));
    }
    // Its window went with it.
    EXPECT_TRUE(harness::PumpUntil([&] { return ChildWindowsOf(frame).all == 1; }, kPatienceMs));

    ::PostMessageW(frame, WM_COMMAND, 0xE140, 0);
    HWND about = nullptr;
    // Visible once its controls are made.
    ASSERT_TRUE(harness::PumpUntil(
        [&] {
            about = ::FindWindowW(L"#32770", L"About ShellTestPort");
            return about != nullptr && ::IsWindowVisible(about);
        },
        kPatienceMs));
    std::vector<std::wstring> texts;
    for (HWND child = ::GetWindow(about, GW_CHILD); child != nullptr;
         child = ::GetWindow(child, GW_HWNDNEXT)) {
        texts.push_back(WindowText(child));
    }
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0], L"ShellTestPort Version 1.2.3");
    EXPECT_FALSE(texts[1].empty());
    EXPECT_EQ(texts[2], L"OK");
    ::PostMessageW(about, WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(harness::PumpUntil([&] { return !::IsWindow(about); }, kPatienceMs));

    // Closing the window ends the program: no client holds a document.
    ::PostMessageW(frame, WM_CLOSE, 0, 0);
    EXPECT_EQ(program.WaitForExit(kPatienceMs), std::optional<DWORD>(0));
    harness::RunPortServer(kShellTestPortProgram, L"/UnregServer");
}

// The main window's menus and commands, in this process (menus are not readable from another one).
// The test's document tells the frame when it is made and gone, as every program's document does.
class EmptyDocument : public platform::DispatchObject<EmptyDocument> {
  public:
    static const platform::DispatchTable<EmptyDocument>& Dispatch() {
        static const platform::DispatchTable<EmptyDocument> table{};
        return table;
    }

  private:
    portshell::DocumentWindowTie windows_{static_cast<IDispatch*>(this)};
};

// The menu bar's entries, each popup's items after its name (separators left out).
std::vector<std::wstring> MenuItems(HMENU menu) {
    std::vector<std::wstring> items;
    for (int i = 0; i < ::GetMenuItemCount(menu); ++i) {
        wchar_t text[64] = L"";
        ::GetMenuStringW(menu, i, text, 64, MF_BYPOSITION);
        items.push_back(text);
        HMENU popup = ::GetSubMenu(menu, i);
        for (int j = 0; popup != nullptr && j < ::GetMenuItemCount(popup); ++j) {
            if (::GetMenuItemID(popup, j) >= CMainFrame::kFirstChildWindow) continue;  // a window's entry
            if (::GetMenuStringW(popup, j, text, 64, MF_BYPOSITION) > 0) items.push_back(text);
        }
    }
    return items;
}

// The titles of the document windows that are shown, or of those that are hidden (the frame itself is
// not shown here).
std::vector<std::wstring> Titles(const CMainFrame& frame, bool shown) {
    std::vector<std::wstring> titles;
    for (const CChildFrame* child : frame.Children()) {
        const bool visible = (::GetWindowLongW(child->Window(), GWL_STYLE) & WS_VISIBLE) != 0;
        if (visible == shown) titles.push_back(WindowText(child->Window()));
    }
    return titles;
}

TEST(ShellDisplayTest, DocumentsGetTheirWindowsAndTheMenusFollowTheActiveOne) {
    CMainFrame frame(L"ShellTestPort", L"1.2.3", &EmptyDocument::CreateInstance);
    ASSERT_TRUE(frame.Create());
    const HWND window = frame.Window();
    EXPECT_EQ(WindowText(window), L"ShellTestPort");
    EXPECT_EQ(MenuItems(::GetMenu(window)),
              (std::vector<std::wstring>{L"&File", L"&New\tCtrl+N", L"&Open...\tCtrl+O", L"E&xit", L"&Help",
                                         L"&About..."}));
    // The window holds the program while it is open.
    EXPECT_FALSE(platform::ServerModule::CanUnload());

    // File New: a shown window with the empty view; the menu of an active document.
    ::SendMessageW(window, WM_COMMAND, CMainFrame::kFileNew, 0);
    EXPECT_EQ(Titles(frame, true), (std::vector<std::wstring>{L"ShellTestPort1"}));
    ASSERT_EQ(frame.Children().size(), 1u);
    EXPECT_NE(frame.Children()[0]->View(), nullptr);
    EXPECT_EQ(::GetParent(frame.Children()[0]->Window()), frame.Client());
    const std::vector<std::wstring> documentMenu = {L"&File",        L"&New\tCtrl+N",   L"&Open...\tCtrl+O",
                                                    L"&Close",       L"&Save\tCtrl+S",  L"Save &As...",
                                                    L"E&xit",        L"&Edit",          L"&Undo\tCtrl+Z",
                                                    L"Cu&t\tCtrl+X", L"&Copy\tCtrl+C",  L"&Paste\tCtrl+V",
                                                    L"&Window",      L"&New Window",    L"&Cascade",
                                                    L"&Tile",        L"&Arrange Icons", L"&Help",
                                                    L"&About..."};
    EXPECT_EQ(MenuItems(::GetMenu(window)), documentMenu);

    // A second window of the same document; both titled by their number.
    ::SendMessageW(window, WM_COMMAND, CMainFrame::kWindowNew, 0);
    EXPECT_EQ(Titles(frame, true), (std::vector<std::wstring>{L"ShellTestPort1:1", L"ShellTestPort1:2"}));
    EXPECT_EQ(frame.DocumentCount(), 1u);
    // Ctrl+N typed in the active window: File New through the accelerators.
    const HWND active = reinterpret_cast<HWND>(::SendMessageW(frame.Client(), WM_MDIGETACTIVE, 0, 0));
    BYTE keys[256] = {};
    ::GetKeyboardState(keys);
    keys[VK_CONTROL] = 0x80;
    ::SetKeyboardState(keys);
    ::PostMessageW(active, WM_KEYDOWN, 'N', 1);
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    keys[VK_CONTROL] = 0;
    ::SetKeyboardState(keys);
    EXPECT_EQ(frame.DocumentCount(), 2u);

    {
        // A document a service object makes: a hidden window for as long as it lives.
        platform::ComPtr<IDispatch> served;
        ASSERT_EQ(EmptyDocument::CreateInstance(IID_IDispatch, served.ReceiveVoid()), S_OK);
        EXPECT_EQ(Titles(frame, false), (std::vector<std::wstring>{L"ShellTestPort3"}));
        EXPECT_EQ(frame.DocumentCount(), 2u);
    }
    EXPECT_TRUE(Titles(frame, false).empty());

    // File Close closes every window of the active document, and the document with them.
    ::SendMessageW(window, WM_COMMAND, CMainFrame::kFileClose, 0);
    EXPECT_EQ(frame.DocumentCount(), 1u);
    EXPECT_EQ(Titles(frame, true), (std::vector<std::wstring>{L"ShellTestPort1:1", L"ShellTestPort1:2"}));
    ::SendMessageW(window, WM_COMMAND, CMainFrame::kFileClose, 0);
    EXPECT_EQ(frame.DocumentCount(), 0u);
    // No document window is left: the first menu again.
    EXPECT_EQ(MenuItems(::GetMenu(window))[1], L"&New\tCtrl+N");
    EXPECT_EQ(MenuItems(::GetMenu(window)).size(), 6u);

    ::SendMessageW(window, WM_COMMAND, CMainFrame::kFileNew, 0);
    ::SendMessageW(window, WM_COMMAND, CMainFrame::kAppExit, 0);
    EXPECT_FALSE(::IsWindow(window));
    EXPECT_EQ(frame.DocumentCount(), 0u);
    EXPECT_TRUE(platform::ServerModule::CanUnload());
}

}  // namespace
