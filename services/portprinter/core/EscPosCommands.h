// The ESC/POS byte strings the port printer sends outside printing: the initialisation at enable,
// the printer-setting changes (character set, font, line spacing, smoothing), the character set's
// code page bytes, and the hexadecimal text of a raw DirectIO.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace portprinter {

using Bytes = std::vector<uint8_t>;

// What the printer was last told, as the byte strings need it.
struct PrinterSettings {
    bool px620 = false;
    int32_t fontIndex = 0;      // 0 font A, 1 font B, 2 font B 16 dots
    uint8_t printMode = 0;      // the last ESC ! value; bit 0 font B
    uint8_t characterSize = 0;  // the last GS ! value
    int32_t characterSet = 998;
    int32_t lineSpacing = 1;  // dots
    bool upsideDown = false;  // rotation state 259
    bool letterQuality = false;
};

// The code page bytes of a character set: ESC t d, ESC R b, FS C c. A set the printer does not know
// is kept as 998 with all three 0.
struct CodePage {
    int32_t characterSet;
    uint8_t table;          // d
    uint8_t international;  // b
    uint8_t kanji;          // c
};
CodePage CodePageOf(int32_t characterSet);

// 1B 3D 01: every string begins by selecting the printer on the shared line.
Bytes SelectPrinter();

// The model's normal state, after resetting the character size and fitting the print mode to the
// font (the settings change accordingly).
Bytes NormalState(PrinterSettings& settings);

// The whole initialisation string, in the printer's order: select, normal state, code page, line
// spacing, upside down, paper sensors, left margin, smoothing. The character set is stored as
// CodePageOf keeps it.
Bytes InitialisationBytes(PrinterSettings& settings);

// The printer-setting changes, each beginning with SelectPrinter().
Bytes CharacterSetBytes(const CodePage& page);
Bytes FontSelectionBytes(const PrinterSettings& settings);
Bytes LineSpacingBytes(int32_t dots);  // ESC 3 with twice the spacing, at most 255
Bytes LetterQualityBytes(bool letterQuality);

// DirectIO 5's text: upper-cased, its leading run of hexadecimal digits taken in pairs (an odd last
// digit dropped). Nothing when no pair is there.
std::optional<Bytes> ParseHexText(const std::string& text);

}  // namespace portprinter
