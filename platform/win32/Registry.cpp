/*
 * Thin wrappers over the wide registry API that return its LSTATUS unchanged, plus a recursive
 * delete that empties a key before removing it.
 */
#include "platform/win32/Registry.h"

#include <climits>

namespace platform {

LSTATUS CreateRegKey(HKEY parent, const std::wstring& subKey, REGSAM access, UniqueRegKey& key,
                     const wchar_t* keyClass) {
    // Receive() closes whatever `key` held, and the call then writes the new handle straight into
    // it.
    return ::RegCreateKeyExW(parent, subKey.c_str(), 0, const_cast<LPWSTR>(keyClass), REG_OPTION_NON_VOLATILE,
                             access, nullptr, key.Receive(), nullptr);
}

LSTATUS SetRegString(HKEY key, const wchar_t* name, std::wstring_view value, DWORD type) {
    std::wstring terminated(value);
    // The byte count includes the terminator: "ab" gives (2 + 1) * 2 = 6 bytes.
    const size_t bytes = (terminated.size() + 1) * sizeof(wchar_t);
    if (bytes > UINT_MAX) return ERROR_INVALID_PARAMETER;
    return ::RegSetValueExW(key, name, 0, type, reinterpret_cast<const BYTE*>(terminated.c_str()),
                            static_cast<DWORD>(bytes));
}

LSTATUS SetRegDword(HKEY key, const wchar_t* name, DWORD value) {
    return ::RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
}

LSTATUS DeleteRegKeyTree(HKEY parent, const std::wstring& name, REGSAM view) {
    LSTATUS result = ERROR_SUCCESS;
    {
        // Scoped so that this handle is closed before the key itself is deleted below.
        UniqueRegKey key;
        if (::RegOpenKeyExW(parent, name.c_str(), 0, KEY_READ | KEY_WRITE | view, key.Receive()) !=
            ERROR_SUCCESS) {
            return ERROR_SUCCESS;
        }
        // Always take the first subkey: each deletion shifts the rest down.
        for (;;) {
            wchar_t child[256];
            // The length is reset on each pass because RegEnumKeyExW overwrites it with the name's
            // length. A name that does not fit the buffer makes the enumeration fail and ends the
            // loop.
            DWORD length = static_cast<DWORD>(std::size(child));
            if (::RegEnumKeyExW(key.Get(), 0, child, &length, nullptr, nullptr, nullptr, nullptr) !=
                ERROR_SUCCESS) {
                break;
            }
            result = DeleteRegKeyTree(key.Get(), child, view);
            if (result != ERROR_SUCCESS) break;
        }
    }
    if (result != ERROR_SUCCESS) return result;
    return view != 0 ? ::RegDeleteKeyExW(parent, name.c_str(), view, 0)
                     : ::RegDeleteKeyW(parent, name.c_str());
}

}  // namespace platform
