// A property page that shows a dialog from its module's resources and exchanges no data: a
// container's property frame hosts it, and nothing the user does there changes the control.
#pragma once

#include <windows.h>
#include <ocidl.h>

#include <atomic>

#include "platform/com/ComPtr.h"
#include "platform/com/ServerModule.h"

namespace control {

class StaticPropertyPage final : public IPropertyPage {
  public:
    // `dialog` and `caption` are resource numbers of the module: the page's dialog template and the
    // string shown on its tab.
    StaticPropertyPage(WORD dialog, UINT caption) : dialog_(dialog), caption_(caption) {}
    StaticPropertyPage(const StaticPropertyPage&) = delete;
    StaticPropertyPage& operator=(const StaticPropertyPage&) = delete;

    STDMETHODIMP QueryInterface(REFIID iid, void** object) override;
    STDMETHODIMP_(ULONG) AddRef() override { return ++references_; }
    STDMETHODIMP_(ULONG) Release() override;

    STDMETHODIMP SetPageSite(IPropertyPageSite* site) override;
    // Creates the dialog as a child of `parent` at `bounds`, hidden until Show.
    STDMETHODIMP Activate(HWND parent, LPCRECT bounds, BOOL modal) override;
    STDMETHODIMP Deactivate() override;
    STDMETHODIMP GetPageInfo(PROPPAGEINFO* info) override;
    STDMETHODIMP SetObjects(ULONG count, IUnknown** objects) override;
    STDMETHODIMP Show(UINT command) override;
    STDMETHODIMP Move(LPCRECT bounds) override;
    STDMETHODIMP IsPageDirty() override { return S_FALSE; }
    STDMETHODIMP Apply() override { return S_OK; }
    STDMETHODIMP Help(LPCOLESTR) override { return E_NOTIMPL; }
    STDMETHODIMP TranslateAccelerator(MSG*) override { return S_FALSE; }

    HWND Window() const { return window_; }

  private:
    ~StaticPropertyPage();
    static INT_PTR CALLBACK DialogProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

    WORD dialog_;
    UINT caption_;
    std::atomic<ULONG> references_{1};
    platform::ServerObjectCount count_;
    platform::ComPtr<IPropertyPageSite> site_;
    HWND window_ = nullptr;
};

}  // namespace control
