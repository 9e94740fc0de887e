/*
 * Writes the registry entries a container reads for the file's controls and property pages, and
 * removes them again. Registration loads the file's type library, checks its GUID against the
 * module description and registers it before any class is written. Each control then gets its
 * in-process server keys with apartment threading plus the control subkeys, and each page gets
 * only the server keys. The helpers chain one LSTATUS, so the first failed step skips the rest and
 * its code is what they return. Unregistration removes the type library first and then tries every
 * class.
 */
#include "platform/com/ControlRegistration.h"

#include <olectl.h>

#include "platform/com/ComPtr.h"
#include "platform/win32/Registry.h"

namespace platform {
namespace {

// Writes `value` as the default value of CLSID\{...}\<subKey>.
LSTATUS SetClassSubKey(HKEY classKey, const wchar_t* subKey, const std::wstring& value) {
    UniqueRegKey key;
    LSTATUS status = CreateRegKey(classKey, subKey, KEY_WRITE, key);
    if (status == ERROR_SUCCESS) status = SetRegString(key.Get(), nullptr, value);
    return status;
}

// Adds ThreadingModel=Apartment beside the InprocServer32 entries that RegisterInprocServerClass
// writes, reopening that key through the CLSID string.
LSTATUS RegisterApartmentClass(const ServerClassKeys& keys, const std::wstring& modulePath) {
    LSTATUS status = RegisterInprocServerClass(keys, modulePath);
    UniqueRegKey serverKey;
    if (status == ERROR_SUCCESS) {
        status = CreateRegKey(HKEY_CLASSES_ROOT, L"CLSID\\" + ClsidToString(keys.clsid) + L"\\InprocServer32",
                              KEY_WRITE, serverKey);
    }
    if (status == ERROR_SUCCESS) status = SetRegString(serverKey.Get(), L"ThreadingModel", L"Apartment");
    return status;
}

LSTATUS RegisterControlClass(const ControlClassKeys& control, const ControlModule& module,
                             const std::wstring& modulePath) {
    LSTATUS status = RegisterApartmentClass(control.server, modulePath);
    UniqueRegKey classKey;
    if (status == ERROR_SUCCESS) {
        status = CreateRegKey(HKEY_CLASSES_ROOT, L"CLSID\\" + ClsidToString(control.server.clsid), KEY_WRITE,
                              classKey);
    }
    // Read even when the key could not be created; every later write is gated on status, so the
    // handle is then never used.
    const HKEY key = classKey.Get();
    const std::wstring misc = std::to_wstring(control.miscStatus);
    if (status == ERROR_SUCCESS) status = SetClassSubKey(key, L"Control", std::wstring());
    if (status == ERROR_SUCCESS) status = SetClassSubKey(key, L"MiscStatus", L"0");
    // The status for the content aspect (DVASPECT_CONTENT = 1), which containers ask.
    if (status == ERROR_SUCCESS) status = SetClassSubKey(key, L"MiscStatus\\1", misc);
    if (status == ERROR_SUCCESS) {
        // With toolboxBitmap 101 the value is the module path, a comma, a space and 101.
        status = SetClassSubKey(key, L"ToolboxBitmap32",
                                modulePath + L", " + std::to_wstring(control.toolboxBitmap));
    }
    if (status == ERROR_SUCCESS) status = SetClassSubKey(key, L"TypeLib", ClsidToString(module.typeLibrary));
    if (status == ERROR_SUCCESS) {
        // Major 1 and minor 0 give "1.0".
        status = SetClassSubKey(
            key, L"Version",
            std::to_wstring(module.typeLibraryMajor) + L"." + std::to_wstring(module.typeLibraryMinor));
    }
    return status;
}

}  // namespace

HRESULT RegisterControlModule(const ControlModule& module, const std::wstring& modulePath) {
    ITypeLib* loaded = nullptr;
    // REGKIND_NONE loads without registering, so the GUID can be checked before anything is
    // written; an empty path fails without loading.
    if (modulePath.empty() || FAILED(::LoadTypeLibEx(modulePath.c_str(), REGKIND_NONE, &loaded))) {
        return SELFREG_E_TYPELIB;
    }
    ComPtr<ITypeLib> library = ComPtr<ITypeLib>::Adopt(loaded);
    // The file's library must be the one its classes name, or unregistering could not find it.
    TLIBATTR* attributes = nullptr;
    if (FAILED(library->GetLibAttr(&attributes))) return SELFREG_E_TYPELIB;
    const bool named = IsEqualGUID(attributes->guid, module.typeLibrary);
    // Released before the result is acted on, so neither branch keeps the attributes.
    library->ReleaseTLibAttr(attributes);
    if (!named || FAILED(::RegisterTypeLib(library.Get(), const_cast<wchar_t*>(modulePath.c_str()), nullptr)))
        return SELFREG_E_TYPELIB;

    for (const ControlClassKeys& control : module.controls) {
        if (RegisterControlClass(control, module, modulePath) != ERROR_SUCCESS) return SELFREG_E_CLASS;
    }
    for (const ServerClassKeys& page : module.propertyPages) {
        if (RegisterApartmentClass(page, modulePath) != ERROR_SUCCESS) return SELFREG_E_CLASS;
    }
    return S_OK;
}

HRESULT UnregisterControlModule(const ControlModule& module) {
    // Picks the system kind of the running build, so a 64-bit module removes the 64-bit
    // registration and a 32-bit module the 32-bit one.
    const SYSKIND kind = sizeof(void*) == 8 ? SYS_WIN64 : SYS_WIN32;
    if (FAILED(::UnRegisterTypeLib(module.typeLibrary, module.typeLibraryMajor, module.typeLibraryMinor,
                                   LOCALE_NEUTRAL, kind))) {
        return SELFREG_E_TYPELIB;
    }
    HRESULT result = S_OK;
    // A failure does not stop the loop: every class is tried, and SELFREG_E_CLASS is answered if
    // any of them failed.
    for (const ControlClassKeys& control : module.controls) {
        if (UnregisterServerClass(control.server) != ERROR_SUCCESS) result = SELFREG_E_CLASS;
    }
    for (const ServerClassKeys& page : module.propertyPages) {
        if (UnregisterServerClass(page) != ERROR_SUCCESS) result = SELFREG_E_CLASS;
    }
    return result;
}

}  // namespace platform
