/*
 * Is the MDI frame of a program started by hand. Create registers the window classes, builds the
 * menus and accelerators in code, makes the frame, whose WM_CREATE makes the MDI client area, and
 * attaches the frame as the process's document-window receiver. From then on every document made
 * gets a hidden child frame through DocumentMade, and File New or Open shows that frame and gives
 * it a hold on the document. Child frames report activation and their end back through
 * ChildActivated and ChildDestroyed. A WH_GETMESSAGE hook on the creating thread translates the
 * keys, and the frame's WM_NCDESTROY releases the last lock on the program.
 */
#include "portservers/shell/MainFrame.h"

#include <commdlg.h>

#include <algorithm>
#include <iterator>
#include <utility>

#include "platform/win32/Handles.h"

namespace {

constexpr wchar_t kFrameClass[] = L"TallyraPortServerFrame";

// The frame whose keys the thread's message hook translates: the process has one.
CMainFrame* keyTarget = nullptr;

// A null text makes a separator. `flags` applies to every other item, which is how the whole Edit
// popup is greyed.
HMENU Popup(std::initializer_list<std::pair<WORD, const wchar_t*>> items, UINT flags = MF_STRING) {
    HMENU popup = ::CreatePopupMenu();
    for (const auto& [command, text] : items) {
        if (text == nullptr) {
            ::AppendMenuW(popup, MF_SEPARATOR, 0, nullptr);
        } else {
            ::AppendMenuW(popup, flags, command, text);
        }
    }
    // The caller owns the popup until it is appended to a bar, which then owns it.
    return popup;
}

// Menu 128: while no document window is active.
HMENU MainMenu() {
    HMENU bar = ::CreateMenu();
    ::AppendMenuW(bar, MF_POPUP,
                  reinterpret_cast<UINT_PTR>(Popup({{CMainFrame::kFileNew, L"&New\tCtrl+N"},
                                                    {CMainFrame::kFileOpen, L"&Open...\tCtrl+O"},
                                                    {0, nullptr},
                                                    {CMainFrame::kAppExit, L"E&xit"}})),
                  L"&File");
    ::AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(Popup({{CMainFrame::kAppAbout, L"&About..."}})),
                  L"&Help");
    return bar;
}

// Menu 129: while a document window is active. `window` receives its Window menu, where the child
// windows are listed. The Edit commands stay greyed: a document has nothing to edit.
HMENU DocumentMenu(HMENU* window) {
    // `*window` must be set before the frame is made: WM_CREATE hands it to the client area, which
    // lists the child windows in it.
    HMENU bar = ::CreateMenu();
    ::AppendMenuW(bar, MF_POPUP,
                  reinterpret_cast<UINT_PTR>(Popup({{CMainFrame::kFileNew, L"&New\tCtrl+N"},
                                                    {CMainFrame::kFileOpen, L"&Open...\tCtrl+O"},
                                                    {CMainFrame::kFileClose, L"&Close"},
                                                    {CMainFrame::kFileSave, L"&Save\tCtrl+S"},
                                                    {CMainFrame::kFileSaveAs, L"Save &As..."},
                                                    {0, nullptr},
                                                    {CMainFrame::kAppExit, L"E&xit"}})),
                  L"&File");
    ::AppendMenuW(bar, MF_POPUP,
                  reinterpret_cast<UINT_PTR>(Popup({{CMainFrame::kEditUndo, L"&Undo\tCtrl+Z"},
                                                    {0, nullptr},
                                                    {CMainFrame::kEditCut, L"Cu&t\tCtrl+X"},
                                                    {CMainFrame::kEditCopy, L"&Copy\tCtrl+C"},
                                                    {CMainFrame::kEditPaste, L"&Paste\tCtrl+V"}},
                                                   MF_STRING | MF_GRAYED)),
                  L"&Edit");
    *window = Popup({{CMainFrame::kWindowNew, L"&New Window"},
                     {CMainFrame::kWindowCascade, L"&Cascade"},
                     {CMainFrame::kWindowTile, L"&Tile"},
                     {CMainFrame::kWindowArrange, L"&Arrange Icons"}});
    ::AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(*window), L"&Window");
    ::AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(Popup({{CMainFrame::kAppAbout, L"&About..."}})),
                  L"&Help");
    return bar;
}

