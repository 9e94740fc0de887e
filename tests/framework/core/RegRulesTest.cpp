/*
 * Tests the registry value readers of CRegValue and the text helpers ProfileAtol, ParseNumberList
 * and ParseVersion. Text and Dword build values as the registry stores them: a terminated string,
 * or four little-endian bytes. Each parameterized case then checks all five readers against one
 * value. The atol cases pin down the whitespace, sign and saturation rules, the list cases pin
 * down how digit runs merge into a sorted vector, and the version cases pin down how the first two
 * numbers combine.
 */
#include "framework/core/RegRules.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kSz = CRegValue::kTypeString;
constexpr uint32_t kDword = CRegValue::kTypeDword;
constexpr uint32_t kBinary = 3;    // REG_BINARY
constexpr uint32_t kExpandSz = 2;  // REG_EXPAND_SZ

// A REG_SZ as the registry holds it: the text and its terminator.
CRegValue Text(const std::string& text) {
    // The size passed includes the terminator, so "True" is stored as five bytes.
    const std::string stored = text + '\0';
    return CRegValue(kSz, static_cast<uint32_t>(stored.size()),
                     reinterpret_cast<const uint8_t*>(stored.data()), stored.size());
}

CRegValue Dword(uint32_t value) {
    // Bytes go low first, so the first stored byte of Dword(0x3154) is 0x54.
    const uint8_t le[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                           static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    return CRegValue(kDword, 4, le, 4);
}

// Expected answers for one value. The boolean and number readers each come in two forms that
// differ only in the default returned when the value cannot be read (false or true, 0 or -1). The
// text answer is nullopt for anything but a string.
struct ReaderCase {
    const char* name;
    CRegValue value;
    bool boolean;
    bool boolDefTrue;
    int32_t number;
    int32_t numberDefMinus1;
    std::optional<std::string> text;
};

class RegValueReadersTest : public testing::TestWithParam<ReaderCase> {};

TEST_P(RegValueReadersTest, AnswerEachReader) {
    const ReaderCase& c = GetParam();
    EXPECT_EQ(c.value.GetBool(), c.boolean);
    EXPECT_EQ(c.value.GetBoolDefTrue(), c.boolDefTrue);
    EXPECT_EQ(c.value.GetLong(), c.number);
    EXPECT_EQ(c.value.GetLongDefMinus1(), c.numberDefMinus1);
    EXPECT_EQ(c.value.GetString(), c.text);
}

// kSomeBytes serves as text data or as DWORD data, depending on the type and size given, and
// kEightBytes + 1 points at a zero byte.
const uint8_t kSomeBytes[] = {'T', '1', 0, 0};
const uint8_t kEightBytes[] = {1, 0, 0, 0, 0, 0, 0, 0};

// DwordShortDataIsLowBytes reads the two bytes 'T' and '1' as 0x54 and 0x31, low byte first,
// giving 0x3154; DWORD data longer than four bytes makes every reader fall back to its default.
// For a string, the boolean is true only when the first character is t or T, and the DefTrue
// variant agrees with it even on empty text. Numbers come from atol, so "abc" gives 0 rather than
// -1.
INSTANTIATE_TEST_SUITE_P(
    Types, RegValueReadersTest,
    testing::Values(
        // No value at all, or one that carries nothing: every reader's default.
        ReaderCase{"Missing", CRegValue(), false, true, 0, -1, std::nullopt},
        ReaderCase{"TextOfSizeZero", CRegValue(kSz, 0, nullptr, 0), false, true, 0, -1, std::nullopt},
        ReaderCase{"DwordOfSizeZero", CRegValue(kDword, 0, nullptr, 0), false, true, 0, -1, std::nullopt},
        ReaderCase{"OtherType", CRegValue(kBinary, 4, kSomeBytes, 4), false, true, 0, -1, std::nullopt},
        ReaderCase{"ExpandTextIsOtherType", CRegValue(kExpandSz, 3, kSomeBytes, 3), false, true, 0, -1,
                   std::nullopt},
        // A DWORD is a number, and a switch by its value: 0 off, anything else on; never a text.
        ReaderCase{"DwordOne", Dword(1), true, true, 1, 1, std::nullopt},
        ReaderCase{"DwordZero", Dword(0), false, false, 0, 0, std::nullopt},
        ReaderCase{"DwordTwo", Dword(2), true, true, 2, 2, std::nullopt},
        ReaderCase{"DwordHighBitOnly", Dword(0x80000000), true, true, -2147483647 - 1, -2147483647 - 1,
                   std::nullopt},
        ReaderCase{"DwordAllBitsIsMinusOne", Dword(0xFFFFFFFF), true, true, -1, -1, std::nullopt},
        ReaderCase{"DwordShortDataIsLowBytes", CRegValue(kDword, 2, kSomeBytes, 2), true, true, 0x3154,
                   0x3154, std::nullopt},
        ReaderCase{"DwordShortZeroData", CRegValue(kDword, 1, kEightBytes + 1, 1), false, false, 0, 0,
                   std::nullopt},
        ReaderCase{"DwordTooLongCannotBeRead", CRegValue(kDword, 8, kEightBytes, 8), false, true, 0, -1,
                   std::nullopt},
        // A text: booleans by the first character, numbers as atol reads them.
        ReaderCase{"TextTrue", Text("True"), true, true, 0, 0, "True"},
        ReaderCase{"TextLowerT", Text("t"), true, true, 0, 0, "t"},
        ReaderCase{"TextFalse", Text("FALSE"), false, false, 0, 0, "FALSE"},
        ReaderCase{"TextLeadingBlankIsNotTrue", Text(" TRUE"), false, false, 0, 0, " TRUE"},
        ReaderCase{"TextEmpty", Text(""), false, false, 0, 0, ""},
        ReaderCase{"TextNumber", Text("300"), false, false, 300, 300, "300"},
        ReaderCase{"TextNonNumericIsZeroNotMinusOne", Text("abc"), false, false, 0, 0, "abc"},
        ReaderCase{"TextSignedWithBlanks", Text(" \t-42x"), false, false, -42, -42, " \t-42x"},
        ReaderCase{"TextWithoutTerminator", CRegValue(kSz, 2, kSomeBytes, 2), true, true, 0, 0, "T1"},
        ReaderCase{"TextEndsAtZeroByte",
                   CRegValue(kSz, 4,
                             reinterpret_cast<const uint8_t*>("7\0"
                                                              "9"),
                             4),
                   false, false, 7, 7, "7"}),
    [](const testing::TestParamInfo<ReaderCase>& info) { return info.param.name; });

struct AtolCase {
    const char* text;
    int32_t expected;
};

// ProfileAtol skips leading whitespace, including newline, vertical tab, form feed and carriage
// return. It takes a sign only directly before digits, so "- 5" gives 0, stops at the first
// non-digit, and clamps overflow to the int32 bounds. Long runs of leading zeros do not count as
// overflow.
TEST(ProfileAtolTest, ReadsLikeAtolAndSaturates) {
    const AtolCase cases[] = {
        {"", 0},
        {"+15", 15},
        {"- 5", 0},
        {"\n\v\f\r 8", 8},
        {"12 34", 12},
        {"2147483647", 2147483647},
        {"2147483648", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"-2147483649", -2147483647 - 1},
        {"000000000000000000000000000000042", 42},
        {"99999999999999999999999999999999999999999999", 2147483647},
    };
    for (const AtolCase& c : cases) EXPECT_EQ(ProfileAtol(c.text), c.expected) << '"' << c.text << '"';
}

struct ListCase {
    const char* name;
    std::vector<uint32_t> before;
    std::string text;
    std::vector<uint32_t> after;
};

class ParseNumberListTest : public testing::TestWithParam<ListCase> {};

// ParseNumberList adds each run of digits in the text to the list it is given, and the list is
// left sorted with no repeats, so existing entries merge with the new ones.
TEST_P(ParseNumberListTest, AddsSortedUnique) {
    const ListCase& c = GetParam();
    std::vector<uint32_t> list = c.before;
    ParseNumberList(c.text, list);
    EXPECT_EQ(list, c.after);
}

// Every non-digit, minus included, only separates numbers, so "-5" adds 5. Reading ends at a zero
// byte, and an overlong run is clamped to 2147483647.
INSTANTIATE_TEST_SUITE_P(
    Texts, ParseNumberListTest,
    testing::Values(ListCase{"SortsAndDropsDuplicates", {}, "7, 3,3 ,12", {3, 7, 12}},
                    ListCase{"Empty", {}, "", {}}, ListCase{"NoDigits", {}, "a,b;-", {}},
                    ListCase{"MinusSignOnlySeparates", {}, "-5", {5}},
                    ListCase{"AnyCharacterSeparates", {}, "1a2.3/0", {0, 1, 2, 3}},
                    ListCase{"ExistingEntriesTakePart", {2, 9}, "9,4,1", {1, 2, 4, 9}},
                    ListCase{"StopsAtZeroByte",
                             {},
                             std::string("5\0"
                                         "6",
                                         3),
                             {5}},
                    ListCase{"HugeRunSaturates", {}, "1,99999999999999999999", {1, 2147483647}}),
    [](const testing::TestParamInfo<ListCase>& info) { return info.param.name; });

TEST(ParseVersionTest, NeedsMoreThanTwoNumbers) {
    const AtolCase cases[] = {
        {"1.4.0", 1004},
        {"2.10.3", 2010},
        {"1.4", 0},
        {"", 0},
        {"v1.2.3.4", 1002},
        {"1-2-3", 1002},
        {"1.4000.0", 5000},  // the second number is not bounded to three digits
        {"99999999999.1.0", 2147483647},
    };
    for (const AtolCase& c : cases) EXPECT_EQ(ParseVersion(c.text), c.expected) << '"' << c.text << '"';
}

}  // namespace
