/*
 * Checks the scanner core's label helpers against tables of expected results: DecodeScanData,
 * UpcECheckDigit, SplitDualLabels, SpellScanText and UnspellDirectIOText. Each DecodeScanData row
 * pairs a raw label and its sender, either a ScannerType or the single-cable unit, with the
 * expected scan data type and label. AllCases joins the base table for four types, the per-type
 * rows and the single-cable table into one parameter list. A second DecodeScanData test reads
 * labels no longer than their prefix from an exact-size buffer, so a sanitizer can catch reads
 * past the end. SplitDualLabels is checked on whole messages, and those results are then decoded
 * again.
 */
#include "services/scanner/core/Labels.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <variant>
#include <vector>

namespace scanner {
namespace {

using T = ScannerType;

// One expected decoding; across the tables, scanDataType 0 is what a prefix the sender has no type
// for gives, and the prefix is still stripped from scanDataLabel.
struct LabelCase {
    // A variant holding either a ScannerType or a SingleCableUnit, so one table can mix serial
    // families and the single-cable unit.
    LabelSender type;
    std::string label;
    int32_t scanDataType;
    std::string scanDataLabel;
};

// gtest uses this to print a failing parameter, and PrintToString uses it for SCOPED_TRACE below;
// it shows the type's number or "single cable", then the quoted label.
std::ostream& operator<<(std::ostream& os, const LabelCase& c) {
    // get_if gives null when the variant holds the SingleCableUnit, which takes the else branch.
    if (const auto* type = std::get_if<ScannerType>(&c.type)) {
        os << "type " << static_cast<int>(*type);
    } else {
        os << "single cable";
    }
    return os << " label \"" << c.label << "\"";
}

class DecodeScanDataTest : public testing::TestWithParam<LabelCase> {};

TEST_P(DecodeScanDataTest, GivesTypeAndLabel) {
    const LabelCase& c = GetParam();
    const DecodedLabel decoded = DecodeScanData(c.label, c.type);
    EXPECT_EQ(decoded.scanDataType, c.scanDataType);
    EXPECT_EQ(decoded.scanDataLabel, c.scanDataLabel);
}

// Digit strings of 12, 13 and 8 characters; the tables build labels from them by adding a prefix
// and sometimes a two-digit supplemental.
const std::string k12 = "012345678905";
const std::string k13 = "4901234567894";
const std::string k8 = "49123456";

// The base table, as types 1, 2, 6 and 8 use it.
std::vector<LabelCase> BaseCases(ScannerType t) {
    // Two extra digits after a 12- or 13-digit body turn 101/104 into 111/119; for example, "A" +
    // k12 + "12" strips the "A" and keeps all 14 digits with type 111.
    return {
        {t, "A" + k12, 101, k12},
        {t, "A" + k13, 111, k13},
        {t, "A" + k12 + "12", 111, k12 + "12"},
        {t, "D1" + k12, 113, k12},
        {t, "D5" + k12, 117, k12},
        {t, "D6" + k12, 0, k12},
        {t, "E0425261", 102, "4252614"},      // UPC-E gets its check digit
        {t, "E042526112", 112, "425261412"},  // before the supplemental
        {t, "E1425261", 0, "425261"},         // not number system 0
        {t, "FF" + k8, 103, k8},
        {t, "FF" + k8 + "12", 118, k8 + "12"},
        {t, "F" + k13, 104, k13},
        {t, "F" + k13 + "12", 119, k13 + "12"},
        {t, "MCODE39", 108, "CODE39"},
        {t, "N123", 107, "123"},
        {t, "O123", 105, "123"},
        {t, "P123", 106, "123"},
        {t, "Q123", 110, "123"},
        {t, "W123", 120, "123"},
        {t, "a123", 0, "123"},  // lower case is another prefix
        {t, "m123", 0, "123"},
        {t, "Z123", 0, "123"},
    };
}

// A value-initialized SingleCableUnit; the variant carries it as the sender of every single-cable
// row.
constexpr SingleCableUnit kOneCable{};
const std::string kFs = "\x1C";  // the field separator before a supplemental

// The single-cable unit's table, beside the serial families' so that each difference shows.
const std::vector<LabelCase> kSingleCableCases = {
    {kOneCable, "E0425261", 102, "4252614"},   // six digits get their check digit
    {kOneCable, "E0000000", 102, "0000000"},   // a weighted sum of 0 gives 0
    {kOneCable, "E1425261", 102, "4252614"},   // any second character is stripped as prefix
    {kOneCable, "E04252611", 112, "4252611"},  // nothing goes into a longer label
    {kOneCable, "E012345", 102, "12345"},
    {kOneCable, "E0425X61", 102, "425X61"},
    {kOneCable, "A" + k12, 101, k12},
    {kOneCable, "A" + k13, 101, k13},  // up to 14 characters in all
    {kOneCable, "A" + k13 + "1", 111, k13 + "1"},
    {kOneCable, "A501234567890" + kFs + "9", 0, "501234567890" + kFs + "9"},
    {kOneCable, "A601234567890" + kFs + "9", 111, "601234567890" + kFs + "9"},
    {kOneCable, "A50123456789099", 111, "50123456789099"},
    {kOneCable, "D1" + k12, 113, k12},
    {kOneCable, "D3" + k12, 115, k12},
    {kOneCable, "D5" + k12, 117, k12},
    {kOneCable, "D9" + k12, 0, "9" + k12},  // only the D stripped
    {kOneCable, "FF" + k8, 103, k8},
    {kOneCable, "FF" + k8 + "1", 118, k8 + "1"},
    {kOneCable, "F" + k13, 104, k13},
    {kOneCable, "F" + k13 + "12", 119, k13 + "12"},
    {kOneCable, "F99" + k13, 0, "99" + k13},
    {kOneCable, "F9" + k13, 119, "9" + k13},
    {kOneCable, "L*ABC*", 108, "*ABC*"},
    {kOneCable, "M123", 108, "123"},
    {kOneCable, "N123", 107, "123"},
    {kOneCable, "S123", 107, "123"},
    {kOneCable, "P123", 106, "123"},
    {kOneCable, "T123", 106, "123"},
    {kOneCable, "Q123", 110, "123"},
    {kOneCable, "O123", 0, "123"},  // no standard 2 of 5 nor EAN-128
    {kOneCable, "W123", 0, "123"},
    {kOneCable, "a123", 0, "123"},
    {kOneCable, "q123", 0, "123"},
    {kOneCable, "1123", 0, "123"},
    {kOneCable, "B123", 0, "123"},
    {kOneCable, "E", 102, ""},  // no longer than the prefix: an empty label
    {kOneCable, "E0", 102, ""},
    {kOneCable, "D", 0, ""},
    {kOneCable, "D1", 113, ""},
    {kOneCable, "F", 104, ""},
    {kOneCable, "A", 101, ""},
    {kOneCable, "", 0, ""},
};

// The list is built once, when the suite is instantiated: four serial types share BaseCases, then
// come the types with their own letters, then the single-cable rows.
std::vector<LabelCase> AllCases() {
    std::vector<LabelCase> cases;
    for (ScannerType t : {T::kKvHandheld, T::kKvTabletop, T::kBrelArden, T::kCustom}) {
        const auto base = BaseCases(t);
        cases.insert(cases.end(), base.begin(), base.end());
    }
    // For type 7 the length after "F" picks the type: 12 gives 101, 13 gives 104, 14 or 17 gives
    // 111, 15 or 18 gives 119, 16 or 19 gives 104, 8 or 11 gives 103, 10 gives 118, and 6 gets a
    // check digit. For example, "F" + k13 + "123" has 16 characters after the "F" and gives 104.
    const std::vector<LabelCase> others = {
        // Type 3: its own letters; "M", "N", "P" and "W" mean nothing.
        {T::kKvOem, "A" + k12, 101, k12},
        {T::kKvOem, "FF" + k8, 103, k8},
        {T::kKvOem, "E0425261", 102, "4252614"},
        {T::kKvOem, "L123", 108, "123"},
        {T::kKvOem, "O123", 105, "123"},
        {T::kKvOem, "Q123", 110, "123"},
        {T::kKvOem, "S123", 107, "123"},
        {T::kKvOem, "T123", 106, "123"},
        {T::kKvOem, "M123", 0, "123"},
        {T::kKvOem, "N123", 0, "123"},
        {T::kKvOem, "P123", 0, "123"},
        {T::kKvOem, "W123", 0, "123"},
        // Type 4: "E" with any digit, one character removed, no check digit.
        {T::kBrelHand, "E0425261", 102, "0425261"},
        {T::kBrelHand, "E1425261", 102, "1425261"},
        {T::kBrelHand, "E042526112", 112, "042526112"},
        {T::kBrelHand, "A" + k12, 101, k12},
        {T::kBrelHand, "D2" + k12, 114, k12},
        {T::kBrelHand, "FF" + k8, 103, k8},
        {T::kBrelHand, "F" + k13, 104, k13},
        {T::kBrelHand, "M123", 108, "123"},
        {T::kBrelHand, "N123", 107, "123"},
        {T::kBrelHand, "O123", 105, "123"},
        {T::kBrelHand, "P123", 106, "123"},
        {T::kBrelHand, "Q123", 110, "123"},
        {T::kBrelHand, "W123", 0, "123"},
        // Type 5: three-character prefixes for some.
        {T::kBrelTabletop, "Hxx12345678", 105, "12345678"},
        {T::kBrelTabletop, "Ixx12345678", 106, "12345678"},
        {T::kBrelTabletop, "Lxx12345678", 109, "12345678"},
        {T::kBrelTabletop, "Nxx12345678", 107, "12345678"},
        {T::kBrelTabletop, "MCODE39", 108, "CODE39"},
        {T::kBrelTabletop, "Q123", 110, "123"},
        {T::kBrelTabletop, "O123", 0, "123"},
        {T::kBrelTabletop, "P123", 0, "123"},
        {T::kBrelTabletop, "W123", 0, "123"},
        {T::kBrelTabletop, "E0123456", 102, "1234565"},
        {T::kBrelTabletop, "F" + k13, 104, k13},
        // Type 7: by length after "F"; "a" is OCR-B.
        {T::kSeiMulti, "F" + k12, 101, k12},
        {T::kSeiMulti, "F0123456789", 118, "0123456789"},
        {T::kSeiMulti, "F" + k13, 104, k13},
        {T::kSeiMulti, "F" + k13 + "12", 119, k13 + "12"},
        {T::kSeiMulti, "F" + k13 + "12345", 119, k13 + "12345"},
        {T::kSeiMulti, "F" + k12 + "12", 111, k12 + "12"},
        {T::kSeiMulti, "F" + k12 + "12345", 111, k12 + "12345"},
        {T::kSeiMulti, "F" + k13 + "123", 104, k13 + "123"},
        {T::kSeiMulti, "F" + k13 + "123456", 104, k13 + "123456"},
        {T::kSeiMulti, "F" + k8, 103, k8},
        {T::kSeiMulti, "F" + k8 + "123", 103, k8 + "123"},
        {T::kSeiMulti, "F425261", 102, "4252614"},
        {T::kSeiMulti, "F12345", 0, "12345"},
        {T::kSeiMulti, "aOCR TEXT", 122, "OCR TEXT"},
        {T::kSeiMulti, "A" + k12, 0, k12},
        {T::kSeiMulti, "f" + k12, 0, k12},
    };
    cases.insert(cases.end(), others.begin(), others.end());
    cases.insert(cases.end(), kSingleCableCases.begin(), kSingleCableCases.end());
    return cases;
}

// Each row becomes its own numbered instance of GivesTypeAndLabel, so one wrong row fails alone.
INSTANTIATE_TEST_SUITE_P(EveryType, DecodeScanDataTest, testing::ValuesIn(AllCases()));

// A label no longer than its prefix has an empty ScanDataLabel; nothing past its end is read.
TEST(DecodeScanDataTest, LabelNoLongerThanItsPrefixGivesEmptyLabel) {
    // Serial types differ from the single-cable unit here: a bare "E" from type 1 gives 0, but
    // from type 4 it gives 102. "Lxx1" from type 5 strips three characters and leaves "1".
    const LabelCase cases[] = {
        {T::kKvHandheld, "D", 0, ""},         {T::kKvHandheld, "D1", 113, ""},
        {T::kKvHandheld, "E", 0, ""},         {T::kKvHandheld, "E0", 102, ""},
        {T::kKvHandheld, "FF", 103, ""},      {T::kKvHandheld, "F", 104, ""},
        {T::kKvHandheld, "A", 101, ""},       {T::kBrelTabletop, "H", 105, ""},
        {T::kBrelTabletop, "Hx", 105, ""},    {T::kBrelTabletop, "Ixx", 106, ""},
        {T::kBrelTabletop, "Lxx1", 109, "1"}, {T::kSeiMulti, "a", 122, ""},
        {T::kBrelHand, "E", 102, ""},         {T::kKvHandheld, "", 0, ""},
    };
    for (const LabelCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c));
        // A copy of exactly the label's bytes, so that the sanitizer sees any read past it.
        const std::vector<char> exact(c.label.begin(), c.label.end());
        // The view has the vector's exact size, so no terminating null byte lies inside it for the
        // decoder to lean on.
        const DecodedLabel decoded = DecodeScanData(std::string_view(exact.data(), exact.size()), c.type);
        EXPECT_EQ(decoded.scanDataType, c.scanDataType);
        EXPECT_EQ(decoded.scanDataLabel, c.scanDataLabel);
    }
}

