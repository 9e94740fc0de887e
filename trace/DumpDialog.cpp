/*
 * Shows the operator a topmost dialog from a template, sized to its text and framed with painted
 * bevels, and at the completion stage waits in a nested message loop until Enter, the OK button or
 * the timer ends it. Show destroys any earlier window and creates a new one, passing a Creation
 * record as the creation parameter. Procedure stores the object pointer in DWLP_USER on
 * WM_INITDIALOG and routes later messages to it. done_, timer_ and window_ are shared by the loop,
 * Finish and WM_DESTROY: every path that ends the dialog sets done_, so WaitForOperator returns.
 */
#include "trace/DumpDialog.h"

#include <string>

#include "trace/TraceWriterResource.h"
#include "trace/core/TraceConfig.h"

namespace tracewriter {

namespace {

// Posted by Show so the wait starts only after CreateDialogParamW has returned and window_ is set,
// which the loop needs to finish on Enter.
constexpr UINT kStartWait = WM_USER + 2;
// The fixed id is checked in WM_TIMER, so only this dialog's timer finishes it.
constexpr UINT_PTR kTimerId = 0x12345678;

// Copies the UTF-16 units one by one into holder and returns its buffer, which is valid only until
// holder is next assigned; each caller uses the pointer before the next call.
const wchar_t* Wide(std::u16string_view text, std::wstring& holder) {
    holder.assign(text.begin(), text.end());
    return holder.c_str();
}

// The window's device context as it is handed out, released at the end of the scope.
class WindowDc {
  public:
    // GetDC may give null; the destructor then releases nothing, and callers test Get().
    explicit WindowDc(HWND window) : window_(window), dc_(::GetDC(window)) {}
    ~WindowDc() {
        if (dc_) ::ReleaseDC(window_, dc_);
    }
    WindowDc(const WindowDc&) = delete;
    WindowDc& operator=(const WindowDc&) = delete;
    HDC Get() const { return dc_; }

  private:
    HWND window_;
    HDC dc_;
};

// The brush is left selected; Paint puts the original brush back after all bands. With the
// NULL_PEN that Paint selects, Polygon fills without an outline.
void FillBand(HDC dc, const std::array<Point, 6>& band, HBRUSH brush) {
    POINT points[6];
    for (size_t i = 0; i < band.size(); ++i) points[i] = {band[i].x, band[i].y};
    ::SelectObject(dc, brush);
    ::Polygon(dc, points, 6);
}

}  // namespace

DumpDialog::~DumpDialog() {
    // Process detach: the window belongs to a thread that may be gone; only the timer is stopped.
    if (timer_ != 0 && window_ != nullptr) ::KillTimer(window_, timer_);
    timer_ = 0;
}

void DumpDialog::Show(DumpStage stage) {
    // Destroying runs WM_DESTROY for the old window, which sets done_ so an earlier wait ends.
    if (window_ != nullptr) ::DestroyWindow(window_);
    window_ = nullptr;
    // A stack record is enough because WM_INITDIALOG is sent and handled before CreateDialogParamW
    // returns.
    Creation creation{this, stage};
    HWND window = ::CreateDialogParamW(module_, MAKEINTRESOURCEW(IDD_TRACE_DUMP), nullptr,
                                       &DumpDialog::Procedure, reinterpret_cast<LPARAM>(&creation));
    if (window == nullptr) return;
    window_ = window;
    ::SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, positionFlags_ | kDialogFlagsAlways);
    if (stage == DumpStage::Completion) {
        // Cleared after creation, since destroying any previous window left it true; the
        // collecting stage keeps it true, so nothing waits on that dialog.
        done_ = false;
        ::PostMessageW(window, kStartWait, 0, 0);
    }
}

INT_PTR CALLBACK DumpDialog::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        const auto* creation = reinterpret_cast<const Creation*>(lParam);
        ::SetWindowLongPtrW(window, DWLP_USER, reinterpret_cast<LONG_PTR>(creation->self));
        creation->self->Initialise(window, creation->stage);
        // TRUE lets the system give the default control the focus.
        return TRUE;
    }
    auto* self = reinterpret_cast<DumpDialog*>(::GetWindowLongPtrW(window, DWLP_USER));
    // Messages sent before WM_INITDIALOG find no pointer stored yet and get default handling.
    if (self == nullptr) return FALSE;
    switch (message) {
        case WM_PAINT:
            self->Paint(window);
            return TRUE;
        case kStartWait:
            self->WaitForOperator(window);
            return TRUE;
        case WM_COMMAND:
            // Only the OK button finishes; other commands get default handling.
            if (LOWORD(wParam) != IDOK) return FALSE;
            self->Finish(window);
            return TRUE;
        case WM_TIMER:
            if (wParam != kTimerId) return FALSE;
            self->Finish(window);
            return TRUE;
        case WM_DESTROY:
            // The timer is killed while this window handle is still valid, and window_ is cleared
            // only if it is this window, so a newer dialog keeps its handle.
            self->done_ = true;
            self->KillTimerOf(window);
            if (self->window_ == window) self->window_ = nullptr;
            return FALSE;
        default:
            return FALSE;
    }
}

