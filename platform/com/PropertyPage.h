// A property page that shows a dialog template of the module and changes nothing: what a control
// offers when its settings are not edited through pages. The page frame (OleCreatePropertyFrame)
// or a container hosts it through IPropertyPage.
//
//   const platform::PropertyPageDescription kPage{CLSID_MyPage, 100, 100};  // dialog, caption string
//   HRESULT CreateMyPage(REFIID iid, void** object) { return platform::CreatePropertyPage(kPage, iid,
//   object); }
#pragma once

#include <windows.h>
#include <ocidl.h>

#include <atomic>
#include <vector>

#include "platform/com/ComPtr.h"
#include "platform/com/ServerModule.h"
#include "platform/win32/Handles.h"

namespace platform {

struct PropertyPageDescription {
    CLSID clsid;
    WORD dialog;   // resource number of the page's dialog template (a child dialog)
    WORD caption;  // resource number of the string shown as the page's title
};

class FixedPropertyPage final : public IPropertyPage {
  public:
    explicit FixedPropertyPage(const PropertyPageDescription& description) : description_(description) {}
    FixedPropertyPage(const FixedPropertyPage&) = delete;
    FixedPropertyPage& operator=(const FixedPropertyPage&) = delete;

    STDMETHODIMP QueryInterface(REFIID iid, void** object) override;
    STDMETHODIMP_(ULONG) AddRef() override { return ++references_; }
    STDMETHODIMP_(ULONG) Release() override;

    STDMETHODIMP SetPageSite(IPropertyPageSite* site) override;
    // Creates the dialog as a child of `parent` in `position`; shown by Show.
    STDMETHODIMP Activate(HWND parent, LPCRECT position, BOOL modal) override;
    STDMETHODIMP Deactivate() override;
    // The caption string and the dialog's size in pixels (0 x 0 when it cannot be made).
    STDMETHODIMP GetPageInfo(PROPPAGEINFO* info) override;
    // The objects are kept while the page is shown; nothing is read from or written to them.
    STDMETHODIMP SetObjects(ULONG count, IUnknown** objects) override;
    STDMETHODIMP Show(UINT command) override;
    STDMETHODIMP Move(LPCRECT position) override;
    STDMETHODIMP IsPageDirty() override { return S_FALSE; }
    STDMETHODIMP Apply() override { return S_OK; }
    STDMETHODIMP Help(LPCOLESTR) override { return E_NOTIMPL; }
    STDMETHODIMP TranslateAccelerator(MSG* message) override;

    // The dialog while the page is active (null otherwise).
    HWND Window() const { return window_.Get(); }

  private:
    ~FixedPropertyPage() = default;
    HWND CreateDialogWindow(HWND parent) const;

    const PropertyPageDescription& description_;
    std::atomic<ULONG> references_{1};
    ServerObjectCount count_;
    ComPtr<IPropertyPageSite> site_;
    std::vector<ComPtr<IUnknown>> objects_;
    UniqueWindow window_;
};

// The class-factory entry point of a page; `description` must outlive every page made from it.
HRESULT CreatePropertyPage(const PropertyPageDescription& description, REFIID iid, void** object);

}  // namespace platform
