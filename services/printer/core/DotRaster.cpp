#include "services/printer/core/DotRaster.h"

#include <algorithm>
#include <array>

#include "services/printer/core/PrinterPacket.h"

namespace printer {

namespace {

using Band = std::vector<uint8_t>;

constexpr int32_t kBandRows = 8;
constexpr uint8_t kImageRows = 2;  // the bands' height in the printer's units, as every image packet says

// The stations an image packet is for, in its part byte, from the station bits of the print command.
uint8_t ImageStations(uint8_t printCommand) {
    uint8_t stations = 0;
    if (printCommand & 0x01) stations |= 0x20;  // receipt
    if (printCommand & 0x02) stations |= 0x40;  // journal
    if (printCommand & 0x04) stations |= 0x80;  // slip
    return stations;
}

// Two bands of 8 rows, one byte per dot column, the band's top row in bit 0.
std::array<Band, 2> ColumnBands(const std::vector<uint8_t>& bits, int32_t width) {
    const size_t stride = static_cast<size_t>(width) / 8;
    std::array<Band, 2> bands{Band(static_cast<size_t>(width), 0), Band(static_cast<size_t>(width), 0)};
    for (int32_t row = 0; row < kRasterRows; ++row) {
        const uint8_t* dots = bits.data() + static_cast<size_t>(row) * stride;
        const auto pin = static_cast<uint8_t>(1u << (row % kBandRows));
        Band& band = bands[static_cast<size_t>(row / kBandRows)];
        for (int32_t x = 0; x < width; ++x) {
            if (dots[x / 8] & (0x80u >> (x % 8))) band[static_cast<size_t>(x)] |= pin;
        }
    }
    return bands;
}

// Stretches every double-width character's cell (one advance, two for a double-byte character) over
// twice its width, into the blank cells that follow it: target column 2k takes source columns k and
// k - 1, the odd target columns stay as they were.
void WidenCells(Band& band, const std::vector<uint8_t>& flags) {
    const auto width = static_cast<int64_t>(band.size());
    const auto at = [&](int64_t x) -> uint8_t { return x < width ? band[static_cast<size_t>(x)] : 0; };
    for (size_t i = 0; i < flags.size();) {
        if (!(flags[i] & rastercell::kDoubleWide)) {
            ++i;
            continue;
        }
        const bool doubleByte = flags[i] & rastercell::kDoubleByte;
        const int64_t start = static_cast<int64_t>(i) * kRasterAdvance;
        const int64_t cell = doubleByte ? 2 * kRasterAdvance : kRasterAdvance;
        for (int64_t k = cell - 1; k >= 1; --k) {
            const uint8_t joined = static_cast<uint8_t>(at(start + k) | at(start + k - 1));
            if (start + 2 * k < width) band[static_cast<size_t>(start + 2 * k)] = joined;
            if (start + k < width) band[static_cast<size_t>(start + k)] = 0;
        }
        i += doubleByte ? 4 : 2;  // the character and its blank cells
    }
}

// A pin never fires in two adjacent columns: each column keeps only the dots the one before lacks.
void ThinAdjacentDots(Band& band) {
    for (size_t x = 1; x < band.size(); ++x) band[x] &= static_cast<uint8_t>(~band[x - 1]);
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

    std::vector<uint8_t> bits;
    if (rasterizer(line.text.data(), line.text.size(), kRasterAdvance, width, bits) != 0) return 111;
    if (bits.size() < static_cast<size_t>(kRasterRows) * static_cast<size_t>(width / 8)) return 111;
    std::array<Band, 2> bands = ColumnBands(bits, width);
    for (Band& band : bands) {
        WidenCells(band, line.flags);
        ThinAdjacentDots(band);
        ShiftRight(band, std::max<int64_t>(offset, 0) * kRasterAdvance);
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