// UpcECheckDigit expands the six UPC-E digits to UPC-A and returns the UPC-A check digit, or -1 if
// it cannot.
TEST(UpcECheckDigitTest, ExpandsEachFormToItsUpcA) {
    // One case per form of the last digit; 0425261(4) and 0123456(5) are published UPC-E codes.
    EXPECT_EQ(UpcECheckDigit("425261"), 4);  // 0..2: 0 4 2 1 0000 5 2 6
    // Ending in 0 expands to 0 1 2 0 0 0 0 0 3 4 5: the odd positions sum to 10, times 3 is 30,
    // plus 5 from the even positions is 35, so the check digit is 10 - 5 = 5.
    EXPECT_EQ(UpcECheckDigit("123450"), 5);
    EXPECT_EQ(UpcECheckDigit("654323"), 6);  // 3
    EXPECT_EQ(UpcECheckDigit("112244"), 6);  // 4
    EXPECT_EQ(UpcECheckDigit("123456"), 5);  // 5..9
    EXPECT_EQ(UpcECheckDigit("999999"), 2);
    EXPECT_EQ(UpcECheckDigit("12345612"), 5);  // digits after the sixth do not count
    // Fewer than six characters, or a non-digit among the first six, gives -1; so does empty
    // input.
    EXPECT_EQ(UpcECheckDigit("12345"), -1);
    EXPECT_EQ(UpcECheckDigit("12a456"), -1);
    EXPECT_EQ(UpcECheckDigit(""), -1);
}

