/*
 * Turns a monochrome image into a raster as wide as a station's line, then into column bands and
 * printer packets. ConvertImage checks the request, takes the height rule of the printer and use,
 * works out a Placement, allocates a zeroed raster within kMaxRasterBytes, and Draw ORs the
 * image's dots into it. MakeColumnBands turns raster rows into one byte per dot column and band.
 * ThinAdjacentDots and WidenDoubleWidthCells rewrite those bands in place. AppendBitmapLines and
 * AppendStoredBitmap build their packets in a local list and append them to the caller's list only
 * at the end; no state is kept between calls.
 */
#include "services/printer/core/RasterImage.h"

#include <algorithm>
#include <limits>

#include "framework/core/ResultCodes.h"
#include "services/printer/core/BmpImage.h"
#include "services/printer/core/PrinterPacket.h"

namespace printer {

namespace {

constexpr int32_t kMaxLineDots = 4096;
// Only on dot-impact printers; a thermal line of 300 dots stays 300.
constexpr int32_t kDotImpactNarrowLine = 300;  // printed as a 400-dot line
constexpr int32_t kDotImpactNarrowAs = 400;
// The scale factor is source width times 10000 over printed width: an 800-dot image printed 400
// wide gives 20000.
constexpr int64_t kScale = 10000;  // fixed point of the scale factor

// The raster heights a use allows.
struct HeightRule {
    int32_t step = 1;    // heights are multiples of it
    int32_t preset = 1;  // the least height
    int64_t limit = 0;   // the most rows; a multiple of step
};

// Thermal printers use steps of 5 rows, at least 25 and at most 255 for either use. A stored
// dot-impact raster is exactly 48 rows. A printed one is a multiple of 6 with no row limit here.
HeightRule RuleFor(const PrinterModel& model, RasterUse use) {
    if (model.IsThermal()) return {5, 25, 255};
    if (use == RasterUse::kStore) return {6, 48, 48};
    return {6, 6, std::numeric_limits<int64_t>::max()};  // kMaxRasterBytes bounds it
}

// Expects a non-negative value: 31 in steps of 5 gives 35.
int64_t RoundUp(int64_t value, int32_t step) {
    return (value + step - 1) / step * step;
}

// Rows padded to 16 bits, as the printer takes a stored raster's rows.
size_t RasterStride(int32_t width) {
    // A 300-dot line gives 315 / 16 * 2 = 38 bytes; a 400-dot line gives 50.
    return (static_cast<size_t>(width) + 15) / 16 * 2;
}

RasterResult Failed(int32_t result, int32_t extended = 0) {
    RasterResult r;
    r.result = result;
    r.extended = extended;
    return r;
}

// The width is checked first, so a well-formed stride is at least 1 and the division cannot be by
// zero.
bool IsWellFormed(const MonoBitmap& image) {
    if (image.width < 1 || image.height < 1) return false;
    if (image.stride < (static_cast<size_t>(image.width) + 7) / 8) return false;
    return image.bits.size() / image.stride >= static_cast<size_t>(image.height);
}

// The source range a target index covers when `from` items are spread over `to`: one item at least,
// so that enlarging repeats items and shrinking gathers them.
struct Span {
    int64_t begin = 0;
    int64_t end = 0;
    bool operator==(const Span& o) const { return begin == o.begin && end == o.end; }
};

// Spreading 3 items over 6 gives [0,1) [0,1) [1,2) [1,2) [2,3) [2,3). Spreading 6 over 3 gives
// [0,2) [2,4) [4,6). The min keeps begin inside the source, and the clamp keeps every span
// non-empty.
Span SpanOf(int64_t index, int64_t from, int64_t to) {
    const int64_t begin = std::min(index * from / to, from - 1);
    const int64_t end = std::clamp((index + 1) * from / to, begin + 1, from);
    return {begin, end};
}

// Bits run most significant first, so dot x is bit 7 - x % 8 of byte x / 8.
bool AnyBit(const std::vector<uint8_t>& row, int64_t begin, int64_t end) {
    for (int64_t x = begin; x < end; ++x) {
        if (row[static_cast<size_t>(x / 8)] & (0x80u >> (x % 8))) return true;
    }
    return false;
}

// Where the image goes in the raster.
struct Placement {
    int64_t rows = 0;        // raster height
    int64_t left = 0;        // first dot of the image
    int64_t width = 0;       // printed width
    int64_t imageRows = 0;   // printed height
    int64_t sourceRows = 0;  // top rows of the image printed
};

// The image's top sourceRows rows stretched over width x imageRows dots from dot `left`: each raster
// dot is black when any image dot of its span is.
void Draw(const MonoBitmap& image, const Placement& at, MonoBitmap& raster) {
    if (at.width < 1 || at.imageRows < 1 || at.sourceRows < 1) return;
    // The column spans are the same for every row, so they are worked out once.
    std::vector<Span> columns(static_cast<size_t>(at.width));
    for (int64_t x = 0; x < at.width; ++x) columns[static_cast<size_t>(x)] = SpanOf(x, image.width, at.width);

    // The source rows of a span are ORed together, so each column is tested with a single pass.
    std::vector<uint8_t> gathered(image.stride);
    Span last;
    for (int64_t y = 0; y < at.imageRows; ++y) {
        uint8_t* row = raster.bits.data() + static_cast<size_t>(y) * raster.stride;
        const Span rows = SpanOf(y, at.sourceRows, at.imageRows);
        // When enlarging vertically, neighbouring raster rows share a span, so the row above is
        // copied instead of being redrawn. The first row is always drawn, because the default span
        // never equals a real one.
        if (y > 0 && rows == last) {
            std::copy_n(row - raster.stride, raster.stride, row);
            continue;
        }
        last = rows;
        std::fill(gathered.begin(), gathered.end(), 0);
        for (int64_t s = rows.begin; s < rows.end; ++s) {
            const uint8_t* from = image.bits.data() + static_cast<size_t>(s) * image.stride;
            for (size_t i = 0; i < image.stride; ++i) gathered[i] |= from[i];
        }
        for (int64_t x = 0; x < at.width; ++x) {
            const Span& c = columns[static_cast<size_t>(x)];
            if (!AnyBit(gathered, c.begin, c.end)) continue;
            const int64_t dot = at.left + x;
            // Every placement keeps left + width within lineWidth, so the dot stays inside the
            // row's stride.
            row[static_cast<size_t>(dot / 8)] |= static_cast<uint8_t>(0x80u >> (dot % 8));
        }
    }
}

constexpr uint8_t kBlockMore = 0xC8;  // thermal: a download block that is not the last
constexpr uint8_t kBlockLast = 0xD0;  // the last block; every block on dot-impact printers
// A block states its height in one byte.
constexpr uint8_t kMaxBlockHeight = 0xFF;

// The bytes of data one block carries and the most blocks the printer takes.
struct BlockRule {
    size_t bytes;
    size_t count;
};

}  // namespace

RasterResult ConvertImage(const MonoBitmap& image, const RasterRequest& request) {
    const bool thermal = request.model.IsThermal();
    const int32_t lineWidth =
        !thermal && request.lineWidth == kDotImpactNarrowLine ? kDotImpactNarrowAs : request.lineWidth;
    if (lineWidth < 1 || lineWidth > kMaxLineDots) return Failed(OPOS_E_ILLEGAL);
    // A width is either kBitmapAsIs or at least 1.
    if (request.width != kBitmapAsIs && request.width < 1) return Failed(OPOS_E_ILLEGAL);
    const int32_t a = request.alignment;
    // The only negative alignments allowed are the three named ones; 0 and above are positions in
    // dots.
    if (a < 0 && a != kBitmapLeft && a != kBitmapCentre && a != kBitmapRight) return Failed(OPOS_E_ILLEGAL);
    if (!IsWellFormed(image)) return Failed(OPOS_E_EXTENDED, kExtBitmapBadFormat);

    const HeightRule rule = RuleFor(request.model, request.use);
    Placement at;
    at.rows = rule.preset;
    if (request.width == kBitmapAsIs) {
        if (image.width > lineWidth) return Failed(OPOS_E_EXTENDED, kExtBitmapTooBig);
        at.width = image.width;
        // A 300-row thermal image prints only its top 255 rows. The raster is then max(25,
        // RoundUp(255, 5)) = 255 rows high.
        at.sourceRows = std::min<int64_t>(image.height, rule.limit);
        at.imageRows = at.sourceRows;
        // A 31-row thermal image gets 35 rows; a 10-row one gets the preset 25.
        at.rows = std::max(at.rows, RoundUp(at.imageRows, rule.step));
    } else {
        at.width = std::min(request.width, lineWidth);
        // With at.width at most 4096 and the image at least 1 dot wide, the factor is at least
        // 10000 / 4096, which rounds down to 2. The next division can therefore never be by zero.
        // For example, a 200-dot image printed 400 wide gives a factor of 5000, so a 100-row image
        // becomes 200 rows.
        const int64_t factor = int64_t{image.width} * kScale / at.width;  // above 2: the line is narrow
        at.imageRows = int64_t{image.height} * kScale / factor;
        at.sourceRows = image.height;
        // A scaled image no higher than the preset keeps the preset height, blank below.
        if (at.imageRows > at.rows) {
            if (at.imageRows > rule.limit) {
                at.rows = rule.limit;
                at.imageRows = rule.limit;
                // At least the top row, however far it is enlarged.
                at.sourceRows = std::clamp<int64_t>(rule.limit * factor / kScale, 1, image.height);
            } else {
                at.rows = RoundUp(at.imageRows, rule.step);
            }
        }
    }

    // On a 400-dot line, a 200-dot image starts at dot 200 when right-aligned and at dot 100 when
    // centred.
    switch (a) {
        case kBitmapRight:
            at.left = lineWidth - at.width;
            break;
        case kBitmapCentre:
            at.left = (lineWidth - at.width) / 2;
            break;
        case kBitmapLeft:
            at.left = 0;
            break;
        default:
            if (int64_t{a} + at.width > lineWidth) return Failed(OPOS_E_ILLEGAL);
            at.left = a;
            break;
    }

    const size_t stride = RasterStride(lineWidth);
    // On a 400-dot line the stride is 50 bytes, so at most 4194304 / 50 = 83886 rows are allowed.
    if (at.rows > static_cast<int64_t>(kMaxRasterBytes / stride)) return Failed(OPOS_E_FAILURE);
    RasterResult r;
    r.raster.width = lineWidth;
    r.raster.height = static_cast<int32_t>(at.rows);
    r.raster.stride = stride;
    // The raster starts all white, so whatever the image does not cover prints blank.
    r.raster.bits.assign(stride * static_cast<size_t>(at.rows), 0);
    Draw(image, at, r.raster);
    return r;
}

RasterResult ConvertBitmapFile(const uint8_t* bytes, size_t size, const RasterRequest& request) {
    // A failed read returns its own codes, and ConvertImage is never reached.
    const BmpRead read = ReadBmp(bytes, size);
    if (read.result != 0) return Failed(read.result, read.extended);
    return ConvertImage(read.image, request);
}

ColumnBands MakeColumnBands(const MonoBitmap& raster, BandMode mode) {
    // In six-dot mode row y goes to band y / 6 at bit y % 6 + 1, so row 7 sets 0x04 in band 1. In
    // eight-dot mode row 7 sets 0x80 in band 0.
    const int32_t rowsPerBand = mode == BandMode::kSixDot ? 6 : 8;
    const unsigned firstBit = mode == BandMode::kSixDot ? 1 : 0;
    ColumnBands bands;
    // A malformed raster gives bands with stride 0, which the other band functions treat as empty.
    if (!IsWellFormed(raster)) return bands;
    bands.stride = static_cast<size_t>(raster.width);
    const size_t count = (static_cast<size_t>(raster.height) + rowsPerBand - 1) / rowsPerBand;
    bands.bytes.assign(count * bands.stride, 0);
    const size_t rowBytes = (static_cast<size_t>(raster.width) + 7) / 8;
    for (int32_t y = 0; y < raster.height; ++y) {
        const uint8_t* row = raster.bits.data() + static_cast<size_t>(y) * raster.stride;
        uint8_t* band = bands.bytes.data() + static_cast<size_t>(y / rowsPerBand) * bands.stride;
        const uint8_t dot = static_cast<uint8_t>(1u << (y % rowsPerBand + firstBit));
        for (size_t i = 0; i < rowBytes; ++i) {
            if (row[i] == 0) continue;
            for (unsigned bit = 0; bit < 8; ++bit) {
                const size_t x = i * 8 + bit;
                // The stride's padding bits past the raster width are dropped.
                if (x < bands.stride && (row[i] & (0x80u >> bit))) band[x] |= dot;
            }
        }
    }
    return bands;
}

void ThinAdjacentDots(ColumnBands& bands) {
    if (bands.stride == 0) return;
    for (size_t at = 0; at < bands.bytes.size(); at += bands.stride) {
        const size_t end = std::min(at + bands.stride, bands.bytes.size());
        // The state is reset for each band, so a band's first column keeps all its dots.
        uint8_t before = 0;
        for (size_t i = at; i < end; ++i) {
            bands.bytes[i] &= static_cast<uint8_t>(~before);
            before = bands.bytes[i];
        }
    }
}

void WidenDoubleWidthCells(ColumnBands& bands, const std::vector<uint8_t>& cellFlags, int32_t advance) {
    constexpr uint8_t kDoubleByte = 0x01;
    constexpr uint8_t kDoubleWidth = 0x04;
    if (bands.stride == 0 || advance < 1) return;
    const size_t step = static_cast<size_t>(advance);
    // Each byte of cellFlags stands for one text byte, whose cell starts at its index times
    // advance.
    for (size_t i = 0; i < cellFlags.size();) {
        const uint8_t flags = cellFlags[i];
        if (!(flags & kDoubleWidth)) {
            ++i;
            continue;
        }
        const bool doubleByte = flags & kDoubleByte;
        const size_t start = i * step;
        const size_t cell = doubleByte ? 2 * step : step;
        for (size_t band = 0; band < bands.bytes.size(); band += bands.stride) {
            uint8_t* column = bands.bytes.data() + band;
            const size_t width = std::min(bands.stride, bands.bytes.size() - band);
            // Only the last band can be shorter than the stride, so a cell that starts past one
            // band's end is past every later band's end too.
            if (start >= width) break;
            const auto at = [&](size_t x) -> uint8_t { return x < width ? column[x] : 0; };
            // From the right, so that every column is read before it is overwritten or cleared; the
            // columns past the band's end would only move further out.
            for (size_t k = std::min(cell - 1, width - 1 - start); k >= 1; --k) {
                // For a 4-dot cell, columns c0..c3 become c0, 0, c0|c1, 0, c1|c2, 0, c2|c3. A
                // 1-dot cell runs no step and is left as it is.
                const uint8_t joined = static_cast<uint8_t>(at(start + k) | at(start + k - 1));
                if (start + k < width) column[start + k] = 0;
                if (start + 2 * k < width) column[start + 2 * k] = joined;
            }
        }
        // Skips the cell's own blank bytes: 2 of them for a single-byte character, 4 for a
        // double-byte one.
        i += doubleByte ? 4 : 2;
    }
}

void AppendBitmapLines(const ColumnBands& bands, uint8_t printCommand, PacketList& list) {
    PacketList lines;
    if (bands.stride > 0) {
        lines.reserve(bands.bytes.size() / bands.stride + 2);
        // Each line is one band at the stride the bands were made with; only the last may be short.
        for (size_t at = 0; at < bands.bytes.size(); at += bands.stride) {
            // For example, 1000 band bytes at stride 400 give lines of 400, 400 and 200 bytes.
            // Bands with stride 0 give only the marker.
            const size_t size = std::min(bands.stride, bands.bytes.size() - at);
            lines.push_back(MakeRaw(printCommand, bands.bytes.data() + at, size));
        }
    }
    lines.push_back({0, 0, 0, 0});  // completes the job once the lines before it were answered
    list.insert(list.end(), std::make_move_iterator(lines.begin()), std::make_move_iterator(lines.end()));
}

int32_t AppendStoredBitmap(const MonoBitmap& raster, const PrinterModel& model, int32_t number,
                           PacketList& list) {
    const bool thermal = model.IsThermal();
    // The number is checked only on thermal printers; dot-impact printers ignore it.
    if (thermal && (number < 0 || number > 2)) return OPOS_E_ILLEGAL;
    if (!IsWellFormed(raster)) return OPOS_E_ILLEGAL;

    // Thermal blocks carry the rows as they are, dot-impact ones a byte per column and band.
    const int64_t height = thermal ? raster.height : (int64_t{raster.height} + 5) / 6;
    const size_t size = thermal ? raster.stride * static_cast<size_t>(raster.height)
                                : static_cast<size_t>(height) * static_cast<size_t>(raster.width);
    const BlockRule rule = thermal ? BlockRule{240, 51} : BlockRule{200, 16};
    // A 255-row thermal raster 400 dots wide is 12750 bytes, which needs 54 blocks; that is above
    // 51, so it fails with 111. A 48-row dot-impact raster 400 dots wide is 8 bands of 400 bytes,
    // which fits in exactly 16 blocks.
    const size_t count = (size + rule.bytes - 1) / rule.bytes;
    if (height > kMaxBlockHeight || count > rule.count) return OPOS_E_FAILURE;

    ColumnBands bands;
    if (!thermal) {
        bands = MakeColumnBands(raster, BandMode::kSixDot);
        ThinAdjacentDots(bands);
    }
    const uint8_t* data = thermal ? raster.bits.data() : bands.bytes.data();

    PacketList blocks;
    blocks.reserve(count);
    std::vector<uint8_t> payload;
    for (size_t i = 0; i < count; ++i) {
        const size_t at = i * rule.bytes;
        const size_t bytes = std::min(rule.bytes, size - at);
        const bool last = i + 1 == count;
        const size_t block = i + 1;
        // Blocks are numbered from 1. On thermal printers the bitmap number adds 64 per step, so
        // bitmap 2 block 3 is 131. Since there are at most 51 blocks, the ranges for different
        // bitmaps never overlap.
        payload.assign({static_cast<uint8_t>(thermal ? block + static_cast<size_t>(number) * 64 : block),
                        static_cast<uint8_t>(height)});
        payload.insert(payload.end(), data + at, data + at + bytes);
        blocks.push_back(
            MakeDataPacket(last || !thermal ? kBlockLast : kBlockMore, payload.data(), payload.size()));
    }
    list.insert(list.end(), std::make_move_iterator(blocks.begin()), std::make_move_iterator(blocks.end()));
    return OPOS_SUCCESS;
}

uint8_t RasterFontCharSet(int32_t characterSet) {
    switch (characterSet) {
        case 874:
            return 222;  // THAI_CHARSET
        case 932:
            return 128;  // SHIFTJIS_CHARSET
        case 936:
            return 134;  // GB2312_CHARSET
        case 949:
            return 129;  // HANGEUL_CHARSET
        // Any other value, negative ones included, gets OEM.
        default:
            return 255;  // OEM_CHARSET
    }
}

}  // namespace printer
