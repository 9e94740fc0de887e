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
// Removes the ProgID key and the CLSID key, each with everything below it. Keys already gone count
// as removed.
LSTATUS UnregisterServerClass(const ServerClassKeys& keys);

}  // namespace platform
