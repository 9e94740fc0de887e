// The four exports of every service-object library. Compiled into each library (not taken from an
// archive) so that the module definition file finds them.
#include <windows.h>
#include <olectl.h>

#include "framework/shell/ServiceLibrary.h"
#include "platform/com/ServerModule.h"

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* object) {
    return GetServiceClassObject(ThisServiceLibrary(), clsid, iid, object);
}

STDAPI DllCanUnloadNow() {
    return platform::ServerModule::CanUnload() ? S_OK : S_FALSE;
}

STDAPI DllRegisterServer() {
    const ServiceLibrary& library = ThisServiceLibrary();
    const HRESULT hr = RegisterServiceLibrary(library, platform::ServerModule::Path(), IsWindowsNt());
    return library.registrationAlwaysSucceeds ? S_OK : hr;
}

STDAPI DllUnregisterServer() {
    const ServiceLibrary& library = ThisServiceLibrary();
    const HRESULT hr = UnregisterServiceLibrary(library, IsWindowsNt());
    return library.registrationAlwaysSucceeds ? S_OK : hr;
}
