/*
 * Tests BstrToBytes and BytesToBstr, which convert between COM BSTR text and bytes through a
 * CBinaryConversion in one of three modes. Mode 0 maps each character to one byte through the ANSI
 * code page, mode 1 writes each byte as two characters, and mode 2 writes it as three decimal
 * digits. MakeBstr builds the BSTR with an explicit length, and Text reads it back by
 * SysStringLen, so embedded zero characters survive both ways.
 */
#include "framework/conversion/BinaryConversionBstr.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

platform::UniqueBstr MakeBstr(const std::wstring& text) {
    return platform::UniqueBstr(::SysAllocStringLen(text.data(), static_cast<UINT>(text.size())));
}

std::wstring Text(const platform::UniqueBstr& bstr) {
    return std::wstring(bstr.Get(), ::SysStringLen(bstr.Get()));
}

struct DecodeCase {
    const char* name;
    int32_t mode;
    std::wstring text;
    std::optional<Bytes> expected;
};

// In mode 1 each nibble is '0' plus its value, so 0xAF becomes ':' (10) and '?' (15). Decoding
// stops at a zero or unmappable character and keeps the bytes before it. When no pair decodes, as
// with "1A" where 'A' lies past '?', the result is nullopt, like empty or null input. In mode 2
// each group of three digits makes one byte, and a blank counts as 0.
TEST(BinaryConversionBstrTest, BstrToBytesDecodesEachMode) {
    const DecodeCase cases[] = {
        {"NoneKeepsZeroCharacters", 0, std::wstring(L"A\0B", 3), Bytes{0x41, 0x00, 0x42}},
        {"NoneLoneSurrogateIsZeroByte", 0,
         L"a\xd800"
         L"b",
         Bytes{'a', 0, 'b'}},
        {"Nibble", 1, L"00:?3<", Bytes{0x00, 0xAF, 0x3C}},
        {"NibbleStopsAtZeroCharacter", 1,
         std::wstring(L"12\0"
                      L"34",
                      5),
         Bytes{0x12}},
        {"NibbleStopsAtUnmappable", 1,
         L"12\xd800"
         L"34",
         Bytes{0x12}},
        {"NibbleNothingDecoded", 1, L"1A2B", std::nullopt},
        {"Decimal", 2, L"007200", Bytes{7, 200}},
        {"DecimalBlankIsZero", 2, L"1 5", Bytes{105}},
        {"Empty", 0, L"", std::nullopt},
    };
    const CBinaryConversion converter;
    for (const DecodeCase& c : cases) {
        const platform::UniqueBstr bstr = MakeBstr(c.text);
        EXPECT_EQ(BstrToBytes(converter, bstr.Get(), c.mode), c.expected) << c.name;
    }
    EXPECT_EQ(BstrToBytes(converter, nullptr, 0), std::nullopt);
}

// Characters of the Western code page, the prefix's default.
TEST(BinaryConversionBstrTest, WesternCodePageCharacters) {
    // The expected bytes hold only for code page 1252, so the test is skipped on any other code
    // page.
    if (::GetACP() != 1252) GTEST_SKIP() << "ANSI code page " << ::GetACP();
    const CBinaryConversion converter;
    const platform::UniqueBstr mixed = MakeBstr(
        L"\u00e9\u4e00"
        L"b");
    EXPECT_EQ(BstrToBytes(converter, mixed.Get(), 0), (Bytes{0xE9, 0, 'b'})) << "no mapping: one zero byte";

    // Mode 0 encoding ends at the first zero byte, so 'B' is dropped.
    const Bytes latin{'A', 0xE9, 0x00, 'B'};
    EXPECT_EQ(Text(BytesToBstr(converter, latin.data(), latin.size(), 0)), L"A\u00e9");
}

TEST(BinaryConversionBstrTest, BstrToBytesOwnModeFollowsTheObject) {
    CBinaryConversion converter;
    converter.SetMode(2);
    const platform::UniqueBstr bstr = MakeBstr(L"255");
    // kOwnMode uses the mode set on the object (2, decimal), while an explicit 0 overrides it and
    // maps each character to its own byte.
    EXPECT_EQ(BstrToBytes(converter, bstr.Get(), CBinaryConversion::kOwnMode), Bytes{255});
    EXPECT_EQ(BstrToBytes(converter, bstr.Get(), 0), (Bytes{'2', '5', '5'}));
}

TEST(BinaryConversionBstrTest, BytesToBstrEncodesEachMode) {
    const CBinaryConversion converter;
    const Bytes bytes{0x00, 0xAF, 0x3C};
    EXPECT_EQ(Text(BytesToBstr(converter, bytes.data(), bytes.size(), 1)), L"00:?3<");
    // Decimal mode pads each byte to three digits: 0, 175 and 60 give 000, 175 and 060.
    EXPECT_EQ(Text(BytesToBstr(converter, bytes.data(), bytes.size(), 2)), L"000175060");

    // A first zero byte leaves an empty text, which is still a BSTR.
    const platform::UniqueBstr empty = BytesToBstr(converter, bytes.data(), bytes.size(), 0);
    ASSERT_NE(empty.Get(), nullptr);
    EXPECT_EQ(::SysStringLen(empty.Get()), 0u);

    // Null data or a zero length yields no BSTR at all, unlike the empty BSTR above.
    EXPECT_EQ(BytesToBstr(converter, nullptr, 3, 1).Get(), nullptr);
    EXPECT_EQ(BytesToBstr(converter, bytes.data(), 0, 1).Get(), nullptr);
}

TEST(BinaryConversionBstrTest, EveryByteRoundTripsThroughBstr) {
    Bytes all(256);
    for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<uint8_t>(i);
    const CBinaryConversion converter;
    // Mode 0 is left out because a zero byte ends its text and cannot round-trip.
    for (const int32_t mode : {1, 2}) {
        const platform::UniqueBstr bstr = BytesToBstr(converter, all.data(), all.size(), mode);
        EXPECT_EQ(BstrToBytes(converter, bstr.Get(), mode), all) << "mode " << mode;
    }
}

}  // namespace
