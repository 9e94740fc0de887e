/*
 * Tests the printer's bitmap path in stages: reading one-bit BMP files into a MonoBitmap,
 * converting that image into a raster sized and placed by printer model and use, cutting the
 * raster into column bands and adjusting them, and wrapping bands or raster bytes into packets.
 * Bitmaps are built from text rows with the fixture's Image, Blank and Set helpers and read back
 * with Rows, so expected results can be written as pictures. ConvertImage and ConvertBitmapFile
 * produce rasters that MakeColumnBands, AppendBitmapLines and JobRequests turn into requests,
 * while AppendStoredBitmap takes a raster directly. Most tests run a table of cases, each under
 * SCOPED_TRACE.
 */
#include "services/printer/core/BmpImage.h"
#include "services/printer/core/RasterImage.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "framework/core/ResultCodes.h"
#include "services/printer/core/PrintJob.h"
#include "services/printer/core/PrinterPacket.h"
#include "tests/printer/BmpFileFixture.h"
#include "tests/common/HexBytes.h"

namespace {

using namespace printer;
using Bytes = std::vector<uint8_t>;
using namespace bmpfixture;
// Declared here, so that helpers of these names in other test files never hide them.
using bmpfixture::Image;
using bmpfixture::Rows;

// As the cases below show, the thermal model keeps a 300-dot line at 300 and gives heights in
// steps of 5, while the dot-impact model widens a 300-dot line to 400 and uses six-row bands.
constexpr PrinterModel kThermalModel{kKindThermal, kVariantThermal};
constexpr PrinterModel kDotImpact{kKindDotImpact, kVariantBrelDot};

using testhex::Hex;

// Joins each packet's hex with " | " between packets, so a whole packet list compares as one
// string; an empty list gives an empty string.
std::string Hex(const PacketList& list) {
    std::string out;
    for (const Bytes& p : list) out += (out.empty() ? "" : " | ") + Hex(p);
    return out;
}

// Scans column by column, top to bottom within each, and returns the first column holding any
// black dot, or -1 for an all-white image; the conversion tests use it to check where an image
// landed.
int32_t FirstBlackColumn(const MonoBitmap& image) {
    for (int32_t x = 0; x < image.width; ++x) {
        for (int32_t y = 0; y < image.height; ++y) {
            if (image.Black(x, y)) return x;
        }
    }
    return -1;
}

BmpRead Read(const Bytes& file) {
    return ReadBmp(file.data(), file.size());
}

// ------------------------------------------------------------------------------------------------
// Reading bitmap files

TEST(BmpImage, ReadsEitherRowOrderAndEitherPaletteOrderAsTheSameImage) {
    // One variant of the fixture file; every variant must decode to the same image.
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
    // Every variant must read back to the default fixture's rows, so row order, palette order, a
    // zero size field and a larger header change only the file, not the image.
    const BmpFile reference;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BmpFile file;
        file.topDown = c.topDown;
        file.blackFirst = c.blackFirst;
        file.headerSize = c.headerSize;
        // A size field of 0 makes the reader take the image as the bytes after the bits offset.
        if (c.sizeFromFile) file.imageSize = 0;
        const BmpRead read = Read(file.Build());
        ASSERT_EQ(read.result, 0);
        EXPECT_EQ(Rows(read.image), reference.rows);
        // Row padding and the bits past the width read as white.
        EXPECT_EQ(read.image.stride, 4u);
        // Three rows of four bytes each, and the width-3 case below shows bit 7 of a byte is the
        // row's leftmost dot.
        EXPECT_EQ(Hex(read.image.bits), "AA C0 00 00 55 00 00 00 FF C0 00 00");
    }
}

