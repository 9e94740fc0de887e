// TestControl.dll: the tests' control as an in-process server, so that tests register it with
// regsvr32 and create it by its ProgID as an application does.
#include <windows.h>
#include <olectl.h>

#include "platform/com/ClassFactory.h"
#include "platform/com/ControlRegistration.h"
#include "platform/com/PropertyPage.h"
#include "platform/com/ServerModule.h"
#include "tests/platform/com/TestControl.h"

namespace {

// One description serves both registration and unregistration, so both touch the same library,
// control (with its misc status) and page entries.
const platform::ControlModule& Module() {
    static const platform::ControlModule module{
        testcontrol::kLibrary,
        1,
        0,
        {{{testcontrol::kControl, testcontrol::kProgId, L"Tally Test Control"}, testcontrol::kMiscStatus, 1}},
        {{testcontrol::kPage, testcontrol::kPageProgId, L"Tally Test Control Page"}},
    };
    return module;
}

const platform::PropertyPageDescription kPage{testcontrol::kPage, testcontrol::kPageDialog,
                                              testcontrol::kPageCaption};

HRESULT CreatePage(REFIID iid, void** object) {
    return platform::CreatePropertyPage(kPage, iid, object);
}

}  // namespace

// The out pointer is cleared first, so every failing path leaves the caller with null. Only the
// control and its page are served; any other CLSID gets CLASS_E_CLASSNOTAVAILABLE.
STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (IsEqualCLSID(clsid, testcontrol::kControl)) {
        return platform::ClassFactory::Create(&platform::CreateControl<testcontrol::TestControl>, iid,
                                              object);
    }
    if (IsEqualCLSID(clsid, testcontrol::kPage))
        return platform::ClassFactory::Create(&CreatePage, iid, object);
    return CLASS_E_CLASSNOTAVAILABLE;
}

// Whether the DLL may unload is left wholly to ServerModule's count of live objects and locks.
STDAPI DllCanUnloadNow() {
    return platform::ServerModule::CanUnload() ? S_OK : S_FALSE;
}

// Registration records this module's own path as the server for the classes in Module().
STDAPI DllRegisterServer() {
    return platform::RegisterControlModule(Module(), platform::ServerModule::Path());
}

STDAPI DllUnregisterServer() {
    return platform::UnregisterControlModule(Module());
}
