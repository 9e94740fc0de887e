/*
 * Builds a top-level Win32 window from a FormDescription: hosted controls first, then child
 * controls with ids counting up from kFirstControlId. controls_ maps names to child windows for
 * the Text, check and selection accessors, and names_ maps ids back to names so a WM_COMMAND click
 * reaches the handler OnClick registered. WindowProc attaches the Form to its window during
 * WM_NCCREATE and forwards every later message to Handle. WM_DESTROY runs the destroy handlers,
 * releases hosted controls, strips the window properties and posts the quit that ends Run. Input
 * and OpenFile show modal dialogs owned by the form's window.
 */
#include "forms/Form.h"

#include <commdlg.h>

#include <exception>
#include <vector>

#include "platform/win32/Strings.h"

namespace forms {

namespace {

constexpr const wchar_t* kWindowClass = L"TallyraForm";
// Child ids start here and grow by one per control, so names_ can map a WM_COMMAND id back to its
// control's name.
constexpr int kFirstControlId = 1000;

void RegisterWindowClass(WNDPROC procedure) {
    WNDCLASSEXW windowClass = {};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = ::GetModuleHandleW(nullptr);
    windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    // A system color index plus one, given as the brush, is the Win32 convention for a class
    // background color.
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = kWindowClass;
    ::RegisterClassExW(&windowClass);  // fails harmlessly when registered already
}

std::wstring WindowText(HWND window) {
    // The buffer is one wider for the terminator, then shrunk to the count actually copied; an
    // empty or failed read yields "".
    const int length = ::GetWindowTextLengthW(window);
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    text.resize(static_cast<size_t>(::GetWindowTextW(window, text.data(), length + 1)));
    return text;
}

// The input dialog: a template made in memory (prompt, answer box, OK, Cancel).
class InputDialog {
  public:
    // Ids of the answer box and the prompt; the buttons use IDOK and IDCANCEL so Procedure can
    // recognise them in WM_COMMAND.
    static constexpr int kAnswerId = 100;
    static constexpr int kPromptId = 101;

    InputDialog(std::wstring prompt, std::wstring title, std::wstring answer)
        : prompt_(std::move(prompt)), title_(std::move(title)), answer_(std::move(answer)) {}

    // The answer; "" on Cancel.
    std::wstring Show(HWND owner) {
        // The template vector lives until DialogBoxIndirectParamW returns, which for a modal
        // dialog is after it ends.
        const std::vector<WORD> dialogTemplate = Template();
        const INT_PTR result = ::DialogBoxIndirectParamW(
            ::GetModuleHandleW(nullptr), reinterpret_cast<const DLGTEMPLATE*>(dialogTemplate.data()), owner,
            &InputDialog::Procedure, reinterpret_cast<LPARAM>(this));
        // answer_ is replaced only on OK, so Cancel or closing the dialog gives "", which looks
        // the same as an empty answer.
        return result == IDOK ? answer_ : std::wstring();
    }

