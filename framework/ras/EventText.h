// Event-log insertion texts (display names, port labels, the step that failed) follow the system's
// language: Japanese when the ANSI code page is 932, English otherwise.
#pragma once

#include <string>
#include <string_view>

namespace ras {

constexpr unsigned kJapaneseCodePage = 932;

// english: ASCII; japaneseUtf8: the Japanese text in UTF-8 (as source files hold it). The answer is
// in the ANSI code page, as internal text is.
std::string LocalizedText(std::string_view english, std::string_view japaneseUtf8);

}  // namespace ras
