/*
 * Small parsers for integrator text files. Trim and EqualsIgnoringCase handle ASCII only, and
 * ReadNumber accepts a whole digit string in one base up to a limit. WidenFullWidthBlanks walks a
 * code page 932 line one character at a time, so only real full-width blanks become two ASCII
 * blanks.
 */
#include "framework/core/TextFields.h"

namespace textfields {
namespace {

constexpr uint8_t kFullWidthLead = 0x81;
constexpr uint8_t kFullWidthTrail = 0x40;

// These are the lead-byte ranges of code page 932 double-byte characters; any other byte is a
// character on its own.
bool IsLeadByte(uint8_t b) {
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

int DigitValue(char c, int base) {
    // d starts at base so a non-digit fails the d < base test; 'f' in base 10 gives 15 and is
    // rejected the same way.
    int d = base;
    if (c >= '0' && c <= '9') d = c - '0';
    if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    return d < base ? d : -1;
}

}  // namespace

std::string_view Trim(std::string_view s, std::string_view blanks) {
    const size_t first = s.find_first_not_of(blanks);
    // A string made only of blanks gives an empty view.
    if (first == std::string_view::npos) return {};
    // find_last_not_of cannot return npos here, because the character at first is not a blank.
    return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

bool HasHexPrefix(std::string_view s) {
    return s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
}

std::optional<uint64_t> ReadNumber(std::string_view digits, int base, uint64_t limit) {
    if (digits.empty()) return std::nullopt;
    uint64_t value = 0;
    for (char c : digits) {
        const int d = DigitValue(c, base);
        if (d < 0) return std::nullopt;
        value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
        // The limit is checked after every digit: "0300" with limit 255 passes 0, 0, 3 and 30 and
        // fails only at 300.
        if (value > limit) return std::nullopt;
    }
    return value;
}

std::string WidenFullWidthBlanks(std::string_view line) {
    std::string out;
    out.reserve(line.size());
    for (size_t i = 0; i < line.size(); ++i) {
        const auto b = static_cast<uint8_t>(line[i]);
        // A lead byte that is the last byte of the line is copied alone, so reading never goes
        // past the end.
        if (!IsLeadByte(b) || i + 1 == line.size()) {
            out.push_back(line[i]);
        } else if (b == kFullWidthLead && static_cast<uint8_t>(line[i + 1]) == kFullWidthTrail) {
            // 0x81 0x40 becomes two ASCII blanks, which keeps the column width the same.
            out.append("  ");
            ++i;
        } else {
            // Any other double-byte character is copied whole and its trail byte skipped, so a
            // trail byte of 0x81 is never read as a lead.
            out.append(line.substr(i, 2));
            ++i;
        }
    }
    return out;
}

}  // namespace textfields
