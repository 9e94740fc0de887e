/*
 * Tests the text helpers of the statistics code: parsing and formatting the profile's event-log
 * and statistics settings, checking and building the fixed-width counter report, resolving the
 * statistics file path, and the byte layout of the shared statistics block. Most are parameterized
 * tests with named cases, so a failure points at a single input. Name and Line build report lines
 * in the layout the report code must produce: a blank-padded name, a ten-character value, then CR
 * LF.
 */
#include "framework/ras/core/RasText.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "framework/core/ResultCodes.h"
#include "framework/ras/core/RasBlock.h"

namespace {

std::string Name(const std::string& text) {
    std::string name = text;
    // Pads with blanks or truncates to exactly ras::kCounterNameLength, so a line from Line is
    // always 28 + 10 + 2 = 40 bytes.
    name.resize(ras::kCounterNameLength, ' ');
    return name;
}

std::string Line(const std::string& name, const std::string& value) {
    return Name(name) + value + "\r\n";
}

// A text of nullopt models a missing profile entry, verboseLimit is the highest VerboseN accepted,
// and level is the expected result.
struct EventLogCase {
    const char* name;
    std::optional<std::string> text;
    int32_t verboseLimit;
    int32_t level;
};

class EventLogTextTest : public testing::TestWithParam<EventLogCase> {};

TEST_P(EventLogTextTest, GivesLevel) {
    const EventLogCase& c = GetParam();
    EXPECT_EQ(ras::ParseEventLogText(c.text, c.verboseLimit), c.level);
}

// Disable gives 0, Enable gives 1, and VerboseN gives N + 1 for 1 <= N <= limit (Verbose2 gives 3,
// Verbose3 at limit 3 gives 4). Case is ignored and blanks at both ends are trimmed. N = 0, a
// missing or non-digit suffix, a blank before the number, N above the limit, and N beyond 32 bits
// all give 0. At N = INT32_MAX the level stays INT32_MAX instead of overflowing to N + 1.
INSTANTIATE_TEST_SUITE_P(Profile, EventLogTextTest,
                         testing::Values(EventLogCase{"Missing", std::nullopt, 3, 0},
                                         EventLogCase{"Disable", "Disable", 3, 0},
                                         EventLogCase{"EnableAnyCase", "eNaBlE", 3, 1},
                                         EventLogCase{"VerboseInBlanks", "  verbose2 \t", 3, 3},
                                         EventLogCase{"VerboseAboveLimit", "verbose2", 1, 0},
                                         EventLogCase{"VerboseAtLimit", "Verbose3", 3, 4},
                                         EventLogCase{"VerboseZero", "Verbose0", 3, 0},
                                         EventLogCase{"VerboseWithoutNumber", "Verbose", 3, 0},
                                         EventLogCase{"VerboseBlankBeforeNumber", "Verbose 2", 3, 0},
                                         EventLogCase{"VerboseTrailingLetter", "Verbose2x", 3, 0},
                                         EventLogCase{"VerboseHuge", "Verbose99999999999", INT32_MAX, 0},
                                         EventLogCase{"VerboseAtLargestLimit", "Verbose2147483647", INT32_MAX,
                                                      INT32_MAX},
                                         EventLogCase{"Other", "On", 3, 0}, EventLogCase{"Empty", "", 3, 0}),
                         [](const testing::TestParamInfo<EventLogCase>& info) { return info.param.name; });

TEST(ProfileTextTest, StatisticsTextsBothWays) {
    EXPECT_EQ(ras::ParseStatisticsText(std::nullopt), 0);
    EXPECT_EQ(ras::ParseStatisticsText(" memory "), 1);
    EXPECT_EQ(ras::ParseStatisticsText("FILE"), 2);
    // Case and surrounding blanks are ignored, but the whole word must match, so "Files" falls
    // back to 0 like a missing entry.
    EXPECT_EQ(ras::ParseStatisticsText("Files"), 0);
    EXPECT_EQ(ras::StatisticsText(0), "Disable");
    EXPECT_EQ(ras::StatisticsText(1), "Memory");
    EXPECT_EQ(ras::StatisticsText(2), "File");
    // Formatting inverts parsing. StatisticsText maps any value above 2 to File, and
    // EventLogText(n) for n >= 2 gives Verbose(n - 1), so 12 gives Verbose11.
    EXPECT_EQ(ras::StatisticsText(3), "File");
    EXPECT_EQ(ras::EventLogText(0), "Disable");
    EXPECT_EQ(ras::EventLogText(1), "Enable");
    EXPECT_EQ(ras::EventLogText(2), "Verbose1");
    EXPECT_EQ(ras::EventLogText(12), "Verbose11");
}

struct ValueCase {
    const char* name;
    std::string field;
    int32_t result;
    uint32_t value;
};

class CounterValueTest : public testing::TestWithParam<ValueCase> {};

TEST_P(CounterValueTest, ChecksField) {
    const ValueCase& c = GetParam();
    // Fields are fixed at 10 bytes. This guard catches a case literal that lost a byte, such as
    // the embedded zero in ZeroByte.
    ASSERT_EQ(c.field.size(), 10u);
    uint32_t value = 77;
    EXPECT_EQ(ras::CheckCounterValue(c.field.data(), c.field.size(), &value), c.result);
    // 77 is a sentinel: on failure CheckCounterValue must leave the output untouched.
    EXPECT_EQ(value, c.result == OPOS_SUCCESS ? c.value : 77u);
}

// A valid field is decimal digits right-aligned behind leading blanks, up to 4294967295. One more
// overflows 32 bits and is refused, as are trailing blanks, all blanks, a sign, a tab and a zero
// byte.
INSTANTIATE_TEST_SUITE_P(Report, CounterValueTest,
                         testing::Values(ValueCase{"RightAligned", "        12", 0, 12},
                                         ValueCase{"AllDigits", "0000000042", 0, 42},
                                         ValueCase{"Largest", "4294967295", 0, 4294967295u},
                                         ValueCase{"AboveRangeRefused", "4294967296", OPOS_E_ILLEGAL, 0},
                                         ValueCase{"BlankAfterDigits", "       12 ", OPOS_E_ILLEGAL, 0},
                                         ValueCase{"AllBlank", "          ", OPOS_E_ILLEGAL, 0},
                                         ValueCase{"Sign", "       +12", OPOS_E_ILLEGAL, 0},
                                         ValueCase{"Tab", "\t        1", OPOS_E_ILLEGAL, 0},
                                         ValueCase{"ZeroByte", std::string("        1\0", 10), OPOS_E_ILLEGAL,
                                                   0}),
                         [](const testing::TestParamInfo<ValueCase>& info) { return info.param.name; });

TEST(CounterReportTest, LinesAreFortyBytesInIndexOrder) {
    const std::vector<std::string> names{Name("ReadCount"), Name("ErrorCount")};
    const uint32_t counters[] = {7, 4294967295u};
    // Each line is a 28-byte name, the value right-aligned in 10 characters (4294967295 fills all
    // ten), and CRLF. A counter count of 0 gives an empty report.
    EXPECT_EQ(ras::BuildCounterReport(names, counters, 2),
              Line("ReadCount", "         7") + Line("ErrorCount", "4294967295"));
    EXPECT_EQ(ras::BuildCounterReport(names, counters, 0), "");
}

struct ParseCase {
    const char* name;
    std::string report;
    int32_t result;
    std::array<uint32_t, 3> counters;  // after parsing; they start as {1, 2, 3}
};

class ParseReportTest : public testing::TestWithParam<ParseCase> {};

// Counters are written only when the whole report is valid. Every failing case expects the
// starting {1, 2, 3} unchanged, even when the lines before the bad one were valid.
TEST_P(ParseReportTest, LoadsAllOrNothing) {
    const ParseCase& c = GetParam();
    const std::vector<std::string> names{Name("ReadCount"), Name("ErrorCount"), Name("HoursOn")};
    std::array<uint32_t, 3> counters{1, 2, 3};
    EXPECT_EQ(ras::ParseCounterReport(c.report.data(), c.report.size(), names, counters.data()), c.result);
    EXPECT_EQ(counters, c.counters);
}

const std::string kRead = Line("ReadCount", "        10");
const std::string kError = Line("ErrorCount", "        20");
const std::string kHours = Line("HoursOn", "        30");

// Lines may come in any order and may cover only some counters. Names match regardless of case,
// and a repeated name overwrites the earlier value. The report must be a non-empty whole number of
// 40-byte lines, each ending in CRLF, with only known names. SecondLineWithoutCrLf is still 80
// bytes long, so only its missing CRLF makes it fail. A name padded with zero bytes instead of
// blanks matches nothing.
INSTANTIATE_TEST_SUITE_P(
    Report, ParseReportTest,
    testing::Values(
        ParseCase{"AllLines", kRead + kError + kHours, 0, {10, 20, 30}},
        ParseCase{"SomeLines", kError, 0, {1, 20, 3}},
        ParseCase{"NamesIgnoreCase", Line("READCOUNT", "         5"), 0, {5, 2, 3}},
        ParseCase{"SearchWrapsAround", kHours + kRead, 0, {10, 2, 30}},
        ParseCase{"RepeatedNameLastWins", kRead + Line("ReadCount", "        11"), 0, {11, 2, 3}},
        ParseCase{"Empty", "", OPOS_E_ILLEGAL, {1, 2, 3}},
        ParseCase{"NotWholeLines", kRead + "x", OPOS_E_ILLEGAL, {1, 2, 3}},
        ParseCase{"SecondLineWithoutCrLf", kRead + kError.substr(0, 38) + "  ", OPOS_E_ILLEGAL, {1, 2, 3}},
        ParseCase{"UnknownName", kRead + Line("Unknown", "         1"), OPOS_E_ILLEGAL, {1, 2, 3}},
        ParseCase{"BlankAfterDigits", kRead + Line("HoursOn", "       12 "), OPOS_E_ILLEGAL, {1, 2, 3}},
        ParseCase{"NameShorterThanField",
                  "ReadCount" + std::string(19, '\0') + "         1\r\n",
                  OPOS_E_ILLEGAL,
                  {1, 2, 3}}),
    [](const testing::TestParamInfo<ParseCase>& info) { return info.param.name; });

// kind is the expected GetPathKind result, and path is the resolved file, or nullopt when
// MakeStatFilePath refuses it.
struct PathCase {
    const char* name;
    std::string given;
    int32_t kind;
    std::string moduleDirectory;
    std::optional<std::string> path;
};

class StatFilePathTest : public testing::TestWithParam<PathCase> {};

TEST_P(StatFilePathTest, ClassifiesAndResolves) {
    const PathCase& c = GetParam();
    EXPECT_EQ(ras::GetPathKind(c.given), c.kind);
    EXPECT_EQ(ras::MakeStatFilePath(c.given, "Dev1", c.moduleDirectory, CRasBlock::kMaxFileNameLength),
              c.path);
}

// Kind -1 means no usable name (empty, or only ':' and '\'), and the path falls back to
// RAS<device>.LOG. Kind 1 is absolute (a drive letter and colon, or a leading double backslash)
// and is used as given. Kind 0 is relative and is appended to the module directory, or kept as is
// without one. A digit before a colon is not a drive. "C:\" + 268 = 271 characters is kept, 272 is
// refused, and "C:\Lib\" (7) + 265 = 272 is refused too, so the limit applies to the resolved
// path.
INSTANTIATE_TEST_SUITE_P(
    Paths, StatFilePathTest,
    testing::Values(PathCase{"NoName", "", -1, "C:\\Lib\\", "C:\\Lib\\RASDev1.LOG"},
                    PathCase{"OnlySeparators", ":\\:", -1, "C:\\Lib\\", "C:\\Lib\\RASDev1.LOG"},
                    PathCase{"DriveAbsolute", "d:\\s.txt", 1, "C:\\Lib\\", "d:\\s.txt"},
                    PathCase{"RootAbsolute", "\\\\srv\\s.txt", 1, "C:\\Lib\\", "\\\\srv\\s.txt"},
                    PathCase{"Relative", "sub\\s.txt", 0, "C:\\Lib\\", "C:\\Lib\\sub\\s.txt"},
                    PathCase{"DigitColonIsRelative", "1:s", 0, "C:\\Lib\\", "C:\\Lib\\1:s"},
                    PathCase{"RelativeWithoutModule", "s.txt", 0, "", "s.txt"},
                    PathCase{"DefaultWithoutModule", "", -1, "", "RASDev1.LOG"},
                    PathCase{"LongestKept", "C:\\" + std::string(268, 'a'), 1, "",
                             "C:\\" + std::string(268, 'a')},
                    PathCase{"TooLongRefused", "C:\\" + std::string(269, 'a'), 1, "", std::nullopt},
                    PathCase{"RelativeTooLongRefused", std::string(265, 'a'), 0, "C:\\Lib\\", std::nullopt}),
    [](const testing::TestParamInfo<PathCase>& info) { return info.param.name; });

TEST(RasBlockTest, FieldsSitAtTheirOffsetsLittleEndian) {
    // Zero-filled, so bytes that no setter touches, such as offset 24, must read back as zero.
    std::array<uint8_t, CRasBlock::kSize> bytes{};
    CRasBlock block(bytes.data());
    block.SetOpenCount(0x01020304);
    block.SetLevel(3);
    block.SetMode(2);
    block.SetVerboseLimit(5);
    block.SetCounterCount(20);
    block.SetUserWord(-2);
    ASSERT_TRUE(block.SetFileName("C:\\a.log"));
    block.SetCounter(0, 0xA1B2C3D4);
    block.SetCounter(31, 9);

    // Copies the four bytes at offset. Comparing them with explicit byte lists pins the layout to
    // little-endian order.
    const auto word = [&](size_t offset) {
        return std::vector<uint8_t>(bytes.begin() + offset, bytes.begin() + offset + 4);
    };
    EXPECT_EQ(word(0), (std::vector<uint8_t>{4, 3, 2, 1}));
    EXPECT_EQ(word(4), (std::vector<uint8_t>{3, 0, 0, 0}));
    EXPECT_EQ(word(8), (std::vector<uint8_t>{2, 0, 0, 0}));
    EXPECT_EQ(word(12), (std::vector<uint8_t>{5, 0, 0, 0}));
    EXPECT_EQ(word(16), (std::vector<uint8_t>{20, 0, 0, 0}));
    EXPECT_EQ(word(20), (std::vector<uint8_t>{0xFE, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(word(24), (std::vector<uint8_t>{0, 0, 0, 0}));
    // The file name is stored as text followed by a zero terminator, starting at offset 32.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[32]), 9), std::string("C:\\a.log\0", 9));
    // Counters start at 304 and take four bytes each, so counter 31 sits at 304 + 31 * 4 = 428.
    EXPECT_EQ(word(304), (std::vector<uint8_t>{0xD4, 0xC3, 0xB2, 0xA1}));
    EXPECT_EQ(word(428), (std::vector<uint8_t>{9, 0, 0, 0}));
}

// The block is shared, so its bytes may be anything. Filled with 0xFF, the getters still return
// bounded values: count 0, level 0, mode 0 and verbose limit 1.
TEST(RasBlockTest, ForeignValuesAreBounded) {
    std::array<uint8_t, CRasBlock::kSize> bytes{};
    bytes.fill(0xFF);
    std::fill(bytes.begin() + 32, bytes.begin() + 304, 'x');  // a file name without terminator
    CRasBlock block(bytes.data());
    EXPECT_EQ(block.CounterCount(), 0);
    EXPECT_EQ(block.Level(), 0);
    EXPECT_EQ(block.Mode(), 0);
    EXPECT_EQ(block.VerboseLimit(), 1);
    // The name area runs from 32 to 304, which is 272 bytes. Without a terminator, at most 271
    // characters are read.
    EXPECT_EQ(block.FileName(), std::string(271, 'x'));
    block.SetCounterCount(1000);
    // Setters bound their values too: a count above 32 is stored as 32, and mode 4 reads back as
    // 0.
    EXPECT_EQ(block.CounterCount(), 32);
    block.SetMode(4);
    EXPECT_EQ(block.Mode(), 0);
    // 272 characters leave no room for the terminator, so SetFileName fails and the old name
    // stays.
    EXPECT_FALSE(block.SetFileName(std::string(272, 'y')));
    EXPECT_EQ(block.FileName(), std::string(271, 'x'));
    // Indexes outside 0..31 read as 0.
    EXPECT_EQ(block.Counter(32), 0u);
    EXPECT_EQ(block.Counter(-1), 0u);
}

}  // namespace
