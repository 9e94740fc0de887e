// The standard registry keys of a COM server class: CLSID\{...} with its server path and ProgID,
// and the ProgID key pointing back at the CLSID.
#pragma once

#include <windows.h>

#include <string>

namespace platform {

struct ServerClassKeys {
    const CLSID& clsid;
    const wchar_t* progId;
    const wchar_t* description;
};

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper-case hexadecimal.
std::wstring ClsidToString(const GUID& guid);

// Writes the keys of an in-process server class. Answers the first failing Win32 status.
LSTATUS RegisterInprocServerClass(const ServerClassKeys& keys, const std::wstring& modulePath);
// Writes the keys of a local (out-of-process) server class.
LSTATUS RegisterLocalServerClass(const ServerClassKeys& keys, const std::wstring& commandLine);
// Removes the CLSID key with everything below it, and the ProgID key unless the other registry view
// still registers the class (on 64-bit Windows the ProgID is shared by both views, and the other
// edition of the server or library still uses it). Keys already gone count as removed.
LSTATUS UnregisterServerClass(const ServerClassKeys& keys);

// On a 64-bit system the 32-bit and the 64-bit edition of a server each register in their own view
// of HKEY_CLASSES_ROOT\CLSID. Removes the class's CLSID key from the view of the other edition, if
// the system has one: a local server registered in one view only is what COM starts for clients of
// both, so one server serves them all. Gone already counts as removed.
LSTATUS RemoveClassFromOtherView(const ServerClassKeys& keys);
// Whether the other view (if any) has the class's CLSID key.
bool OtherViewRegistersClass(const ServerClassKeys& keys);

}  // namespace platform
