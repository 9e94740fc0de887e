/*
 * Reads a file an application names into memory, and converts an application's BSTR text to bytes
 * and back under a BinaryConversion mode. The file reader and UserText answer OPOS codes, and
 * ReturnUserText hands the caller a new BSTR that the caller then owns.
 */
#include "framework/service/UserFile.h"

#include <windows.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "framework/conversion/BinaryConversionBstr.h"
#include "framework/core/ResultCodes.h"
#include "platform/win32/Handles.h"
#include "platform/win32/Strings.h"

namespace {

// A missing file or folder and a device error are "no such file" (109).
long OpenFailure(DWORD error) {
    // Any error not listed here becomes 111. One example is a sharing violation, which happens
    // when another process holds the file open for writing, since only FILE_SHARE_READ is granted.
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_BAD_PATHNAME:
        case ERROR_INVALID_NAME:
        case ERROR_INVALID_DRIVE:
        case ERROR_NOT_READY:
        case ERROR_CRC:
        case ERROR_READ_FAULT:
        case ERROR_GEN_FAILURE:
            return OPOS_E_NOEXIST;
        default:
            return OPOS_E_FAILURE;
    }
}

}  // namespace

long ReadUserFile(const std::string& name, size_t limit, std::string& text) {
    platform::UniqueHandle file(::CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.Valid()) return OpenFailure(::GetLastError());
    if (::GetFileType(file.Get()) != FILE_TYPE_DISK) return OPOS_E_FAILURE;
    text.clear();
    std::vector<char> chunk(64 * 1024);
    // The loop stops once text holds more than limit bytes, so the caller can tell by text.size()
    // > limit. With limit 100 and a 200-byte file, the first read returns all 200 bytes and the
    // loop ends.
    while (text.size() <= limit) {
        DWORD read = 0;
        if (!::ReadFile(file.Get(), chunk.data(), static_cast<DWORD>(chunk.size()), &read, nullptr)) {
            return OPOS_E_FAILURE;
        }
        if (read == 0) break;
        text.append(chunk.data(), read);
    }
    return OPOS_SUCCESS;
}

long UserText(const CBinaryConversion& converter, int32_t mode, const BSTR* text, size_t maxCharacters,
              std::string& bytes) {
    bytes.clear();
    if (text == nullptr) return OPOS_E_ILLEGAL;
    // SysStringLen gives 0 for a null BSTR, so a null text is refused as 106 at the next check.
    const UINT length = static_cast<UINT>(std::min<size_t>(::SysStringLen(*text), maxCharacters));
    if (length == 0) return OPOS_E_ILLEGAL;
    platform::UniqueBstr considered(::SysAllocStringLen(*text, length));
    if (!considered.Valid()) return OPOS_E_FAILURE;
    const std::optional<std::vector<uint8_t>> converted = BstrToBytes(converter, considered.Get(), mode);
    if (converted)
        bytes.assign(converted->begin(), std::find(converted->begin(), converted->end(), uint8_t{0}));
    return bytes.empty() ? OPOS_E_FAILURE : OPOS_SUCCESS;
}

void ReturnUserText(const CBinaryConversion& converter, int32_t mode, const std::string& bytes, BSTR* text) {
    platform::UniqueBstr converted =
        BytesToBstr(converter, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), mode);
    // The conversion runs before the old text is freed. *text must hold a BSTR or null, because
    // SysFreeString is called on it.
    if (!converted.Valid()) converted = platform::BstrFromAnsi("");
    ::SysFreeString(*text);
    *text = converted.Release();
}
