// Reading the small text files an integrator writes for a device (code mappings, key layouts):
// trimming blanks, a "0x" prefix, whole numbers of a base within a limit, and the full-width blank
// of code page 932 taken as two blanks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace textfields {

// Blanks and tabs; a line as a file reader hands it on may also end in the other control blanks.
constexpr std::string_view kBlanks = " \t";
constexpr std::string_view kLineBlanks = " \t\r\n\v\f";

std::string_view Trim(std::string_view s, std::string_view blanks = kBlanks);
bool HasHexPrefix(std::string_view s);
// Equal texts when the ASCII letters are compared ignoring case (keywords and profile words).
bool EqualsIgnoringCase(std::string_view a, std::string_view b);
// A whole text of digits of the base (10 or 16) not above limit; anything else is no number.
std::optional<uint64_t> ReadNumber(std::string_view digits, int base, uint64_t limit);
// The line with each full-width blank (0x81 0x40) as two blanks. Only a lead byte at a character
// boundary counts: the 0x81 that is the trail byte of another double-byte character does not.
std::string WidenFullWidthBlanks(std::string_view line);

}  // namespace textfields
