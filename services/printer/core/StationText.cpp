/*
 * Implements the station's choice of print command and its double-byte code mapping, together with
 * the shared number rules: the Shift JIS byte tests and the conversion to a JIS row and cell, the
 * bounds on stored-bitmap and image numbers, the choice of feed spacing, and the conversion of a
 * unit feed into lines.
 */
#include "services/printer/core/StationText.h"

#include <algorithm>

#include "services/printer/core/PrinterMetrics.h"
#include "services/printer/core/PrinterPacket.h"

namespace printer {

uint8_t StationText::PrintCommand() const {
    // An explicit printCommand wins; any station value not listed, including kStationsRecSlp,
    // falls back to the receipt command.
    if (printCommand != 0) return printCommand;
    switch (station) {
        case kStationJournal:
            return cmd::kPrintJournal;
        case kStationSlip:
            return cmd::kPrintSlip;
        case kStationsJrnRec:
            return cmd::kPrintRecJrn;
        case kStationsJrnSlp:
            return cmd::kPrintJrnSlp;
        default:
            return cmd::kPrintReceipt;
    }
}

uint16_t StationText::MappedCode(uint16_t code) const {
    if (!codeMapping) return code;
    const int32_t mapped = codeMapping(code);
    // A negative result from the mapping keeps the original code; otherwise only its low 16 bits
    // are used.
    return mapped >= 0 ? static_cast<uint16_t>(mapped & 0xFFFF) : code;
}

bool IsShiftJisLead(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

bool IsValidShiftJisTrail(uint8_t b) { return b >= 0x40 && b <= 0xFC && b != 0x7F; }

JisCode ShiftJisToJis(const StationText& station, uint8_t leadByte, uint8_t trail) {
    const uint16_t code = station.MappedCode(static_cast<uint16_t>(leadByte * 256 + trail));
    uint8_t lead = static_cast<uint8_t>(code >> 8);
    const uint8_t rowTrail = static_cast<uint8_t>(code & 0xFF);
    if (lead == 0xF0) lead = 0x85;
    // The row comes from the mapped code. Example: the unmapped pair 0x88 0x9F gives (0x08*2)+0x20
    // = 0x30, with nothing subtracted because the trail is not below 0x9F, and a cell of 0x9F-0x7E
    // = 0x21.
    const int32_t row = (lead & 0x3F) * 2 + 0x20 - (rowTrail < 0x9F ? 1 : 0);
    // The cell always comes from the text's own trail byte.
    const int32_t cell = trail >= 0x9F ? trail - 0x7E : trail >= 0x80 ? trail - 0x20 : trail - 0x1F;
    return JisCode{static_cast<uint8_t>(row), static_cast<uint8_t>(cell)};
}

std::optional<uint8_t> StoredBitmapNumber(int32_t number, bool bitmapShift) {
    const int32_t first = bitmapShift ? 1 : 0;
    if (number < first || number > first + 5) return std::nullopt;
    return static_cast<uint8_t>(number - first);
}

std::optional<int32_t> MapImageNumber(PrinterModel model, int32_t number, ImageSet set, bool bitmapShift) {
    // A dot-impact printer's number is returned unchecked, even when it is out of range.
    if (!model.IsThermal()) return number;
    const int32_t first = bitmapShift ? 1 : 0;
    const int32_t count = set == ImageSet::kStoredBitmap ? 3 : 6;
    if (number < first || number >= first + count) return std::nullopt;
    return number - first;
}

int32_t FeedSpacing(int32_t station, int32_t versionBehavior, int32_t jrnHeight, int32_t jrnSpacing,
                    int32_t recHeight, int32_t recSpacing) {
    const bool receipt = (station & kStationReceipt) != 0;
    // Any station with the receipt bit set, including the combined ones, uses the receipt's
    // values.
    if (versionBehavior > 1001) return receipt ? recSpacing : jrnSpacing;
    return receipt ? recHeight : jrnHeight;
}

std::optional<uint8_t> UnitFeedLines(int32_t units, int32_t mapMode, int32_t kind, int32_t spacing) {
    if (spacing <= 0) return std::nullopt;
    // Negative dots count as 0 lines; the division rounds up. Example: 50 dots at a spacing of 24
    // give (50+23)/24 = 3 lines.
    const int64_t dots = UnitsToDots(mapMode, kind, true, std::max(units, 1));
    const int64_t lines = (std::max<int64_t>(dots, 0) + spacing - 1) / spacing;
    return static_cast<uint8_t>(std::min<int64_t>(lines, 255));
}

}  // namespace printer
