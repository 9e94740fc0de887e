/*
 * Parses an ESC '|' sequence byte by byte into an optional signed number, up to fifteen kept
 * lower-case letters and an upper-case terminator, and records in length how many bytes it
 * consumed. Recognise then matches terminator and letters against a fixed table and applies that
 * row's rule for the number. A caller can skip length bytes when Recognise names an escape, or
 * print those same bytes as text when it answers nullopt.
 */
#include "services/printer/core/EscapeSequence.h"

#include <cstdint>
#include <limits>

namespace printer {

namespace {

bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }
bool IsLower(uint8_t c) { return c >= 'a' && c <= 'z'; }
bool IsUpper(uint8_t c) { return c >= 'A' && c <= 'Z'; }

}  // namespace

std::optional<EscapeSequence> ParseEscape(const uint8_t* text, size_t size) {
    if (size < 2 || text[0] != 0x1B || text[1] != '|') return std::nullopt;
    EscapeSequence s;
    size_t i = 2;

    // A sign counts only when a digit follows; a lone sign is skipped with the other bytes.
    const bool sign = i < size && (text[i] == '-' || text[i] == '+');
    // The digit tested sits one past the sign when there is a sign, so "+7" reads as 7 while "+x"
    // leaves i on the '+'.
    if (i + (sign ? 1 : 0) < size && IsDigit(text[i + (sign ? 1 : 0)])) {
        const bool negative = sign && text[i] == '-';
        if (sign) ++i;
        int64_t value = 0;
        // kLimit is INT32_MAX + 1 so that "-2147483648" can be read whole; once value reaches it
        // no more digits are added, which keeps the multiply far from int64 overflow.
        constexpr int64_t kLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
        for (; i < size && IsDigit(text[i]); ++i) {
            if (value < kLimit) value = value * 10 + (text[i] - '0');
        }
        if (value > kLimit) value = kLimit;
        value = negative ? -value : value;
        // Example: "99999999999" stops at 2147483648 and ends as 2147483647, or as -2147483648
        // with a leading '-'.
        if (value > std::numeric_limits<int32_t>::max()) value = std::numeric_limits<int32_t>::max();
        s.hasNumber = true;
        s.number = static_cast<int32_t>(value);
    }
    // Letters past kMaxLetters are still consumed, so the sequence ends at the same byte, but only
    // the first fifteen are kept.
    for (; i < size && IsLower(text[i]); ++i) {
        if (s.letterCount < EscapeSequence::kMaxLetters) s.letters[s.letterCount++] = static_cast<char>(text[i]);
    }
    while (i < size && !IsUpper(text[i])) ++i;
    if (i < size) s.terminator = static_cast<char>(text[i++]);
    s.length = i;
    return s;
}

std::optional<Escape> Recognise(const EscapeSequence& s) {
    const std::string_view l = s.Letters();
    // Rows marked anyNumber accept a sequence with or without a number; rows marked noNumber
    // refuse one that carries a number, so ESC|5bC is not bold.
    const bool anyNumber = true;
    const bool noNumber = !s.hasNumber;
    struct Row {
        char terminator;
        std::string_view letters;
        bool numberOk;
        Escape escape;
    };
    const Row rows[] = {
        {'A', "c", noNumber, Escape::kCentre},
        {'A', "r", noNumber, Escape::kRightAlign},
        {'B', "", anyNumber, Escape::kBitmap},
        {'C', "", s.number >= 1 && s.number <= 4, Escape::kCharSize},
        {'C', "b", noNumber, Escape::kBold},
        {'C', "i", noNumber, Escape::kItalic},
        {'C', "r", noNumber, Escape::kRed},
        {'C', "rv", noNumber, Escape::kReverse},
        {'C', "h", anyNumber, Escape::kHScale},
        {'C', "s", anyNumber, Escape::kShading},
        {'C', "u", anyNumber, Escape::kUnderline},
        {'C', "v", anyNumber, Escape::kVScale},
        {'F', "l", anyNumber, Escape::kLineFeed},
        {'F', "u", anyNumber, Escape::kUnitFeed},
        {'F', "r", anyNumber, Escape::kReverseFeed},
        {'L', "t", noNumber, Escape::kTopLogo},
        {'L', "b", noNumber, Escape::kBottomLogo},
        {'L', "s", noNumber, Escape::kStampLogo},
        {'N', "", noNumber, Escape::kNormal},
        {'P', "", anyNumber, Escape::kCut},
        {'P', "f", anyNumber, Escape::kFeedCut},
        {'P', "s", anyNumber, Escape::kStampCut},
        {'T', "f", anyNumber, Escape::kFont},
    };
    // Each terminator and letters pair appears once, so the matching row alone decides; a failed
    // number rule gives nullopt.
    for (const Row& r : rows) {
        if (r.terminator == s.terminator && r.letters == l) {
            if (r.numberOk) return r.escape;
            return std::nullopt;
        }
    }
    // Unknown pairs, including a terminator of 0, stay ordinary text.
    return std::nullopt;
}

}  // namespace printer
