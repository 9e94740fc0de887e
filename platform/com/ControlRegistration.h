// Self-registration of a file that serves ActiveX controls and their property pages: its type
// library, then each class with the keys a container looks for (Control, MiscStatus,
// ToolboxBitmap32, TypeLib, Version, apartment threading). DllRegisterServer and
// DllUnregisterServer of such a file answer what these answer.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "platform/com/ServerRegistration.h"

namespace platform {

struct ControlClassKeys {
    ServerClassKeys server;  // CLSID, ProgID and the user type name (the CLSID key's default value)
    DWORD miscStatus;        // OLEMISC_ flags
    WORD toolboxBitmap;      // resource number of the toolbox picture in the file
};

struct ControlModule {
    GUID typeLibrary;  // resource 1 of the file; registered under locale 0
    WORD typeLibraryMajor;
    WORD typeLibraryMinor;
    std::vector<ControlClassKeys> controls;
    std::vector<ServerClassKeys> propertyPages;
};

// Registers the type library from `modulePath`'s resources (failure: SELFREG_E_TYPELIB, and no
// class is registered), then every control and page (failure: SELFREG_E_CLASS; the first failing
// class ends it). S_OK when all is registered.
HRESULT RegisterControlModule(const ControlModule& module, const std::wstring& modulePath);
// Unregisters the type library (failure, also when it was not registered: SELFREG_E_TYPELIB, and
// the classes stay), then removes every control and page with its ProgID (failure:
// SELFREG_E_CLASS; keys already gone count as removed).
HRESULT UnregisterControlModule(const ControlModule& module);

}  // namespace platform