  private:
    static void Align(std::vector<WORD>& words) {
        // Sizes are counted in WORDs: a template of 13 words gets one zero so the next item starts
        // at word 14.
        if (words.size() % 2 != 0) words.push_back(0);  // items start on a DWORD boundary
    }
    static void Add(std::vector<WORD>& words, DWORD value) {
        words.push_back(LOWORD(value));
        words.push_back(HIWORD(value));
    }
    static void AddText(std::vector<WORD>& words, const wchar_t* text) {
        for (; *text != L'\0'; ++text) words.push_back(static_cast<WORD>(*text));
        words.push_back(0);
    }
    static void AddItem(std::vector<WORD>& words, DWORD style, short x, short y, short cx, short cy, WORD id,
                        WORD atom) {
        Align(words);
        Add(words, style | WS_CHILD | WS_VISIBLE);
        Add(words, 0);  // extended style
        for (short value : {x, y, cx, cy}) words.push_back(static_cast<WORD>(value));
        words.push_back(id);
        // 0xFFFF says the next word is a predefined class atom rather than a class name string.
        words.push_back(0xFFFF);
        words.push_back(atom);  // 0x0080 button, 0x0081 edit, 0x0082 static
        words.push_back(0);     // no text: set when the dialog starts
        words.push_back(0);     // no creation data
    }
    // Header in order: style, extended style, item count, position and size in dialog units, menu,
    // class, title, then the point size and face that DS_SETFONT requires.
    static std::vector<WORD> Template() {
        std::vector<WORD> words;
        Add(words, DS_MODALFRAME | DS_SETFONT | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU);
        Add(words, 0);
        // The count must match the four AddItem calls below, or the dialog reads a wrong number of
        // items.
        words.push_back(4);  // items
        for (short value : {0, 0, 240, 80}) words.push_back(static_cast<WORD>(value));
        words.push_back(0);  // no menu
        words.push_back(0);  // the dialog class
        words.push_back(0);  // the title is set when the dialog starts
        words.push_back(8);
        AddText(words, L"MS Shell Dlg");
        AddItem(words, SS_LEFT, 7, 7, 170, 40, kPromptId, 0x0082);
        AddItem(words, BS_DEFPUSHBUTTON | WS_TABSTOP, 184, 7, 50, 14, IDOK, 0x0080);
        AddItem(words, BS_PUSHBUTTON | WS_TABSTOP, 184, 24, 50, 14, IDCANCEL, 0x0080);
        AddItem(words, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 7, 58, 226, 14, kAnswerId, 0x0081);
        return words;
    }
    static INT_PTR CALLBACK Procedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_INITDIALOG) {
            ::SetWindowLongPtrW(dialog, DWLP_USER, lParam);
            auto* self = reinterpret_cast<InputDialog*>(lParam);
            ::SetWindowTextW(dialog, self->title_.c_str());
            ::SetDlgItemTextW(dialog, kPromptId, self->prompt_.c_str());
            ::SetDlgItemTextW(dialog, IDOK, L"OK");
            ::SetDlgItemTextW(dialog, IDCANCEL, L"Cancel");
            ::SetDlgItemTextW(dialog, kAnswerId, self->answer_.c_str());
            ::SetFocus(::GetDlgItem(dialog, kAnswerId));
            ::SendDlgItemMessageW(dialog, kAnswerId, EM_SETSEL, 0, -1);
            // FALSE keeps the focus on the answer box set above; TRUE would let the dialog manager
            // move it.
            return FALSE;  // focus set here
        }
        if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
            auto* self = reinterpret_cast<InputDialog*>(::GetWindowLongPtrW(dialog, DWLP_USER));
            // The answer is read before EndDialog, while the box still exists.
            if (LOWORD(wParam) == IDOK) self->answer_ = WindowText(::GetDlgItem(dialog, kAnswerId));
            ::EndDialog(dialog, LOWORD(wParam));
            return TRUE;
        }
        return FALSE;
    }

    std::wstring prompt_;
    std::wstring title_;
    std::wstring answer_;
};

}  // namespace

std::wstring ControlNameProperty(const std::string& name) {
    // One property key per control name; CreateControl sets it on the child window and WM_DESTROY
    // removes it.
    return L"FormsControl:" + platform::WideFromAnsi(name);
}

UINT SyncMessage() {
    // Registered on the first call and kept; every process registering the same string gets the
    // same message number.
    static const UINT message = ::RegisterWindowMessageW(L"Tallyra.Forms.Sync");
    return message;
}

Form::Form(const FormDescription& description) : title_(description.title) {
    RegisterWindowClass(&Form::WindowProc);
    RECT frame = {0, 0, description.width, description.height};
    const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    ::AdjustWindowRect(&frame, style, FALSE);
    // Passing `this` lets WindowProc set window_ during WM_NCCREATE, before this call returns.
    window_ = ::CreateWindowExW(0, kWindowClass, platform::WideFromAnsi(title_).c_str(), style, CW_USEDEFAULT,
                                CW_USEDEFAULT, frame.right - frame.left, frame.bottom - frame.top, nullptr,
                                nullptr, ::GetModuleHandleW(nullptr), this);
    // Hosted controls are created even if the window failed. Each keeps its HRESULT beside it, and
    // ConnectEvents is tried only after a successful creation.
    for (const HostedDescription& entry : description.hosted) {
        auto control = std::make_unique<HostedControl>();
        HRESULT result =
            entry.classId.empty() ? control->Create(entry.progId) : control->CreateByClassId(entry.classId);
        control->UseMemberIds(entry.memberIds);
        if (SUCCEEDED(result)) result = control->ConnectEvents();
        // Handler failures of a hosted control are shown in a message box titled with the form's
        // title.
        control->OnHandlerFailure([this](const std::string& failure) { Message(failure); });
        hosted_[entry.name] = {std::move(control), result};
    }
    if (window_ == nullptr) return;
    int id = kFirstControlId;
    // Ids follow the description's order: the first control gets 1000, the second 1001.
    for (const ControlDescription& control : description.controls) CreateControl(control, id++);
}

