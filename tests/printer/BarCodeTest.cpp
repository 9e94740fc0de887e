/*
 * Checks that bar code requests become either one printer packet or a refusal, and that stored
 * image and stamp numbers are mapped per printer model. Every refusal case starts from the same
 * centred EAN-8 request and changes one field. It then expects either a result code with an empty
 * packet or, when the request is accepted, a given offset in byte 5.
 */
#include "services/printer/core/BarCode.h"

#include <gtest/gtest.h>

#include "services/printer/core/StationText.h"

namespace {

using namespace printer;

// Baseline request that every case edits: eight digits, 201 dots wide on a 432-dot line, centred,
// with no text, 40 dots high.
BarCodeRequest Ean8() {
    BarCodeRequest r;
    r.symbology = kBarCodeEan8;
    r.data = "12345670";
    r.heightDots = 40;
    r.widthDots = 201;
    r.alignment = kBarCodeCenter;
    r.textPosition = kBarCodeTextNone;
    r.lineWidth = 432;
    return r;
}

TEST(BarCodeTest, AnEan8CentredWithoutTextBuildsItsPacket) {
    const BarCodePacket p = BuildBarCodePacket(Ean8());
    ASSERT_EQ(p.result, 0);
    // Traced layout of this 16-byte packet: byte 0 is 15, the number of bytes after it. Byte 3 is
    // 11, counting bytes 4 to 6 plus the eight digits. Byte 5 is the centring offset (432 - 201) /
    // 2 = 115 by integer division, byte 6 the height, and a trailing zero closes it.
    const std::vector<uint8_t> expected = {15, 0, 0x99, 11, 0x32, (432 - 201) / 2, 40,
                                           '1', '2', '3', '4', '5', '6', '7', '0', 0};
    EXPECT_EQ(p.packet, expected);
}

// The cases probe boundaries in pairs. EAN-13 is refused at 284 dots and accepted at 285. Codabar
// A1234B is accepted only at exactly 144 dots. Heights 23 and 256 are refused. Position 232 is
// refused and right alignment gives 231, and 432 - 201 = 231. On an 832-dot line right alignment
// would need 631, which byte 5 holds as 255.
TEST(BarCodeTest, RequestsThePrinterCannotDrawAreRefused) {
    struct Case {
        const char* name;
        void (*change)(BarCodeRequest&);
        int32_t result;
        int offset;  // byte 5 when accepted
    } cases[] = {
        {"EAN-13 284 dots wide", [](BarCodeRequest& r) { r.symbology = kBarCodeEan13, r.data = "4901234567894", r.widthDots = 284; }, 106, 0},
        {"EAN-13 285 dots wide", [](BarCodeRequest& r) { r.symbology = kBarCodeEan13, r.data = "4901234567894", r.widthDots = 285; }, 0, (432 - 285) / 2},
        {"EAN-8 with a letter", [](BarCodeRequest& r) { r.data = "1234567A"; }, 106, 0},
        {"EAN-8 of seven digits", [](BarCodeRequest& r) { r.data = "1234567"; }, 106, 0},
        {"Codabar A1234B at 144 dots", [](BarCodeRequest& r) { r.symbology = kBarCodeCodabar, r.data = "A1234B", r.widthDots = 144; }, 0, (432 - 144) / 2},
        {"Codabar at 143 dots", [](BarCodeRequest& r) { r.symbology = kBarCodeCodabar, r.data = "A1234B", r.widthDots = 143; }, 106, 0},
        {"Codabar at 145 dots", [](BarCodeRequest& r) { r.symbology = kBarCodeCodabar, r.data = "A1234B", r.widthDots = 145; }, 106, 0},
        {"Codabar with a NUL", [](BarCodeRequest& r) { r.symbology = kBarCodeCodabar, r.data = std::string("A1\0B", 4), r.widthDots = 98; }, 106, 0},
        {"Codabar of 17 characters", [](BarCodeRequest& r) { r.symbology = kBarCodeCodabar, r.data = std::string(17, '1'), r.widthDots = 17 * 23; }, 106, 0},
        {"text above", [](BarCodeRequest& r) { r.textPosition = kBarCodeTextAbove; }, 106, 0},
        {"height 23", [](BarCodeRequest& r) { r.heightDots = 23; }, 106, 0},
        {"height 256", [](BarCodeRequest& r) { r.heightDots = 256; }, 106, 0},
        {"unknown symbology", [](BarCodeRequest& r) { r.symbology = 110; }, 106, 0},
        {"right aligned", [](BarCodeRequest& r) { r.alignment = kBarCodeRight; }, 0, 231},
        {"at a position", [](BarCodeRequest& r) { r.alignment = 100; }, 0, 100},
        {"past the line's end", [](BarCodeRequest& r) { r.alignment = 232; }, 106, 0},
        {"offset beyond a byte is clamped", [](BarCodeRequest& r) { r.lineWidth = 832, r.alignment = kBarCodeRight; }, 0, 255},
        {"an unknown alignment code", [](BarCodeRequest& r) { r.alignment = -4; }, 106, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BarCodeRequest r = Ean8();
        c.change(r);
        const BarCodePacket p = BuildBarCodePacket(r);
        EXPECT_EQ(p.result, c.result);
        // An accepted packet must be longer than six bytes so that byte 5 exists; a refused one
        // must carry no bytes at all.
        if (c.result == 0) {
            ASSERT_GT(p.packet.size(), 6u);
            EXPECT_EQ(p.packet[5], c.offset);
        } else {
            EXPECT_TRUE(p.packet.empty());
        }
    }
}

// For the default-constructed model, a true last argument maps n to n - 1 (3 to 2, 6 to 5), and
// bitmap 0 has no mapping. With false, stamp 0 stays 0, while bitmap 3 and stamp 6 have none. The
// dot-impact model passes 99 through unchanged.
TEST(BarCodeTest, StoredImagesAndStampsFollowTheNumberingRule) {
    const PrinterModel thermal;
    const PrinterModel dot{kKindDotImpact, kVariantBrelDot};
    EXPECT_EQ(MapImageNumber(thermal, 0, ImageSet::kStoredBitmap, true), std::nullopt);
    EXPECT_EQ(MapImageNumber(thermal, 3, ImageSet::kStoredBitmap, true), 2);
    EXPECT_EQ(MapImageNumber(thermal, 3, ImageSet::kStoredBitmap, false), std::nullopt);
    EXPECT_EQ(MapImageNumber(thermal, 0, ImageSet::kStamp, false), 0);
    EXPECT_EQ(MapImageNumber(thermal, 6, ImageSet::kStamp, true), 5);
    EXPECT_EQ(MapImageNumber(thermal, 6, ImageSet::kStamp, false), std::nullopt);
    EXPECT_EQ(MapImageNumber(dot, 99, ImageSet::kStoredBitmap, true), 99);
}

}  // namespace
