/*
 * Implements an IPropertyPage with no data, whose lifetime follows its own reference count, which
 * starts at one. Its window exists only between Activate and Deactivate. GetPageInfo answers the
 * tab caption from a string resource and the size of the dialog template. Show and Move act only
 * while the window exists, and the destructor destroys any window still open.
 */
#include "control/engine/StaticPropertyPage.h"

#include <string>

namespace control {
namespace {

LPOLESTR CoTaskText(const std::wstring& text) {
    // The count includes the terminator, so an empty caption still gets a one-character allocation
    // and a non-null title.
    const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    auto* copy = static_cast<LPOLESTR>(::CoTaskMemAlloc(bytes));
    if (copy != nullptr) ::memcpy(copy, text.c_str(), bytes);
    return copy;
}

std::wstring ResourceString(UINT id) {
    const wchar_t* text = nullptr;
    // With a buffer size of zero, LoadStringW stores a read-only pointer into the resource itself,
    // and that text is not null-terminated, so the copy takes exactly `length` characters. A
    // missing string gives an empty caption.
    const int length =
        ::LoadStringW(platform::ServerModule::Handle(), id, reinterpret_cast<LPWSTR>(&text), 0);
    return length > 0 && text != nullptr ? std::wstring(text, static_cast<size_t>(length)) : std::wstring();
}

}  // namespace

StaticPropertyPage::~StaticPropertyPage() {
    Deactivate();
}

STDMETHODIMP StaticPropertyPage::QueryInterface(REFIID iid, void** object) {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IPropertyPage)) {
        *object = static_cast<IPropertyPage*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) StaticPropertyPage::Release() {
    // `left` comes from the decrement itself and not from the member afterwards, because the
    // object may already be deleted when it is returned.
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
}

STDMETHODIMP StaticPropertyPage::SetPageSite(IPropertyPageSite* site) {
    site_ = platform::ComPtr<IPropertyPageSite>(site);
    return S_OK;
}

STDMETHODIMP StaticPropertyPage::Activate(HWND parent, LPCRECT bounds, BOOL) {
    // A second Activate without a Deactivate between them is refused, so the first window is kept.
    if (window_ != nullptr) return E_UNEXPECTED;
    window_ = ::CreateDialogParamW(platform::ServerModule::Handle(), MAKEINTRESOURCEW(dialog_), parent,
                                   &StaticPropertyPage::DialogProc, 0);
    if (window_ == nullptr) return HRESULT_FROM_WIN32(::GetLastError());
    if (bounds != nullptr) Move(bounds);
    return S_OK;
}

STDMETHODIMP StaticPropertyPage::Deactivate() {
    if (window_ != nullptr) ::DestroyWindow(window_);
    window_ = nullptr;
    return S_OK;
}

STDMETHODIMP StaticPropertyPage::GetPageInfo(PROPPAGEINFO* info) {
    if (info == nullptr) return E_POINTER;
    *info = PROPPAGEINFO{};
    info->cb = sizeof(PROPPAGEINFO);
    info->pszTitle = CoTaskText(ResourceString(caption_));
    // The dialog's size in pixels: its template measured by creating it hidden (message-only, so
    // that no display is needed).
    const HWND probe = ::CreateDialogParamW(platform::ServerModule::Handle(), MAKEINTRESOURCEW(dialog_),
                                            HWND_MESSAGE, &StaticPropertyPage::DialogProc, 0);
    if (probe != nullptr) {
        RECT rect{};
        ::GetWindowRect(probe, &rect);
        // Set only when the probe was created; otherwise the size stays zero from the cleared
        // struct.
        info->size = SIZE{rect.right - rect.left, rect.bottom - rect.top};
        ::DestroyWindow(probe);
    }
    // The result depends only on the title allocation; a failed probe still answers S_OK with a
    // zero size.
    return info->pszTitle != nullptr ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP StaticPropertyPage::SetObjects(ULONG, IUnknown**) {
    return S_OK;  // nothing to exchange with them
}

STDMETHODIMP StaticPropertyPage::Show(UINT command) {
    if (window_ == nullptr) return E_UNEXPECTED;
    ::ShowWindow(window_, static_cast<int>(command));
    return S_OK;
}

STDMETHODIMP StaticPropertyPage::Move(LPCRECT bounds) {
    if (window_ == nullptr) return E_UNEXPECTED;
    if (bounds == nullptr) return E_POINTER;
    ::MoveWindow(window_, bounds->left, bounds->top, bounds->right - bounds->left,
                 bounds->bottom - bounds->top, TRUE);
    return S_OK;
}

}  // namespace control
