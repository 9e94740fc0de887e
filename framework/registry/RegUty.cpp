#include "framework/registry/RegUty.h"

#include <algorithm>
#include <limits>

#include "framework/core/ResultCodes.h"

LONG CRegUty::Open(HKEY root, const char* subKey, REGSAM access) {
    HKEY key = nullptr;
    const LONG result = ::RegOpenKeyExA(root, subKey, 0, access, &key);
    key_.Reset(result == ERROR_SUCCESS ? key : nullptr);
    return result;
}

void CRegUty::Close() {
    key_.Reset();
}

// Asks the value's type and size, then reads it into a buffer of that size.
CRegValue CRegUty::Value(std::string_view name) const {
    if (!key_) return {};
    const std::string valueName(name.substr(0, name.find('\0')));
    DWORD type = 0;
    DWORD size = 0;
    if (::RegQueryValueExA(key_.Get(), valueName.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return {};
    if (size == 0 || (type != REG_DWORD && type != REG_SZ)) return CRegValue(type, size, nullptr, 0);
    if (type == REG_SZ && size > CRegValue::kMaxTextSize) return {};

    // The value may change between the two calls: the read is bounded by the buffer (a grown value
    // fails with ERROR_MORE_DATA) and a changed type counts as a failed read. A text needs no room
    // for a terminator: CRegValue takes it by length and ends it at its first zero byte.
    std::vector<uint8_t> buffer(type == REG_DWORD ? sizeof(DWORD) : size, 0);
    DWORD readType = 0;
    DWORD readSize = static_cast<DWORD>(buffer.size());
    const LONG read = ::RegQueryValueExA(key_.Get(), valueName.c_str(), nullptr, &readType, buffer.data(), &readSize);
    if (read != ERROR_SUCCESS || readType != type) return {};
    return CRegValue(type, size, buffer.data(), std::min<size_t>(readSize, buffer.size()));
}

int32_t CRegUty::SetString(const char* valueName, std::string_view text) {
    if (!key_) return OPOS_E_CLOSED;
    DWORD type = 0;
    const LONG query = ::RegQueryValueExA(key_.Get(), valueName, nullptr, &type, nullptr, nullptr);
    if (query == ERROR_SUCCESS ? type != REG_SZ : query != ERROR_FILE_NOT_FOUND) return OPOS_E_FAILURE;

    const std::string stored(text.substr(0, text.find('\0')));
    if (stored.size() >= std::numeric_limits<DWORD>::max()) return OPOS_E_FAILURE;
    const LONG written =
        ::RegSetValueExA(key_.Get(), valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(stored.c_str()),
                         static_cast<DWORD>(stored.size() + 1));
    return written == ERROR_SUCCESS ? OPOS_SUCCESS : OPOS_E_FAILURE;
}
