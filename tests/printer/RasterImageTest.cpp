#include "services/printer/core/BmpImage.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "framework/core/ResultCodes.h"

namespace {

using namespace printer;
using Bytes = std::vector<uint8_t>;

std::string Hex(const Bytes& bytes) {
    std::string out;
    for (const uint8_t b : bytes) {
        char s[4];
        std::snprintf(s, sizeof s, "%02X ", b);
        out += s;
    }
    if (!out.empty()) out.pop_back();
    return out;
}

// An image from rows of '#' (black) and '.' (white), top row first.
std::vector<std::string> Rows(const MonoBitmap& image, int32_t width = -1) {
    std::vector<std::string> rows;
    for (int32_t y = 0; y < image.height; ++y) {
        std::string row;
        for (int32_t x = 0; x < (width < 0 ? image.width : width); ++x) row += image.Black(x, y) ? '#' : '.';
        rows.push_back(row);
    }
    return rows;
}

void Put16(Bytes& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}

void Put32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A BMP file of the rows ('#' black), as an application would write it, with the fields a case
// wants to get wrong.
struct BmpFile {
    std::vector<std::string> rows{"#.#.#.#.##", ".#.#.#.#..", "##########"};
    bool topDown = false;
    bool blackFirst = true;  // palette entry 0 is the black one
    uint16_t bits = 1;
    uint16_t planes = 1;
    uint32_t compression = 0;
    uint32_t headerSize = 40;
    std::optional<int32_t> width;  // the header's width when it is not the rows'
    std::optional<int32_t> height;
    std::optional<uint32_t> imageSize;
    std::optional<uint32_t> offset;
    std::optional<std::pair<uint32_t, uint32_t>> palette;

    Bytes Build() const {
        const int32_t w = static_cast<int32_t>(rows.at(0).size());
        const int32_t h = static_cast<int32_t>(rows.size());
        const uint32_t entries = bits <= 8 ? 1u << bits : 0;
        const uint32_t bitsOffset = 14 + headerSize + 4 * entries;
        const uint32_t stride = (static_cast<uint32_t>(w) * bits + 31) / 32 * 4;
        const uint32_t image = stride * static_cast<uint32_t>(h);
        Bytes b{'B', 'M'};
        Put32(b, bitsOffset + image);
        Put32(b, 0);
        Put32(b, offset.value_or(bitsOffset));
        Put32(b, headerSize);
        Put32(b, static_cast<uint32_t>(width.value_or(w)));
        Put32(b, static_cast<uint32_t>(height.value_or(topDown ? -h : h)));
        Put16(b, planes);
        Put16(b, bits);
        Put32(b, compression);
        Put32(b, imageSize.value_or(image));
        Put32(b, 2835);
        Put32(b, 2835);
        Put32(b, 0);
        Put32(b, 0);
        b.resize(14 + headerSize, 0);
        const uint32_t black = blackFirst ? 0 : 1;
        for (uint32_t i = 0; i < entries; ++i) {
            uint32_t entry = i == black ? 0 : 0xFFFFFF;
            if (palette && i < 2) entry = i == 0 ? palette->first : palette->second;
            Put32(b, i < 2 ? entry : 0);
        }
        for (int32_t r = 0; r < h; ++r) {
            const std::string& row = rows[static_cast<size_t>(topDown ? r : h - 1 - r)];
            Bytes line(stride, 0);
            for (int32_t x = 0; x < w; ++x) {
                const bool isBlack = row[static_cast<size_t>(x)] == '#';
                if (bits == 24) {
                    for (int c = 0; c < 3; ++c) line[static_cast<size_t>(x) * 3 + c] = isBlack ? 0 : 0xFF;
                    continue;
                }
                const uint32_t index = isBlack ? black : 1 - black;
                const uint32_t at = static_cast<uint32_t>(x) * bits;
                line[at / 8] |= static_cast<uint8_t>(index << (8 - bits - at % 8));
            }
            b.insert(b.end(), line.begin(), line.end());
        }
        return b;
    }
};

BmpRead Read(const Bytes& file) {
    return ReadBmp(file.data(), file.size());
}

// ------------------------------------------------------------------------------------------------
// Reading bitmap files

TEST(BmpImage, ReadsEitherRowOrderAndEitherPaletteOrderAsTheSameImage) {
    struct Case {
        const char* name;
        bool topDown;
        bool blackFirst;
        bool sizeFromFile;  // image size field 0
        uint32_t headerSize;
    };
    const Case cases[] = {
        {"bottom-up, black first", false, true, false, 40},
        {"bottom-up, white first", false, false, false, 40},
        {"top-down, black first", true, true, false, 40},
        {"top-down, white first", true, false, false, 40},
        {"image size 0: the rest of the file", false, true, true, 40},
        {"version 5 header: the palette follows it", false, false, false, 124},
    };
    const BmpFile reference;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BmpFile file;
        file.topDown = c.topDown;
        file.blackFirst = c.blackFirst;
        file.headerSize = c.headerSize;
        if (c.sizeFromFile) file.imageSize = 0;
        const BmpRead read = Read(file.Build());
        ASSERT_EQ(read.result, 0);
        EXPECT_EQ(Rows(read.image), reference.rows);
        // Row padding and the bits past the width read as white.
        EXPECT_EQ(read.image.stride, 4u);
        EXPECT_EQ(Hex(read.image.bits), "AA C0 00 00 55 00 00 00 FF C0 00 00");
    }
}

