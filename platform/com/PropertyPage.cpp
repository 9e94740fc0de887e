/*
 * Implements a property page that only shows a dialog from this module's resources and never edits
 * its objects. CreatePropertyPage makes the page with one reference, hands out the requested
 * interface and drops its own reference, so a failed QueryInterface destroys the page at once. The
 * frame drives it through IPropertyPage: GetPageInfo measures the dialog by creating a throwaway
 * copy, Activate creates the real one, Show and Move act on it, and Deactivate lets it go. The
 * site and the objects are held as counted references.
 */
#include "platform/com/PropertyPage.h"

#include <new>

namespace platform {
namespace {

// TRUE for WM_INITDIALOG lets the dialog manager set the default focus; every other message gets
// the default dialog handling.
INT_PTR CALLBACK PageDialogProcedure(HWND, UINT message, WPARAM, LPARAM) {
    // The page has no controls of its own to set up; the dialog manager does the rest.
    return message == WM_INITDIALOG ? TRUE : FALSE;
}

// A copy of string resource `id` of this module in task memory; null when there is none.
LPOLESTR TaskStringResource(WORD id) {
    const wchar_t* text = nullptr;
    // A buffer size of 0 asks LoadStringW for a read-only pointer into the resource itself; that
    // text is not null-terminated, hence the copy by length.
    const int length = ::LoadStringW(ServerModule::Handle(), id, reinterpret_cast<LPWSTR>(&text), 0);
    if (length <= 0 || text == nullptr) return nullptr;
    // Room for length + 1 characters: a 7-character caption takes 16 bytes. Task memory lets the
    // frame free pszTitle with CoTaskMemFree.
    auto* copy = static_cast<LPOLESTR>(::CoTaskMemAlloc((static_cast<size_t>(length) + 1) * sizeof(wchar_t)));
    if (copy == nullptr) return nullptr;
    for (int i = 0; i < length; ++i) copy[i] = text[i];
    copy[length] = L'\0';
    return copy;
}

}  // namespace

HRESULT CreatePropertyPage(const PropertyPageDescription& description, REFIID iid, void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    // nothrow turns a lack of memory into E_OUTOFMEMORY instead of an exception crossing the COM
    // boundary.
    auto* page = new (std::nothrow) FixedPropertyPage(description);
    if (page == nullptr) return E_OUTOFMEMORY;
    const HRESULT hr = page->QueryInterface(iid, object);
    // After a successful QueryInterface the caller holds the only reference; after a failed one
    // this Release deletes the page.
    page->Release();
    return hr;
}

STDMETHODIMP FixedPropertyPage::QueryInterface(REFIID iid, void** object) {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IPropertyPage)) {
        *object = static_cast<IPropertyPage*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) FixedPropertyPage::Release() {
    // The decrement and the read are one atomic step, so two threads releasing at once cannot both
    // see zero.
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
}

HWND FixedPropertyPage::CreateDialogWindow(HWND parent) const {
    return ::CreateDialogParamW(ServerModule::Handle(), MAKEINTRESOURCEW(description_.dialog), parent,
                                PageDialogProcedure, 0);
}

STDMETHODIMP FixedPropertyPage::SetPageSite(IPropertyPageSite* site) {
    site_ = ComPtr<IPropertyPageSite>(site);
    return S_OK;
}

STDMETHODIMP FixedPropertyPage::Activate(HWND parent, LPCRECT position, BOOL) {
    // A second Activate without Deactivate is refused, so the window already shown stays the only
    // one.
    if (window_) return E_UNEXPECTED;
    window_.Reset(CreateDialogWindow(parent));
    if (!window_)
        return HRESULT_FROM_WIN32(::GetLastError() != 0 ? ::GetLastError() : ERROR_INVALID_WINDOW_HANDLE);
    if (position != nullptr) Move(position);
    return S_OK;
}

STDMETHODIMP FixedPropertyPage::Deactivate() {
    window_.Reset();
    return S_OK;
}

STDMETHODIMP FixedPropertyPage::GetPageInfo(PROPPAGEINFO* info) {
    if (info == nullptr) return E_POINTER;
    // The dialog is measured by making it, out of sight as a child of a message-only window:
    // its size in pixels depends on its font.
    SIZE size{0, 0};
    // When the dialog cannot be made, the size stays 0 x 0.
    UniqueWindow measured(CreateDialogWindow(HWND_MESSAGE));
    if (measured) {
        RECT client{};
        ::GetClientRect(measured.Get(), &client);
        size = {client.right - client.left, client.bottom - client.top};
    }
    info->cb = sizeof(PROPPAGEINFO);
    // Null when the string is missing or memory runs out; whatever is returned belongs to the
    // caller.
    info->pszTitle = TaskStringResource(description_.caption);
    info->size = size;
    info->pszDocString = nullptr;
    info->pszHelpFile = nullptr;
    info->dwHelpContext = 0;
    // Unmeasured (size 0), the frame sizes itself by its other pages; Activate reports the failure.
    return S_OK;
}

STDMETHODIMP FixedPropertyPage::SetObjects(ULONG count, IUnknown** objects) {
    // Zero objects with a null array is accepted and empties the list.
    if (count != 0 && objects == nullptr) return E_POINTER;
    try {
        std::vector<ComPtr<IUnknown>> kept;
        for (ULONG i = 0; i < count; ++i) kept.emplace_back(objects[i]);
        // The old list is replaced only once every reference is taken, so a failed allocation
        // leaves the previous objects in place.
        objects_ = std::move(kept);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

STDMETHODIMP FixedPropertyPage::Show(UINT command) {
    if (!window_) return E_UNEXPECTED;
    ::ShowWindow(window_.Get(), static_cast<int>(command));
    return S_OK;
}

STDMETHODIMP FixedPropertyPage::Move(LPCRECT position) {
    if (position == nullptr) return E_POINTER;
    if (!window_) return E_UNEXPECTED;
    ::MoveWindow(window_.Get(), position->left, position->top, position->right - position->left,
                 position->bottom - position->top, TRUE);
    return S_OK;
}

STDMETHODIMP FixedPropertyPage::TranslateAccelerator(MSG* message) {
    if (message == nullptr) return E_POINTER;
    // S_OK tells the frame that the dialog used the message (tab, arrow keys); S_FALSE, given also
    // when no dialog exists, lets the frame handle it.
    return window_ && ::IsDialogMessageW(window_.Get(), message) ? S_OK : S_FALSE;
}

}  // namespace platform