HostedControl* Form::Hosted(const std::string& name) const {
    auto found = hosted_.find(name);
    // A failed hosted control is still returned here; HostedResult tells whether it works.
    return found == hosted_.end() ? nullptr : found->second.control.get();
}

HRESULT Form::HostedResult(const std::string& name) const {
    auto found = hosted_.find(name);
    return found == hosted_.end() ? E_INVALIDARG : found->second.result;
}

Form::~Form() {
    // WM_DESTROY sets window_ to null, so a form already closed is not destroyed twice.
    if (window_ != nullptr) ::DestroyWindow(window_);
}

void Form::CreateControl(const ControlDescription& control, int id) {
    const wchar_t* windowClass = L"BUTTON";
    DWORD style = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
    DWORD extended = 0;
    const TextAlignment align = control.alignment;
    switch (control.kind) {
        case ControlKind::Button:
            // A caption too wide for its button wraps onto further lines, as the forms tool's do.
            style |= BS_PUSHBUTTON | BS_MULTILINE;
            break;
        case ControlKind::CheckBox:
            style |= BS_AUTOCHECKBOX | BS_MULTILINE;
            break;
        case ControlKind::TextBox:
            windowClass = L"EDIT";
            style |= ES_AUTOHSCROLL;
            extended = WS_EX_CLIENTEDGE;
            break;
        case ControlKind::MultiLineTextBox:
            windowClass = L"EDIT";
            style |= ES_MULTILINE | ES_AUTOVSCROLL | WS_VSCROLL | ES_WANTRETURN;
            // Without a horizontal scroll bar long lines wrap.
            if (control.scrollBars == ScrollBars::Both) style |= ES_AUTOHSCROLL | WS_HSCROLL;
            extended = WS_EX_CLIENTEDGE;
            break;
        case ControlKind::Label:
            windowClass = L"STATIC";
            // Reassigned rather than added to, so labels lose WS_TABSTOP and keyboard navigation
            // skips them.
            style = WS_CHILD | WS_VISIBLE;
            style |= align == TextAlignment::Right    ? SS_RIGHT
                     : align == TextAlignment::Center ? SS_CENTER
                                                      : SS_LEFT;
            break;
        case ControlKind::DropDownList:
            // Editable, as the forms tool's drop-down: its text may show without an item selected.
            windowClass = L"COMBOBOX";
            style |= CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_VSCROLL;
            break;
        case ControlKind::ListBox:
            windowClass = L"LISTBOX";
            style |= LBS_NOTIFY | WS_VSCROLL;
            extended = WS_EX_CLIENTEDGE;
            break;
    }
    // Alignment reaches text boxes here and labels above; the other kinds ignore it.
    if (control.kind == ControlKind::TextBox || control.kind == ControlKind::MultiLineTextBox) {
        if (align == TextAlignment::Right) style |= ES_RIGHT;
        if (align == TextAlignment::Center) style |= ES_CENTER;
    }
    // A drop-down's height includes its open list.
    const int height = control.kind == ControlKind::DropDownList ? control.height + 120 : control.height;
    HWND window = ::CreateWindowExW(extended, windowClass, L"", style, control.x, control.y, control.width,
                                    height, window_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                    ::GetModuleHandleW(nullptr), nullptr);
    // A failed child is not registered, so Control returns null for its name and the accessors
    // ignore it.
    if (window == nullptr) return;
    ::SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(FontFor(control)), FALSE);
    ::SetPropW(window, ControlNameProperty(control.name).c_str(), reinterpret_cast<HANDLE>(1));
    // A repeated name replaces the earlier entry, so the accessors reach only the last window of
    // that name.
    controls_[control.name] = {control.kind, window};
    names_[id] = control.name;
    const bool combo = control.kind == ControlKind::DropDownList;
    for (const ItemEntry& item : control.items) {
        const std::wstring text = platform::WideFromAnsi(item.text);
        // The item data goes to the index that ADDSTRING returned, keeping text and data paired.
        const LRESULT index = ::SendMessageW(window, combo ? CB_ADDSTRING : LB_ADDSTRING, 0,
                                             reinterpret_cast<LPARAM>(text.c_str()));
        ::SendMessageW(window, combo ? CB_SETITEMDATA : LB_SETITEMDATA, static_cast<WPARAM>(index),
                       item.data);
    }
    // The caption first: a selected item then shows its own text.
    if (control.kind != ControlKind::ListBox) {
        ::SetWindowTextW(window, platform::WideFromAnsi(control.caption).c_str());
    }
    // The selection comes after the caption, so a selected item's text replaces the caption in a
    // drop-down.
    if (control.selected) {
        ::SendMessageW(window, combo ? CB_SETCURSEL : LB_SETCURSEL, static_cast<WPARAM>(*control.selected),
                       0);
    }
    if (control.kind == ControlKind::CheckBox && control.checked) {
        ::SendMessageW(window, BM_SETCHECK, BST_CHECKED, 0);
    }
}