// When the six characters after "E0" are not six digits, the label is not rejected: it keeps type
// 102 and its characters unchanged, with no check digit added.
TEST(DecodeScanDataTest, UpcEWithoutSixDigitsGetsNoCheckDigit) {
    EXPECT_EQ(DecodeScanData("E012345", T::kKvHandheld), (DecodedLabel{102, "12345"}));
    EXPECT_EQ(DecodeScanData("E012X456", T::kKvHandheld), (DecodedLabel{102, "12X456"}));
}

// Each char converts to the byte of the same value modulo 256, so '\x8D' in a test string becomes
// byte 0x8D.
std::vector<uint8_t> LabelBytes(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

// name becomes the instance's test name, so it holds only letters, digits and underscores, as
// gtest requires for parameter names.
struct SplitCase {
    const char* name;
    ScannerType type;
    std::string message;
    std::string split;
};

class SplitDualLabelsTest : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitDualLabelsTest, SplitsAsTheFamilySendsThem) {
    const SplitCase& c = GetParam();
    std::vector<uint8_t> message = LabelBytes(c.message);
    // The message vector is rewritten in place, and kCr is the end byte for the labels it inserts.
    SplitDualLabels(message, c.type, kCr);
    EXPECT_EQ(std::string(message.begin(), message.end()), c.split);
}