TEST(BmpImage, RefusesWhatIsNotAWellFormedOneBitFile) {
    struct Case {
        const char* name;
        std::function<void(BmpFile&)> file;
        std::function<void(Bytes&)> bytes;
    };
    const auto none = [](BmpFile&) {};
    const auto WithPalette = [](uint32_t first, uint32_t second) {
        return [=](BmpFile& f) { f.palette = std::make_pair(first, second); };
    };
    const auto same = [](Bytes&) {};
    const Case cases[] = {
        {"not BM", none, [](Bytes& b) { b[0] = 'X'; }},
        {"4 bits per pixel", [](BmpFile& f) { f.bits = 4; }, same},
        {"8-bit palette", [](BmpFile& f) { f.bits = 8; }, same},
        {"24 bits per pixel", [](BmpFile& f) { f.bits = 24; }, same},
        {"two planes", [](BmpFile& f) { f.planes = 2; }, same},
        {"compressed", [](BmpFile& f) { f.compression = 1; }, same},
        {"core header of 12 bytes", none, [](Bytes& b) { b[14] = 12; }},
        {"header larger than the file", none, [](Bytes& b) { b[17] = 0xFF; }},
        {"width 0", [](BmpFile& f) { f.width = 0; }, same},
        {"negative width", [](BmpFile& f) { f.width = -10; }, same},
        {"height 0", [](BmpFile& f) { f.height = 0; }, same},
        {"palette white and white", WithPalette(0xFFFFFF, 0xFFFFFF), same},
        {"palette black and black", WithPalette(0, 0), same},
        {"palette without black", WithPalette(0x0000FF, 0xFFFFFF), same},
        {"shorter than header and palette", none, [](Bytes& b) { b.resize(61); }},
        {"image cut short", none, [](Bytes& b) { b.pop_back(); }},
        {"image cut short, size field 0", [](BmpFile& f) { f.imageSize = 0; },
         [](Bytes& b) { b.pop_back(); }},
        {"image size past the end", [](BmpFile& f) { f.imageSize = 13; }, same},
        {"bits inside the palette", [](BmpFile& f) { f.offset = 58; }, same},
        {"bits past the end", [](BmpFile& f) { f.offset = 74; }, same},
        // Width against the row stride the image bytes allow: 33 dots need 8 bytes a row.
        {"width beyond the rows", [](BmpFile& f) { f.width = 33; }, same},
        {"width beyond the rows, size field 0",
         [](BmpFile& f) {
             f.width = 33;
             f.imageSize = 0;
         },
         same},
        {"width far beyond the rows", [](BmpFile& f) { f.width = 0x7FFFFFFF; }, same},
        {"height beyond the rows", [](BmpFile& f) { f.height = 4; }, same},
        {"height far beyond the rows", [](BmpFile& f) { f.height = 0x7FFFFFFF; }, same},
        {"lowest negative height", [](BmpFile& f) { f.height = INT32_MIN; }, same},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BmpFile file;
        c.file(file);
        Bytes bytes = file.Build();
        c.bytes(bytes);
        const BmpRead read = Read(bytes);
        EXPECT_EQ(read.result, OPOS_E_EXTENDED);
        EXPECT_EQ(read.extended, kExtBitmapBadFormat);
        EXPECT_TRUE(read.image.bits.empty());
    }
    EXPECT_EQ(ReadBmp(nullptr, 0).extended, kExtBitmapBadFormat);
}

TEST(BmpImage, TakesWhatTheHeaderLeavesRoomFor) {
    // A stated image size above the rows, and bytes after the image, are the writer's business.
    BmpFile file;
    file.imageSize = 16;
    Bytes bytes = file.Build();
    bytes.insert(bytes.end(), 8, 0xEE);
    BmpRead read = Read(bytes);
    ASSERT_EQ(read.result, 0);
    EXPECT_EQ(Rows(read.image), file.rows);

    // A width narrower than the rows: only its own dots.
    file = BmpFile{};
    file.width = 3;
    read = Read(file.Build());
    ASSERT_EQ(read.result, 0);
    EXPECT_EQ(Rows(read.image), (std::vector<std::string>{"#.#", ".#.", "###"}));
    EXPECT_EQ(Hex(read.image.bits), "A0 00 00 00 40 00 00 00 E0 00 00 00");
}

}  // namespace
