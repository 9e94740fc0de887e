/*
 * Brings a decoded bitmap to the dots the receipt prints and turns it into printer byte streams.
 * PrepareBitmap checks the asked width and the size limits and returns either a refusal code or
 * the image, stretched unless taken as is. That image can go to BitImageBands to print at once, or
 * be stored through ColumnBytes with NvBitmapDefinition on a PX520 or DefineGraphics on a PX620.
 * The registry text pair records a PX620's stored picture and reads it back, treating malformed
 * text as nothing stored.
 */
#include "services/portprinter/core/ReceiptBitmaps.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "framework/core/ResultCodes.h"

namespace portprinter {

namespace {

PreparedBitmap Refused(int32_t result, int32_t extended = 0) {
    PreparedBitmap p;
    p.result = result;
    p.extended = extended;
    return p;
}

PreparedBitmap TooBig() {
    return Refused(OPOS_E_EXTENDED, printer::kExtBitmapTooBig);
}

// Dots rounded up to whole bytes: 1 gives 1, 8 gives 1, 9 gives 2. Applied to heights it gives the
// count of 8-row bands.
int64_t RowBytes(int64_t width) {
    return (width + 7) / 8;
}

MonoBitmap Blank(int32_t width, int32_t height) {
    MonoBitmap image;
    image.width = width;
    image.height = height;
    image.stride = static_cast<size_t>(RowBytes(width));
    image.bits.assign(image.stride * static_cast<size_t>(height), 0);
    return image;
}

// Bit 7 of a byte is its leftmost dot; no bound is checked, so x and y must lie inside the image.
void SetBlack(MonoBitmap& image, int32_t x, int32_t y) {
    image.bits[static_cast<size_t>(y) * image.stride + static_cast<size_t>(x) / 8] |=
        static_cast<uint8_t>(0x80u >> (x % 8));
}

// Each target dot takes the file's dot it falls on.
MonoBitmap Stretch(const MonoBitmap& file, int32_t width, int32_t height) {
    MonoBitmap image = Blank(width, height);
    for (int32_t y = 0; y < height; ++y) {
        // Nearest-lower sampling with 64-bit products so size products cannot overflow; a 100-row
        // file stretched to 50 rows takes rows 0, 2, 4 and so on, while enlarging repeats rows.
        const auto fy = static_cast<int32_t>(int64_t{y} * file.height / height);
        for (int32_t x = 0; x < width; ++x) {
            if (file.Black(static_cast<int32_t>(int64_t{x} * file.width / width), fy)) SetBlack(image, x, y);
        }
    }
    return image;
}

// Eight dots of column x from row `top` down, the top one in the high bit; rows past the image white.
uint8_t ColumnByte(const MonoBitmap& image, int32_t x, int32_t top) {
    uint8_t b = 0;
    for (int32_t i = 0; i < 8; ++i) {
        if (image.Black(x, top + i)) b |= static_cast<uint8_t>(0x80u >> i);
    }
    return b;
}

uint8_t Lo(int64_t v) {
    return static_cast<uint8_t>(v & 0xFF);
}
uint8_t Hi(int64_t v) {
    return static_cast<uint8_t>((v >> 8) & 0xFF);
}

// The picture number as its ASCII digit: 1 gives '1'.
uint8_t Key(int32_t number) {
    return static_cast<uint8_t>('0' + number);
}

}  // namespace

printer::BmpRead ReadReceiptBitmap(const uint8_t* bytes, size_t size) {
    return printer::ReadBmp(bytes, size, printer::BmpRowOrder::kBottomUpOnly);
}

int32_t CheckBitmapWidth(const BitmapTarget& target) {
    // A line width of 0 or less refuses every request, kBitmapAsIs included, before the asked
    // width is looked at.
    if (target.lineWidth <= 0) return OPOS_E_ILLEGAL;
    if (target.width == kBitmapAsIs) return OPOS_SUCCESS;
    return target.width <= 0 || target.width > target.lineWidth ? OPOS_E_ILLEGAL : OPOS_SUCCESS;
}

PreparedBitmap PrepareBitmap(const MonoBitmap& file, const BitmapTarget& target) {
    if (const int32_t r = CheckBitmapWidth(target); r != OPOS_SUCCESS) return Refused(r);
    const bool asIs = target.width == kBitmapAsIs;
    // Checked after the width, so a bad width answers illegal even for an empty image.
    if (file.width <= 0 || file.height <= 0) return Refused(OPOS_E_EXTENDED, printer::kExtBitmapBadFormat);

    int32_t width = file.width;
    int64_t height = file.height;
    if (asIs) {
        // The file's row, padded to 4 bytes, must fit the line; at half resolution every dot prints
        // twice as wide.
        if ((int64_t{file.width} + 31) / 32 * 4 > target.lineWidth / 8) return TooBig();
        if (!target.fullResolution && file.width > target.lineWidth / 2) return TooBig();
    } else {
        // Half resolution prints each dot two wide, so half the asked width in image dots, kept to
        // at least one column.
        width = std::max(target.fullResolution ? target.width : target.width / 2, 1);
        const int64_t rows =
            target.fullResolution || target.storing ? file.height : int64_t{file.height} * 2 / 3;
        height = std::max<int64_t>(rows * width / file.width, 1);
    }
    // The height checked is the stretched one, so an enlarged picture can exceed 288 rows even
    // from a smaller file.
    if (target.storing && height > kMaxStoredHeight) return TooBig();
    // In 64 bits: a 1-dot-wide 1000-row file asked at 576 dots would be 576000 rows × 72 bytes,
    // far past the limit.
    if (RowBytes(width) * height > kMaxPrintedBytes) return TooBig();

    PreparedBitmap p;
    // As is, the file image is taken unscaled, even at half resolution where it prints twice as
    // wide.
    p.image = asIs ? file : Stretch(file, width, static_cast<int32_t>(height));
    return p;
}

Bytes BitImageBands(const MonoBitmap& image, bool fullResolution, int32_t position, bool upsideDown,
                    int32_t lineSpacing) {
    // Full resolution sends 24-row bands, three bytes per column; half resolution 8-row bands, one
    // byte per column.
    const int32_t bandRows = fullResolution ? 24 : 8;
    const uint8_t mode = fullResolution ? 33 : 0;
    // Position and column count are clamped to the two bytes each is sent in, and only the clamped
    // columns are sent.
    const uint16_t at = static_cast<uint16_t>(std::clamp(position, 0, 0xFFFF));
    const uint16_t columns = static_cast<uint16_t>(std::clamp(image.width, 0, 0xFFFF));
    Bytes out;
    if (upsideDown) out.insert(out.end(), {0x1B, 0x7B, 0x00});
    out.insert(out.end(), {0x1B, 0x33, 24});
    // The last band may run past the image; ColumnByte gives those rows white, so 30 rows at full
    // resolution make two bands, the second with 18 white rows.
    for (int32_t top = 0; top < image.height; top += bandRows) {
        out.insert(out.end(), {0x1B, 0x24, Lo(at), Hi(at), 0x1B, 0x2A, mode, Lo(columns), Hi(columns)});
        for (int32_t x = 0; x < columns; ++x) {
            for (int32_t row = top; row < top + bandRows; row += 8) out.push_back(ColumnByte(image, x, row));
        }
        out.push_back(0x0A);
    }
    out.insert(out.end(), {0x1B, 0x33, static_cast<uint8_t>(std::clamp(2 * lineSpacing, 0, 255))});
    if (upsideDown) out.insert(out.end(), {0x1B, 0x7B, 0x01});
    return out;
}

// 100×50 dots: 13 bytes × 8 = 104 columns, 7 bands, 728 bytes; capped at INT32_MAX.
int32_t StoredImageBytes(int32_t width, int32_t height) {
    const int64_t bytes = RowBytes(width) * 8 * RowBytes(height);
    return static_cast<int32_t>(std::min<int64_t>(bytes, INT32_MAX));
}

// Columns padded to a multiple of 8 and bands of 8 rows, so the length equals StoredImageBytes for
// the image's size.
Bytes ColumnBytes(const MonoBitmap& image) {
    const auto columns = static_cast<int32_t>(RowBytes(image.width) * 8);
    const auto bands = static_cast<int32_t>(RowBytes(image.height));
    Bytes out;
    out.reserve(static_cast<size_t>(columns) * static_cast<size_t>(bands));
    for (int32_t x = 0; x < columns; ++x) {
        for (int32_t band = 0; band < bands; ++band) out.push_back(ColumnByte(image, x, band * 8));
    }
    return out;
}

// The buffer is zeroed at the padded height and only real rows are set, so padding rows stay white
// and nothing past the image is read.
Bytes RasterRows(const MonoBitmap& image) {
    const auto rowBytes = static_cast<size_t>(RowBytes(image.width));
    const auto rows = static_cast<int32_t>(RowBytes(image.height) * 8);
    Bytes out(rowBytes * static_cast<size_t>(rows), 0);
    for (int32_t y = 0; y < image.height; ++y) {
        for (int32_t x = 0; x < image.width; ++x) {
            if (image.Black(x, y))
                out[static_cast<size_t>(y) * rowBytes + static_cast<size_t>(x) / 8] |= 0x80u >> (x % 8);
        }
    }
    return out;
}

// Only records with columns are counted in out[2], so with just the second stored the count is 1.
Bytes NvBitmapDefinition(const std::array<BitmapRecord, 2>& records) {
    Bytes out{0x1C, 0x71, 0};
    for (const BitmapRecord& r : records) {
        if (r.columns.empty()) continue;
        ++out[2];
        const int64_t x = RowBytes(r.width);
        const int64_t y = RowBytes(r.height);
        out.insert(out.end(), {Lo(x), Hi(x), Lo(y), Hi(y)});
        out.insert(out.end(), r.columns.begin(), r.columns.end());
    }
    return out;
}

Bytes DefineGraphics(int32_t number, bool receipt, const MonoBitmap& image) {
    const Bytes raster = RasterRows(image);
    // The raster holds whole groups of 8 rows, and the height sent says so, so that the parameter
    // count and the rows the printer reads agree.
    const int64_t rows = RowBytes(image.height) * 8;
    // p counts the bytes after the four length bytes: the 11 from 0x30 through 0x31 plus the
    // raster; 7 command and length bytes plus those 11 make the 18 reserved.
    const uint32_t p = static_cast<uint32_t>(raster.size()) + 11;
    const uint8_t k1 = receipt ? 'L' : 'J';
    Bytes out;
    out.reserve(18 + raster.size());
    out.insert(out.end(), {0x1D, 0x38, 0x4C, Lo(p), Hi(p), Lo(p >> 16), Hi(p >> 16), 0x30, 0x43, 0x30, k1,
                           Key(number), 0x01, Lo(image.width), Hi(image.width), Lo(rows), Hi(rows), 0x31});
    out.insert(out.end(), raster.begin(), raster.end());
    return out;
}

Bytes DeleteGraphics(int32_t number, bool receipt) {
    return {0x1D, 0x28, 0x4C, 0x04, 0x00, 0x30, 0x42, static_cast<uint8_t>(receipt ? 'L' : 'J'), Key(number)};
}

std::string BitmapRegistryText(const BitmapRecord& record) {
    // Values above 0xFFFF print more than four digits, and text of that length is read back by
    // ParseBitmapRegistryText as nothing stored.
    if (record.dataLength == 0) return "";
    char text[64];
    std::snprintf(text, sizeof text, "%c,%04X,%04X,%04X,%04X", record.fullResolution ? 'T' : 'F',
                  static_cast<unsigned>(record.width), static_cast<unsigned>(record.height),
                  static_cast<unsigned>(record.position), static_cast<unsigned>(record.dataLength));
    return text;
}

// Exactly 21 characters: a flag, then four comma-led groups of four hex digits starting at offsets
// 2, 7, 12 and 17. Any flag other than T reads as half resolution; "T,0240,0060,0000,1200" gives
// width 576, height 96, position 0, length 4608.
BitmapRecord ParseBitmapRegistryText(const std::string& text) {
    std::string t = text;
    for (char& c : t) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const size_t first = t.find_first_not_of(" \t\r\n");
    const size_t last = t.find_last_not_of(" \t\r\n");
    t = first == std::string::npos ? "" : t.substr(first, last - first + 1);
    if (t.size() != 21) return {};

    int32_t fields[4] = {};
    for (size_t f = 0; f < 4; ++f) {
        const size_t at = 2 + 5 * f;
        if (t[at - 1] != ',') return {};
        for (size_t i = at; i < at + 4; ++i) {
            if (!std::isxdigit(static_cast<unsigned char>(t[i]))) return {};
            fields[f] = fields[f] * 16 +
                        (std::isdigit(static_cast<unsigned char>(t[i])) ? t[i] - '0' : t[i] - 'A' + 10);
        }
    }
    BitmapRecord r;
    r.fullResolution = t[0] == 'T';
    r.width = fields[0];
    r.height = fields[1];
    r.position = fields[2];
    r.dataLength = fields[3];
    return r;
}

}  // namespace portprinter