TEST(BmpImage, RefusesWhatIsNotAWellFormedOneBitFile) {
    struct Case {
        const char* name;
        // Each case first edits the fixture's fields, then the built bytes; either step may do
        // nothing.
        std::function<void(BmpFile&)> file;
        std::function<void(Bytes&)> bytes;
    };
    const auto none = [](BmpFile&) {};
    // Returns an edit that replaces the two palette entries with the given values.
    const auto WithPalette = [](uint32_t first, uint32_t second) {
        return [=](BmpFile& f) { f.palette = std::make_pair(first, second); };
    };
    const auto same = [](Bytes&) {};
    // Offsets follow the BMP layout: a 14-byte file header, then the info header whose size field
    // starts at byte 14, so byte 17 is its top byte; with a 40-byte header the two-entry palette
    // ends at 62, so 61 bytes cut into it, offset 58 points inside it and offset 74 points at the
    // end of the 12 image bytes. An image size of 13 is one more than the three 4-byte rows hold.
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
             // Three 8-byte rows need 24 bytes against the 12 present; with the size field also 0
             // the bound has to come from the bytes left in the file.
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
        // Every refusal gives the same extended code and an empty image, whatever the fault; huge
        // widths and heights, and INT32_MIN, whose negation as a top-down height overflows, must
        // be refused rather than wrap the size arithmetic.
        EXPECT_EQ(read.result, OPOS_E_EXTENDED);
        EXPECT_EQ(read.extended, kExtBitmapBadFormat);
        EXPECT_TRUE(read.image.bits.empty());
    }
    // A null pointer with length 0 is refused the same way.
    EXPECT_EQ(ReadBmp(nullptr, 0).extended, kExtBitmapBadFormat);
}

TEST(BmpImage, TakesWhatTheHeaderLeavesRoomFor) {
    // A stated image size above the rows, and bytes after the image, are the writer's business.
    BmpFile file;
    // A size of 16 fits because 8 extra bytes follow the 12 row bytes; the reader still takes only
    // three 4-byte rows.
    file.imageSize = 16;
    Bytes bytes = file.Build();
    bytes.insert(bytes.end(), 8, 0xEE);
    BmpRead read = Read(bytes);
    ASSERT_EQ(read.result, 0);
    EXPECT_EQ(Rows(read.image), file.rows);

    // A width narrower than the rows: only its own dots.
    file = BmpFile{};
    // Rows stay 4 bytes; the dots past the third are cleared to white, so each row's first byte
    // keeps only its top three bits.
    file.width = 3;
    read = Read(file.Build());
    ASSERT_EQ(read.result, 0);
    EXPECT_EQ(Rows(read.image), (std::vector<std::string>{"#.#", ".#.", "###"}));
    EXPECT_EQ(Hex(read.image.bits), "A0 00 00 00 40 00 00 00 E0 00 00 00");
}

// ------------------------------------------------------------------------------------------------
// Converting to the raster

RasterRequest Conversion(PrinterModel model, RasterUse use, int32_t lineWidth, int32_t width = kBitmapAsIs,
                         int32_t alignment = kBitmapLeft) {
    // Builds a conversion request; width and alignment default to as-is placement at the left.
    RasterRequest r;
    r.model = model;
    r.use = use;
    r.lineWidth = lineWidth;
    r.width = width;
    r.alignment = alignment;
    return r;
}

TEST(RasterImage, PlacesAnImageAsIsByteForByte) {
    // A 3 x 2 image on a 16-dot dot-impact print line: the raster is the full line width, two
    // bytes a row, and six rows high, the dot-impact print minimum.
    const MonoBitmap image = Image({"#.#", ".#."});
    struct Case {
        int32_t alignment;
        const char* bits;  // the first two of six rows; the rest is blank
    };
    // Numeric alignments give the dot position of the image's left edge: 5 puts the black dots at
    // 5 and 7, giving 0x05 in the first byte, and 13 lands where right alignment does.
    const Case cases[] = {
        {kBitmapLeft, "A0 00 40 00"},
        {kBitmapRight, "00 05 00 02"},   // dots 13..15
        {kBitmapCentre, "02 80 01 00"},  // (16 - 3) / 2 = 6
        {5, "05 00 02 00"},
        {13, "00 05 00 02"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.alignment);
        const RasterResult r =
            ConvertImage(image, Conversion(kDotImpact, RasterUse::kPrint, 16, kBitmapAsIs, c.alignment));
        ASSERT_EQ(r.result, 0);
        EXPECT_EQ(r.raster.width, 16);
        EXPECT_EQ(r.raster.height, 6);
        EXPECT_EQ(r.raster.stride, 2u);
        EXPECT_EQ(Hex(r.raster.bits), std::string(c.bits) + " 00 00 00 00 00 00 00 00");
    }
}

