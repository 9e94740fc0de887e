#include "portservers/shell/MainFrame.h"

#include <commdlg.h>

namespace {

constexpr wchar_t kFrameClass[] = L"TallyraPortServerFrame";

HMENU BuildMenu() {
    HMENU file = ::CreatePopupMenu();
    ::AppendMenuW(file, MF_STRING, CMainFrame::kFileNew, L"&New");
    ::AppendMenuW(file, MF_STRING, CMainFrame::kFileOpen, L"&Open...");
    ::AppendMenuW(file, MF_SEPARATOR, 0, nullptr);
    ::AppendMenuW(file, MF_STRING, CMainFrame::kAppExit, L"E&xit");
    HMENU help = ::CreatePopupMenu();
    ::AppendMenuW(help, MF_STRING, CMainFrame::kAppAbout, L"&About...");
    HMENU bar = ::CreateMenu();
    ::AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), L"&File");
    ::AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(help), L"&Help");
    return bar;
}

}  // namespace

CMainFrame::CMainFrame(std::wstring programName, std::wstring version,
                       platform::CreateInstanceFunction createDocument)
    : programName_(programName),
      about_(std::move(programName), std::move(version)),
      createDocument_(createDocument) {}

CMainFrame::~CMainFrame() {
    if (window_ != nullptr) ::DestroyWindow(window_);
    OnDestroy();
}

bool CMainFrame::Create() {
    WNDCLASSEXW frameClass{};
    frameClass.cbSize = sizeof frameClass;
    frameClass.lpfnWndProc = &CMainFrame::WindowProc;
    frameClass.hInstance = platform::ServerModule::Handle();
    frameClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    frameClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_APPWORKSPACE + 1);
    frameClass.lpszClassName = kFrameClass;
    if (!::RegisterClassExW(&frameClass) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;
    HMENU menu = BuildMenu();
    window_ = ::CreateWindowExW(0, kFrameClass, programName_.c_str(), WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, menu,
                                platform::ServerModule::Handle(), this);
    if (window_ == nullptr) {
        ::DestroyMenu(menu);
        return false;
    }
    running_.emplace();
    return true;
}

void CMainFrame::Show(int showCommand) {
    ::ShowWindow(window_, showCommand);
    ::UpdateWindow(window_);
}

bool CMainFrame::NewDocument() {
    platform::ComPtr<IDispatch> document;
    if (createDocument_ == nullptr || FAILED(createDocument_(IID_IDispatch, document.ReceiveVoid())))
        return false;
    documents_.push_back(std::move(document));
    return true;
}

void CMainFrame::OpenDocument() {
    // A document reads nothing from its file: opening one makes an empty document, as File New does.
    wchar_t path[MAX_PATH] = L"";
    OPENFILENAMEW open{};
    open.lStructSize = sizeof open;
    open.hwndOwner = window_;
    open.lpstrFilter = L"All Files (*.*)\0*.*\0";
    open.lpstrFile = path;
    open.nMaxFile = MAX_PATH;
    open.Flags = OFN_FILEMUSTEXIST | OFN_HIDEREADONLY;
    if (::GetOpenFileNameW(&open)) NewDocument();
}

void CMainFrame::OnCommand(WORD command) {
    switch (command) {
        case kFileNew:
            NewDocument();
            break;
        case kFileOpen:
            OpenDocument();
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

void CMainFrame::OnDestroy() {
    window_ = nullptr;
    documents_.clear();
    running_.reset();  // the last lock: the program ends once no client holds an object either
}

LRESULT CALLBACK CMainFrame::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<CMainFrame*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self != nullptr) {
        if (message == WM_COMMAND && lParam == 0) {
            self->OnCommand(LOWORD(wParam));
            return 0;
        }
        if (message == WM_DESTROY) {
            ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
            self->OnDestroy();
            return 0;
        }
    }
    return ::DefWindowProcW(window, message, wParam, lParam);
}
