// Small registry helpers shared by server registration and the profile code.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "platform/win32/Handles.h"

namespace platform {

// Creates or opens `subKey` under `parent` (non-volatile). `keyClass` may be null.
LSTATUS CreateRegKey(HKEY parent, const std::wstring& subKey, REGSAM access, UniqueRegKey& key,
                     const wchar_t* keyClass = nullptr);
// Writes a REG_SZ (or REG_EXPAND_SZ) value, terminator included; a null name is the default value.
LSTATUS SetRegString(HKEY key, const wchar_t* name, std::wstring_view value, DWORD type = REG_SZ);
LSTATUS SetRegDword(HKEY key, const wchar_t* name, DWORD value);

// Deletes a key with everything below it. A key that cannot be opened counts as deleted (0).
// Subkeys go first, depth first; the first failure stops the deletion and is answered. `view`
// (KEY_WOW64_32KEY or KEY_WOW64_64KEY) names the registry view of `parent`, 0 the process's own.
LSTATUS DeleteRegKeyTree(HKEY parent, const std::wstring& name, REGSAM view = 0);

}  // namespace platform
