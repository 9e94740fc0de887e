/*
 * Turns one completed request into counter increments. A packet whose first byte is 0 is a
 * bit-image line and adds one line to the station named by byte 1; other packets are judged by the
 * command in byte 2. Cuts and cut-stamps count on every model, then thermal models count line ends
 * in the data or a bar code's height, and other models add one line per station a print command
 * names. Stamps also add receipt lines: 6 on thermal models and 8 on the two dot variants.
 */
#include "services/printer/core/PrinterStatistics.h"

#include <algorithm>

#include "services/printer/core/PrinterPacket.h"

namespace printer {
namespace {

constexpr size_t kDataStart = 4;
constexpr int32_t kThermalStampLines = 6;
constexpr int32_t kDotStampLines = 8;
constexpr int32_t kBarCodeLineDots = 24;
constexpr size_t kBarCodeHeight = 6;

// Line ends in a print packet's data: each CR or LF, and one more when the data ends mid-line.
int32_t ThermalLines(const std::vector<uint8_t>& packet) {
    // Byte 3 gives the data length, so a packet with no bytes past the header has no lines.
    if (packet.size() <= kDataStart) return 0;
    // Clamped to the buffer: with 10 bytes and a length byte of 9, the data is taken only from
    // bytes 4 to 9.
    const size_t end = std::min<size_t>(packet.size(), kDataStart + packet[3]);
    if (end <= kDataStart) return 0;
    int32_t lines = 0;
    for (size_t i = kDataStart; i < end; ++i) {
        if (packet[i] == 0x0D || packet[i] == 0x0A) ++lines;
    }
    const uint8_t last = packet[end - 1];
    // Data ending mid-line still prints that line: "AB\rC" counts 2, while "AB\r" counts 1.
    if (last != 0x0D && last != 0x0A) ++lines;
    return lines;
}

bool StampsEightLines(PrinterModel model) {
    return model.variant == kVariantBrelDot || model.variant == kVariantAsianDot;
}

}  // namespace

std::vector<UsageCount> CountUsage(const Request& request, PrinterModel model) {
    using namespace counter;
    const std::vector<uint8_t>& p = request.packet;
    // A packet of under two bytes cannot name a station or command and counts nothing.
    if (p.size() < 2) return {};
    if (p[0] == 0) {  // a bit-image line
        switch (p[1]) {
            case cmd::kPrintReceipt:
                return {{kReceiptLines, 1}};
            case cmd::kPrintJournal:
                return {{kJournalLines, 1}};
            case cmd::kPrintSlip:
                return {{kSlipLines, 1}};
            default:
                return {};
        }
    }
    if (p.size() < 4) return {};
    const uint8_t command = p[2];
    if (command == cmd::kCut) return {{kReceiptCuts, 1}};
    if (command == cmd::kCutStamp) {
        std::vector<UsageCount> counts = {{kReceiptCuts, 1}, {kStamps, 1}};
        if (model.IsThermal()) counts.push_back({kReceiptLines, kThermalStampLines});
        if (StampsEightLines(model)) counts.push_back({kReceiptLines, kDotStampLines});
        return counts;
    }
    if (model.IsThermal()) {
        switch (command) {
            case cmd::kBarCode: {
                // Data: symbology and text flags, left offset, then the height in dots.
                const int32_t height = p.size() > kBarCodeHeight ? p[kBarCodeHeight] : 0;
                // Rounds up to whole 24-dot lines: a height of 50 gives (50+23)/24 = 3, and a
                // missing height gives 0.
                return {{kReceiptLines, (height + kBarCodeLineDots - 1) / kBarCodeLineDots}};
            }
            case cmd::kPrintReceipt:
                return {{kReceiptLines, ThermalLines(p)}};
            case cmd::kPrintJournal:
                return {{kJournalLines, ThermalLines(p)}};
            case cmd::kStoredBitmap:
                return {{kStamps, 1}, {kReceiptLines, kThermalStampLines}};
            default:
                return {};
        }
    }
    switch (command) {
        case cmd::kPrintReceipt:
            return {{kReceiptLines, 1}};
        case cmd::kPrintJournal:
            return {{kJournalLines, 1}};
        case cmd::kPrintRecJrn:
            return {{kReceiptLines, 1}, {kJournalLines, 1}};
        case cmd::kPrintSlip:
            return {{kSlipLines, 1}};
        case cmd::kPrintJrnSlp:
            return {{kJournalLines, 1}, {kSlipLines, 1}};
        case cmd::kStoredBitmap:
            if (StampsEightLines(model)) return {{kStamps, 1}, {kReceiptLines, kDotStampLines}};
            return {{kStamps, 1}};
        default:
            return {};
    }
}

}  // namespace printer
