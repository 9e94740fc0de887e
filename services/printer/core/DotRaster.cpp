#include "services/printer/core/DotRaster.h"

#include <algorithm>
#include <array>

#include "services/printer/core/PrinterPacket.h"
#include "services/printer/core/RasterImage.h"

namespace printer {

namespace {

using Band = std::vector<uint8_t>;

constexpr uint8_t kImageRows = 2;  // the bands' height in the printer's units, as every image packet says

// The stations an image packet is for, in its part byte, from the station bits of the print command.
uint8_t ImageStations(uint8_t printCommand) {
    uint8_t stations = 0;
    if (printCommand & 0x01) stations |= 0x20;  // receipt
    if (printCommand & 0x02) stations |= 0x40;  // journal
    if (printCommand & 0x04) stations |= 0x80;  // slip
    return stations;
}

void ShiftRight(Band& band, int64_t dots) {
    const auto shift = static_cast<size_t>(std::clamp<int64_t>(dots, 0, static_cast<int64_t>(band.size())));
    band.insert(band.begin(), shift, 0);
    band.resize(band.size() - shift);
}

}  // namespace

int32_t FlushDotRasterLine(const StationText& station, const RasterLine& line, int64_t offset,
                           const TextRasterizer& rasterizer, PacketList& list) {
    // Each band goes in two packets of half the line width; a profile's LineWidth beyond what one
    // packet's header can count is cut to it rather than wrapping the header's length bytes.
    const int32_t half = std::min(station.lineWidth / 2, kMaxImageColumns);
    if (!rasterizer || half < 1) return 111;
    // A 300-dot line is drawn 400 dots wide, of which 300 are sent.
    const int32_t drawn = station.lineWidth == 300 ? 400 : std::min(station.lineWidth, 2 * kMaxImageColumns);
    const int32_t width = (drawn + 15) / 16 * 16;

    MonoBitmap raster;
    raster.width = width;
    raster.height = kRasterRows;
    raster.stride = static_cast<size_t>(width) / 8;
    if (rasterizer(line.text.data(), line.text.size(), kRasterAdvance, width, raster.bits) != 0) return 111;
    if (raster.bits.size() < static_cast<size_t>(kRasterRows) * raster.stride) return 111;
    ColumnBands columns = MakeColumnBands(raster, BandMode::kEightDot);
    WidenDoubleWidthCells(columns, line.flags, kRasterAdvance);
    ThinAdjacentDots(columns);
    std::array<Band, 2> bands;
    for (size_t b = 0; b < bands.size(); ++b) {
        const auto from = columns.bytes.begin() + static_cast<std::ptrdiff_t>(b * columns.stride);
        bands[b].assign(from, from + static_cast<std::ptrdiff_t>(columns.stride));
        ShiftRight(bands[b], std::max<int64_t>(offset, 0) * kRasterAdvance);
    }

    const uint8_t stations = ImageStations(station.PrintCommand());
    std::vector<uint8_t> data;
    for (uint8_t part = 0; part < 4; ++part) {
        const Band& band = bands[part / 2];
        const auto from = band.begin() + (part % 2) * half;
        data.assign({static_cast<uint8_t>(part | stations), kImageRows});
        data.insert(data.end(), from, from + half);
        list.push_back(MakeDataPacket(kImageCommand, data.data(), data.size()));
        if (part == 1) AppendCommandPackets(list, station.FeedCommand(), std::nullopt, 1);
    }
    return 0;
}

}  // namespace printer