const std::string a13 = "4901234567894";
const std::string b13 = "4512345678900";
const std::string a8 = "49123456";
const std::string b8 = "45123457";

// Type 2 splits "C" or "c" messages and type 3 splits at a second "F". Type 7 splits 16 or 26
// digits after "F" into equal halves. A 13-digit half gets "F" and an 8-digit half "FF". An ending
// 0x8D stays at the end, while the separator added between the halves is a plain CR.
INSTANTIATE_TEST_SUITE_P(
    Messages, SplitDualLabelsTest,
    testing::Values(
        SplitCase{"Type2_13_13", T::kKvTabletop, "C" + a13 + b13 + "\r", "F" + a13 + "\rF" + b13 + "\r"},
        SplitCase{"Type2_LowerC", T::kKvTabletop, "c" + a13 + b13 + "\r", "F" + a13 + "\rF" + b13 + "\r"},
        SplitCase{"Type2_13_8", T::kKvTabletop, "C" + a13 + b8 + "\r", "F" + a13 + "\rFF" + b8 + "\r"},
        SplitCase{"Type2_8_8", T::kKvTabletop, "C" + a8 + b8 + "\r", "FF" + a8 + "\rFF" + b8 + "\r"},
        SplitCase{"Type2_8_8_EndWithTopBit", T::kKvTabletop, "C" + a8 + b8 + "\x8D",
                  "FF" + a8 + "\rFF" + b8 + "\x8D"},
        SplitCase{"Type2_FollowedByLabel", T::kKvTabletop, "C" + a8 + b8 + "\rA123\r",
                  "FF" + a8 + "\rFF" + b8 + "\rA123\r"},
        SplitCase{"Type2_NotDual", T::kKvTabletop, "C12345\r", "C12345\r"},
        SplitCase{"Type2_OtherPrefix", T::kKvTabletop, "A" + a13 + b13 + "\r", "A" + a13 + b13 + "\r"},
        SplitCase{"Type3_8_13", T::kKvOem, "FF" + a8 + "F" + a13 + "\r", "FF" + a8 + "\rF" + a13 + "\r"},
        SplitCase{"Type3_13_Then", T::kKvOem, "F" + a13 + "F123\r", "F" + a13 + "\rF123\r"},
        SplitCase{"Type3_Short", T::kKvOem, "FF" + a8 + "F12\r", "FF" + a8 + "F12\r"},
        SplitCase{"Type7_8_8", T::kSeiMulti, "F" + a8 + b8 + "\r", "F" + a8 + "\rF" + b8 + "\r"},
        SplitCase{"Type7_13_13", T::kSeiMulti, "F" + a13 + b13 + "\r", "F" + a13 + "\rF" + b13 + "\r"},
        SplitCase{"Type7_8_8_ThenLabel", T::kSeiMulti, "F" + a8 + b8 + "\rA12345678\r",
                  "F" + a8 + "\rF" + b8 + "\rA12345678\r"},
        SplitCase{"Type7_OtherLength", T::kSeiMulti, "F" + a8 + b8 + "1\r", "F" + a8 + b8 + "1\r"},
        SplitCase{"Type1_NeverSplits", T::kKvHandheld, "C" + a13 + b13 + "\r", "C" + a13 + b13 + "\r"},
        SplitCase{"Empty", T::kKvTabletop, "", ""}),
    [](const testing::TestParamInfo<SplitCase>& info) { return std::string(info.param.name); });

