/*
 * Converts between printer dots and MapMode units and derives the receipt's line settings.
 * ReadReceiptLineSettings fills a ReceiptLines from the Receipt subkey, picking the line width
 * from the profile's list and the font from its position in it. UpdateSidewaysChars and
 * UpdateSpacingFigures recompute the sideways and paper-cut figures from lineChars, fontIndex,
 * lineWidth, lineSpacing and lineHeight; nothing else here updates those figures, so they need
 * calling again when those change. ReceiptModelOf gathers the profile flags they depend on.
 */
#include "services/portprinter/core/ReceiptLines.h"

#include <algorithm>
#include <limits>

namespace portprinter {

namespace {

// Units per 10000 dots; an unknown mode gets the dots factor. 100 dots in mode 4: 100 × 125000 /
// 10000 = 1250.
int64_t Factor(int32_t mapMode) {
    switch (mapMode) {
        case 2:
            return 70866;
        case 3:
            return 49210;
        case 4:
            return 125000;
        default:
            return 10000;
    }
}

int32_t Saturate(int64_t value) {
    return static_cast<int32_t>(
        std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// Indexed by font position: heights of font A, font B and the 16-dot font B; PX620 sideways
// character counts, plain and for a custom printer at 384 or 420 dots.
constexpr int32_t kFontHeights[] = {24, 24, 16};
constexpr int32_t kSidewaysChars[] = {69, 83, 103};
constexpr int32_t kCustomSidewaysChars[] = {92, 110, 138};

}  // namespace

bool IsMapMode(int32_t mode) {
    return mode >= 1 && mode <= 4;
}

int32_t DotsToMapMode(int32_t dots, int32_t mapMode) {
    return Saturate(static_cast<int64_t>(dots) * Factor(mapMode) / 10000);
}

int32_t MapModeToDots(int32_t units, int32_t mapMode) {
    // 1000 twips: 1000 × 10000 / 70866 = 141 dots, truncated.
    return Saturate(static_cast<int64_t>(units) * 10000 / Factor(mapMode));
}

int32_t LimitLineSpacing(int32_t dots, int32_t lineHeight) {
    // The height is clamped first so the range stays valid: a height of 200 makes the lowest 127,
    // so every spacing becomes 127.
    const int32_t lowest = std::clamp(lineHeight, 1, kMaxLineSpacing);
    return std::clamp(dots, lowest, kMaxLineSpacing);
}

// Returns the first entry not below the wish, the smallest such only when the list ascends; list
// 42, 48, 56 and wish 45 gives 48 at position 1, and a negative wish the first entry.
std::optional<LineCharsChoice> ChooseLineChars(const std::vector<uint32_t>& list, int32_t wanted) {
    if (list.empty()) return std::nullopt;
    for (size_t i = 0; i < list.size(); ++i) {
        if (static_cast<int64_t>(list[i]) >= wanted) return LineCharsChoice{static_cast<int32_t>(list[i]), i};
    }
    return LineCharsChoice{static_cast<int32_t>(list.back()), list.size() - 1};
}

ReceiptModel ReceiptModelOf(const PortPrinterProfile& profile) {
    ReceiptModel model;
    model.px620 = profile.px620;
    model.custom = profile.korvaneCustom != 0;
    model.receiptPresent = profile.presentReceipt;
    model.left90 = profile.receipt.left90;
    model.right90 = profile.receipt.right90;
    model.lineCharsListText = profile.lineCharsList;
    model.lineCharsList = profile.lineChars;
    return model;
}

bool ApplyFontOfPosition(size_t position, ReceiptLines& lines) {
    if (position > 2) return false;
    lines.fontIndex = static_cast<int32_t>(position);
    lines.lineHeight = kFontHeights[position];
    lines.fontB = position != 0;
    return true;
}

ReceiptLines ReadReceiptLineSettings(const ProfileSource& receipt, const ReceiptModel& model) {
    ReceiptLines lines;
    int32_t wanted = receipt.GetLong("Line_Chars");
    // A substring search on the profile text, so 4 passes against a list holding 48; only wishes
    // whose digits appear nowhere in the text are dropped.
    if (wanted != 0 && model.lineCharsListText.find(std::to_string(wanted)) == std::string::npos) {
        // Not in the list: its first entry, rather than a width the printer has no font for.
        wanted = 0;
    } else if (wanted == 0 && model.receiptPresent) {
        // A present receipt with no width asks for 48; otherwise 0 takes the list's first entry.
        wanted = 48;
    }
    if (const std::optional<LineCharsChoice> choice = ChooseLineChars(model.lineCharsList, wanted)) {
        lines.lineChars = choice->value;
        ApplyFontOfPosition(choice->position, lines);
    } else {
        lines.lineChars = std::max(wanted, 0);  // no list: font A
    }
    const int32_t height = receipt.GetLong("Line_Height");
    // A profile height replaces the font's height, capped at 255.
    if (height > 0) lines.lineHeight = std::min(height, 255);
    lines.lineSpacing = std::clamp(receipt.GetLong("Line_Spacing"), 1, kMaxLineSpacing);
    lines.lineWidth = std::max(receipt.GetLong("Line_Width"), 0);
    lines.letterQuality = receipt.GetLong("Print_Letter_Quality") != 0;
    lines.sidewaysMaxLines = std::max(receipt.GetLong("Sideways_MaxLines"), 0);
    lines.sidewaysMaxChars = std::max(receipt.GetLong("Sideways_MaxChars"), 0);
    lines.linesToPaperCut = std::max(receipt.GetLong("Line_PaperCut"), 0);
    return lines;
}

void UpdateSidewaysChars(ReceiptLines& lines, const ReceiptModel& model) {
    if (!model.left90 && !model.right90) {
        lines.sidewaysMaxChars = 0;
        return;
    }
    if (!model.px620) {
        // Non-PX620 printers: 69 for 48-character lines, 92 for any other width.
        lines.sidewaysMaxChars = lines.lineChars == 48 ? 69 : 92;
        return;
    }
    const size_t font = static_cast<size_t>(std::clamp(lines.fontIndex, 0, 2));
    const bool wide = model.custom && (lines.lineWidth == 384 || lines.lineWidth == 420);
    lines.sidewaysMaxChars = wide ? kCustomSidewaysChars[font] : kSidewaysChars[font];
}

std::optional<int32_t> AlignedPosition(int32_t alignment, int32_t lineWidth, int32_t printedWidth) {
    const int32_t room = lineWidth - printedWidth;
    int32_t position = 0;
    switch (alignment) {
        case -1:
            position = 0;
            break;
        case -2:
            position = room / 2;
            break;
        case -3:
            position = room;
            break;
        default:
            if (alignment < 0 || alignment > room) return std::nullopt;
            position = alignment;
    }
    return std::max(std::min(position, room), 0);
}

void UpdateSpacingFigures(ReceiptLines& lines, const ReceiptModel& model) {
    const int32_t spacing = std::max(lines.lineSpacing, 1);
    // 180 dots rounded up to whole lines: spacing 24 gives 8 (7.5 rounded up).
    lines.linesToPaperCut = (180 + spacing - 1) / spacing;
    lines.sidewaysExtraFeed = 0;
    if (!model.left90 && !model.right90) {
        lines.sidewaysMaxLines = 0;
        return;
    }
    if (!model.px620) {
        lines.sidewaysMaxLines = lines.lineWidth / spacing;
        return;
    }
    // PX620: 576 dots at spacing 24 give (576 − 21) / 24 + 1 = 24 lines.
    lines.sidewaysMaxLines = std::max((lines.lineWidth - 21) / spacing + 1, 0);
    // The custom 384-dot case at 24-dot spacing and height drops from 16 lines to 15 and takes a
    // 12-dot extra feed.
    if (model.custom && lines.lineWidth == 384 && spacing == 24 && lines.lineHeight == 24) {
        lines.sidewaysMaxLines -= 1;
        lines.sidewaysExtraFeed = 12;
    }
}

}  // namespace portprinter
