/*
 * Checks a PrintBarCode request for EAN-8, EAN-13 or Codabar and turns it into one printer data
 * packet. Each symbology fixes its own length and width rules, the text position adds a flag to
 * the type byte, and the alignment becomes a dot offset from the line's left edge. The packet
 * carries the type, offset and height bytes followed by the data bytes unchanged.
 */
#include "services/printer/core/BarCode.h"

#include <algorithm>
#include <cctype>

#include "framework/core/ResultCodes.h"
#include "services/printer/core/PrinterMetrics.h"
#include "services/printer/core/PrinterPacket.h"

namespace printer {
namespace {

constexpr int32_t kMinHeight = 24;
constexpr int32_t kMaxHeight = 255;
constexpr int32_t kMaxOffset = 255;
constexpr size_t kMaxCodabarChars = 16;
constexpr uint8_t kTypeEan8 = 0x30;
constexpr uint8_t kTypeEan13 = 0x20;
constexpr uint8_t kTypeCodabar = 0x10;
constexpr uint8_t kNoText = 0x02;

bool AllDigits(const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

BarCodePacket Refused() {
    return BarCodePacket{OPOS_E_ILLEGAL, {}};
}

}  // namespace

BarCodePacket BuildBarCodePacket(const BarCodeRequest& r) {
    // The height travels as one byte, so 255 is the most the packet can hold.
    if (r.heightDots < kMinHeight || r.heightDots > kMaxHeight) return Refused();
    const size_t n = r.data.size();
    uint8_t type = 0;
    switch (r.symbology) {
        case kBarCodeEan8:
            // An EAN-8 code must be exactly 201 dots wide; its width is not compared with
            // lineWidth.
            if (n != 8 || r.widthDots != 201 || !AllDigits(r.data)) return Refused();
            type = kTypeEan8;
            break;
        case kBarCodeEan13:
            if (n != 13 || r.widthDots != 285 || !AllDigits(r.data)) return Refused();
            type = kTypeEan13;
            break;
        case kBarCodeCodabar: {
            int32_t dots = 0;
            // A NUL inside the data would end the width sum early.
            if (n < 1 || n > kMaxCodabarChars || r.data.find('\0') != std::string::npos ||
                !GetCodabarWidth(r.data.c_str(), &dots) || dots != r.widthDots || dots > r.lineWidth) {
                return Refused();
            }
            type = kTypeCodabar;
            break;
        }
        default:
            return Refused();
    }
    // Only "none" and "below" are taken; a request with the text above is refused.
    if (r.textPosition == kBarCodeTextNone) {
        type |= kNoText;
    } else if (r.textPosition != kBarCodeTextBelow) {
        return Refused();
    }
    // 64-bit so that lineWidth minus widthDots cannot overflow for extreme 32-bit values.
    int64_t offset = 0;
    switch (r.alignment) {
        case kBarCodeLeft:
            offset = 0;
            break;
        case kBarCodeCenter:
            // A 576-dot line and a 201-dot EAN-8 give (576 - 201) / 2 = 187.
            offset = (int64_t{r.lineWidth} - r.widthDots) / 2;
            break;
        case kBarCodeRight:
            // The same 576-dot line gives 375, which the clamp below brings down to 255.
            offset = int64_t{r.lineWidth} - r.widthDots;
            break;
        default:
            // Any value other than -1, -2 and -3 is a dot position: it must be zero or more and
            // leave the whole code inside the line.
            if (r.alignment < 0 || int64_t{r.widthDots} + r.alignment > r.lineWidth) return Refused();
            offset = r.alignment;
            break;
    }
    // The offset travels as one byte; a negative centre or right offset, from a code wider than
    // the line, becomes 0.
    offset = std::clamp<int64_t>(offset, 0, kMaxOffset);
    std::vector<uint8_t> data = {type, static_cast<uint8_t>(offset), static_cast<uint8_t>(r.heightDots)};
    data.insert(data.end(), r.data.begin(), r.data.end());
    return BarCodePacket{OPOS_SUCCESS, MakeDataPacket(cmd::kBarCode, data.data(), data.size())};
}

}  // namespace printer
