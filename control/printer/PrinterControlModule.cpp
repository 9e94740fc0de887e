// The exports of PrinterControl.ocx: its two classes (the control and its property page) and their
// registration with the type library.
#include <windows.h>
#include <olectl.h>

#include <new>

#include "control/engine/StaticPropertyPage.h"
#include "control/printer/PrinterControl.h"
#include "platform/com/ClassFactory.h"
#include "platform/com/ControlRegistration.h"
#include "platform/com/ServerModule.h"

namespace printerctl {
namespace {

HRESULT CreatePropertyPage(REFIID iid, void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    auto* page = new (std::nothrow) control::StaticPropertyPage(kPageDialog, kPageCaptionString);
    if (page == nullptr) return E_OUTOFMEMORY;
    const HRESULT hr = page->QueryInterface(iid, object);
    page->Release();
    return hr;
}

const platform::ControlModule& Module() {
    static const platform::ControlModule module{
        kLibraryId,
        1,
        0,
        {{{kControlClassId, L"OPOS.POSPrinter", L"OPOS POSPrinter OLE Control"},
          kMiscStatus,
          kToolboxBitmap}},
        {{kPropertyPageClassId, L"OPOS POSPrinter.POSPrinterPropPage.1",
          L"OPOS POSPrinter OLE Property Page"}}};
    return module;
}

}  // namespace
}  // namespace printerctl

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (IsEqualCLSID(clsid, printerctl::kControlClassId)) {
        return platform::ClassFactory::Create(&platform::CreateControl<printerctl::CPOSPrinterCtrl>, iid,
                                              object);
    }
    if (IsEqualCLSID(clsid, printerctl::kPropertyPageClassId)) {
        return platform::ClassFactory::Create(&printerctl::CreatePropertyPage, iid, object);
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

STDAPI DllCanUnloadNow() {
    return platform::ServerModule::CanUnload() ? S_OK : S_FALSE;
}

STDAPI DllRegisterServer() {
    return platform::RegisterControlModule(printerctl::Module(), platform::ServerModule::Path());
}

STDAPI DllUnregisterServer() {
    return platform::UnregisterControlModule(printerctl::Module());
}
