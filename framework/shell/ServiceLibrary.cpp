/*
 * Provides a COM DLL's class-object lookup and its self-registration for a table of service
 * classes. Registration writes each class's server keys, then the threading model, the type
 * library and, on NT, an event log source, and returns the first failure. Unregistration deletes
 * the same keys and type library and treats entries already missing as success, so it can be run
 * repeatedly.
 */
#include "framework/shell/ServiceLibrary.h"

#include <olectl.h>

#include "platform/com/ServerRegistration.h"
#include "platform/win32/Registry.h"

namespace {

HRESULT FromStatus(LSTATUS status) {
    // For example, ERROR_ACCESS_DENIED (5) becomes 0x80070005.
    return status == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(status);
}

platform::ServerClassKeys KeysOf(const ServiceClass& serviceClass) {
    return {serviceClass.clsid, serviceClass.progId, serviceClass.description};
}

}  // namespace

std::wstring ClsidToString(const CLSID& clsid) {
    return platform::ClsidToString(clsid);
}

bool RegisterThreadingModel(const CLSID& clsid) {
    // Both keys are created if missing, and then ThreadingModel is set to Apartment. The function
    // returns false at the first failure.
    platform::UniqueRegKey classKey;
    if (platform::CreateRegKey(HKEY_CLASSES_ROOT, L"CLSID\\" + ClsidToString(clsid), KEY_WRITE, classKey) !=
        ERROR_SUCCESS) {
        return false;
    }
    platform::UniqueRegKey serverKey;
    if (platform::CreateRegKey(classKey.Get(), L"InProcServer32", KEY_WRITE, serverKey) != ERROR_SUCCESS) {
        return false;
    }
    return platform::SetRegString(serverKey.Get(), L"ThreadingModel", L"Apartment") == ERROR_SUCCESS;
}

void UnregisterClsid(const CLSID& clsid) {
    // The status returned by the delete is ignored.
    DeleteRegKeyTree(HKEY_CLASSES_ROOT, L"CLSID\\" + ClsidToString(clsid));
}

LSTATUS DeleteRegKeyTree(HKEY parent, const std::wstring& name) {
    return platform::DeleteRegKeyTree(parent, name);
}

std::wstring EventLogSourceKey(const ServiceLibrary& library) {
    return std::wstring(L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\") + library.name;
}

bool IsWindowsNt() {
    OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof(version);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    // A failed version query counts as not NT.
    if (!::GetVersionExW(&version)) return false;
#pragma GCC diagnostic pop
    return version.dwPlatformId == VER_PLATFORM_WIN32_NT;
}

HRESULT GetServiceClassObject(const ServiceLibrary& library, REFCLSID clsid, REFIID iid, void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    for (const auto& serviceClass : library.classes) {
        // The first matching class is used.
        if (IsEqualCLSID(clsid, serviceClass.clsid)) {
            return platform::ClassFactory::Create(serviceClass.create, iid, object);
        }
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT RegisterServiceLibrary(const ServiceLibrary& library, const std::wstring& modulePath,
                               bool windowsNt) {
    // An empty path is refused before any key is written.
    if (modulePath.empty()) return SELFREG_E_CLASS;
    for (const auto& serviceClass : library.classes) {
        const HRESULT hr = FromStatus(platform::RegisterInprocServerClass(KeysOf(serviceClass), modulePath));
        // Classes registered before a failure stay registered.
        if (FAILED(hr)) return hr;
    }
    for (const auto& serviceClass : library.classes) {
        // Only device classes get a ThreadingModel value, and only when the library asks for it.
        if (serviceClass.deviceClass && library.threadingModel && !RegisterThreadingModel(serviceClass.clsid))
            return SELFREG_E_CLASS;
    }
    if (library.typeLibrary != nullptr) {
        ITypeLib* typeLibrary = nullptr;
        // REGKIND_REGISTER loads the type library from the module and registers it. The loaded
        // interface is not needed afterward, so it is only released.
        if (FAILED(::LoadTypeLibEx(modulePath.c_str(), REGKIND_REGISTER, &typeLibrary))) return SELFREG_E_TYPELIB;
        typeLibrary->Release();
    }
    if (!library.eventLogSource || !windowsNt) return S_OK;

    platform::UniqueRegKey sourceKey;
    // Each step runs only while the previous one succeeded, so the first failure is the one
    // returned.
    HRESULT hr = FromStatus(platform::CreateRegKey(HKEY_LOCAL_MACHINE, EventLogSourceKey(library),
                                                   KEY_ALL_ACCESS, sourceKey, library.name));
    if (SUCCEEDED(hr)) {
        hr = FromStatus(
            platform::SetRegString(sourceKey.Get(), L"EventMessageFile", modulePath, REG_EXPAND_SZ));
    }
    if (SUCCEEDED(hr)) {
        // These are the error, warning and information types, which together form the bitmask 7.
        hr = FromStatus(
            platform::SetRegDword(sourceKey.Get(), L"TypesSupported",
                                  EVENTLOG_ERROR_TYPE | EVENTLOG_WARNING_TYPE | EVENTLOG_INFORMATION_TYPE));
    }
    return hr;
}

HRESULT UnregisterServiceLibrary(const ServiceLibrary& library, bool windowsNt) {
    HRESULT result = S_OK;
    auto keep = [&result](LSTATUS status) {
        // Only the first real failure is kept. A key that is already gone does not count as a
        // failure.
        if (SUCCEEDED(result) && status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) {
            result = HRESULT_FROM_WIN32(status);
        }
    };
    for (const auto& serviceClass : library.classes) {
        keep(DeleteRegKeyTree(HKEY_CLASSES_ROOT, serviceClass.progId));
        keep(DeleteRegKeyTree(HKEY_CLASSES_ROOT, L"CLSID\\" + ClsidToString(serviceClass.clsid)));
    }
    if (library.typeLibrary != nullptr) {
        // The type library version removed is 1.0, for the platform that matches the pointer size.
        const SYSKIND kind = sizeof(void*) == 8 ? SYS_WIN64 : SYS_WIN32;
        const HRESULT hr = ::UnRegisterTypeLib(*library.typeLibrary, 1, 0, LOCALE_NEUTRAL, kind);
        // A missing registration, or no access to the registry, is not counted as a failure.
        if (SUCCEEDED(result) && FAILED(hr) && hr != TYPE_E_REGISTRYACCESS && hr != TYPE_E_LIBNOTREGISTERED) {
            result = hr;
        }
    }
    if (library.eventLogSource && windowsNt) {
        keep(::RegDeleteKeyW(HKEY_LOCAL_MACHINE, EventLogSourceKey(library).c_str()));
    }
    return result;
}
