/*
 * Tests CBinaryConversion in both directions across its three modes: 0 copies text as bytes, 1
 * spells each byte as two characters, and 2 spells it as three decimal digits. Parameterized
 * suites feed decoding cases through StringToBytes and encoding cases through BytesToString, and
 * each case is named for gtest by its name field. Further tests cover a null byte pointer, a round
 * trip of all 256 byte values, and kOwnMode, which makes a call use the mode stored in the object
 * by SetMode.
 */
#include "framework/core/BinaryConversion.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

struct DecodeCase {
    const char* name;
    int32_t mode;
    std::string text;
    std::optional<Bytes> expected;
};

class StringToBytesTest : public testing::TestWithParam<DecodeCase> {};

TEST_P(StringToBytesTest, Decodes) {
    const DecodeCase& c = GetParam();
    // The cases expect std::nullopt wherever decoding yields no byte at all, rather than an empty
    // vector.
    EXPECT_EQ(CBinaryConversion().StringToBytes(c.text, c.mode), c.expected);
}

// In mode 1 each character stands for a nibble as '0' plus its value, so ':' is 10 and '?' is 15,
// and "00:?3<" decodes to 0x00, 0xAF, 0x3C; lowercase hex letters fall outside that range. In mode
// 2 each three-character group is read with a blank counted as zero and taken modulo 256, so "999"
// gives 231. Both modes stop at the first group that holds another character and drop an
// incomplete tail.
INSTANTIATE_TEST_SUITE_P(
    Modes, StringToBytesTest,
    testing::Values(DecodeCase{"NoneCopiesText", 0, "AB\x80", Bytes{0x41, 0x42, 0x80}},
                    DecodeCase{"NoneStopsAtZeroByte", 0, std::string("A\0B", 3), Bytes{0x41}},
                    DecodeCase{"NoneEmpty", 0, "", std::nullopt},
                    DecodeCase{"NoneLeadingZeroByte", 0, std::string("\0A", 2), std::nullopt},
                    DecodeCase{"NibbleAllDigits", 1, "00:?3<", Bytes{0x00, 0xAF, 0x3C}},
                    DecodeCase{"NibbleDropsOddLast", 1, "123", Bytes{0x12}},
                    DecodeCase{"NibbleStopsAtForeignChar", 1, "12AB", Bytes{0x12}},
                    DecodeCase{"NibbleForeignCharFirstGroup", 1, "1A2B", std::nullopt},
                    DecodeCase{"NibbleEmpty", 1, "", std::nullopt},
                    DecodeCase{"NibbleLowercaseIsForeign", 1, "ff", std::nullopt},
                    DecodeCase{"DecimalTwoBytes", 2, "007200", Bytes{7, 200}},
                    DecodeCase{"DecimalDropsIncompleteLast", 2, "0072", Bytes{7}},
                    DecodeCase{"DecimalBlankIsZero", 2, "1 5", Bytes{105}},
                    DecodeCase{"DecimalWrapsModulo256", 2, "999256", Bytes{231, 0}},
                    DecodeCase{"DecimalStopsAtForeignChar", 2, "255-001", Bytes{255}},
                    DecodeCase{"DecimalTooShort", 2, "12", std::nullopt},
                    DecodeCase{"DecimalEmpty", 2, "", std::nullopt},
                    DecodeCase{"UnknownModeActsAsNone", 7, "12", Bytes{'1', '2'}},
                    DecodeCase{"NegativeModeActsAsNone", -2, "12", Bytes{'1', '2'}}),
    [](const testing::TestParamInfo<DecodeCase>& info) { return info.param.name; });

struct EncodeCase {
    const char* name;
    int32_t mode;
    Bytes bytes;
    std::string expected;
};

class BytesToStringTest : public testing::TestWithParam<EncodeCase> {};

TEST_P(BytesToStringTest, Encodes) {
    const EncodeCase& c = GetParam();
    // BytesToString takes a pointer and a count rather than a vector, which lets
    // NullBytesGiveEmptyText pass nullptr.
    EXPECT_EQ(CBinaryConversion().BytesToString(c.bytes.data(), c.bytes.size(), c.mode), c.expected);
}

// Mode 0 encoding ends at the first zero byte, while mode 1 keeps zero bytes as "00", and an empty
// byte run gives empty text.
INSTANTIATE_TEST_SUITE_P(
    Modes, BytesToStringTest,
    testing::Values(EncodeCase{"NoneCopies", 0, Bytes{0x41, 0x80, 0x42},
                               "A\x80"
                               "B"},
                    EncodeCase{"NoneEndsAtZeroByte", 0, Bytes{0x41, 0x00, 0x42}, "A"},
                    EncodeCase{"NibbleSpellsHighThenLow", 1, Bytes{0x00, 0xAF, 0x3C}, "00:?3<"},
                    EncodeCase{"NibbleKeepsZeroBytes", 1, Bytes{0x00, 0xFF}, "00??"},
                    EncodeCase{"DecimalThreeDigits", 2, Bytes{7, 200, 0, 255}, "007200000255"},
                    EncodeCase{"UnknownModeActsAsNone", 3, Bytes{0x31}, "1"},
                    EncodeCase{"NoBytes", 1, Bytes{}, ""}),
    [](const testing::TestParamInfo<EncodeCase>& info) { return info.param.name; });

// A null pointer gives empty text even when a count of 5 is passed.
TEST(BinaryConversionTest, NullBytesGiveEmptyText) {
    EXPECT_EQ(CBinaryConversion().BytesToString(nullptr, 5, 1), "");
}

// Every value from 0 to 255 must encode to two characters in mode 1 or three in mode 2 and decode
// back to the same bytes. Mode 0 is left out because a zero byte ends its text.
TEST(BinaryConversionTest, EveryByteRoundTripsInNibbleAndDecimal) {
    Bytes all(256);
    for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<uint8_t>(i);
    const CBinaryConversion converter;
    for (const int32_t mode : {1, 2}) {
        const std::string text = converter.BytesToString(all.data(), all.size(), mode);
        EXPECT_EQ(text.size(), all.size() * (mode == 1 ? 2u : 3u));
        EXPECT_EQ(converter.StringToBytes(text, mode), all) << "mode " << mode;
    }
}

// A new object starts in mode 0. After SetMode(1), kOwnMode selects nibble mode, so "12" decodes
// to 0x12, while passing mode 2 explicitly spells 0x12 as "018".
TEST(BinaryConversionTest, OwnModeFollowsTheObject) {
    CBinaryConversion converter;
    EXPECT_EQ(converter.GetMode(), 0);
    EXPECT_EQ(converter.StringToBytes("12", CBinaryConversion::kOwnMode), (Bytes{'1', '2'}));

    converter.SetMode(1);
    const uint8_t byte = 0x12;
    EXPECT_EQ(converter.StringToBytes("12", CBinaryConversion::kOwnMode), Bytes{0x12});
    EXPECT_EQ(converter.BytesToString(&byte, 1, CBinaryConversion::kOwnMode), "12");
    EXPECT_EQ(converter.BytesToString(&byte, 1, 2), "018") << "an explicit mode wins";

    converter.SetMode(9);  // not a mode: behaves as none
    EXPECT_EQ(converter.EffectiveMode(CBinaryConversion::kOwnMode), 0);
}

}  // namespace