// Measures each line in pixels with the dialog's DC to find the widest. ComputeDialogLayout then
// sizes the window and both controls from that width, the line-feed count, the base unit and the
// screen size. A line that cannot be measured, or a missing DC, leaves widest unchanged, so it
// stays 0 if nothing is measured.
void DumpDialog::Initialise(HWND window, DumpStage stage) {
    const DialogText text = SplitDialogText(DumpDialogText(stage, ::GetACP()));
    std::wstring holder;
    int32_t widest = 0;
    {
        // The scope releases the DC before the window is resized.
        WindowDc dc(window);
        for (std::u16string_view line : text.lines) {
            const wchar_t* wide = Wide(line, holder);
            SIZE size{};
            if (dc.Get() && ::GetTextExtentPoint32W(dc.Get(), wide, static_cast<int>(holder.size()), &size)) {
                widest = std::max<int32_t>(widest, size.cx);
            }
        }
    }
    // LOWORD is the average character width of the system font in pixels.
    const int32_t baseUnitX = LOWORD(::GetDialogBaseUnits());
    const int32_t screenWidth = ::GetSystemMetrics(SM_CXSCREEN);
    const int32_t screenHeight = ::GetSystemMetrics(SM_CYSCREEN);
    const DialogLayout layout =
        ComputeDialogLayout(widest, text.lineFeeds, baseUnitX, screenWidth, screenHeight);

    ::SetDlgItemTextW(window, IDC_TRACE_TITLE, Wide(text.title, holder));
    ::SetDlgItemTextW(window, IDC_TRACE_MESSAGE, Wide(text.body, holder));
    ::SetWindowPos(window, nullptr, 0, 0, layout.width, layout.height, SWP_NOZORDER | SWP_NOACTIVATE);
    const auto place = [window](int id, const Rect& r) {
        ::SetWindowPos(::GetDlgItem(window, id), nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                       SWP_NOZORDER | SWP_NOACTIVATE);
    };
    place(IDC_TRACE_TITLE, layout.title);
    place(IDC_TRACE_MESSAGE, layout.body);
    // The collecting stage shows no OK button; only completion waits for the operator.
    if (stage == DumpStage::Collecting) ::ShowWindow(::GetDlgItem(window, IDOK), SW_HIDE);
    // Centring uses the size actually applied, read back from the window: on a 1920-pixel screen a
    // 600-pixel window gets left 660.
    RECT actual{};
    ::GetWindowRect(window, &actual);
    ::SetWindowPos(window, nullptr, (screenWidth - (actual.right - actual.left)) / 2,
                   (screenHeight - (actual.bottom - actual.top)) / 2, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void DumpDialog::Paint(HWND window) {
    PAINTSTRUCT paint{};
    HDC dc = ::BeginPaint(window, &paint);
    if (dc != nullptr) {
        RECT client{};
        ::GetClientRect(window, &client);
        // Selecting NULL_PEN keeps the bands without outlines, and both the old pen and the old
        // brush are put back before EndPaint.
        const HGDIOBJ oldPen = ::SelectObject(dc, ::GetStockObject(NULL_PEN));
        const HGDIOBJ oldBrush = ::GetCurrentObject(dc, OBJ_BRUSH);
        const HBRUSH highlight = ::GetSysColorBrush(COLOR_BTNHIGHLIGHT);
        const HBRUSH shadow = ::GetSysColorBrush(COLOR_BTNSHADOW);
        for (const FrameBevel& part : DialogFrame({client.left, client.top, client.right, client.bottom})) {
            // A raised part gets highlight on its upper left and shadow on its lower right; a
            // sunken part gets the reverse.
            const Bevel bevel = ComputeBevel(part.rect, part.width);
            FillBand(dc, bevel.upperLeft, part.raised ? highlight : shadow);
            FillBand(dc, bevel.lowerRight, part.raised ? shadow : highlight);
        }
        ::SelectObject(dc, oldBrush);
        ::SelectObject(dc, oldPen);
    }
    ::EndPaint(window, &paint);
}

void DumpDialog::WaitForOperator(HWND window) {
    // A non-zero timer_ means a timer is already running; with kDialogWaitForever no timer is set,
    // and only Enter or OK end the wait.
    if (timer_ == 0 && wait_ != kDialogWaitForever) timer_ = ::SetTimer(window, kTimerId, wait_, nullptr);
    // The loop runs inside one dispatched message, so it keeps the thread's other windows served. A
    // quit request taken off the queue belongs to the host: it is posted again once the wait is over.
    bool quit = false;
    WPARAM quitCode = 0;
    while (!done_) {
        MSG message{};
        // done_ is tested before each PeekMessageW, so no further message is taken once a
        // dispatched one has ended the dialog.
        while (!done_ && ::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                quit = true;
                quitCode = message.wParam;
                continue;
            }
            // The loop does not call IsDialogMessage, so Enter is turned into a finish here.
            if (message.message == WM_KEYDOWN && message.wParam == VK_RETURN && window_ != nullptr) {
                Finish(window_);
            }
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
        // MWMO_INPUTAVAILABLE returns at once when input is already queued, even if an earlier
        // peek saw it, so the loop does not sleep on pending messages.
        if (!done_) ::MsgWaitForMultipleObjectsEx(0, nullptr, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    }
    if (quit) ::PostQuitMessage(static_cast<int>(quitCode));
}

// KillTimer needs the window the timer was set on; zeroing timer_ lets a later wait set a new one.
void DumpDialog::KillTimerOf(HWND window) {
    if (timer_ != 0) ::KillTimer(window, timer_);
    timer_ = 0;
}

// done_ is set before DestroyWindow, and WM_DESTROY sets it again and clears window_, so the loop
// stops whichever path ends the dialog.
void DumpDialog::Finish(HWND window) {
    KillTimerOf(window);
    done_ = true;
    ::DestroyWindow(window);
}

}  // namespace tracewriter
