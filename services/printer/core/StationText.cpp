#include "services/printer/core/StationText.h"

#include <algorithm>

#include "services/printer/core/PrinterMetrics.h"
#include "services/printer/core/PrinterPacket.h"

namespace printer {

uint8_t StationText::PrintCommand() const {
    switch (station) {
        case kStationJournal:
            return cmd::kPrintJournal;
        case kStationSlip:
            return cmd::kPrintSlip;
        default:
            return cmd::kPrintReceipt;
    }
}

std::optional<uint8_t> StoredBitmapNumber(int32_t number, bool bitmapShift) {
    const int32_t first = bitmapShift ? 1 : 0;
    if (number < first || number > first + 5) return std::nullopt;
    return static_cast<uint8_t>(number - first);
}

int32_t FeedSpacing(int32_t station, int32_t versionBehavior, int32_t jrnHeight, int32_t jrnSpacing,
                    int32_t recHeight, int32_t recSpacing) {
    const bool receipt = (station & kStationReceipt) != 0;
    if (versionBehavior > 1001) return receipt ? recSpacing : jrnSpacing;
    return receipt ? recHeight : jrnHeight;
}

std::optional<uint8_t> UnitFeedLines(int32_t units, int32_t mapMode, int32_t kind, int32_t spacing) {
    if (spacing <= 0) return std::nullopt;
    const int64_t dots = UnitsToDots(mapMode, kind, true, std::max(units, 1));
    const int64_t lines = (std::max<int64_t>(dots, 0) + spacing - 1) / spacing;
    return static_cast<uint8_t>(std::min<int64_t>(lines, 255));
}

}  // namespace printer