// The file dialogs' request: any file, its name into `path` (MAX_PATH characters).
OPENFILENAMEW FileDialog(HWND owner, wchar_t* path, DWORD flags) {
    OPENFILENAMEW request{};
    request.lStructSize = sizeof request;
    request.hwndOwner = owner;
    // The filter is a list of pairs ended by an empty string, hence the trailing embedded null.
    request.lpstrFilter = L"All Files (*.*)\0*.*\0";
    request.lpstrFile = path;
    request.nMaxFile = MAX_PATH;
    request.Flags = flags;
    // The request points into the caller's `path`, which must stay alive for the dialog call.
    return request;
}

// Accelerators 128: the standard keys of the menus' commands.
HACCEL Accelerators() {
    constexpr BYTE kControl = FVIRTKEY | FCONTROL;
    constexpr BYTE kShift = FVIRTKEY | FSHIFT;
    constexpr BYTE kAlt = FVIRTKEY | FALT;
    ACCEL keys[] = {
        {kControl, 'N', CMainFrame::kFileNew},        {kControl, 'O', CMainFrame::kFileOpen},
        {kControl, 'S', CMainFrame::kFileSave},       {kControl, 'Z', CMainFrame::kEditUndo},
        {kAlt, VK_BACK, CMainFrame::kEditUndo},       {kControl, 'X', CMainFrame::kEditCut},
        {kShift, VK_DELETE, CMainFrame::kEditCut},    {kControl, 'C', CMainFrame::kEditCopy},
        {kControl, VK_INSERT, CMainFrame::kEditCopy}, {kControl, 'V', CMainFrame::kEditPaste},
        {kShift, VK_INSERT, CMainFrame::kEditPaste},
    };
    // The table is owned by accelerators_ and is used only by TranslateKeys.
    return ::CreateAcceleratorTableW(keys, static_cast<int>(std::size(keys)));
}

}  // namespace

// programName_ copies the name before about_ takes it by move; this holds only while programName_
// is declared before about_.
CMainFrame::CMainFrame(std::wstring programName, std::wstring version,
                       platform::CreateInstanceFunction createDocument)
    : programName_(programName),
      about_(std::move(programName), std::move(version)),
      createDocument_(createDocument) {}

CMainFrame::~CMainFrame() {
    // DestroyWindow runs WM_NCDESTROY, which calls OnDestroyed itself. The second call only clears
    // and resets what is already empty, so it changes nothing.
    if (window_ != nullptr) ::DestroyWindow(window_);
    OnDestroyed();
}

bool CMainFrame::Create() {
    WNDCLASSEXW frameClass{};
    frameClass.cbSize = sizeof frameClass;
    frameClass.lpfnWndProc = &CMainFrame::WindowProc;
    frameClass.hInstance = platform::ServerModule::Handle();
    frameClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    frameClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_APPWORKSPACE + 1);
    frameClass.lpszClassName = kFrameClass;
    // An existing class is accepted, so Create can run again after an earlier frame of this
    // process.
    if (!::RegisterClassExW(&frameClass) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;
    if (!CChildFrame::Register()) return false;
    mainMenu_.Reset(MainMenu());
    documentMenu_.Reset(DocumentMenu(&windowMenu_));
    accelerators_.Reset(Accelerators());
    window_ = ::CreateWindowExW(0, kFrameClass, programName_.c_str(), WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                                CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr,
                                mainMenu_.Get(), platform::ServerModule::Handle(), this);
    // client_ is set by WM_CREATE during CreateWindowExW; a frame without a client area is given
    // up.
    if (window_ == nullptr) return false;
    if (client_ == nullptr) {
        ::DestroyWindow(window_);
        return false;
    }
    // Taken only after the frame fully exists: it keeps the program alive until OnDestroyed
    // releases it.
    running_.emplace();
    Attach();
    // Set before the hook is installed, so the hook's first call already finds its frame.
    keyTarget = this;
    keyHook_.Reset(
        ::SetWindowsHookExW(WH_GETMESSAGE, &CMainFrame::TranslateKeys, nullptr, ::GetCurrentThreadId()));
    return true;
}