HFONT Form::FontFor(const ControlDescription& control) {
    const HFONT standard = static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT));
    // Without a size or bold, every control shares the stock GUI font, which is never created or
    // freed here.
    if (control.fontPoints <= 0 && !control.bold) return standard;
    // Fonts are cached per size and weight, owned by fonts_, and shared by controls that ask for
    // the same pair.
    platform::UniqueFont& font = fonts_[{control.fontPoints, control.bold}];
    if (!font) {
        LOGFONTW face = {};
        ::GetObjectW(standard, sizeof(face), &face);
        if (control.fontPoints > 0) {
            const HDC screen = ::GetDC(window_);
            // A negative height asks for character height: 12 points at 96 pixels per inch gives
            // -MulDiv(12, 96, 72) = -16.
            face.lfHeight = -::MulDiv(control.fontPoints, ::GetDeviceCaps(screen, LOGPIXELSY), 72);
            ::ReleaseDC(window_, screen);
        }
        face.lfWeight = control.bold ? FW_BOLD : FW_NORMAL;
        font.Reset(::CreateFontIndirectW(&face));
    }
    // If creation failed the cache entry stays empty, the stock font is used, and the next request
    // tries again.
    return font ? font.Get() : standard;
}

HWND Form::Control(const std::string& name) const {
    const Entry* entry = Find(name);
    return entry != nullptr ? entry->window : nullptr;
}

const Form::Entry* Form::Find(const std::string& control) const {
    auto found = controls_.find(control);
    return found == controls_.end() ? nullptr : &found->second;
}

void Form::OnClick(const std::string& control, Handler handler) {
    // A second registration for the same name replaces the first; the handler runs only on
    // BN_CLICKED.
    clicks_[control] = std::move(handler);
}

void Form::RunHandler(const Handler& action) {
    try {
        // Only std::exception is caught; its text appears in a message box and the message loop
        // goes on.
        action();
    } catch (const std::exception& error) {
        Message(error.what());
    }
}

int Form::Run() {
    // Exit code 1 when the window could not be created.
    if (window_ == nullptr) return 1;
    ::ShowWindow(window_, SW_SHOW);
    ::UpdateWindow(window_);
    MSG message;
    // GetMessageW answers 0 on WM_QUIT and -1 on error; either ends the loop.
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        // IsDialogMessageW gives Tab and arrow navigation between WS_TABSTOP children; window_ is
        // null once the window is destroyed.
        if (window_ != nullptr && ::IsDialogMessageW(window_, &message)) continue;
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    return 0;
}

LRESULT CALLBACK Form::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Messages arriving before WM_NCCREATE find no Form in GWLP_USERDATA and go to DefWindowProcW.
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        // Known from here on, before CreateWindowExW returns it.
        static_cast<Form*>(create->lpCreateParams)->window_ = window;
    }
    auto* form = reinterpret_cast<Form*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (form == nullptr) return ::DefWindowProcW(window, message, wParam, lParam);
    return form->Handle(message, wParam, lParam);
}

LRESULT Form::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    // A registered message's number is known only at run time, so it cannot be a case label and is
    // tested first.
    if (message == SyncMessage()) {
        ::SetPropW(window_, kSyncProperty, reinterpret_cast<HANDLE>(wParam));
        return 0;
    }
    switch (message) {
        case WM_COMMAND:
            // Ids with no name fall through to DefWindowProcW; a named control with no handler
            // still returns 0.
            if (HIWORD(wParam) == BN_CLICKED) {
                auto name = names_.find(LOWORD(wParam));
                if (name == names_.end()) break;
                auto handler = clicks_.find(name->second);
                if (handler != clicks_.end()) RunHandler(handler->second);
                return 0;
            }
            break;
        case WM_CLOSE:
            ::DestroyWindow(window_);
            return 0;
        case WM_DESTROY: {
            // Destroy handlers run first, while child windows and hosted controls still exist.
            for (const Handler& handler : onDestroy_) handler();
            // The hosted control objects go with the window, after the handlers that may use them.
            for (auto& [name, entry] : hosted_) entry.control->Release();
            // Structured bindings cannot be captured or reused here, so the property key is built
            // again for each name.
            for (const auto& [name, entry] : controls_)
                ::RemovePropW(entry.window, ControlNameProperty(name).c_str());
            ::RemovePropW(window_, kSyncProperty);
            ::SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
            // With window_ null, the destructor, Exit and Run's IsDialogMessageW call all skip the
            // gone window.
            window_ = nullptr;
            // Later accessor calls find no control and return their empty results.
            controls_.clear();
            ::PostQuitMessage(0);
            return 0;
        }
        default:
            break;
    }
    return ::DefWindowProcW(window_, message, wParam, lParam);
}

