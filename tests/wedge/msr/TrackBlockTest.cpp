#include "services/wedge/msr/core/SwipeParser.h"
#include "services/wedge/msr/core/TrackBlock.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "framework/core/ResultCodes.h"
#include "tests/wedge/msr/TrackWriter.h"

namespace msr {
namespace {

using test::Block;
using test::Bytes;

const Bytes kCard1 = test::Iso1("%B12345^DOE/JOHN Q.MR^2512101ABC?");
const Bytes kCard2 = test::Iso23(";1234=5?");
const Bytes kCard3 = test::Iso23(";0123456789?");
const Bytes kJis = test::Jis2("JIS");

TEST(SplitTrackBlockTest, GivesAtMostThreeEntriesAndNotTheClosingByte) {
    const Bytes block = Block({{kIdIso1, kCard1}, {kIdIso2, kCard2}, {kIdIso3, kCard3}});
    const std::vector<TrackEntry> entries = SplitTrackBlock(block.data(), block.size());
    const size_t second = 2 + kCard1.size();
    const size_t third = second + 2 + kCard2.size();
    EXPECT_EQ(entries, (std::vector<TrackEntry>{{kIdIso1, 2, kCard1.size()},
                                                {kIdIso2, second + 2, kCard2.size()},
                                                {kIdIso3, third + 2, kCard3.size()}}));
}

TEST(SplitTrackBlockTest, ReadsOnlyTheBytesReceived) {
    struct Case {
        Bytes block;
        std::vector<TrackEntry> entries;
    };
    const std::vector<Case> cases = {
        // The closing byte after one entry is an entry of its own, of an id no track has.
        {{0x82, 0x04, 0x0B, 0x1F, 0x0D}, {{0x82, 2, 2}, {0x0D, 6, 0}}},
        // The length counts half bytes: an odd length drops its half.
        {{0x82, 0x05, 0x0B, 0x1F, 0x0D}, {{0x82, 2, 2}, {0x0D, 6, 0}}},
        // An entry announcing more than the block holds ends the split.
        {{0x81, 0xFE, 0x45, 0x0D}, {{0x81, 2, 127}}},
        // An id without its length byte announces no data.
        {{0x82}, {{0x82, 2, 0}}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        const Bytes block = c.block;  // exactly the bytes received
        EXPECT_EQ(SplitTrackBlock(block.data(), block.size()), c.entries) << testing::PrintToString(c.block);
    }
}

struct SwipeCase {
    std::string name;
    Bytes block;
    int32_t tracksToRead;
    int32_t typeCode;
    int32_t versionBehavior;
    int32_t status;
    int32_t resultCodeExtended;
    std::vector<int32_t> results;  // of the wanted tracks, in block order
};

std::ostream& operator<<(std::ostream& os, const SwipeCase& c) {
    return os << c.name;
}

class ParseTrackBlockTest : public testing::TestWithParam<SwipeCase> {};

TEST_P(ParseTrackBlockTest, KeepsGoodTracksAndCodesFailedOnes) {
    const SwipeCase& c = GetParam();
    const Bytes block = c.block;
    const ParsedSwipe swipe = ParseTrackBlock(block.data(), block.size(), c.tracksToRead,
                                              ReaderSettings{c.typeCode, c.versionBehavior});
    EXPECT_TRUE(swipe.HasWantedTrack());
    EXPECT_EQ(swipe.status, c.status);
    EXPECT_EQ(swipe.resultCodeExtended, c.resultCodeExtended);
    EXPECT_EQ(swipe.Failed(), c.resultCodeExtended != 0);
    std::vector<int32_t> results;
    for (const TrackResult& track : swipe.checked) results.push_back(track.result);
    EXPECT_EQ(results, c.results);
    // A good track's data is the entry's bytes; a failed or missing one leaves its slot empty.
    for (int slot = 1; slot <= 3; ++slot) {
        const size_t length = (c.status >> (8 * (slot - 1))) & 0xFF;
        EXPECT_EQ(swipe.tracks[slot - 1].size(), length) << "slot " << slot;
    }
}

Bytes Overrun(uint8_t id, const Bytes& data, uint8_t lengthByte) {
    Bytes block{id, lengthByte};
    block.insert(block.end(), data.begin(), data.end());
    block.push_back(0x0D);
    return block;
}

const int32_t k1001 = kVersion1001;
const int32_t k1003 = kVersion1003;
const int32_t kAll = kTrack1 | kTrack2 | kTrack3;
const int32_t kLength1 = static_cast<int32_t>(kCard1.size());
const int32_t kLength2 = static_cast<int32_t>(kCard2.size()) << 8;
const int32_t kLength3 = static_cast<int32_t>(kCard3.size()) << 16;
const int32_t kLengthJis = static_cast<int32_t>(kJis.size());
const Bytes kLongTrack1(80, 0x45);  // refused on its length alone
const Bytes kBadLrcTrack2 = [] {
    Bytes t = kCard2;
    t.back() = 0x01;
    return t;
}();
const Bytes kGood1Bad2 = Block({{kIdIso1, kCard1}, {kIdIso2, kBadLrcTrack2}});
using Row = SwipeCase;
constexpr int32_t kStart = OPOS_EMSR_START, kEnd = OPOS_EMSR_END, kLrc = OPOS_EMSR_LRC;

// clang-format off
INSTANTIATE_TEST_SUITE_P(Swipes, ParseTrackBlockTest, testing::Values(
    Row{"track2_1001", Block({{kIdIso2, kCard2}}), kAll, kTypeIso123, k1001, kLength2, 0, {0}},
    Row{"three_tracks", Block({{kIdIso1, kCard1}, {kIdIso2, kCard2}, {kIdIso3, kCard3}}), kAll, kTypeIso123,
        k1003, kLength1 | kLength2 | kLength3, 0, {0, 0, 0}},
    // A failed track: 111 in its byte below 1003, its check result from 1003 on.
    Row{"bad_lrc_1001", kGood1Bad2, kAll, kTypeIso12, k1001, kLength1, 0x6F00, {0, kLrc}},
    Row{"bad_lrc_1003", kGood1Bad2, kAll, kTypeIso12, k1003, kLength1, 0xCC00, {0, kLrc}},
    Row{"bad_track1_good_track2", Block({{kIdIso1, kBadLrcTrack2}, {kIdIso2, kCard2}}), kAll, kTypeIso12,
        k1003, kLength2, 0xC9, {kStart, 0}},
    // Longer than the track may be: 202 before any check.
    Row{"track1_80_bytes", Block({{kIdIso1, kLongTrack1}}), kAll, kTypeIso12, k1003, 0, 0xCA, {kEnd}},
    Row{"track2_41_bytes", Block({{kIdIso2, Bytes(41, 0x0B)}}), kAll, kTypeIso12, k1003, 0, 0xCA00, {kEnd}},
    // Announced but empty: 201, or 111 from 1003 on.
    Row{"empty_1001", Block({{kIdIso3, {}}}), kAll, kTypeIso123, k1001, 0, 0x6F0000, {kStart}},
    Row{"empty_1003", Block({{kIdIso3, {}}}), kAll, kTypeIso123, k1003, 0, 0x6F0000, {OPOS_E_FAILURE}},
    // The start sentinel alone: no end sentinel, and nothing before the data is taken for one.
    Row{"one_byte_1003", Block({{kIdIso2, {0x0B}}}), kAll, kTypeIso123, k1003, 0, 0xCA00, {kEnd}},
    // The length byte runs past the bytes received: 202, nothing read beyond them.
    Row{"overrun_1003", Overrun(kIdIso2, kCard2, 0x50), kAll, kTypeIso123, k1003, 0, 0xCA00, {kEnd}},
    Row{"overrun_1001", Overrun(kIdIso2, kCard2, 0x50), kAll, kTypeIso123, k1001, 0, 0x6F00, {kEnd}},
    // One byte short: the closing 0x0D is within the block, so only the next one is missing.
    Row{"overrun_by_one", Overrun(kIdIso1, kCard1, static_cast<uint8_t>(2 * (kCard1.size() + 2))), kAll,
        kTypeIso12, k1003, 0, 0xCA, {kEnd}},
    // An entry that overruns takes in the entries after it: they are not read as tracks.
    Row{"overrun_swallows_next", Overrun(kIdIso1, Block({{kIdIso2, kCard2}}), 0x30), kAll, kTypeIso12,
        k1003, 0, 0xCA, {kEnd}},
    // JIS-II lands in slot 1 on the ISO-2 + JIS-II reader, in slot 3 on the others.
    Row{"jis2_type10", Block({{kIdIso2, kCard2}, {kIdJis2, kJis}}), kTrack1 | kTrack2, kTypeIso2Jis2, k1001,
        kLengthJis | kLength2, 0, {0, 0}},
    Row{"jis2_type11", Block({{kIdIso1, kCard1}, {kIdJis2, kJis}}), kTrack1 | kTrack3, kTypeIso12Jis2, k1001,
        kLength1 | kLengthJis << 16, 0, {0, 0}},
    Row{"jis2_bad_type10", Block({{kIdJis2, kCard2}}), kTrack1, kTypeIso2Jis2, k1003, 0, 0xC9, {kStart}},
    // Two entries for one slot: the later one decides it, good or failed, never a mix of codes.
    Row{"slot_twice_start_then_lrc", Block({{kIdIso2, kCard1}, {kIdIso2, kBadLrcTrack2}}), kAll, kTypeIso12,
        k1003, 0, 0xCC00, {kStart, kLrc}},
    Row{"slot_twice_good_then_bad", Block({{kIdIso2, kCard2}, {kIdIso2, Bytes{0x0B}}}), kAll, kTypeIso12,
        k1003, 0, 0xCA00, {0, kEnd}},
    Row{"slot_twice_bad_then_good", Block({{kIdIso1, kCard2}, {kIdIso1, kCard1}}), kAll, kTypeIso12, k1003,
        kLength1, 0, {kStart, 0}},
    Row{"jis2_and_iso1_in_slot1", Block({{kIdIso1, kCard2}, {kIdJis2, kCard1}}), kAll, kTypeIso2Jis2, k1003,
        0, 0xC9, {kStart, kStart}},
    // Unwanted tracks are left out before any check.
    Row{"unwanted_bad_track1", Block({{kIdIso1, kBadLrcTrack2}, {kIdIso2, kCard2}}), kTrack2, kTypeIso12,
        k1003, kLength2, 0, {0}}),
    [](const testing::TestParamInfo<SwipeCase>& info) { return info.param.name; });
// clang-format on

TEST(ParseTrackBlockTest, SwipeWithoutWantedTrackIsOnlyLogged) {
    struct Case {
        Bytes block;
        int32_t tracksToRead;
        int32_t typeCode;
    };
    const std::vector<Case> cases = {
        {Block({{kIdIso1, kCard1}}), kTrack2 | kTrack3, kTypeIso123},
        // JIS-II needs the bit of its slot on the readers whose slot it shares.
        {Block({{kIdJis2, kJis}}), kTrack2, kTypeIso2Jis2},
        {Block({{kIdJis2, kJis}}), kTrack1 | kTrack2, kTypeIso12Jis2},
        {Block({{0x90, kCard2}}), kAll, kTypeIso123},
        {Bytes{0x0D}, kAll, kTypeIso123},
        {Bytes{}, kAll, kTypeIso123},
    };
    for (const Case& c : cases) {
        const ParsedSwipe swipe = ParseTrackBlock(c.block.data(), c.block.size(), c.tracksToRead,
                                                  ReaderSettings{c.typeCode, k1003});
        EXPECT_FALSE(swipe.HasWantedTrack()) << testing::PrintToString(c.block);
        EXPECT_EQ(swipe.ReadErrorLogData(), 0x6F000000u);
        EXPECT_EQ(swipe.status, 0);
    }
}

TEST(ParseTrackBlockTest, LogsTheCodesOfAFailedSwipeOnly) {
    const Bytes good = Block({{kIdIso2, kCard2}});
    const Bytes bad = Block({{kIdIso1, kBadLrcTrack2}, {kIdIso2, kCard2}});
    const ReaderSettings reader{kTypeIso12, k1003};
    EXPECT_EQ(ParseTrackBlock(good.data(), good.size(), kAll, reader).ReadErrorLogData(), std::nullopt);
    EXPECT_EQ(ParseTrackBlock(bad.data(), bad.size(), kAll, reader).ReadErrorLogData(), 0xC9u);
}

TEST(ParseTrackBlockTest, GoodTrackDataIsTheEntrysBytes) {
    const Bytes block = Block({{kIdIso1, kCard1}, {kIdIso2, kCard2}});
    const ParsedSwipe swipe =
        ParseTrackBlock(block.data(), block.size(), kAll, ReaderSettings{kTypeIso12, k1001});
    EXPECT_EQ(swipe.tracks[0], test::Text(kCard1));
    EXPECT_EQ(swipe.tracks[1], test::Text(kCard2));
    EXPECT_EQ(swipe.tracks[2], "");
    ASSERT_EQ(swipe.checked.size(), 2u);
    EXPECT_EQ(swipe.checked[1].slot, 2);
}

TEST(ParseTrackBlockTest, CountsEachFailedTrackOnItsOwnCounter) {
    const Bytes block = Block({{kIdIso1, kBadLrcTrack2}, {kIdIso2, kCard2}, {kIdJis2, kCard2}});
    const ParsedSwipe swipe =
        ParseTrackBlock(block.data(), block.size(), kAll, ReaderSettings{kTypeIso123, k1001});
    EXPECT_EQ(swipe.ErrorCounters(), (std::vector<int32_t>{counter::kIso1Errors, counter::kJis2Errors}));
    EXPECT_STREQ(kCounterNames[counter::kJis2Errors], "JIS2ErrorCount");
}

TEST(ParseTrackBlockTest, LongestEntriesInAFullBlockStayInside) {
    // As many bytes as the hook collects; three entries of the longest length need 387.
    Bytes block(300, 0x00);
    for (size_t at : {0, 129, 258}) block[at + 1] = 0xFE;
    block[0] = kIdIso3;
    block[129] = kIdJis2;
    block[258] = kIdIso1;
    const ParsedSwipe swipe =
        ParseTrackBlock(block.data(), block.size(), kAll, ReaderSettings{kTypeIso123, k1003});
    ASSERT_EQ(swipe.entries.size(), 3u);
    EXPECT_EQ(swipe.entries[2].offset + swipe.entries[2].length, 387u);
    // Track 3 and JIS-II are over their limits, track 1 over the block's end.
    EXPECT_EQ(swipe.resultCodeExtended, 0xCA00CA);
    EXPECT_EQ(swipe.checked.size(), 3u);
}

}  // namespace
}  // namespace msr
