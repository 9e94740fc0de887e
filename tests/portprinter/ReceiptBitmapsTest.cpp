// The receipt's pictures: which bitmap files the port printer takes, the sizes they print and are
// stored at, and the bytes that print them, store them and delete them.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "framework/core/ResultCodes.h"
#include "services/portprinter/core/ReceiptBitmaps.h"
#include "services/portprinter/core/ReceiptLines.h"
#include "tests/printer/BmpFileFixture.h"
#include "tests/common/HexBytes.h"

namespace portprinter {
namespace {

using bmpfixture::BmpFile;
using bmpfixture::Image;
using bmpfixture::Rows;

using testhex::Hex;

// The fixture's picture: 10 x 3 dots.
MonoBitmap Picture() {
    // The rows come from a default BmpFile, so the picture is exactly what the fixture's file
    // decodes to.
    return Image(BmpFile{}.rows);
}

// Only a top-down file read with kBottomUpOnly is refused. Every accepted file must decode to the
// fixture's rows, whichever order it stored them in.
TEST(ReceiptBitmapsTest, RowOrderIsWhereThePrintersDiffer) {
    struct Case {
        const char* name;
        bool topDown;
        printer::BmpRowOrder orders;
        bool accepted;
    };
    const Case cases[] = {
        {"bottom-up, either order", false, printer::BmpRowOrder::kEither, true},
        {"top-down, either order", true, printer::BmpRowOrder::kEither, true},
        {"bottom-up, bottom-up only", false, printer::BmpRowOrder::kBottomUpOnly, true},
        {"top-down, bottom-up only", true, printer::BmpRowOrder::kBottomUpOnly, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BmpFile file;
        file.topDown = c.topDown;
        const Bytes bytes = file.Build();
        const printer::BmpRead read = printer::ReadBmp(bytes.data(), bytes.size(), c.orders);
        if (c.accepted) {
            ASSERT_EQ(read.result, 0);
            EXPECT_EQ(Rows(read.image), file.rows);
        } else {
            // A refusal is OPOS_E_EXTENDED, with the detail kExtBitmapBadFormat in extended.
            EXPECT_EQ(read.result, OPOS_E_EXTENDED);
            EXPECT_EQ(read.extended, printer::kExtBitmapBadFormat);
        }
    }
}

// Each case changes one field of an otherwise valid file. ReadReceiptBitmap also refuses top-down
// rows, as ReadBmp does with kBottomUpOnly.
TEST(ReceiptBitmapsTest, HeadersThatDisagreeWithTheFileAreRefused) {
    struct Case {
        const char* name;
        std::function<void(BmpFile&)> change;
    };
    const Case cases[] = {
        {"24-bit colour", [](BmpFile& f) { f.bits = 24; }},
        {"rows stored top first", [](BmpFile& f) { f.topDown = true; }},
        {"pixel offset past the end", [](BmpFile& f) { f.offset = 0x10000; }},
        {"pixel offset inside the header", [](BmpFile& f) { f.offset = 20; }},
        {"stride times height beyond the image", [](BmpFile& f) { f.height = 40; }},
        {"width beyond the rows", [](BmpFile& f) { f.width = 4000; }},
        {"header size beyond the file",
         [](BmpFile& f) {
             // An image size of 0x7FFFFFFF, near the signed 32-bit maximum, claims far more pixel
             // data than the file holds.
             f.headerSize = 40;
             f.imageSize = 0x7FFFFFFF;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BmpFile file;
        c.change(file);
        const Bytes bytes = file.Build();
        const printer::BmpRead read = ReadReceiptBitmap(bytes.data(), bytes.size());
        EXPECT_EQ(read.result, OPOS_E_EXTENDED);
        EXPECT_EQ(read.extended, printer::kExtBitmapBadFormat);
    }
    // The header's own size pointing past the file.
    Bytes bytes = BmpFile{}.Build();
    // In a BMP file, byte 17 is the high byte of the little-endian header-size field that starts
    // at offset 14. Setting it to 0x7F makes the header claim far more than the file's length.
    bytes[17] = 0x7F;
    EXPECT_EQ(ReadReceiptBitmap(bytes.data(), bytes.size()).extended, printer::kExtBitmapBadFormat);
}

// By the cases, BitmapTarget holds the width (kBitmapAsIs or a dot count), the line width, full
// resolution and whether the picture is stored. As is, the limit applies to the padded row: 577
// dots pad to (577 + 31) / 32 * 4 = 76 bytes, or 608 dots, which is past 576. Half resolution
// allows 288 dots, and a stored picture may be at most 288 high.
TEST(ReceiptBitmapsTest, PicturesArePreparedAtTheirPrintedOrStoredSize) {
    struct Case {
        const char* name;
        int32_t fileWidth, fileHeight;
        BitmapTarget target;
        int32_t result, extended, width, height;
    };
    constexpr int32_t kBig = OPOS_E_EXTENDED;
    constexpr int32_t kTooBig = printer::kExtBitmapTooBig;
    // Scaling keeps the aspect, so 100 x 50 at width 200 becomes 200 x 100. At half resolution,
    // 100 x 60 at width 200 prints as 100 x 40 but is stored as 100 x 60, and 10 x 20 at width 200
    // stored is 400 high, past 288. A width of 0, one past the line, or a negative width other
    // than kBitmapAsIs gives OPOS_E_ILLEGAL with no extended code.
    const Case cases[] = {
        {"as is", 10, 3, {kBitmapAsIs, 576, true, false}, 0, 0, 10, 3},
        {"as is, rows fill the line", 576, 3, {kBitmapAsIs, 576, true, false}, 0, 0, 576, 3},
        {"as is, padded row past the line",
         545 + 32,
         3,
         {kBitmapAsIs, 576, true, false},
         kBig,
         kTooBig,
         0,
         0},
        {"as is at half resolution, half the line", 288, 3, {kBitmapAsIs, 576, false, false}, 0, 0, 288, 3},
        {"as is at half resolution, wider", 289, 3, {kBitmapAsIs, 576, false, false}, kBig, kTooBig, 0, 0},
        {"as is stored, 288 high", 10, 288, {kBitmapAsIs, 576, true, true}, 0, 0, 10, 288},
        {"as is stored, 289 high", 10, 289, {kBitmapAsIs, 576, true, true}, kBig, kTooBig, 0, 0},
        {"scaled", 100, 50, {200, 576, true, false}, 0, 0, 200, 100},
        {"scaled at half resolution, printed", 100, 60, {200, 576, false, false}, 0, 0, 100, 40},
        {"scaled at half resolution, stored", 100, 60, {200, 576, false, true}, 0, 0, 100, 60},
        {"scaled to one dot at half resolution", 10, 10, {1, 576, false, false}, 0, 0, 1, 1},
        {"scaled stored too high", 10, 20, {200, 576, true, true}, kBig, kTooBig, 0, 0},
        {"scaled beyond the printed limit", 1, 100000, {576, 576, true, false}, kBig, kTooBig, 0, 0},
        {"width 0", 10, 3, {0, 576, true, false}, OPOS_E_ILLEGAL, 0, 0, 0},
        {"width beyond the line", 10, 3, {577, 576, true, false}, OPOS_E_ILLEGAL, 0, 0, 0},
        {"negative width other than as is", 10, 3, {-12, 576, true, false}, OPOS_E_ILLEGAL, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MonoBitmap file;
        file.width = c.fileWidth;
        file.height = c.fileHeight;
        // Rows are padded to whole 32-bit words, as in a BMP, so 10 dots take 4 bytes.
        file.stride = (static_cast<size_t>(c.fileWidth) + 31) / 32 * 4;
        file.bits.assign(file.stride * static_cast<size_t>(c.fileHeight), 0);
        const PreparedBitmap p = PrepareBitmap(file, c.target);
        EXPECT_EQ(p.result, c.result);
        EXPECT_EQ(p.extended, c.extended);
        if (c.result != 0) {
            EXPECT_TRUE(p.image.bits.empty());
            continue;
        }
        EXPECT_EQ(p.image.width, c.width);
        EXPECT_EQ(p.image.height, c.height);
    }
}

// Width 4 doubles a 2 x 2 picture and the height follows, so each dot becomes a 2 x 2 block in the
// same place.
TEST(ReceiptBitmapsTest, StretchingKeepsEachDotWhereItWas) {
    const PreparedBitmap p = PrepareBitmap(Image({"#.", ".#"}), {4, 576, true, false});
    ASSERT_EQ(p.result, 0);
    EXPECT_EQ(Rows(p.image), (std::vector<std::string>{"##..", "##..", "..##", "..##"}));
}

TEST(ReceiptBitmapsTest, BandsCarryColumnsTopDotHighWithTheFramingOfTheMode) {
    struct Case {
        const char* name;
        MonoBitmap image;
        bool fullResolution;
        int32_t position;
        bool upsideDown;
        std::string bytes;
    };
    // In the full-resolution case, the 10 columns after the count 0A 00 take 3 bytes each, 30 in
    // all. In the half-resolution case, position 300 appears as 2C 01, low byte first. Its nine
    // rows make two bands: rows 0 and 7 give 81, with the top dot in the high bit, and row 8 alone
    // gives 80.
    const Case cases[] = {
        {"full resolution: 24-dot bands, three bytes a column", Picture(), true, 5, false,
         "1B 33 18 1B 24 05 00 1B 2A 21 0A 00 A0 00 00 60 00 00 A0 00 00 60 00 00 A0 00 00 60 00 00 A0 00 "
         "00 60 00 00 A0 00 00 A0 00 00 0A 1B 33 3C"},
        {"half resolution upside down: 8-dot bands, the last padded white",
         Image({"#", ".", ".", ".", ".", ".", ".", "#", "#"}), false, 300, true,
         "1B 7B 00 1B 33 18 1B 24 2C 01 1B 2A 00 01 00 81 0A 1B 24 2C 01 1B 2A 00 01 00 80 0A 1B 33 3C 1B 7B "
         "01"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Hex(BitImageBands(c.image, c.fullResolution, c.position, c.upsideDown, 30)), c.bytes);
    }
}

TEST(ReceiptBitmapsTest, StoringAndDeletingSendTheModelsCommands) {
    BitmapRecord first;
    first.width = 10;
    first.height = 3;
    first.columns = ColumnBytes(Picture());
    BitmapRecord second = first;
    second.width = 16;
    second.height = 9;
    // 16 columns of 9 dots take two bytes each, 32 bytes, all black.
    second.columns = Bytes(2 * 8 * 2, 0xFF);
    struct Case {
        const char* name;
        Bytes bytes;
        std::string expected;
    };
    // pictureColumns holds the 10 picture columns, one byte each for 3 dots, padded with zero
    // columns to 16. pictureRows holds 3 rows of 2 bytes, padded with white rows to 8.
    const std::string pictureColumns = "A0 60 A0 60 A0 60 A0 60 A0 A0 00 00 00 00 00 00";
    const std::string pictureRows = "AA C0 55 00 FF C0 00 00 00 00 00 00 00 00 00 00";
    // DefineGraphics carries 0A 00 08 00 for width 10 and height 8, and a count of 0x1B = 27,
    // which is the 16 raster bytes plus 11. In NvBitmapDefinition the empty record at index 0 is
    // left out, so {empty, first} yields one picture whose header 02 00 01 00 gives 16 / 8 and 8 /
    // 8.
    const Case cases[] = {
        {"delete bitmap 1 of the receipt", DeleteGraphics(1, true), "1D 28 4C 04 00 30 42 4C 31"},
        {"delete bitmap 2 of another station", DeleteGraphics(2, false), "1D 28 4C 04 00 30 42 4A 32"},
        {"define bitmap 2: rows padded to 8, the parameter count 11 more than the raster",
         DefineGraphics(2, true, Picture()),
         "1D 38 4C 1B 00 00 00 30 43 30 4C 32 01 0A 00 08 00 31 " + pictureRows},
        {"columns: 8 dots each, width rounded up to 8", ColumnBytes(Picture()), pictureColumns},
        {"nothing stored", NvBitmapDefinition({}), "1C 71 00"},
        {"bitmap 2 alone", NvBitmapDefinition({BitmapRecord{}, first}),
         "1C 71 01 02 00 01 00 " + pictureColumns},
        {"both in number order", NvBitmapDefinition({first, second}),
         "1C 71 02 02 00 01 00 " + pictureColumns + " 02 00 02 00 " + Hex(Bytes(32, 0xFF))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Hex(c.bytes), c.expected);
    }
    // Widths round up to 8 columns and heights to whole bytes: 256 x 64 is 256 x 8 = 2048, 10 x 3
    // is 16 x 1, and 257 x 1 is 264 x 1.
    EXPECT_EQ(StoredImageBytes(256, 64), 2048);
    EXPECT_EQ(StoredImageBytes(10, 3), 16);
    EXPECT_EQ(StoredImageBytes(257, 1), 33 * 8);
}

// The text is a T or F flag in either case, then width, height, position and length as exactly
// four hex digits each, separated by commas. Outer white space is trimmed. Three or five digits,
// another separator, a non-hex digit or an inner space all give an empty record. A zero length
// still parses its fields, but Stored() is false, and parsing never fills columns.
TEST(ReceiptBitmapsTest, RegistryTextRemembersWhatThePrinterHolds) {
    struct Case {
        const char* text;
        bool stored;
        bool fullResolution;
        int32_t width, height, position, length;
    };
    const Case cases[] = {
        {"T,0100,0040,0020,0800", true, true, 256, 64, 32, 2048},
        {"  f,00ff,0008,0000,0100 \t", true, false, 255, 8, 0, 256},
        {"", false, false, 0, 0, 0, 0},
        {"T,100,0040,0020,0800", false, false, 0, 0, 0, 0},
        {"T,0100,0040,0020,08000", false, false, 0, 0, 0, 0},
        {"T;0100,0040,0020,0800", false, false, 0, 0, 0, 0},
        {"T,01G0,0040,0020,0800", false, false, 0, 0, 0, 0},
        {"T,0100,0040,0020, 800", false, false, 0, 0, 0, 0},
        {"T,0100,0040,0020,0000", false, true, 256, 64, 32, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const BitmapRecord r = ParseBitmapRegistryText(c.text);
        EXPECT_EQ(r.Stored(), c.stored);
        EXPECT_EQ(r.fullResolution, c.fullResolution);
        EXPECT_EQ(r.width, c.width);
        EXPECT_EQ(r.height, c.height);
        EXPECT_EQ(r.position, c.position);
        EXPECT_EQ(r.dataLength, c.length);
        EXPECT_TRUE(r.columns.empty());
    }
    BitmapRecord r;
    EXPECT_EQ(BitmapRegistryText(r), "");
    r.width = 10;
    r.height = 3;
    r.position = 283;
    r.dataLength = 16;
    // Writing uses four upper-case hex digits per field, so 283 is 011B and 16 is 0010, and F
    // marks half resolution. A parse and a write keep T once fullResolution is set.
    EXPECT_EQ(BitmapRegistryText(r), "F,000A,0003,011B,0010");
    r.fullResolution = true;
    const BitmapRecord back = ParseBitmapRegistryText(BitmapRegistryText(r));
    EXPECT_EQ(BitmapRegistryText(back), "T,000A,0003,011B,0010");
}

// Negative alignments place the picture in the spare width, 576 - 100 = 476 here: -1 gives 0, -2
// gives half, 238, and -3 gives all, 476. A non-negative value is used as the position while the
// picture still ends within the line, so 476 fits and 477 does not. -4 has no position, and a
// picture wider than the line goes at 0 for -2 and -3.
TEST(ReceiptBitmapsTest, PicturesAndBarCodesArePlacedAlike) {
    struct Case {
        int32_t alignment, lineWidth, printedWidth;
        std::optional<int32_t> position;
    };
    const Case cases[] = {
        {-1, 576, 100, 0},    {-2, 576, 100, 238},           {-3, 576, 100, 476},          {10, 576, 100, 10},
        {476, 576, 100, 476}, {477, 576, 100, std::nullopt}, {-4, 576, 100, std::nullopt}, {-2, 100, 200, 0},
        {-3, 100, 200, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.alignment << " " << c.lineWidth << " " << c.printedWidth);
        EXPECT_EQ(AlignedPosition(c.alignment, c.lineWidth, c.printedWidth), c.position);
    }
}

}  // namespace
}  // namespace portprinter
