/*
 * Implements the three spellings declared in the header. Each call first resolves its mode through
 * EffectiveMode, so kOwnMode takes the object's own mode and any unknown value means none.
 * StringToBytes cuts the text at its first zero byte, then reads nibble pairs or decimal triples
 * from the leading run of valid characters. BytesToString writes the same groups back, so nibble
 * and decimal text round-trips exactly.
 */
#include "framework/core/BinaryConversion.h"

namespace {

bool IsNibbleChar(char c) {
    // These are exactly the characters BytesToString writes in nibble mode, 0x30 to 0x3F; the low
    // four bits of each give values 0 to 15.
    return c >= '0' && c <= '?';
}  // '0'..'9' ':' ';' '<' '=' '>' '?'
bool IsDecimalChar(char c) {
    // A blank is accepted so a group such as " 42" decodes, because a blank's low bits are 0.
    return (c >= '0' && c <= '9') || c == ' ';
}

uint32_t LowBits(char c) {
    // Both character sets use this: '7' (0x37) gives 7, ':' (0x3A) gives 10 and ' ' (0x20) gives
    // 0.
    return static_cast<uint8_t>(c) & 0x0Fu;
}

// Length of the leading run of text whose characters pass the test.
template <class Pred>
size_t LeadingRun(std::string_view text, Pred pred) {
    size_t n = 0;
    while (n < text.size() && pred(text[n])) ++n;
    return n;
}

}  // namespace

int32_t CBinaryConversion::EffectiveMode(int32_t mode) const {
    // kOwnMode is replaced before the range test, so an out-of-range mode_ also ends up as none.
    if (mode == kOwnMode) mode = mode_;
    return (mode == kModeNibble || mode == kModeDecimal) ? mode : kModeNone;
}

std::optional<std::vector<uint8_t>> CBinaryConversion::StringToBytes(std::string_view text,
                                                                     int32_t mode) const {
    // Anything after an embedded zero byte is ignored, the same way a terminated C string would be
    // read.
    const size_t terminator = text.find('\0');
    if (terminator != std::string_view::npos) text = text.substr(0, terminator);

    std::vector<uint8_t> bytes;
    switch (EffectiveMode(mode)) {
        case kModeNibble: {
            // The valid run is halved and rounded down, which drops an odd last character: "4:3x"
            // has a run of 3, so count is 1 and the byte is (4<<4)|10 = 0x4A.
            const size_t count = LeadingRun(text, IsNibbleChar) / 2;
            bytes.reserve(count);
            for (size_t k = 0; k < count; ++k) {
                bytes.push_back(static_cast<uint8_t>((LowBits(text[2 * k]) << 4) | LowBits(text[2 * k + 1])));
            }
            break;
        }
        case kModeDecimal: {
            // For "255 7x", the run "255 7" has length 5, so count is 1 and the result is the
            // single byte 255.
            const size_t count = LeadingRun(text, IsDecimalChar) / 3;
            bytes.reserve(count);
            for (size_t k = 0; k < count; ++k) {
                // A blank counts as 0 (its low bits); "999" wraps to 231.
                const uint32_t value =
                    LowBits(text[3 * k]) * 100 + LowBits(text[3 * k + 1]) * 10 + LowBits(text[3 * k + 2]);
                bytes.push_back(static_cast<uint8_t>(value & 0xFFu));
            }
            break;
        }
        default:
            // Mode none copies the bytes up to the terminator unchanged.
            bytes.assign(text.begin(), text.end());
            break;
    }
    // This is reached for empty text, or when the valid run is shorter than one group.
    if (bytes.empty()) return std::nullopt;
    return bytes;
}

std::string CBinaryConversion::BytesToString(const uint8_t* bytes, size_t length, int32_t mode) const {
    std::string text;
    if (bytes == nullptr || length == 0) return text;
    switch (EffectiveMode(mode)) {
        case kModeNibble:
            text.reserve(2 * length);
            for (size_t i = 0; i < length; ++i) {
                // For 0xAB, the high nibble 0xA gives ':' and the low nibble 0xB gives ';'.
                text.push_back(static_cast<char>('0' + (bytes[i] >> 4)));
                text.push_back(static_cast<char>('0' + (bytes[i] & 0x0F)));
            }
            break;
        case kModeDecimal:
            text.reserve(3 * length);
            for (size_t i = 0; i < length; ++i) {
                // The hundreds digit is at most 2, so 0xFF is written as "255".
                text.push_back(static_cast<char>('0' + bytes[i] / 100));
                text.push_back(static_cast<char>('0' + bytes[i] / 10 % 10));
                text.push_back(static_cast<char>('0' + bytes[i] % 10));
            }
            break;
        default:
            // Output stops at the first zero byte, so the bytes {0x41, 0x00, 0x42} give "A".
            for (size_t i = 0; i < length && bytes[i] != 0; ++i) text.push_back(static_cast<char>(bytes[i]));
            break;
    }
    return text;
}