TEST(RasterImage, SizesAndPlacesByTheRulesOfPrinterAndUse) {
    struct Case {
        const char* name;
        PrinterModel model;
        RasterUse use;
        int32_t lineWidth;
        int32_t imageWidth, imageHeight;
        int32_t width, alignment;
        int32_t result, extended;
        int32_t rasterWidth, rasterHeight, firstColumn;
    };
    // Short names keep each case on one line.
    const RasterUse P = RasterUse::kPrint, S = RasterUse::kStore;
    const int32_t AsIs = kBitmapAsIs;
    // Heights as the cases show: thermal rounds up to a multiple of 5 with 25 as the least and 255
    // as the most, dot-impact printing rounds up to a multiple of 6 with no cap, and dot-impact
    // storing gives 48 for both 7 and 60 rows. Placement: right alignment puts an 8-dot image at
    // line width minus 8, centring 200 dots on 576 gives (576 - 200) / 2 = 188, and a start of 376
    // still fits 200 dots exactly while 377 does not.
    const Case cases[] = {
        {"thermal preset", kThermalModel, S, 576, 8, 3, AsIs, kBitmapLeft, 0, 0, 576, 25, 0},
        {"thermal rows in steps of 5", kThermalModel, S, 576, 8, 26, AsIs, kBitmapLeft, 0, 0, 576, 30, 0},
        {"thermal keeps 255 rows", kThermalModel, S, 576, 8, 300, AsIs, kBitmapLeft, 0, 0, 576, 255, 0},
        {"dot impact print preset", kDotImpact, P, 400, 8, 1, AsIs, kBitmapLeft, 0, 0, 400, 6, 0},
        {"dot impact print has no limit", kDotImpact, P, 400, 8, 100, AsIs, kBitmapLeft, 0, 0, 400, 102, 0},
        {"dot impact store preset", kDotImpact, S, 400, 8, 7, AsIs, kBitmapLeft, 0, 0, 400, 48, 0},
        {"dot impact store keeps 48", kDotImpact, S, 400, 8, 60, AsIs, kBitmapLeft, 0, 0, 400, 48, 0},
        {"dot impact 300-dot line is 400", kDotImpact, P, 300, 8, 6, AsIs, kBitmapRight, 0, 0, 400, 6, 392},
        {"thermal 300-dot line stays", kThermalModel, S, 300, 8, 5, AsIs, kBitmapRight, 0, 0, 300, 25, 292},
        {"centred 200 on 576", kThermalModel, S, 576, 200, 10, AsIs, kBitmapCentre, 0, 0, 576, 25, 188},
        {"as is, wider than the line", kThermalModel, S, 576, 600, 10, AsIs, kBitmapLeft, 114, 206, 0, 0, 0},
        // 600 x 100 to 576: factor 10416, 96 rows, raster 100.
        {"scaled to the line", kThermalModel, S, 576, 600, 100, 576, kBitmapLeft, 0, 0, 576, 100, 0},
        {"scaled, width held to the line", kThermalModel, S, 576, 600, 100, 1000, kBitmapRight, 0, 0, 576,
         100, 0},
        {"scaled, centred", kThermalModel, S, 576, 100, 10, 200, kBitmapCentre, 0, 0, 576, 25, 188},
        {"position past the line", kThermalModel, S, 576, 200, 10, AsIs, 377, 106, 0, 0, 0, 0},
        {"position at the line's end", kThermalModel, S, 576, 200, 10, AsIs, 376, 0, 0, 576, 25, 376},
        {"unknown alignment", kThermalModel, S, 576, 8, 8, AsIs, -4, 106, 0, 0, 0, 0},
        {"width 0", kThermalModel, S, 576, 8, 8, 0, kBitmapLeft, 106, 0, 0, 0, 0},
        {"negative width", kThermalModel, S, 576, 8, 8, -12, kBitmapLeft, 106, 0, 0, 0, 0},
        {"line width 0", kThermalModel, S, 0, 8, 8, AsIs, kBitmapLeft, 106, 0, 0, 0, 0},
        {"line width beyond any printer", kThermalModel, S, 4097, 8, 8, AsIs, kBitmapLeft, 106, 0, 0, 0, 0},
        // 4096 dots wide is 512 bytes a row: 8193 rows pass the memory bound.
        {"raster too large", kDotImpact, P, 4096, 1, 8193, AsIs, kBitmapLeft, 111, 0, 0, 0, 0},
        {"raster too large once scaled", kDotImpact, P, 4096, 1, 4, 4096, kBitmapLeft, 111, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Column 0 is black on every row, so FirstBlackColumn reports where the image's left edge
        // landed, scaled or not.
        MonoBitmap image = Blank(c.imageWidth, c.imageHeight);
        for (int32_t y = 0; y < c.imageHeight; ++y) Set(image, 0, y);
        const RasterResult r =
            ConvertImage(image, Conversion(c.model, c.use, c.lineWidth, c.width, c.alignment));
        EXPECT_EQ(r.result, c.result);
        EXPECT_EQ(r.extended, c.extended);
        EXPECT_EQ(r.raster.width, c.rasterWidth);
        EXPECT_EQ(r.raster.height, c.rasterHeight);
        // A refused conversion is checked only through the result codes and a 0 x 0 raster; the
        // rest needs real bits.
        if (c.result != 0) continue;
        // Bits are exactly stride times height, and the stride is a whole number of 2-byte words.
        EXPECT_EQ(r.raster.bits.size(), r.raster.stride * static_cast<size_t>(r.raster.height));
        EXPECT_EQ(r.raster.stride % 2, 0u);
        EXPECT_EQ(FirstBlackColumn(r.raster), c.firstColumn);
    }
}

TEST(RasterImage, ScalesSoThatBlackSurvivesShrinking) {
    struct Case {
        const char* name;
        std::vector<std::string> image;
        int32_t width;
        std::vector<std::string> printed;  // the image's rows of the raster, left part
    };
    // Enlarging repeats each dot over a block; shrinking makes a target dot black if any dot of
    // its source group is. Eight columns to three split as 2, 3 and 3: the dot at column 2 falls
    // in the second group and the one at column 7 in the third, while the three rows merge into
    // one. Four rows to two pair rows 0-1 and 2-3, so the line in row 2 survives in the second
    // output row.
    const Case cases[] = {
        {"enlarged twice", {"#.", ".#"}, 4, {"##..", "##..", "..##", "..##"}},
        {"enlarged three times", {"#."}, 6, {"###...", "###...", "###..."}},
        {"halved: any black dot of a pair", {"#......#", "....#..."}, 4, {"#.##"}},
        {"halved: white stays white", {"##..##..", "##..##.."}, 4, {"#.#."}},
        {"to a third: groups of 2, 3 and 3 columns", {"..#.....", ".......#", "........"}, 3, {".##"}},
        {"thin line kept when shrunk", {"........", "........", "..####..", "........"}, 4, {"....", ".##."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RasterResult r = ConvertImage(
            Image(c.image), Conversion(kThermalModel, RasterUse::kStore, 16, c.width, kBitmapLeft));
        ASSERT_EQ(r.result, 0);
        // The raster is taller than the image, since thermal storing keeps at least 25 rows, so
        // the rows after the printed ones must be blank.
        std::vector<std::string> rows = Rows(r.raster, c.width);
        const std::vector<std::string> blank(rows.size() - c.printed.size(), std::string(c.width, '.'));
        EXPECT_EQ(
            std::vector<std::string>(rows.begin(), rows.begin() + static_cast<ptrdiff_t>(c.printed.size())),
            c.printed);
        EXPECT_EQ(
            std::vector<std::string>(rows.begin() + static_cast<ptrdiff_t>(c.printed.size()), rows.end()),
            blank);
        // Columns from the scaled width to the 16-dot line's edge stay white in the first row.
        EXPECT_EQ(Rows(r.raster)[0].substr(static_cast<size_t>(c.width)), std::string(16 - c.width, '.'));
    }
}

TEST(RasterImage, AnImageHigherThanAllowedGivesItsTopRows) {
    // As is on a thermal printer: rows 254 and 255 marked, only the first is kept.
    MonoBitmap tall = Blank(8, 300);
    // Rows are counted from 0: row 254 is the 255th and last kept, row 255 is cut.
    Set(tall, 0, 254);
    Set(tall, 1, 255);
    RasterResult r = ConvertImage(tall, Conversion(kThermalModel, RasterUse::kStore, 576));
    ASSERT_EQ(r.result, 0);
    std::vector<std::string> top(255, "..");
    top[254] = "#.";
    EXPECT_EQ(Rows(r.raster, 2), top);

    // Scaled to 400 dots on a dot-impact printer, stored: 100 x 100 becomes 400 x 400, so the 48 rows
    // hold the top 12 image rows, four raster rows each.
    MonoBitmap square = Blank(100, 100);
    // Scaling by 4 maps image row 11 to raster rows 44 to 47 and row 12 to 48 to 51, past the 48
    // kept; column 0 becomes columns 0 to 3.
    Set(square, 0, 11);
    Set(square, 0, 12);
    r = ConvertImage(square, Conversion(kDotImpact, RasterUse::kStore, 400, 400));
    ASSERT_EQ(r.result, 0);
    ASSERT_EQ(r.raster.height, 48);
    for (int32_t y = 0; y < 48; ++y) {
        SCOPED_TRACE(y);
        EXPECT_EQ(Rows(r.raster, 5)[static_cast<size_t>(y)], y >= 44 ? "####." : ".....");
    }
}

TEST(RasterImage, FilesPrintTheSameWhateverTheirPaletteOrder) {
    BmpFile blackFirst;
    BmpFile whiteFirst;
    whiteFirst.blackFirst = false;
    const RasterRequest request =
        Conversion(kThermalModel, RasterUse::kStore, 576, kBitmapAsIs, kBitmapCentre);
    const Bytes a = blackFirst.Build();
    const Bytes b = whiteFirst.Build();
    const RasterResult ra = ConvertBitmapFile(a.data(), a.size(), request);
    const RasterResult rb = ConvertBitmapFile(b.data(), b.size(), request);
    ASSERT_EQ(ra.result, 0);
    EXPECT_EQ(ra.raster.bits, rb.raster.bits);
    EXPECT_EQ(FirstBlackColumn(ra.raster), 283);

    BmpFile fourBits;
    fourBits.bits = 4;
    const Bytes c = fourBits.Build();
    const RasterResult rc = ConvertBitmapFile(c.data(), c.size(), request);
    // ConvertBitmapFile passes the reader's refusal through with the same extended code.
    EXPECT_EQ(rc.result, OPOS_E_EXTENDED);
    EXPECT_EQ(rc.extended, kExtBitmapBadFormat);
}

// ------------------------------------------------------------------------------------------------
// Column bands

TEST(RasterImage, ColumnBandsPutTheTopRowInTheLowestBitUsed) {
    // Column 0 black throughout, column 1 its top row only, column 2 its last row only.
    const MonoBitmap raster = Image({"##.", "#..", "#..", "#..", "#..", "#..", "#.#"});
    // Six-row bands use bits 1 to 6, so column 0's six black rows give 0x7E and the top row alone
    // 0x02, and the seventh row starts a second band at bit 1 again. Eight-row bands use bits 0 to
    // 7, so all seven rows fit one band: 0x7F, 0x01, and 0x40 for row 6. The stride is the column
    // count, 3, in both.
    const ColumnBands six = MakeColumnBands(raster, BandMode::kSixDot);
    EXPECT_EQ(six.stride, 3u);
    EXPECT_EQ(Hex(six.bytes), "7E 02 00 02 00 02");
    const ColumnBands eight = MakeColumnBands(raster, BandMode::kEightDot);
    EXPECT_EQ(eight.stride, 3u);
    EXPECT_EQ(Hex(eight.bytes), "7F 01 40");
}

TEST(RasterImage, ThinningKeepsAPinFromFiringInAdjacentColumns) {
    struct Case {
        size_t stride;
        Bytes in;
        const char* out;
    };
    // Each byte loses the bits kept in the column before it within its band: 0x3C after 0x0F keeps
    // 0x30, 0xF0 after 0x30 keeps 0xC0, and the next 0xF0 after 0xC0 keeps 0x30. With a stride of
    // 2, each band's first byte stays whole, including the short band holding 0x42.
    const Case cases[] = {
        {3, {0xFF, 0xFF, 0xFF}, "FF 00 FF"},
        {4, {0x0F, 0x3C, 0xF0, 0xF0}, "0F 30 C0 30"},
        {2, {0xFF, 0xFF, 0xFF, 0xFF}, "FF 00 FF 00"},  // each band starts afresh
        {2, {0x81, 0x81, 0x42}, "81 00 42"},           // a short last band
    };
    for (const Case& c : cases) {
        ColumnBands bands{c.stride, c.in};
        ThinAdjacentDots(bands);
        EXPECT_EQ(Hex(bands.bytes), c.out);
    }
}

TEST(RasterImage, WideningStretchesDoubleWidthCells) {
    struct Case {
        const char* name;
        size_t stride;
        Bytes in;
        Bytes flags;
        int32_t advance;
        const char* out;
    };
    // Flags hold one entry per cell of advance columns, the same for every band. A widened cell's
    // columns spread over twice the width: each input column goes to every second output column,
    // combined with the column before it, and the columns between stay blank, so 01 02 becomes 01
    // 00 03 00, and two cells 01 02 04 08 become 01 00 03 00 06 00 0C 00. A cell whose widened
    // span would pass the band's end, or whose flag lies beyond the band's cells, is left as is.
    const Case cases[] = {
        {"single byte", 8, {0x01, 0x02, 0, 0, 0x10, 0, 0, 0}, {4, 0, 0, 0}, 2, "01 00 03 00 10 00 00 00"},
        {"double byte", 8, {0x01, 0x02, 0x04, 0x08, 0, 0, 0, 0}, {5, 5, 0, 0}, 2, "01 00 03 00 06 00 0C 00"},
        {"the cells a wide character takes are skipped",
         8,
         {0x01, 0x02, 0, 0, 0x01, 0x02, 0, 0},
         {4, 4, 4, 0},
         2,
         "01 00 03 00 01 00 03 00"},
        {"every band", 4, {0x01, 0x02, 0, 0, 0x20, 0x40, 0, 0}, {4, 0}, 2, "01 00 03 00 20 00 60 00"},
        {"past the band's end", 3, {0x01, 0x02, 0x04}, {4}, 3, "01 00 03"},
        {"cell past the band", 4, {0x01, 0x02, 0x04, 0x08}, {0, 0, 0, 4}, 2, "01 02 04 08"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ColumnBands bands{c.stride, c.in};
        WidenDoubleWidthCells(bands, c.flags, c.advance);
        EXPECT_EQ(Hex(bands.bytes), c.out);
    }
}

// ------------------------------------------------------------------------------------------------
// Packets

TEST(RasterImage, BitmapLinesAreOneBandEachAtTheStrideUsed) {
    // Each six-row band becomes one line packet of 00, the station command and the band's column
    // bytes, and a marker packet of four zero bytes closes the list.
    const ColumnBands bands =
        MakeColumnBands(Image({"##.", "#..", "#..", "#..", "#..", "#..", "#.#"}), BandMode::kSixDot);
    PacketList list;
    AppendBitmapLines(bands, cmd::kPrintReceipt, list);
    EXPECT_EQ(Hex(list), "00 81 7E 02 00 | 00 81 02 00 02 | 00 00 00 00");

    // Column bytes that end inside a band: the last line has only its own bytes, and the request
    // completes it with blank columns up to the line width.
    ColumnBands cut{4, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}};
    list.clear();
    AppendBitmapLines(cut, cmd::kPrintSlip, list);
    EXPECT_EQ(Hex(list), "00 84 01 02 03 04 | 00 84 05 06 07 08 | 00 84 09 0A | 00 00 00 00");
    JobTarget target;
    target.station = kStationSlip;
    target.lineWidth = 4;
    // Requests are one per packet, and only the closing marker's request is flagged last.
    const std::vector<Request> requests = JobRequests(std::move(list), target);
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(Hex(requests[2].packet), "00 84 09 0A 00 00");
    EXPECT_EQ(FormOf(requests[3].packet), PacketForm::kMarker);
    EXPECT_TRUE(requests[3].last);
}

TEST(RasterImage, ABitmapOnA300DotLinePrintsEveryBandWhole) {
    // The raster and its bands are 400 dots wide; the requests for the 300-dot line carry all 400.
    MonoBitmap image = Blank(400, 12);
    for (int32_t y = 0; y < 12; ++y) Set(image, 399, y);
    const RasterResult r = ConvertImage(image, Conversion(kDotImpact, RasterUse::kPrint, 300));
    ASSERT_EQ(r.result, 0);
    PacketList list;
    AppendBitmapLines(MakeColumnBands(r.raster, BandMode::kSixDot), cmd::kPrintReceipt, list);
    JobTarget target;
    target.lineWidth = 300;
    const std::vector<Request> requests = JobRequests(std::move(list), target);
    ASSERT_EQ(requests.size(), 3u);
    for (size_t i = 0; i < 2; ++i) {
        ASSERT_EQ(requests[i].packet.size(), 402u);
        EXPECT_EQ(requests[i].packet[1], cmd::kPrintReceipt);
        EXPECT_EQ(requests[i].packet[401], 0x7E);
        EXPECT_EQ(requests[i].packet[400], 0x00);
    }
}

TEST(RasterImage, AStoredBitmapGoesInNumberedBlocks) {
    // A small thermal raster in one block, byte for byte: number 1 is in the block number.
    MonoBitmap small = Blank(16, 5);
    for (int32_t y = 0; y < 5; ++y) Set(small, y, y);
    PacketList list;
    // 16 x 5 gives 2 bytes a row and 10 data bytes: the first byte 0x10 is data plus 6, 0x0C is
    // data plus 2, 0x41 is block 1 plus 64 times number 1, 0x05 is the row count, and a 0 byte
    // ends the packet.
    ASSERT_EQ(AppendStoredBitmap(small, kThermalModel, 1, list), 0);
    EXPECT_EQ(Hex(list), "10 00 D0 0C 41 05 80 00 40 00 20 00 10 00 08 00 00");

    struct Case {
        const char* name;
        PrinterModel model;
        int32_t width, height, number;
        int32_t result;
        size_t blocks, lastBytes;
        uint8_t heightByte;
    };
    // Thermal blocks carry up to 240 raster bytes, dot-impact blocks 200 band bytes; 480 dots by
    // 12 rows is 60 x 12 = 720, exactly three blocks, and 576 by 170 is 12240, 51 blocks. 255
    // thermal rows need 77 blocks and 54 dot-impact rows make 9 bands, 18 blocks; both are
    // refused, as are numbers 3 and -1, a height of 256 and an empty raster.
    const Case cases[] = {
        // 72 bytes x 25 rows = 1800: seven blocks of 240 and one of 120.
        {"thermal receipt", kThermalModel, 576, 25, 2, 0, 8, 120, 25},
        {"thermal, evenly divided", kThermalModel, 480, 12, 0, 0, 3, 240, 12},
        {"thermal, most blocks", kThermalModel, 576, 170, 0, 0, 51, 240, 170},
        {"thermal, too many blocks", kThermalModel, 576, 255, 0, 111, 0, 0, 0},
        {"thermal number 3", kThermalModel, 16, 5, 3, 106, 0, 0, 0},
        {"thermal number -1", kThermalModel, 16, 5, -1, 106, 0, 0, 0},
        {"thermal, higher than a block states", kThermalModel, 16, 256, 0, 111, 0, 0, 0},
        // 400 columns x 8 bands = 3200: sixteen blocks of 200.
        {"dot impact", kDotImpact, 400, 48, 7, 0, 16, 200, 8},
        {"dot impact, a band more", kDotImpact, 400, 54, 1, 111, 0, 0, 0},
        {"empty", kThermalModel, 0, 0, 0, 106, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MonoBitmap raster = Blank(c.width, c.height);
        // Stride as the conversion makes it: the width rounded up to a whole 2-byte word.
        raster.stride = (static_cast<size_t>(c.width) + 15) / 16 * 2;
        raster.bits.assign(raster.stride * static_cast<size_t>(c.height), 0);
        // Byte i holds the low byte of i * 7, so misordered or dropped bytes show up in the
        // rebuilt data.
        for (size_t i = 0; i < raster.bits.size(); ++i) raster.bits[i] = static_cast<uint8_t>(i * 7);
        // The list starts with a cut command; a refusal must leave it as the only packet.
        list.assign(1, MakeCommand(cmd::kCut));
        EXPECT_EQ(AppendStoredBitmap(raster, c.model, c.number, list), c.result);
        ASSERT_EQ(list.size(), 1 + c.blocks);
        if (c.blocks == 0) continue;

        Bytes expected = raster.bits;
        // Dot-impact blocks carry six-row bands after thinning, thermal blocks the raster bytes
        // unchanged.
        if (!c.model.IsThermal()) {
            ColumnBands bands = MakeColumnBands(raster, BandMode::kSixDot);
            ThinAdjacentDots(bands);
            expected = bands.bytes;
        }
        Bytes data;
        // Each block is a length byte, 0, a byte that is 0xC8 except on the last thermal block and
        // on every dot-impact block, a count byte, the block number, the height byte, the data and
        // a closing 0; for dot impact the height byte is the band count, 48 / 6 = 8.
        for (size_t i = 1; i < list.size(); ++i) {
            const Bytes& p = list[i];
            const bool last = i + 1 == list.size();
            const size_t bytes = last ? c.lastBytes : (c.model.IsThermal() ? 240 : 200);
            ASSERT_EQ(p.size(), bytes + 7);
            EXPECT_EQ(p[0], bytes + 6);
            EXPECT_EQ(p[1], 0);
            EXPECT_EQ(p[2], last || !c.model.IsThermal() ? 0xD0 : 0xC8);
            EXPECT_EQ(p[3], bytes + 2);
            EXPECT_EQ(p[4], c.model.IsThermal() ? i + 64 * c.number : i);
            EXPECT_EQ(p[5], c.heightByte);
            EXPECT_EQ(p.back(), 0);
            data.insert(data.end(), p.begin() + 6, p.end() - 1);
        }
        EXPECT_EQ(data, expected);
    }
}

TEST(RasterImage, RasterTextFontCharacterSets) {
    // The unlisted value 0 falls back to 255, the same as 1252.
    const std::pair<int32_t, uint8_t> cases[] = {{874, 222}, {932, 128},  {936, 134},
                                                 {949, 129}, {1252, 255}, {0, 255}};
    for (const auto& [characterSet, charSet] : cases) EXPECT_EQ(RasterFontCharSet(characterSet), charSet);
}

}  // namespace