// The two labels of a type-2 dual message decode as two EAN-13 labels.
TEST(SplitDualLabelsTest, SplitLabelsDecodeAsTwoSymbols) {
    // "C" + a8 + b8 + CR is 18 bytes and becomes "FF" + a8 + CR + "FF" + b8 + CR, which is 22
    // bytes.
    std::vector<uint8_t> message = LabelBytes("C" + a8 + b8 + "\r");
    SplitDualLabels(message, T::kKvTabletop, kCr);
    const std::string text(message.begin(), message.end());
    // The first label is bytes 0 to 9 ("FF" plus 8 digits), byte 10 is its CR, and the second
    // label is bytes 11 to 20.
    EXPECT_EQ(DecodeScanData(text.substr(0, 10), T::kKvTabletop), (DecodedLabel{103, a8}));
    EXPECT_EQ(DecodeScanData(text.substr(11, 10), T::kKvTabletop), (DecodedLabel{103, b8}));
}

// Mode 0 copies the bytes. Mode 1 writes two characters per byte, each nibble added to '0': 0xC1
// gives '0' + 12 = '<', then '1'. Mode 2 writes three decimal digits per byte, so 'A' gives "065".
TEST(ScanTextTest, SpellsBytesByBinaryConversion) {
    EXPECT_EQ(SpellScanText("A1", 0), "A1");
    EXPECT_EQ(SpellScanText("A1", 1), "4131");
    EXPECT_EQ(SpellScanText("\xC1", 1), "<1");
    EXPECT_EQ(SpellScanText("A", 2), "065");
    // The explicit length keeps the zero byte, which a plain literal would end at; 0xFF and 0x00
    // give "255" and "000".
    EXPECT_EQ(SpellScanText(std::string_view("\xFF\x00", 2), 2), "255000");
    EXPECT_EQ(SpellScanText("", 1), "");
}

// Reverses SpellScanText; input whose length does not divide into whole pairs (mode 1) or triples
// (mode 2) gives an empty string.
TEST(ScanTextTest, ReadsDirectIOTextBack) {
    EXPECT_EQ(UnspellDirectIOText("4131", 1), "A1");
    EXPECT_EQ(UnspellDirectIOText("<1", 1), "\xC1");
    EXPECT_EQ(UnspellDirectIOText("413", 1), "");  // odd length
    EXPECT_EQ(UnspellDirectIOText("", 1), "");
    // "065" is 65, 'A', and "049" is 49, '1'; for "321", 321 - 256 = 65 gives 'A' again.
    EXPECT_EQ(UnspellDirectIOText("065049", 2), "A1");
    EXPECT_EQ(UnspellDirectIOText("321", 2), "A");   // low 8 bits of 321
    EXPECT_EQ(UnspellDirectIOText("06504", 2), "");  // not a multiple of 3
    EXPECT_EQ(UnspellDirectIOText("T88,S,1", 0), "T88,S,1");
}

}  // namespace
}  // namespace scanner
