// The exports of PrinterControl.ocx: its two classes (the control and its property page) and their
// registration with the type library.
#include <windows.h>
#include <olectl.h>

#include "control/printer/PrinterControl.h"
#include "platform/com/ClassFactory.h"
#include "platform/com/ControlRegistration.h"
#include "platform/com/PropertyPage.h"
#include "platform/com/ServerModule.h"

namespace printerctl {
namespace {

// The page shows dialog 100 under the caption "General" and changes nothing.
const platform::PropertyPageDescription kPage{kPropertyPageClassId, kPageDialog, kPageCaptionString};

// Adapts kPage to the creator signature the class factory takes, so DllGetClassObject can hand
// over this function's address the same way it hands over CreateControl for the control.
HRESULT CreatePropertyPage(REFIID iid, void** object) {
    return platform::CreatePropertyPage(kPage, iid, object);
}

const platform::ControlModule& Module() {
    // Built on the first call and kept for the process, so DllRegisterServer and
    // DllUnregisterServer work from the same class ids, names and library id.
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
    // The out pointer is cleared before any match, so the caller sees null whenever no factory is
    // made. Any class id other than these two gets CLASS_E_CLASSNOTAVAILABLE.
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
    // Passes this module's own path, so the registered entries point at the file that is running.
    return platform::RegisterControlModule(printerctl::Module(), platform::ServerModule::Path());
}

STDAPI DllUnregisterServer() {
    return platform::UnregisterControlModule(printerctl::Module());
}
