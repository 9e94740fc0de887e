// Monochrome images drawn from rows of '#' (black) and '.' (white), and BMP files of them written
// as an application would, with the header fields a test wants to get wrong.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "services/printer/core/MonoBitmap.h"

namespace bmpfixture {

using printer::MonoBitmap;
using Bytes = std::vector<uint8_t>;

// Rows are padded to whole bytes with every bit clear: a width of 10 gives a stride of (10 + 7) /
// 8 = 2 bytes.
inline MonoBitmap Blank(int32_t width, int32_t height) {
    MonoBitmap image;
    image.width = width;
    image.height = height;
    image.stride = (static_cast<size_t>(width) + 7) / 8;
    image.bits.assign(image.stride * static_cast<size_t>(height), 0);
    return image;
}

// Marks pixel x of row y black, most significant bit first: x = 9 lands in byte 1 with mask 0x80
// >> 1 = 0x40. Nothing is bounds-checked, so x and y must lie inside the image.
inline void Set(MonoBitmap& image, int32_t x, int32_t y) {
    image.bits[static_cast<size_t>(y) * image.stride + static_cast<size_t>(x) / 8] |=
        static_cast<uint8_t>(0x80u >> (x % 8));
}

// An image from rows of '#' (black) and '.' (white), top row first.
inline MonoBitmap Image(const std::vector<std::string>& rows) {
    // The width comes from the first row, so rows.at(0) throws on an empty list, and every later
    // row should be as long as the first.
    MonoBitmap image = Blank(static_cast<int32_t>(rows.at(0).size()), static_cast<int32_t>(rows.size()));
    for (size_t y = 0; y < rows.size(); ++y) {
        for (size_t x = 0; x < rows[y].size(); ++x) {
            if (rows[y][x] == '#') Set(image, static_cast<int32_t>(x), static_cast<int32_t>(y));
        }
    }
    return image;
}

// A non-negative width reads exactly that many columns per row instead of image.width.
inline std::vector<std::string> Rows(const MonoBitmap& image, int32_t width = -1) {
    std::vector<std::string> rows;
    for (int32_t y = 0; y < image.height; ++y) {
        std::string row;
        for (int32_t x = 0; x < (width < 0 ? image.width : width); ++x) row += image.Black(x, y) ? '#' : '.';
        rows.push_back(row);
    }
    return rows;
}

// Writes little-endian, low byte first, as BMP header fields are stored.
inline void Put16(Bytes& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}

inline void Put32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A BMP file of the rows ('#' black), as an application would write it, with the fields a case
// wants to get wrong.
struct BmpFile {
    // Three rows of ten pixels, so at 1 bit a row takes 2 bytes before padding to the 4-byte
    // stride.
    std::vector<std::string> rows{"#.#.#.#.##", ".#.#.#.#..", "##########"};
    // When set, the height is written negative and rows go out top row first; otherwise the bottom
    // row goes first.
    bool topDown = false;
    bool blackFirst = true;  // palette entry 0 is the black one
    uint16_t bits = 1;
    uint16_t planes = 1;
    uint32_t compression = 0;
    uint32_t headerSize = 40;
    std::optional<int32_t> width;  // the header's width when it is not the rows'
    // Each optional left unset takes the value Build computes from the rows.
    std::optional<int32_t> height;
    std::optional<uint32_t> imageSize;
    std::optional<uint32_t> offset;
    // Raw colour values for palette entries 0 and 1, replacing the black and white ones.
    std::optional<std::pair<uint32_t, uint32_t>> palette;

    Bytes Build() const {
        const int32_t w = static_cast<int32_t>(rows.at(0).size());
        const int32_t h = static_cast<int32_t>(rows.size());
        // Only depths of at most 8 bits carry a palette, of 2^bits entries: 1 bit gives 2 entries,
        // 24 bits none.
        const uint32_t entries = bits <= 8 ? 1u << bits : 0;
        // Pixels follow the 14-byte file header, the info header and 4 bytes per entry: 14 + 40 +
        // 8 = 62 with the defaults.
        const uint32_t bitsOffset = 14 + headerSize + 4 * entries;
        // Rows pad to 32-bit boundaries: ten 1-bit pixels give (10 + 31) / 32 * 4 = 4 bytes, ten
        // 24-bit pixels 32 bytes.
        const uint32_t stride = (static_cast<uint32_t>(w) * bits + 31) / 32 * 4;
        const uint32_t image = stride * static_cast<uint32_t>(h);
        Bytes b{'B', 'M'};
        // The file size is always the computed layout, even when offset or imageSize is
        // overridden.
        Put32(b, bitsOffset + image);
        Put32(b, 0);
        Put32(b, offset.value_or(bitsOffset));
        Put32(b, headerSize);
        Put32(b, static_cast<uint32_t>(width.value_or(w)));
        // Casting -h to uint32_t stores its two's complement, which reads back as a negative
        // height.
        Put32(b, static_cast<uint32_t>(height.value_or(topDown ? -h : h)));
        Put16(b, planes);
        Put16(b, bits);
        Put32(b, compression);
        Put32(b, imageSize.value_or(image));
        Put32(b, 2835);
        Put32(b, 2835);
        // Zero colours-used and important-colours counts leave the palette size implied by the bit
        // depth.
        Put32(b, 0);
        Put32(b, 0);
        // Pads or truncates to headerSize: a larger size adds zeros before the palette, while a
        // smaller one cuts header fields off.
        b.resize(14 + headerSize, 0);
        const uint32_t black = blackFirst ? 0 : 1;
        for (uint32_t i = 0; i < entries; ++i) {
            // Black is 0x000000 and white 0xFFFFFF; entries past the first two are written as
            // zero.
            uint32_t entry = i == black ? 0 : 0xFFFFFF;
            if (palette && i < 2) entry = i == 0 ? palette->first : palette->second;
            Put32(b, i < 2 ? entry : 0);
        }
        for (int32_t r = 0; r < h; ++r) {
            const std::string& row = rows[static_cast<size_t>(topDown ? r : h - 1 - r)];
            Bytes line(stride, 0);
            for (int32_t x = 0; x < w; ++x) {
                const bool isBlack = row[static_cast<size_t>(x)] == '#';
                // 24-bit pixels are three equal bytes, 0 for black and 0xFF for white, with no
                // palette index.
                if (bits == 24) {
                    for (int c = 0; c < 3; ++c) line[static_cast<size_t>(x) * 3 + c] = isBlack ? 0 : 0xFF;
                    continue;
                }
                const uint32_t index = isBlack ? black : 1 - black;
                const uint32_t at = static_cast<uint32_t>(x) * bits;
                // Packs indices most significant bit first. At 1 bit, x = 3 shifts by 8 - 1 - 3 =
                // 4. At 4 bits, x = 1 gives at = 4 and a shift of 0.
                line[at / 8] |= static_cast<uint8_t>(index << (8 - bits - at % 8));
            }
            b.insert(b.end(), line.begin(), line.end());
        }
        return b;
    }
};

}  // namespace bmpfixture