void CMainFrame::Show(int showCommand) {
    ::ShowWindow(window_, showCommand);
    ::UpdateWindow(window_);
}

bool CMainFrame::NewDocument() {
    platform::ComPtr<IDispatch> document;
    // Making the document runs its window tie, which has already called DocumentMade and added a
    // hidden child frame for it.
    if (createDocument_ == nullptr || FAILED(createDocument_(IID_IDispatch, document.ReceiveVoid())))
        return false;
    // A document made in this process has its (hidden) frame already; the user's is shown and holds it.
    auto made = std::find_if(children_.begin(), children_.end(),
                             [&](const auto& child) { return child->Document() == document.Get(); });
    // Without a frame made through DocumentMade, for example a document made in another process, a
    // child frame is added here, hidden until shown just below.
    CChildFrame* child = made != children_.end() ? made->get() : AddChild(document.Get(), nullptr, false);
    if (child == nullptr) return false;
    // The moved reference is now the frame's hold, which keeps the document alive while its window
    // is open.
    child->Hold(std::move(document));
    ::ShowWindow(child->Window(), SW_SHOW);
    ::SendMessageW(client_, WM_MDIACTIVATE, reinterpret_cast<WPARAM>(child->Window()), 0);
    return true;
}

// Counts distinct documents that some window holds. For example, two windows of one document and a
// hidden frame with no hold give 1.
size_t CMainFrame::DocumentCount() const {
    std::vector<IDispatch*> held;
    for (const auto& child : children_) {
        if (child->HoldsDocument() && std::find(held.begin(), held.end(), child->Document()) == held.end())
            held.push_back(child->Document());
    }
    return held.size();
}

std::vector<const CChildFrame*> CMainFrame::Children() const {
    std::vector<const CChildFrame*> children;
    for (const auto& child : children_) children.push_back(child.get());
    // The pointers are valid only until a child frame is added or destroyed.
    return children;
}

CChildFrame* CMainFrame::AddChild(IDispatch* document, platform::ComPtr<IDispatch> held, bool visible) {
    if (client_ == nullptr) return nullptr;
    // Each document gets its title once, from a counter that never goes back: a program name "P"
    // gives "P1", then "P2", and so on.
    if (titles_.count(document) == 0) titles_[document] = programName_ + std::to_wstring(++documentsMade_);
    CChildFrame::Host& host = *this;
    auto child = std::make_unique<CChildFrame>(host, document, std::move(held));
    // A frame that cannot be made is destroyed here; the document's title stays in titles_.
    if (!child->Create(client_, titles_[document], visible)) return nullptr;
    children_.push_back(std::move(child));
    // Called after the push, so the new window is counted in the numbering.
    Retitle(document);
    return children_.back().get();
}

void CMainFrame::Retitle(IDispatch* document) {
    std::vector<HWND> windows;
    for (const auto& child : children_) {
        if (child->Document() == document && child->Window() != nullptr) windows.push_back(child->Window());
    }
    const std::wstring& title = titles_[document];
    for (size_t i = 0; i < windows.size(); ++i) {
        // One window shows the bare title; with two or more, each shows "title:1", "title:2" and
        // so on, in children_ order, hidden windows included.
        const std::wstring text = windows.size() == 1 ? title : title + L":" + std::to_wstring(i + 1);
        ::SetWindowTextW(windows[i], text.c_str());
    }
}

CChildFrame* CMainFrame::ActiveChild() const {
    const auto active = reinterpret_cast<HWND>(::SendMessageW(client_, WM_MDIGETACTIVE, 0, 0));
    // A hidden document's window is never the one the user works in.
    if (active == nullptr || (::GetWindowLongW(active, GWL_STYLE) & WS_VISIBLE) == 0) return nullptr;
    for (const auto& child : children_) {
        if (child->Window() == active) return child.get();
    }
    return nullptr;
}

void CMainFrame::OpenDocument() {
    // A document reads nothing from its file: opening one makes an empty document, as File New does.
    wchar_t path[MAX_PATH] = L"";
    OPENFILENAMEW open = FileDialog(window_, path, OFN_FILEMUSTEXIST | OFN_HIDEREADONLY);
    // The chosen path is not used; the dialog only requires that the file exists.
    if (::GetOpenFileNameW(&open)) NewDocument();
}

