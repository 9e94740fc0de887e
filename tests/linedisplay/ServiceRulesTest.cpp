// The service's portable rules: the profile turned into settings, the DirectIO 1 text, and the
// command queue's order, refusal and idle state.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/linedisplay/core/CommandQueue.h"
#include "services/linedisplay/core/ProfileRules.h"
#include "services/linedisplay/core/UserCharacterText.h"

namespace linedisplay {
namespace {

// ---- profile ----

TEST(ProfileTest, EmptyProfileGivesTheDefaults) {
    // With no field set and code page 1252, every setting takes its fallback. The character set
    // list text is also split into the numbers 101 and 998, the configured set is 101 and the
    // capability set is 998.
    const Profile p = MakeProfile(RawProfile{}, 1252);
    EXPECT_EQ(p.port, "COM6");
    EXPECT_EQ(p.portInitString, "9600,N,8,1");
    EXPECT_EQ(p.deviceRows, 2);
    EXPECT_EQ(p.deviceColumns, 20);
    EXPECT_EQ(p.deviceDescriptors, 20);
    EXPECT_EQ(p.maxWindows, 0);
    EXPECT_EQ(p.marqueeRefreshInterval, 10);
    EXPECT_EQ(p.ctsWaitTimeout, 10);
    EXPECT_EQ(p.ctsWaitRetryCount, 20);
    EXPECT_EQ(p.characterSetList, "101, 998");
    EXPECT_EQ(p.characterSets, (std::vector<uint32_t>{101, 998}));
    EXPECT_EQ(p.configuredCharacterSet, 101);
    EXPECT_EQ(p.capCharacterSet, 998);
    EXPECT_TRUE(p.traceEnable);
    EXPECT_TRUE(p.traceTick);
}

// Values the display cannot be sent are cut to what one frame and the descriptor bitmaps carry.
TEST(ProfileTest, LimitsAndLowerBounds) {
    // Each field here lies outside its allowed range, either above it or below it.
    RawProfile raw;
    raw.deviceColumns = 200;
    raw.deviceDescriptors = 30;
    raw.deviceRows = -3;
    raw.marqueeRefreshInterval = 5;
    raw.ctsWaitTimeout = 11;
    raw.ctsWaitRetryCount = -1;
    raw.maxWindows = 4;
    const Profile p = MakeProfile(raw, 1252);
    // 200 columns are cut to 117 and 30 descriptors to 20. Negative rows and negative retries give
    // back 2 and 20, a marquee interval of 5 comes back as 10, and a timeout of 11 is kept.
    EXPECT_EQ(p.deviceColumns, 117);
    EXPECT_EQ(p.deviceDescriptors, 20);
    EXPECT_EQ(p.deviceRows, 2);
    EXPECT_EQ(p.marqueeRefreshInterval, 10);
    EXPECT_EQ(p.ctsWaitTimeout, 11);
    EXPECT_EQ(p.ctsWaitRetryCount, 20);
    EXPECT_EQ(p.activeMarqueeWindowsLimit, 4);  // 0 means MaxWindows
}

// A display that is gone must answer 107 within a minute, however long the profile says to wait.
TEST(ProfileTest, CtsWaitsAreBoundedTogether) {
    // One case holds the raw timeout and retry count, then the values MakeProfile must keep.
    struct Case {
        int32_t timeout, retries;
        int32_t expectedTimeout, expectedRetries;
    };
    // Small products stay as given. With 2000 ms and 1000 retries the count drops to 29, because
    // 29 x 2005 = 58145 ms stays within a minute where 30 x 2005 = 60150 ms would not. The largest
    // values leave one try of kMaxCtsWaitMs, and zero retries give back 20.
    for (const Case& c : {Case{10, 20, 10, 20}, Case{2000, 20, 2000, 20}, Case{2000, 1000, 2000, 29},
                          Case{0x7FFFFFFF, 0x7FFFFFFF, kMaxCtsWaitMs, 1}, Case{1000, 0, 1000, 20}}) {
        SCOPED_TRACE(std::to_string(c.timeout) + " x " + std::to_string(c.retries));
        RawProfile raw;
        raw.ctsWaitTimeout = c.timeout;
        raw.ctsWaitRetryCount = c.retries;
        const Profile p = MakeProfile(raw, 1252);
        EXPECT_EQ(p.ctsWaitTimeout, c.expectedTimeout);
        EXPECT_EQ(p.ctsWaitRetryCount, c.expectedRetries);
        // Each try costs its timeout plus 5 ms. The extra 5 on the right is exactly what the
        // single try at kMaxCtsWaitMs needs.
        EXPECT_LE(int64_t{p.ctsWaitRetryCount} * (p.ctsWaitTimeout + 5), kMaxCtsWaitMs + int64_t{5});
    }
}

// One case: a raw CharacterSet value, the system code page, the list text, and the configured set
// expected from MakeProfile.
struct CharacterSetCase {
    const char* name;
    int32_t value;
    uint32_t codePage;
    const char* list;
    int32_t expected;
};

class ConfiguredCharacterSetTest : public testing::TestWithParam<CharacterSetCase> {};

TEST_P(ConfiguredCharacterSetTest, FollowsCodePageAndList) {
    const CharacterSetCase& c = GetParam();
    RawProfile raw;
    raw.characterSet = c.value;
    raw.characterSetList = std::string(c.list);
    EXPECT_EQ(MakeProfile(raw, c.codePage).configuredCharacterSet, c.expected);
}

// A small value on code page 932 or 949 gives the code page itself when the list names it, and 101
// when it does not. On 1252 a small value gives 101, while 932 is kept even there and unlisted. A
// list without blanks, "949,101", is read too.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConfiguredCharacterSetTest,
    testing::Values(CharacterSetCase{"SmallValueOnJapaneseUnlisted", 5, 932, "101, 998", 101},
                    CharacterSetCase{"SmallValueOnJapaneseListed", 0, 932, "101, 932", 932},
                    CharacterSetCase{"SmallValueOnKoreanListed", 100, 949, "949,101", 949},
                    CharacterSetCase{"SmallValueElsewhere", 0, 1252, "101, 998", 101},
                    CharacterSetCase{"LargeValueTakenUnlisted", 932, 1252, "101, 998", 932}),
    [](const testing::TestParamInfo<CharacterSetCase>& info) { return info.param.name; });

// The text is matched without regard to case. "HANGUL" with 949 gives 998, and an unknown text
// gives 0. With no text, the second argument decides: 932 gives 10 and 101 gives 998.
TEST(CapCharacterSetTest, TextsAndMissingValue) {
    EXPECT_EQ(CapCharacterSetFromText(std::string("kana"), 101), 10);
    EXPECT_EQ(CapCharacterSetFromText(std::string("KANJI"), 101), 11);
    EXPECT_EQ(CapCharacterSetFromText(std::string("Ascii"), 101), 998);
    EXPECT_EQ(CapCharacterSetFromText(std::string("HANGUL"), 949), 998);
    EXPECT_EQ(CapCharacterSetFromText(std::string("KAN"), 101), 0);  // unknown: left unset
    EXPECT_EQ(CapCharacterSetFromText(std::nullopt, 932), 10);
    EXPECT_EQ(CapCharacterSetFromText(std::nullopt, 101), 998);
}

// ---- DirectIO 1 text ----

struct UserCharacterCase {
    const char* name;
    std::string text;
    int32_t result;
    std::vector<uint8_t> data;  // when accepted
};

class UserCharacterTextTest : public testing::TestWithParam<UserCharacterCase> {};

TEST_P(UserCharacterTextTest, ParsesOrRefuses) {
    const UserCharacterCase& c = GetParam();
    // The parser takes raw bytes and a length rather than a string, so the case's text is passed
    // as its bytes.
    const UserCharacterRequest request =
        ParseUserCharacters(reinterpret_cast<const uint8_t*>(c.text.data()), c.text.size());
    EXPECT_EQ(request.result, c.result);
    // The parsed data is only defined for accepted text, result 0.
    if (c.result == 0) {
        EXPECT_EQ(request.data, c.data);
    }
}

// Accepted text is a code, a count and eight pattern fields, separated by commas or blanks.
// Patterns keep their low byte, so 256, 257 and 511 become 0, 1 and 255. Extra fields are ignored,
// and a count of 17 is stored as 1. Too few patterns, a count of 0 or 15, a negative code, a code
// run past 255, a field of eight characters and empty text are all refused with 106.
INSTANTIATE_TEST_SUITE_P(
    Cases, UserCharacterTextTest,
    testing::Values(
        UserCharacterCase{"OneCharacter", "32,1,1,2,3,4,5,6,7,8", 0, {32, 1, 1, 2, 3, 4, 5, 6, 7, 8}},
        UserCharacterCase{
            "BlanksSeparateToo", "65 1 255 0 0 0 0 0 0 129", 0, {65, 1, 255, 0, 0, 0, 0, 0, 0, 129}},
        UserCharacterCase{
            "PatternsKeepLowByte", "0,1,256,257,511,0,0,0,0,0", 0, {0, 1, 0, 1, 255, 0, 0, 0, 0, 0}},
        UserCharacterCase{"FieldsBeyondThePatternsIgnored",
                          "32,1,1,2,3,4,5,6,7,8,9,10",
                          0,
                          {32, 1, 1, 2, 3, 4, 5, 6, 7, 8}},
        // A comma then a blank close an empty field worth 0: the count is 0 and the text refused.
        UserCharacterCase{"CommaBlankShiftsFields", "32, 1,1,2,3,4,5,6,7,8", 106, {}},
        UserCharacterCase{"CountSeventeenIsOne", "32,17,1,2,3,4,5,6,7,8", 0, {32, 1, 1, 2, 3, 4, 5, 6, 7, 8}},
        UserCharacterCase{"TooFewPatterns", "32,1,1,2,3", 106, {}},
        UserCharacterCase{"CountZero", "32,0", 106, {}}, UserCharacterCase{"CountFifteen", "32,15", 106, {}},
        UserCharacterCase{"PastCode255", "255,2,1,2,3,4,5,6,7,8,1,2,3,4,5,6,7,8", 106, {}},
        UserCharacterCase{"NegativeCode", "-1,1,1,2,3,4,5,6,7,8", 106, {}},
        UserCharacterCase{"FieldOfEightCharacters", "32,1,00000001,2,3,4,5,6,7,8", 106, {}},
        UserCharacterCase{
            "FieldOfSevenCharacters", "32,1,0000001,2,3,4,5,6,7,8", 0, {32, 1, 1, 2, 3, 4, 5, 6, 7, 8}},
        UserCharacterCase{"Empty", "", 106, {}}),
    [](const testing::TestParamInfo<UserCharacterCase>& info) { return info.param.name; });

// ---- command queue ----

DisplayCommand Text(uint8_t b) {
    // One data byte; every other field keeps its default.
    DisplayCommand command;
    command.data = {b};
    return command;
}

// A push is refused with 111 until SetAccepting(true), and a refused push leaves the queue idle.
// An accepted push makes the queue busy before anything drains it.
TEST(CommandQueueTest, RefusesCommandsWithoutAnOutputThread) {
    CommandQueue queue;
    EXPECT_EQ(queue.Push(Text('A')), 111);
    EXPECT_FALSE(queue.Busy());
    queue.SetAccepting(true);
    EXPECT_EQ(queue.Push(Text('A')), 0);
    EXPECT_TRUE(queue.Busy());
}

TEST(CommandQueueTest, DrainsInOrderAndIsBusyUntilTheLastEnds) {
    CommandQueue queue;
    queue.SetAccepting(true);
    for (uint8_t b : {'A', 'B', 'C'}) ASSERT_EQ(queue.Push(Text(b)), 0);
    std::string seen;
    // Drain hands each queued command to the callback in push order, and Busy stays true until the
    // last callback returns.
    queue.Drain([&](DisplayCommand& c) {
        EXPECT_TRUE(queue.Busy());  // also while the last one runs
        seen.push_back(static_cast<char>(c.data[0]));
    });
    EXPECT_EQ(seen, "ABC");
    EXPECT_FALSE(queue.Busy());
    queue.WaitIdle();  // returns at once
}

TEST(CommandQueueTest, ExecuteAloneDropsWhatWasQueued) {
    CommandQueue queue;
    queue.SetAccepting(true);
    ASSERT_EQ(queue.Push(Text('A')), 0);
    DisplayCommand directIO;
    directIO.type = CommandType::kDirectIO;
    std::vector<CommandType> seen;
    const auto record = [&](DisplayCommand& c) { seen.push_back(c.type); };
    // ExecuteAlone runs its own command through the callback and discards the queued 'A'. The
    // following Drain therefore finds nothing, and the queue ends idle.
    queue.ExecuteAlone(directIO, record);
    queue.Drain(record);
    EXPECT_EQ(seen, std::vector<CommandType>{CommandType::kDirectIO});
    EXPECT_FALSE(queue.Busy());
}

}  // namespace
}  // namespace linedisplay
