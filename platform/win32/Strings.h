// Text at the dispatch boundary: BSTR and wide strings to and from bytes in the ANSI code page.
// Internal text stays in the ANSI code page (932 on Japanese systems) so byte-level rules hold.
#pragma once

#include <windows.h>

#include <oleauto.h>

#include <string>
#include <string_view>
#include <utility>

#include "platform/win32/UniqueResource.h"

namespace platform {

struct BstrTraits {
    using Type = BSTR;
    static Type Empty() { return nullptr; }
    static bool IsValid(Type text) { return text != nullptr; }
    static void Close(Type text) { ::SysFreeString(text); }
};
// Owns a BSTR.
using UniqueBstr = UniqueResource<BstrTraits>;

// Wide text to the ANSI code page. Characters without a mapping become the code page's default.
std::string AnsiFromWide(std::wstring_view text);
// The whole BSTR (its recorded length, embedded zeros included) to the ANSI code page.
std::string AnsiFromBstr(BSTR text);
// ANSI code-page bytes to wide text.
std::wstring WideFromAnsi(std::string_view text);
// A new BSTR holding the ANSI text converted to wide characters.
UniqueBstr BstrFromAnsi(std::string_view text);
UniqueBstr BstrFromWide(std::wstring_view text);

// UTF-8 (source literals, file names in tests) to wide text.
std::wstring WideFromUtf8(std::string_view text);

}  // namespace platform
