/*
 * Registers the window classes and makes each document's MDI child with a view filling it.
 * WindowProc finds its CChildFrame through GWLP_USERDATA, which it copies at WM_NCCREATE from the
 * MDICREATESTRUCT lParam that Create set to this. It makes the view at WM_CREATE, resizes it at
 * WM_SIZE and reports activation and destruction to the Host. Both the destructor and WM_NCDESTROY
 * clear the user data, so no message reaches a deleted frame.
 */
#include "portservers/shell/ChildFrame.h"

#include <utility>

#include "platform/com/ServerModule.h"

namespace {

bool RegisterWindowClass(const wchar_t* name, WNDPROC procedure, int background) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = platform::ServerModule::Handle();
    windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    // Win32 takes a system colour index plus one as the background brush.
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(background + 1));
    windowClass.lpszClassName = name;
    // A class that is already registered counts as success, so Register may run more than once.
    return ::RegisterClassExW(&windowClass) != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

}  // namespace

bool CPortServerView::Register() {
    // Painting is the background's alone.
    return RegisterWindowClass(kWindowClass, &::DefWindowProcW, COLOR_WINDOW);
}

bool CChildFrame::Register() {
    // The view's class is registered first, because the child creates its view during WM_CREATE.
    return CPortServerView::Register() &&
           RegisterWindowClass(kWindowClass, &CChildFrame::WindowProc, COLOR_WINDOW);
}

CChildFrame::CChildFrame(Host& host, IDispatch* document, platform::ComPtr<IDispatch> held)
    : host_(host), document_(document), held_(std::move(held)) {}

CChildFrame::~CChildFrame() {
    if (window_ != nullptr) {
        // Gone with this object: the window must not call back into it.
        ::SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
        ::SendMessageW(::GetParent(window_), WM_MDIDESTROY, reinterpret_cast<WPARAM>(window_), 0);
    }
}

bool CChildFrame::Create(HWND client, const std::wstring& title, bool visible) {
    // Made by the area itself, which places and sizes a new window as it cascades them.
    MDICREATESTRUCTW create{};
    create.szClass = kWindowClass;
    create.szTitle = title.c_str();
    create.hOwner = platform::ServerModule::Handle();
    create.x = create.y = create.cx = create.cy = CW_USEDEFAULT;
    create.style = WS_CHILD | WS_OVERLAPPEDWINDOW | (visible ? WS_VISIBLE : 0);
    // This value comes back in WindowProc's WM_NCCREATE through the MDICREATESTRUCT.
    create.lParam = reinterpret_cast<LPARAM>(this);
    window_ =
        reinterpret_cast<HWND>(::SendMessageW(client, WM_MDICREATE, 0, reinterpret_cast<LPARAM>(&create)));
    // view_ is set during WM_CREATE, inside the SendMessageW. False when the view failed, even
    // though the child window may exist.
    return window_ != nullptr && view_ != nullptr;
}

LRESULT CALLBACK CChildFrame::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        // A window the area makes gets its creation value through MDICREATESTRUCT.
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        const auto* mdi = reinterpret_cast<const MDICREATESTRUCTW*>(create->lpCreateParams);
        ::SetWindowLongPtrW(window, GWLP_USERDATA, mdi->lParam);
    }
    auto* self = reinterpret_cast<CChildFrame*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    // Messages before WM_NCCREATE, or after the user data is cleared, get only the default
    // handling.
    if (self == nullptr) return ::DefMDIChildProcW(window, message, wParam, lParam);
    switch (message) {
        case WM_CREATE: {
            RECT area{};
            ::GetClientRect(window, &area);
            self->view_ = ::CreateWindowExW(0, CPortServerView::kWindowClass, L"", WS_CHILD | WS_VISIBLE, 0,
                                            0, area.right, area.bottom, window, nullptr,
                                            platform::ServerModule::Handle(), nullptr);
            break;
        }
        case WM_SIZE:
            // WM_SIZE carries the new client width and height in lParam's low and high words.
            if (self->view_ != nullptr) ::MoveWindow(self->view_, 0, 0, LOWORD(lParam), HIWORD(lParam), TRUE);
            break;  // the MDI child's own handling follows (maximising)
        case WM_MDIACTIVATE:
            // lParam: the child being activated; wParam: the one being deactivated.
            if (reinterpret_cast<HWND>(lParam) == window) {
                self->host_.ChildActivated(true);
            } else if (lParam == 0) {
                self->host_.ChildActivated(false);
            }
            break;
        case WM_NCDESTROY: {
            // The default handling runs first. Then the user data is cleared, so no later message
            // finds a freed frame.
            const LRESULT result = ::DefMDIChildProcW(window, message, wParam, lParam);
            ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
            self->window_ = nullptr;
            self->view_ = nullptr;
            self->host_.ChildDestroyed(*self);  // may delete it: nothing of it is used after this
            return result;
        }
        default:
            break;
    }
    return ::DefMDIChildProcW(window, message, wParam, lParam);
}