std::string Form::Text(const std::string& control) const {
    const Entry* entry = Find(control);
    // Unknown names read as "".
    if (entry == nullptr) return "";
    return platform::AnsiFromWide(WindowText(entry->window));
}

void Form::SetText(const std::string& control, const std::string& text) {
    const Entry* entry = Find(control);
    if (entry != nullptr) ::SetWindowTextW(entry->window, platform::WideFromAnsi(text).c_str());
}

bool Form::Checked(const std::string& control) const {
    const Entry* entry = Find(control);
    // Only BST_CHECKED counts, so an indeterminate box reads as unchecked.
    return entry != nullptr && ::SendMessageW(entry->window, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void Form::SetChecked(const std::string& control, bool checked) {
    const Entry* entry = Find(control);
    // BM_SETCHECK sends no BN_CLICKED: the box's handler does not run again.
    if (entry != nullptr)
        ::SendMessageW(entry->window, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

std::optional<int32_t> Form::SelectedIndex(const std::string& control) const {
    const Entry* entry = Find(control);
    if (entry == nullptr) return std::nullopt;
    const bool combo = entry->kind == ControlKind::DropDownList;
    const LRESULT index = ::SendMessageW(entry->window, combo ? CB_GETCURSEL : LB_GETCURSEL, 0, 0);
    // CB_ERR and LB_ERR are negative, so "nothing selected" becomes nullopt.
    if (index < 0) return std::nullopt;
    return static_cast<int32_t>(index);
}

std::optional<int32_t> Form::SelectedItemData(const std::string& control) const {
    const std::optional<int32_t> index = SelectedIndex(control);
    if (!index) return std::nullopt;
    // Find cannot be null here, because SelectedIndex already found the control.
    const bool combo = Find(control)->kind == ControlKind::DropDownList;
    return static_cast<int32_t>(::SendMessageW(Find(control)->window, combo ? CB_GETITEMDATA : LB_GETITEMDATA,
                                               static_cast<WPARAM>(*index), 0));
}

std::string Form::Input(const std::string& prompt, const std::optional<std::string>& title,
                        const std::string& defaultAnswer) {
    // With no title given, the dialog uses the form's title.
    InputDialog dialog(platform::WideFromAnsi(prompt), platform::WideFromAnsi(title.value_or(title_)),
                       platform::WideFromAnsi(defaultAnswer));
    return platform::AnsiFromWide(dialog.Show(window_));
}

void Form::Message(const std::string& text) {
    Message(text, title_);
}

// Once the window is destroyed window_ is null, and the box shows without an owner.
void Form::Message(const std::string& text, const std::string& title) {
    ::MessageBoxW(window_, platform::WideFromAnsi(text).c_str(), platform::WideFromAnsi(title).c_str(), MB_OK);
}

void Form::Exit() {
    if (window_ != nullptr) ::DestroyWindow(window_);
}

std::optional<std::string> Form::OpenFile(const std::string& title, const std::string& filter) {
    // The filter's pairs are separated by zeros: convert it whole, not as one C string.
    const std::wstring wideFilter =
        platform::WideFromAnsi(std::string_view(filter.data(), filter.size())) + L'\0';
    const std::wstring wideTitle = platform::WideFromAnsi(title);
    // The chosen path must fit MAX_PATH characters, terminator included.
    wchar_t file[MAX_PATH] = {};
    OPENFILENAMEW request = {};
    request.lStructSize = sizeof(request);
    request.hwndOwner = window_;
    request.lpstrFilter = wideFilter.c_str();
    request.lpstrFile = file;
    request.nMaxFile = MAX_PATH;
    // An empty title leaves the dialog's own default title.
    request.lpstrTitle = wideTitle.empty() ? nullptr : wideTitle.c_str();
    request.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
    // Cancel and errors both return nullopt.
    if (!::GetOpenFileNameW(&request)) return std::nullopt;
    return platform::AnsiFromWide(file);
}

}  // namespace forms
