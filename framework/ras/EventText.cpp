/*
 * Picks the English text unless the ANSI code page is 932; then the UTF-8 Japanese goes through
 * UTF-16 into that code page.
 */
#include "framework/ras/EventText.h"

#include <windows.h>

#include "platform/win32/Strings.h"

namespace ras {

std::string LocalizedText(std::string_view english, std::string_view japaneseUtf8) {
    if (::GetACP() != kJapaneseCodePage) return std::string(english);
    return platform::AnsiFromWide(platform::WideFromUtf8(japaneseUtf8));
}

}  // namespace ras
