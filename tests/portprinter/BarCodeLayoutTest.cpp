// The port printer's bar codes: data rules, module and width choice from the paper's tables, the
// position, and the bytes with their rotation framing.
#include <gtest/gtest.h>

#include <string>

#include "framework/core/ResultCodes.h"
#include "services/portprinter/core/BarCodeLayout.h"

namespace portprinter {
namespace {

Bytes B(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// The 576-dot line and the 48-character tables that every test uses unless it overrides them.
BarCodeSetting Px520() {
    BarCodeSetting s;
    s.tables = BarCodeTablesFor(false, false, 48, 576);
    s.lineWidth = 576;
    s.lineSpacing = 30;
    return s;
}

// Each request starts at height 80 with the same alignment and text position, so a case changes
// only the field it tests.
BarCodeRequest Request(int32_t symbology, const std::string& data, int32_t width = 100) {
    BarCodeRequest r;
    r.symbology = symbology;
    r.data = B(data);
    r.height = 80;
    r.width = width;
    r.alignment = -1;
    r.textPosition = -11;
    return r;
}

TEST(BarCodeLayoutTest, Ean13IsCentredWithTheModuleWhoseWidthCoversTheRequest) {
    BarCodeRequest r = Request(104, "490123456789", 300);
    r.alignment = -2;
    r.textPosition = -13;
    const BarCodeBytes out = BuildBarCode(r, Px520());
    ASSERT_EQ(out.result, OPOS_SUCCESS);
    // A requested width of 300 is covered by module 4 printing 380 dots, and centring puts it at
    // (576 − 380) / 2 = 98.
    EXPECT_EQ(out.module, 4);
    EXPECT_EQ(out.printedWidth, 380);
    EXPECT_EQ(out.position, 98);
    Bytes expected{0x1B, 0x24, 0x62, 0x00, 0x1D, 0x48, 0x02, 0x1D, 0x66, 0x00,
                   0x1D, 0x68, 80,   0x1D, 0x77, 0x04, 0x1D, 0x6B, 0x43, 0x0C};
    const Bytes digits = B("490123456789");
    expected.insert(expected.end(), digits.begin(), digits.end());
    EXPECT_EQ(out.bytes, expected);
}

struct RuleCase {
    const char* name;
    BarCodeRequest request;
    int32_t result;
};

TEST(BarCodeLayoutTest, DataHeightAndTextRulesAnswer106) {
    BarCodeRequest lowHeight = Request(108, "ABC");
    lowHeight.height = 23;
    BarCodeRequest highHeight = Request(108, "ABC");
    highHeight.height = 256;
    BarCodeRequest badText = Request(108, "ABC");
    badText.textPosition = -10;
    BarCodeRequest offPaper = Request(104, "490123456789", 300);
    // Starting at 197, the 380-dot EAN-13 would end at 577, one dot past the line; lastPlace
    // starts at 196 and ends exactly at 576.
    offPaper.alignment = 576 - 380 + 1;
    BarCodeRequest lastPlace = Request(104, "490123456789", 300);
    lastPlace.alignment = 576 - 380;
    const RuleCase cases[] = {
        {"ITF odd length", Request(106, "1234567"), OPOS_E_ILLEGAL},
        {"ITF even length", Request(106, "123456"), OPOS_SUCCESS},
        {"Code 39 lower case", Request(108, "ABc"), OPOS_E_ILLEGAL},
        {"Code 39 plain", Request(108, "AB-1 $%+./"), OPOS_SUCCESS},
        {"UPC-A letters", Request(101, "12345678901A"), OPOS_E_ILLEGAL},
        {"UPC-A 11 digits", Request(101, "12345678901"), OPOS_SUCCESS},
        {"UPC-A 10 digits", Request(101, "1234567890"), OPOS_E_ILLEGAL},
        {"EAN-13 wider than the paper", Request(104, "490123456789", 577), OPOS_E_ILLEGAL},
        {"Codabar other character", Request(107, "A12*A"), OPOS_E_ILLEGAL},
        {"Code 93 high byte", Request(109, "AB\x80"), OPOS_E_ILLEGAL},
        {"Code 128 letter after set C", Request(110, "{C12A4"), OPOS_E_ILLEGAL},
        {"Code 128 brace after set C", Request(110, "{C12{B"), OPOS_E_ILLEGAL},
        {"Code 39 too long for the paper", Request(108, std::string(18, 'A')), OPOS_E_ILLEGAL},
        {"Code 39 longest", Request(108, std::string(17, 'A')), OPOS_SUCCESS},
        {"width beyond every module", Request(108, "A", 574), OPOS_E_ILLEGAL},
        {"symbology 105", Request(105, "123"), OPOS_E_ILLEGAL},
        {"symbology 111", Request(111, "123"), OPOS_E_ILLEGAL},
        {"empty data", Request(108, ""), OPOS_E_ILLEGAL},
        {"height 23", lowHeight, OPOS_E_ILLEGAL},
        {"height 256", highHeight, OPOS_E_ILLEGAL},
        {"text position -10", badText, OPOS_E_ILLEGAL},
        {"position leaves no room", offPaper, OPOS_E_ILLEGAL},
        {"position at the last place", lastPlace, OPOS_SUCCESS},
    };
    // A fresh setting per case keeps one case's result from affecting the next.
    for (const RuleCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BuildBarCode(c.request, Px520()).result, c.result);
    }
}

struct WidthCase {
    const char* name;
    BarCodeRequest request;
    int32_t module;
    int32_t printedWidth;
};

// Seven Code 39 characters at module 6 would take 7 × 96 + 96 + 90 = 858 dots, so module 4 is
// taken, at 545. Six narrow Codabar characters at module 6 would take only 72 × 6 = 432 dots, yet
// module 5 is chosen, so the choice follows the paper's character tables, not just the line width.
TEST(BarCodeLayoutTest, VariableLengthCodesTakeTheWidestModuleTheLengthAllows) {
    const WidthCase cases[] = {
        // Code 39: 4 characters fit module 6: 4 × 96 + 96 + 90.
        {"Code 39 short", Request(108, "ABCD"), 6, 4 * 96 + 96 + 90},
        {"Code 39 seven", Request(108, "ABCDEFG"), 4, 7 * 61 + 61 + 57},
        // Code 93: a lower-case letter counts twice.
        {"Code 93 doubled", Request(109, "ABCDEf"), 5, (7 + 2) * 45 + 45 + 50},
        // Codabar with a wide start character uses the wide row: 4 characters fit module 6.
        {"Codabar wide", Request(107, "A12A"), 6, 72 * 2 + 84 * 2},
        {"Codabar narrow", Request(107, "12345"), 6, 72 * 5},
        {"Codabar narrow six", Request(107, "123456"), 5, 58 * 6},
        {"ITF", Request(106, "123456"), 6, 6 * 54 + 24 + 30},
    };
    for (const WidthCase& c : cases) {
        SCOPED_TRACE(c.name);
        const BarCodeBytes out = BuildBarCode(c.request, Px520());
        // A rejected case stops before its module and width are compared, since they mean nothing
        // there.
        ASSERT_EQ(out.result, OPOS_SUCCESS);
        EXPECT_EQ(out.module, c.module);
        EXPECT_EQ(out.printedWidth, c.printedWidth);
    }
}

TEST(BarCodeLayoutTest, Code128SetCPacksDigitPairsAndSendsAnOddLastDigitInSetB) {
    const BarCodeBytes even = BuildBarCode(Request(110, "{C1234"), Px520());
    ASSERT_EQ(even.result, OPOS_SUCCESS);
    // In set C each digit pair becomes one byte (12, 34) after the "{C" prefix, and the byte after
    // 'I' counts the bytes that follow it: 4 here.
    EXPECT_EQ(Bytes(even.bytes.end() - 6, even.bytes.end()), (Bytes{'I', 4, '{', 'C', 12, 34}));
    const BarCodeBytes odd = BuildBarCode(Request(110, "{C12345"), Px520());
    ASSERT_EQ(odd.result, OPOS_SUCCESS);
    // The odd last digit goes out as a "{B" switch and a plain '5', so 7 bytes follow 'I'.
    EXPECT_EQ(Bytes(odd.bytes.end() - 9, odd.bytes.end()), (Bytes{'I', 7, '{', 'C', 12, 34, '{', 'B', '5'}));
    // Length 7 + one per sent byte outside the plain set (two braces, 12, 34): 11, which module 3
    // admits; each brace pair takes no width of its own.
    EXPECT_EQ(odd.module, 3);
    // That is (11 + 1 − 4) × 33 + 33 + 39 = 336 dots.
    EXPECT_EQ(odd.printedWidth, (11 + 1 - 2 * 2) * 33 + 33 + 39);
}

TEST(BarCodeLayoutTest, TheTablesFollowTheModelAndTheLineWidth) {
    // On the small model the custom 32-character paper shares the 48-character paper's sideways
    // table.
    EXPECT_EQ(BarCodeTablesFor(false, true, 32, 576).sideways,
              BarCodeTablesFor(false, false, 48, 576).sideways);
    // On the large model, 42 characters on 512 dots allow a narrower Code 39 than 576 dots do.
    BarCodeSetting narrow = Px520();
    narrow.tables = BarCodeTablesFor(true, false, 42, 512);
    narrow.lineWidth = 512;
    // Sixteen Code 39 characters are rejected on 512 dots but pass on 576 with the same model and
    // character count, so the line width alone changes the tables.
    EXPECT_EQ(BuildBarCode(Request(108, std::string(16, 'A')), narrow).result, OPOS_E_ILLEGAL);
    narrow.tables = BarCodeTablesFor(true, false, 42, 576);
    EXPECT_EQ(BuildBarCode(Request(108, std::string(16, 'A')), narrow).result, OPOS_SUCCESS);
    // Custom 32-character paper has a sideways table of its own: 36 Code 39 characters fit.
    BarCodeRequest sideways = Request(108, std::string(36, 'A'));
    sideways.rotation = 257;
    BarCodeSetting custom = Px520();
    custom.tables = BarCodeTablesFor(true, true, 32, 420);
    EXPECT_EQ(BuildBarCode(sideways, custom).result, OPOS_SUCCESS);
    custom.tables = BarCodeTablesFor(true, false, 32, 420);
    // Without the custom flag the same 420-dot, 32-character paper rejects the 36 sideways
    // characters.
    EXPECT_EQ(BuildBarCode(sideways, custom).result, OPOS_E_ILLEGAL);
}

TEST(BarCodeLayoutTest, RotationFramesTheBarCode) {
    BarCodeRequest left = Request(108, "AB");
    left.rotation = 258;
    left.textPosition = -12;
    const BarCodeBytes page = BuildBarCode(left, Px520());
    ASSERT_EQ(page.result, OPOS_SUCCESS);
    // The head carries twice the printed width, written low byte first.
    const int32_t h = 2 * page.printedWidth;
    const Bytes head{0x1B,
                     0x4C,
                     0x1B,
                     0x57,
                     0,
                     0,
                     0,
                     0,
                     0x40,
                     0x02,
                     static_cast<uint8_t>(h & 0xFF),
                     static_cast<uint8_t>(h >> 8),
                     0x1B,
                     0x54,
                     0x31,
                     0x1B,
                     0x4A,
                     80 + 24,
                     0x1B,
                     0x33,
                     30,
                     0x1B,
                     0x24,
                     0x00,
                     0x00};
    EXPECT_EQ(Bytes(page.bytes.begin(), page.bytes.begin() + head.size()), head);
    // The sequence closes with a 0x0C byte and a three-byte tail.
    EXPECT_EQ(Bytes(page.bytes.end() - 4, page.bytes.end()), (Bytes{0x0C, 0x1B, 0x33, 60}));

    BarCodeRequest upsideDown = Request(108, "AB");
    upsideDown.rotation = 259;
    const BarCodeBytes turned = BuildBarCode(upsideDown, Px520());
    // An upside-down request on an upright receipt is framed by a three-byte sequence ending 0x01
    // before it and the same sequence ending 0x00 after it.
    EXPECT_EQ(Bytes(turned.bytes.begin(), turned.bytes.begin() + 3), (Bytes{0x1B, 0x7B, 0x01}));
    EXPECT_EQ(Bytes(turned.bytes.end() - 3, turned.bytes.end()), (Bytes{0x1B, 0x7B, 0x00}));

    BarCodeSetting receiptTurned = Px520();
    receiptTurned.upsideDown = true;
    const BarCodeBytes upright = BuildBarCode(Request(108, "AB"), receiptTurned);
    // An upright request on a turned receipt gets the same pair in reverse order.
    EXPECT_EQ(Bytes(upright.bytes.begin(), upright.bytes.begin() + 3), (Bytes{0x1B, 0x7B, 0x00}));
    EXPECT_EQ(Bytes(upright.bytes.end() - 3, upright.bytes.end()), (Bytes{0x1B, 0x7B, 0x01}));
    // Already turned: no framing.
    EXPECT_EQ(BuildBarCode(upsideDown, receiptTurned).bytes[0], 0x1B);
    // The output starts with the same two bytes that the unframed EAN-13 output starts with.
    EXPECT_EQ(BuildBarCode(upsideDown, receiptTurned).bytes[1], 0x24);
}

TEST(BarCodeLayoutTest, TheRotationListNamesEachRotationByTheStartOfAnEntry) {
    struct Row {
        const char* list;
        int32_t rotation;
        bool listed;
    };
    // An entry matches when it begins with the rotation's name. "0x" and "R90y" count, while "18"
    // is too short for 180 and " 0" has a leading space. An empty list or an empty entry matches
    // nothing, and 2 is in no list.
    const Row rows[] = {
        {"0", 1, true},
        {"0,R90,L90,180", 257, true},
        {"0,R90,L90,180", 258, true},
        {"0,R90,L90,180", 259, true},
        {"R90", 1, false},
        {"", 1, false},
        {"0x,R90y", 1, true},
        {"0x,R90y", 257, true},
        {",180", 259, true},
        {"18", 259, false},
        {" 0", 1, false},
        {"0", 2, false},
    };
    for (const Row& row : rows) {
        // The list and rotation are streamed so that a failing row can be identified.
        EXPECT_EQ(BarCodeRotationListed(row.list, row.rotation), row.listed)
            << row.list << " " << row.rotation;
    }
}

}  // namespace
}  // namespace portprinter
