// The shell around a service-object library's device classes: class factories, the four COM
// exports and self-registration (COM class keys, threading model, event-log source).
//
// Each library defines ThisServiceLibrary() with its name and class list; the exports in
// ServiceLibraryExports.cpp serve every library from that description.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "platform/com/ClassFactory.h"

struct ServiceClass {
    const CLSID& clsid;
    const wchar_t* progId;
    const wchar_t* description;  // default value of the CLSID and ProgID keys
    platform::CreateInstanceFunction create;
    // Device classes get the threading-model and key-tree steps; the port-server callback class
    // is only made creatable and registered.
    bool deviceClass = true;
};

struct ServiceLibrary {
    // Module name without extension: names the event-log source and is that key's class string.
    const wchar_t* name;
    std::vector<ServiceClass> classes;
    bool eventLogSource = true;  // false: the library registers its classes only
    // The library's type library (version 1.0, embedded as resource 1), registered with its classes;
    // null when it has none.
    const GUID* typeLibrary = nullptr;
    bool threadingModel = true;  // false: its device classes get no ThreadingModel either
    // DllRegisterServer and DllUnregisterServer answer 0 whatever happens.
    bool registrationAlwaysSucceeds = false;
};

// Defined once by every service-object library.
const ServiceLibrary& ThisServiceLibrary();

// "{" + 32 upper-case hexadecimal digits in the standard grouping + "}".
std::wstring ClsidToString(const CLSID& clsid);
// Sets ThreadingModel "Apartment" under CLSID\{...}\InProcServer32; true when every step succeeded.
bool RegisterThreadingModel(const CLSID& clsid);
// Deletes CLSID\{...} with everything below it.
void UnregisterClsid(const CLSID& clsid);
// Win32 status of deleting `name` below `parent` with all its subkeys; a missing key counts as deleted.
LSTATUS DeleteRegKeyTree(HKEY parent, const std::wstring& name);

std::wstring EventLogSourceKey(const ServiceLibrary& library);
bool IsWindowsNt();

HRESULT GetServiceClassObject(const ServiceLibrary& library, REFCLSID clsid, REFIID iid, void** object);
// Registration steps in order; the first failing step ends it and its failure is answered (steps
// already done stay). On a platform that is not NT the event-log source is not written.
HRESULT RegisterServiceLibrary(const ServiceLibrary& library, const std::wstring& modulePath, bool windowsNt);
// Removes the class keys and (NT) the event-log source; keys already gone count as removed.
HRESULT UnregisterServiceLibrary(const ServiceLibrary& library, bool windowsNt);
