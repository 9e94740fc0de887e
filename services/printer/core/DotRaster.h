// Raster text lines of AsianDot printers: in DbcsMode the printer prints each line as an image. The
// line's text is drawn into 16 rows of dots (the drawing is the platform's, behind TextRasterizer),
// cut into two 8-dot bands of column bytes, widened where characters are double width, thinned so
// that no pin fires in two adjacent columns, moved right by the alignment, and sent as four image
// packets, half a band each, with a line feed after the first band.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "services/printer/core/PrintJob.h"
#include "services/printer/core/StationText.h"

namespace printer {

// Flags of a raster line's text bytes.
namespace rastercell {
constexpr uint8_t kDoubleByte = 0x01;
constexpr uint8_t kBold = 0x02;
constexpr uint8_t kDoubleWide = 0x04;
}  // namespace rastercell

// Dots each text byte of a raster line advances.
constexpr int32_t kRasterAdvance = 10;
constexpr int32_t kRasterRows = 16;
// The image command, and the most column bytes one image packet carries: its header counts them
// plus two in one byte of data length.
constexpr uint8_t kImageCommand = 0xD0;
constexpr int32_t kMaxImageColumns = static_cast<int32_t>(kMaxPacketData) - 2;

// One line as collected: its text bytes and a flag byte for each.
struct RasterLine {
    std::vector<uint8_t> text;
    std::vector<uint8_t> flags;
};

// Draws text into a raster of kRasterRows rows of width dots (width a multiple of 16), each text byte
// advancing `advance` dots. bits receives the rows top first, width / 8 bytes each, the leftmost dot
// in the highest bit, 1 for black. Answers 0, or non-zero when the drawing failed.
using TextRasterizer = std::function<int32_t(const uint8_t* text, size_t size, int32_t advance, int32_t width,
                                             std::vector<uint8_t>& bits)>;

// Appends the image packets of one line, moved right by offset characters, and the station's
// one-line feed after the first band. The station's LineWidth sets the packets' size; a width
// wider than one packet carries is cut to it. Answers 0, or 111 when the line cannot be drawn
// (no rasterizer, a LineWidth below 2 dots, a drawing failure).
int32_t FlushDotRasterLine(const StationText& station, const RasterLine& line, int64_t offset,
                           const TextRasterizer& rasterizer, PacketList& list);

}  // namespace printer