void CMainFrame::NewWindow() {
    const CChildFrame* active = ActiveChild();
    if (active == nullptr) return;
    // The new window shares the active window's hold on the document and is shown at once.
    CChildFrame* child = AddChild(active->Document(), active->Held(), true);
    if (child != nullptr)
        ::SendMessageW(client_, WM_MDIACTIVATE, reinterpret_cast<WPARAM>(child->Window()), 0);
}

void CMainFrame::CloseDocument() {
    // Each window's end lets its hold on the document go; the last one lets the document go.
    if (const CChildFrame* active = ActiveChild()) DestroyWindowsOf(active->Document());
}

void CMainFrame::SaveDocument() {
    // The document writes nothing: saving makes an empty file under the name chosen, which becomes
    // the document's title.
    const CChildFrame* active = ActiveChild();
    if (active == nullptr) return;
    IDispatch* document = active->Document();
    wchar_t path[MAX_PATH] = L"";
    // At most MAX_PATH - 1 characters are copied into a zeroed buffer, so the proposed name stays
    // terminated.
    titles_[document].copy(path, MAX_PATH - 1);
    OPENFILENAMEW save =
        FileDialog(window_, path, OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST);
    if (!::GetSaveFileNameW(&save)) return;
    const platform::UniqueHandle file(
        ::CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return;
    // nFileOffset is the index of the name within the path: "C:\dir\a.txt" becomes the title
    // "a.txt".
    titles_[document] = path + save.nFileOffset;
    Retitle(document);
}

void CMainFrame::OnCommand(WORD command) {
    switch (command) {
        case kFileNew:
            NewDocument();
            break;
        case kFileOpen:
            OpenDocument();
            break;
        case kFileClose:
            CloseDocument();
            break;
        case kFileSave:
        case kFileSaveAs:
            SaveDocument();
            break;
        case kWindowNew:
            NewWindow();
            break;
        case kWindowCascade:
            ::SendMessageW(client_, WM_MDICASCADE, 0, 0);
            break;
        case kWindowTile:
            ::SendMessageW(client_, WM_MDITILE, MDITILE_HORIZONTAL, 0);
            break;
        case kWindowArrange:
            ::SendMessageW(client_, WM_MDIICONARRANGE, 0, 0);
            break;
        case kAppAbout:
            about_.DoModal(window_);
            break;
        case kAppExit:
            ::DestroyWindow(window_);
            break;
        default:
            break;
    }
}

void CMainFrame::DocumentMade(IDispatch* document) {
    // Made by a service object (or about to be shown by File New): hidden until the user asks.
    AddChild(document, nullptr, false);
}

void CMainFrame::DocumentGone(IDispatch* document) {
    DestroyWindowsOf(document);
    // Forgetting the title means a later document with the same pointer value gets a new number.
    titles_.erase(document);
}

void CMainFrame::DestroyWindowsOf(const IDispatch* document) {
    std::vector<HWND> windows;
    for (const auto& child : children_) {
        // The windows are collected first, because each WM_MDIDESTROY runs ChildDestroyed, which
        // erases from children_.
        if (child->Document() == document) windows.push_back(child->Window());
    }
    // As the area wants its windows ended, so that it keeps its list of them right.
    for (HWND window : windows) ::SendMessageW(client_, WM_MDIDESTROY, reinterpret_cast<WPARAM>(window), 0);
}

void CMainFrame::ChildActivated(bool active) {
    // During teardown the menus are left alone; the frame has already taken its menu off.
    if (client_ == nullptr || closing_) return;
    if (active) {
        ::SendMessageW(client_, WM_MDISETMENU, reinterpret_cast<WPARAM>(documentMenu_.Get()),
                       reinterpret_cast<LPARAM>(windowMenu_));
    } else {
        ::SendMessageW(client_, WM_MDISETMENU, reinterpret_cast<WPARAM>(mainMenu_.Get()), 0);
    }
    ::DrawMenuBar(window_);
}

void CMainFrame::ChildDestroyed(CChildFrame& child) {
    auto found = std::find_if(children_.begin(), children_.end(),
                              [&](const auto& entry) { return entry.get() == &child; });
    if (found == children_.end()) return;
    // Moving the frame out before erasing keeps it alive until the end of this method.
    std::unique_ptr<CChildFrame> gone = std::move(*found);
    children_.erase(found);
    IDispatch* document = gone->Document();
    // Renumbers the windows left to the document, for example "title:2" becoming the bare title.
    Retitle(document);
    // With no visible window active, the frame returns to the menu it shows while no document
    // window is active.
    if (!closing_ && ActiveChild() == nullptr) ChildActivated(false);
    // Last: letting the document go may end it, and with it its other (hidden) windows.
    gone.reset();
}

void CMainFrame::OnDestroyed() {
    window_ = nullptr;
    client_ = nullptr;
    // Destroying the child frames lets go of every hold they still have on documents.
    children_.clear();
    titles_.clear();
    running_.reset();  // the last lock: the program ends once no client holds an object either
}

LRESULT CALLBACK CMainFrame::TranslateKeys(int code, WPARAM wParam, LPARAM lParam) {
    auto* message = reinterpret_cast<MSG*>(lParam);
    const CMainFrame* self = keyTarget;
    // Only keys typed in the frame's own windows while no dialog of it is open.
    if (code == HC_ACTION && wParam == PM_REMOVE && self != nullptr && self->window_ != nullptr &&
        message->message >= WM_KEYFIRST && message->message <= WM_KEYLAST &&
        (message->hwnd == self->window_ || ::IsChild(self->window_, message->hwnd)) &&
        ::IsWindowEnabled(self->window_)) {
        if (::TranslateMDISysAccel(self->client_, message) ||
            ::TranslateAcceleratorW(self->window_, self->accelerators_.Get(), message)) {
            // The loop that pumps messages then dispatches a WM_NULL, which does nothing.
            message->message = WM_NULL;  // handled: dispatched as nothing
        }
    }
    // Every message is passed on to the next hook, translated or not.
    return ::CallNextHookEx(nullptr, code, wParam, lParam);
}

LRESULT CALLBACK CMainFrame::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        auto* self = static_cast<CMainFrame*>(create->lpCreateParams);
        self->window_ = window;
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    // Messages that come before WM_NCCREATE, and after WM_NCDESTROY has cleared the pointer, get
    // the default frame handling with no client area.
    auto* self = reinterpret_cast<CMainFrame*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self == nullptr) return ::DefFrameProcW(window, nullptr, message, wParam, lParam);
    return self->Handle(message, wParam, lParam);
}

