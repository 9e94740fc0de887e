#include "services/printer/core/BmpImage.h"

#include <algorithm>

#include "framework/core/ResultCodes.h"

namespace printer {

namespace {

constexpr size_t kFileHeader = 14;
constexpr uint32_t kInfoHeader = 40;  // the smallest header with 32-bit width and height
constexpr size_t kPaletteEntries = 2;

uint16_t U16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
uint32_t U32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
int32_t I32(const uint8_t* p) {
    return static_cast<int32_t>(U32(p));
}

BmpRead BadFormat() {
    BmpRead r;
    r.result = OPOS_E_EXTENDED;
    r.extended = kExtBitmapBadFormat;
    return r;
}

// Where the image bytes are and how they are laid out, once every field has been checked against the
// file's real size.
struct Layout {
    int32_t width = 0;
    int32_t height = 0;  // rows
    bool topDown = false;
    bool invert = false;  // palette entry 0 is the black one: 0 bits are black in the file
    size_t offset = 0;
    size_t stride = 0;
};

bool Parse(const uint8_t* b, size_t size, BmpRowOrder orders, Layout& out) {
    if (!b || size < kFileHeader + kInfoHeader + 4 * kPaletteEntries) return false;
    if (b[0] != 'B' || b[1] != 'M') return false;
    const uint32_t header = U32(b + 14);
    if (header < kInfoHeader || header > size - kFileHeader) return false;
    const size_t palette = kFileHeader + header;
    if (4 * kPaletteEntries > size - palette) return false;

    const int32_t width = I32(b + 18);
    const int64_t height = I32(b + 22);
    if (width <= 0 || height == 0) return false;
    if (height < 0 && orders == BmpRowOrder::kBottomUpOnly) return false;
    if (U16(b + 26) != 1 || U16(b + 28) != 1 || U32(b + 30) != 0) return false;  // planes, bits, compression

    const uint32_t black0 = U32(b + palette);
    const uint32_t black1 = U32(b + palette + 4);
    if (black0 == black1 || (black0 != 0 && black1 != 0)) return false;

    // The bits come after the palette and, with the image size, end inside the file.
    const uint64_t offset = U32(b + 10);
    if (offset < palette + 4 * kPaletteEntries || offset >= size) return false;
    const uint64_t imageSize = U32(b + 34) != 0 ? U32(b + 34) : size - offset;
    if (imageSize > size - offset) return false;
    // Every row of the stated width must lie inside the image bytes, or the rows would be read from
    // past them.
    const uint64_t rows = height < 0 ? -height : height;
    const uint64_t stride = (static_cast<uint64_t>(width) + 31) / 32 * 4;
    if (stride * rows > imageSize) return false;

    out.width = width;
    out.height = static_cast<int32_t>(rows);
    out.topDown = height < 0;
    out.invert = black0 == 0;
    out.offset = static_cast<size_t>(offset);
    out.stride = static_cast<size_t>(stride);
    return true;
}

}  // namespace

BmpRead ReadBmp(const uint8_t* bytes, size_t size, BmpRowOrder orders) {
    Layout layout;
    if (!Parse(bytes, size, orders, layout)) return BadFormat();

    BmpRead r;
    MonoBitmap& image = r.image;
    image.width = layout.width;
    image.height = layout.height;
    image.stride = layout.stride;
    image.bits.resize(layout.stride * static_cast<size_t>(layout.height));
    // The file's last row byte may carry bits past the width: they print nothing.
    const unsigned used = static_cast<unsigned>(layout.width % 8);
    const uint8_t lastMask = used == 0 ? 0xFF : static_cast<uint8_t>(0xFF00u >> used);
    const size_t rowBytes = (static_cast<size_t>(layout.width) + 7) / 8;
    for (int32_t y = 0; y < layout.height; ++y) {
        const int32_t fileRow = layout.topDown ? y : layout.height - 1 - y;
        const uint8_t* from = bytes + layout.offset + static_cast<size_t>(fileRow) * layout.stride;
        uint8_t* to = image.bits.data() + static_cast<size_t>(y) * layout.stride;
        for (size_t i = 0; i < rowBytes; ++i)
            to[i] = layout.invert ? static_cast<uint8_t>(~from[i]) : from[i];
        to[rowBytes - 1] &= lastMask;
    }
    return r;
}

}  // namespace printer
