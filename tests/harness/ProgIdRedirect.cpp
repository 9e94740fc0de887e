/*
 * Points a ProgID at another class by rewriting the default value of its CLSID subkey under
 * HKEY_CLASSES_ROOT, keeping the old class id so the destructor can write it back.
 */
#include "tests/harness/ProgIdRedirect.h"

#include <windows.h>

#include <utility>

#include "platform/win32/Handles.h"

namespace harness {

namespace {

// The class id a ProgID names ("{...}"); empty when it is not registered.
std::wstring ClassIdOf(const std::wstring& progId) {
    // 64 characters leave room for a braced class id, which takes 39 with its terminator.
    wchar_t text[64] = L"";
    // RegGetValueW takes this size in bytes, not characters.
    DWORD size = sizeof text;
    const std::wstring path = progId + L"\\CLSID";
    if (::RegGetValueW(HKEY_CLASSES_ROOT, path.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, text, &size) !=
        ERROR_SUCCESS)
        return L"";
    return text;
}

bool SetClassId(const std::wstring& progId, const std::wstring& classId) {
    platform::UniqueRegKey key;
    const std::wstring path = progId + L"\\CLSID";
    if (::RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_SET_VALUE, key.Receive()) != ERROR_SUCCESS)
        return false;
    // The byte count includes the terminating null: a 38-character class id gives 78 bytes.
    const auto size = static_cast<DWORD>((classId.size() + 1) * sizeof(wchar_t));
    return ::RegSetValueExW(key.Get(), nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(classId.c_str()),
                            size) == ERROR_SUCCESS;
}

}  // namespace

ProgIdRedirect::ProgIdRedirect(std::wstring progId, const std::wstring& toProgId)
    : progId_(std::move(progId)), previous_(ClassIdOf(progId_)) {
    const std::wstring target = ClassIdOf(toProgId);
    // Nothing is written unless both class ids were found, so a failed redirect leaves the key as
    // it was and the destructor restores nothing.
    redirected_ = !previous_.empty() && !target.empty() && SetClassId(progId_, target);
}

ProgIdRedirect::~ProgIdRedirect() {
    if (redirected_) SetClassId(progId_, previous_);
}

}  // namespace harness