LRESULT CMainFrame::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CREATE: {
            // As large as the frame's inside from the start: the first document's window, made before
            // the frame is shown (and sized), takes its size from it.
            CLIENTCREATESTRUCT windows{windowMenu_, kFirstChildWindow};
            RECT inside{};
            ::GetClientRect(window_, &inside);
            client_ = ::CreateWindowExW(
                WS_EX_CLIENTEDGE, L"MDICLIENT", nullptr,
                WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_VSCROLL | WS_HSCROLL | MDIS_ALLCHILDSTYLES, 0, 0,
                inside.right, inside.bottom, window_, nullptr, platform::ServerModule::Handle(), &windows);
            return 0;
        }
        case WM_COMMAND:
            // Menus and accelerators; the Window menu's child entries go to the frame's own handling.
            if (lParam == 0 && LOWORD(wParam) < kFirstChildWindow) {
                OnCommand(LOWORD(wParam));
                return 0;
            }
            break;
        case WM_DESTROY:
            // The menus are this object's: the window must not destroy the one it shows.
            closing_ = true;
            ::SetMenu(window_, nullptr);
            // After this no document made is given a window, and the key hook stops.
            Detach();
            keyHook_.Reset();
            keyTarget = nullptr;
            // Falls through to the default frame handling as well.
            break;
        case WM_NCDESTROY: {
            // The child windows have gone by now, and with them the documents they held.
            const HWND window = window_;
            ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
            OnDestroyed();
            return ::DefFrameProcW(window, nullptr, message, wParam, lParam);
        }
        default:
            break;
    }
    // Passing client_ lets the default frame procedure route the messages the client area needs,
    // such as menu commands for the active child.
    return ::DefFrameProcW(window_, client_, message, wParam, lParam);
}
