#include "framework/conversion/BinaryConversionBstr.h"

#include <string>
#include <string_view>

namespace {

// One character to the ANSI code page, as the C runtime's wctomb does: a character that has no
// mapping (the default character would stand in for it) or fails to convert is one zero byte.
void AppendAnsiChar(wchar_t c, bool checkDefault, std::string& out) {
    char buffer[8] = {};
    BOOL usedDefault = FALSE;
    const int size = ::WideCharToMultiByte(CP_ACP, 0, &c, 1, buffer, sizeof buffer, nullptr,
                                           checkDefault ? &usedDefault : nullptr);
    if (size <= 0 || usedDefault) {
        out.push_back('\0');
        return;
    }
    out.append(buffer, static_cast<size_t>(size));
}

}  // namespace

std::optional<std::vector<uint8_t>> BstrToBytes(const CBinaryConversion& converter, BSTR string,
                                                int32_t mode) {
    const UINT count = string == nullptr ? 0 : ::SysStringLen(string);
    if (count == 0) return std::nullopt;

    // The UTF-8 code page refuses the default-character question, and maps every character anyway.
    const bool checkDefault = ::GetACP() != CP_UTF8;
    std::string text;
    text.reserve(static_cast<size_t>(count) * 2);
    for (UINT i = 0; i < count; ++i) AppendAnsiChar(string[i], checkDefault, text);

    if (converter.EffectiveMode(mode) == CBinaryConversion::kModeNone) {
        return std::vector<uint8_t>(text.begin(), text.end());
    }
    // StringToBytes reads the text only up to its first zero byte.
    return converter.StringToBytes(text, mode);
}

platform::UniqueBstr BytesToBstr(const CBinaryConversion& converter, const uint8_t* bytes, size_t length,
                                 int32_t mode) {
    if (bytes == nullptr || length == 0) return {};
    return platform::BstrFromAnsi(converter.BytesToString(bytes, length, mode));
}
