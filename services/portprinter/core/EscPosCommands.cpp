/*
 * Builds the printer's ESC/POS setting strings from a PrinterSettings record, and the builders
 * that take it by reference update it to match what was sent. InitialisationBytes reuses
 * NormalState, CodePageOf and LineSpacingBytes, so those decide those pieces of the enable string
 * too. ParseHexText turns DirectIO text into raw bytes.
 */
#include "services/portprinter/core/EscPosCommands.h"

#include <algorithm>
#include <cctype>
#include <cstddef>

namespace portprinter {

namespace {

void Append(Bytes& out, std::initializer_list<uint8_t> bytes) {
    // Grown first, then filled: GCC's range insert into a vector it has just seen made (three bytes
    // long) warns of an overflow that cannot happen.
    const size_t at = out.size();
    out.resize(at + bytes.size());
    std::copy(bytes.begin(), bytes.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
}

// Case-insensitive; any non-hex character gives -1, which ends ParseHexText's run.
int HexDigit(char c) {
    const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (upper >= '0' && upper <= '9') return upper - '0';
    if (upper >= 'A' && upper <= 'F') return upper - 'A' + 10;
    return -1;
}

}  // namespace

// Example: 932 gives table 1, international 8 and kanji 1, while 437, 999 and 1252 keep their own
// number with all three bytes 0.
CodePage CodePageOf(int32_t characterSet) {
    switch (characterSet) {
        case 437:
        case 999:
        case 1252:
            return {characterSet, 0, 0, 0};
        case 850:
            return {characterSet, 2, 0, 0};
        case 858:
            return {characterSet, 19, 0, 0};
        case 860:
            return {characterSet, 3, 0, 0};
        case 863:
            return {characterSet, 4, 0, 0};
        case 865:
            return {characterSet, 5, 0, 0};
        case 874:
            return {characterSet, 255, 0, 0};
        case 932:
            return {characterSet, 1, 8, 1};
        case 936:
            return {characterSet, 0, 0, 2};
        case 949:
            return {characterSet, 2, 13, 2};
        default:
            return {998, 0, 0, 0};
    }
}

Bytes SelectPrinter() {
    return {0x1B, 0x3D, 0x01};
}

Bytes NormalState(PrinterSettings& settings) {
    settings.characterSize = 0;
    Bytes out;
    if (settings.px620) {
        // A font index outside 0..2 is clamped for ESC M and FS ( A, and the ESC ! mode is 1 only
        // for font index 2.
        const uint8_t font = static_cast<uint8_t>(std::clamp(settings.fontIndex, 0, 2));
        const uint8_t mode = settings.fontIndex == 2 ? 1 : 0;
        Append(out, {0x1B, 0x61, 0x00, 0x1B, 0x21, mode, 0x1D, 0x42, 0x00, 0x1C, 0x21, 0x00});
        Append(out, {0x1B, 0x4D, font, 0x1C, 0x28, 0x41, 0x02, 0x00, 0x30, font});
        Append(out, {0x1D, 0x28, 0x4E, 0x02, 0x00, 0x30, 0x31});
    } else {
        // Keeps only the font B bit, so the bold (0x08) and underline (0x80) bits left by the
        // escape translator are cleared, and the ESC ! sent here carries the same value.
        settings.printMode &= 0x01;
        Append(out, {0x1B, 0x61, 0x00, 0x1B, 0x21, settings.printMode, 0x1D, 0x42, 0x00, 0x1C, 0x21, 0x00});
    }
    return out;
}

Bytes InitialisationBytes(PrinterSettings& settings) {
    Bytes out = SelectPrinter();
    // Off the PX620, the print mode is rebuilt from the font alone: font B or font B 16 dots sets
    // bit 0.
    if (!settings.px620) settings.printMode = settings.fontIndex != 0 ? 1 : 0;
    const Bytes normal = NormalState(settings);
    out.insert(out.end(), normal.begin(), normal.end());
    const CodePage page = CodePageOf(settings.characterSet);
    // An unknown set is stored as 998.
    settings.characterSet = page.characterSet;
    Append(out, {0x1B, 0x74, page.table, 0x1B, 0x52, page.international, 0x1C, 0x43, page.kanji});
    const Bytes spacing = LineSpacingBytes(settings.lineSpacing);
    // Skips the three SelectPrinter bytes at the head of LineSpacingBytes, since this string
    // already begins with them.
    out.insert(out.end(), spacing.begin() + 3, spacing.end());
    Append(out, {0x1B, 0x7B, static_cast<uint8_t>(settings.upsideDown ? 1 : 0)});
    Append(out, {0x1B, 0x63, 0x34, 0xFC, 0x1D, 0x4C, 0x00, 0x00});
    Append(out, {0x1D, 0x62, static_cast<uint8_t>(settings.letterQuality ? 1 : 0)});
    return out;
}

Bytes CharacterSetBytes(const CodePage& page) {
    Bytes out = SelectPrinter();
    Append(out, {0x1B, 0x74, page.table, 0x1B, 0x52, page.international, 0x1C, 0x43, page.kanji});
    return out;
}

Bytes FontSelectionBytes(const PrinterSettings& settings) {
    Bytes out = SelectPrinter();
    if (settings.px620) {
        const uint8_t font = static_cast<uint8_t>(std::clamp(settings.fontIndex, 0, 2));
        Append(out, {0x1B, 0x4D, font, 0x1C, 0x28, 0x41, 0x02, 0x00, 0x30, font});
    } else {
        Append(out, {0x1B, 0x21, settings.printMode});
    }
    return out;
}

Bytes LineSpacingBytes(int32_t dots) {
    Bytes out = SelectPrinter();
    // Example: 24 dots gives ESC 3 48; 200 is clamped to 127 and gives 254; a negative value gives
    // 0.
    Append(out, {0x1B, 0x33, static_cast<uint8_t>(std::clamp(dots, 0, 127) * 2)});
    return out;
}

Bytes LetterQualityBytes(bool letterQuality) {
    Bytes out = SelectPrinter();
    Append(out, {0x1D, 0x62, static_cast<uint8_t>(letterQuality ? 1 : 0)});
    return out;
}

std::optional<Bytes> ParseHexText(const std::string& text) {
    Bytes out;
    size_t i = 0;
    // Testing i + 1 < size keeps each read within a full pair, so an odd last digit is never read.
    while (i + 1 < text.size()) {
        const int high = HexDigit(text[i]);
        const int low = HexDigit(text[i + 1]);
        // Example: "1b3dZZ" gives 1B 3D, "abc" gives AB, and "x1" gives nothing.
        if (high < 0) break;
        if (low < 0) break;
        out.push_back(static_cast<uint8_t>(high << 4 | low));
        i += 2;
    }
    if (out.empty()) return std::nullopt;
    return out;
}

}  // namespace portprinter
