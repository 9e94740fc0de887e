// The receipt station's line settings: held in printer dots (one dot is 0.125 mm), shown in the
// application's MapMode, chosen from the profile's list of line widths in characters, and the
// sideways and paper-cut figures that follow from them.
//
// Every figure a later division uses is kept at one dot or more, so no profile value and no MapMode
// can make a division by zero; the spacing never exceeds what the line-spacing command carries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "framework/core/ProfileSource.h"
#include "services/portprinter/core/PortPrinterProfile.h"

namespace portprinter {

// MapMode: 1 dots, 2 twips, 3 thousandths of an inch, 4 hundredths of a millimetre.
constexpr int32_t kMapModeDots = 1;
bool IsMapMode(int32_t mode);
// dots × factor / 10000, truncated; the factors are 10000, 70866, 49210 and 125000.
int32_t DotsToMapMode(int32_t dots, int32_t mapMode);
// The reverse, truncated; saturates instead of overflowing.
int32_t MapModeToDots(int32_t units, int32_t mapMode);

// Where a piece `printedWidth` dots wide (a bar code, a picture) starts on a line `lineWidth` dots
// wide: alignment -1 left, -2 centre, -3 right, else a position that must leave the piece on the line.
// Nothing when the position does not.
std::optional<int32_t> AlignedPosition(int32_t alignment, int32_t lineWidth, int32_t printedWidth);

// The line-spacing command carries twice the spacing in one byte.
constexpr int32_t kMaxLineSpacing = 127;
// A spacing asked for, in dots, limited to the line height (at least one dot) and kMaxLineSpacing.
int32_t LimitLineSpacing(int32_t dots, int32_t lineHeight);

// The entry of the line-width list an application's wish gives: the smallest entry not below it,
// the first for a wish not above the first, the last for one not below the last.
struct LineCharsChoice {
    int32_t value;
    size_t position;
};
std::optional<LineCharsChoice> ChooseLineChars(const std::vector<uint32_t>& list, int32_t wanted);

struct ReceiptLines {
    int32_t lineChars = 0;
    int32_t lineHeight = 24;  // dots
    int32_t lineSpacing = 0;  // dots
    int32_t lineWidth = 0;    // dots
    bool letterQuality = false;
    int32_t sidewaysMaxLines = 0;
    int32_t sidewaysMaxChars = 0;
    int32_t linesToPaperCut = 0;
    int32_t fontIndex = 0;  // 0 font A 24 dots, 1 font B 24 dots, 2 font B 16 dots
    bool fontB = false;     // bit 0 of the print-mode byte
    int32_t sidewaysExtraFeed = 0;
};

// What the figures depend on besides the settings themselves.
struct ReceiptModel {
    bool px620 = false;
    bool custom = false;  // Korvane_Custom on a PX620
    bool receiptPresent = false;
    bool left90 = false;
    bool right90 = false;
    std::string lineCharsListText;        // as the profile gave it
    std::vector<uint32_t> lineCharsList;  // parsed
};

// The profile's part of it.
ReceiptModel ReceiptModelOf(const PortPrinterProfile& profile);

// The font of a position in the list: 0 font A 24 dots, 1 font B 24 dots, 2 font B 16 dots; a later
// position leaves the font as it was (false).
bool ApplyFontOfPosition(size_t position, ReceiptLines& lines);

// The first enable's reading of the "Receipt" subkey. A Line_Chars whose text the list does not
// hold falls back to the list's first entry; a missing or zero Line_Height keeps the font's
// height; a Line_Spacing outside 1..127 dots is brought into it.
ReceiptLines ReadReceiptLineSettings(const ProfileSource& receipt, const ReceiptModel& model);

// RecSidewaysMaxChars from the line width in characters and the font.
void UpdateSidewaysChars(ReceiptLines& lines, const ReceiptModel& model);
// RecSidewaysMaxLines, the sideways extra feed and RecLinesToPaperCut from the spacing.
void UpdateSpacingFigures(ReceiptLines& lines, const ReceiptModel& model);

}  // namespace portprinter
