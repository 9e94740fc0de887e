/*
 * Converts between wide text and the ANSI or UTF-8 code page with the usual two Win32 calls: one
 * to size the output and one to fill it. Empty input, input longer than INT_MAX characters, or a
 * failed conversion all give an empty string.
 */
#include "platform/win32/Strings.h"

#include <climits>

namespace platform {
namespace {

std::string ToMultiByte(UINT codePage, const wchar_t* text, size_t length) {
    // The length is passed explicitly, so the output carries no terminator and embedded zeros are
    // converted like any other character.
    if (length == 0 || length > INT_MAX) return {};
    const int count = static_cast<int>(length);
    const int size = ::WideCharToMultiByte(codePage, 0, text, count, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return {};
    std::string out(static_cast<size_t>(size), '\0');
    ::WideCharToMultiByte(codePage, 0, text, count, out.data(), size, nullptr, nullptr);
    return out;
}

std::wstring ToWide(UINT codePage, const char* text, size_t length) {
    if (length == 0 || length > INT_MAX) return {};
    const int count = static_cast<int>(length);
    const int size = ::MultiByteToWideChar(codePage, 0, text, count, nullptr, 0);
    if (size <= 0) return {};
    std::wstring out(static_cast<size_t>(size), L'\0');
    ::MultiByteToWideChar(codePage, 0, text, count, out.data(), size);
    return out;
}

}  // namespace

std::string AnsiFromWide(std::wstring_view text) {
    return ToMultiByte(CP_ACP, text.data(), text.size());
}

std::string AnsiFromBstr(BSTR text) {
    if (text == nullptr) return {};
    return ToMultiByte(CP_ACP, text, ::SysStringLen(text));
}

std::wstring WideFromAnsi(std::string_view text) {
    return ToWide(CP_ACP, text.data(), text.size());
}

UniqueBstr BstrFromWide(std::wstring_view text) {
    // The UINT_MAX / 2 limit keeps the length within what SysAllocStringLen's UINT count takes;
    // longer text yields an empty BSTR rather than a truncated one.
    if (text.size() > UINT_MAX / 2) return UniqueBstr(::SysAllocString(L""));
    return UniqueBstr(::SysAllocStringLen(text.data(), static_cast<UINT>(text.size())));
}

UniqueBstr BstrFromAnsi(std::string_view text) {
    return BstrFromWide(WideFromAnsi(text));
}

std::wstring WideFromUtf8(std::string_view text) {
    return ToWide(CP_UTF8, text.data(), text.size());
}

}  // namespace platform
