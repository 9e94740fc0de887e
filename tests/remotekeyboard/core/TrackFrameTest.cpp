/*
 * Tests how ParseTrackFrame turns the blocks of a card-read frame into an msr::ParsedSwipe plus
 * per-block trace values, and how that swipe feeds the keyboard MSR's msr::StoreTrackData and
 * track checks. Each block is an id, a unit status, a length and that many data bytes. Ids 1 to 3
 * name tracks, and id 4 is track 1 under type code 10. MapUnitStatus turns a block's status into
 * an extended code, and CardBlocksOf cuts the block area out of a whole frame. The reader version
 * decides whether some failures are reported with their own code or as 111, and whether stored
 * texts keep what surrounds the data.
 */
#include "services/remotekeyboard/core/TrackFrame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/core/ResultCodes.h"
#include "services/wedge/msr/core/TrackChecks.h"
#include "services/wedge/msr/core/TrackText.h"

namespace remotekeyboard {
namespace {

using Bytes = std::vector<uint8_t>;
using msr::ReaderSettings;

// With k1001 a track-2 parity error is reported as 111 and stored texts keep their sentinels. With
// k1003 the same error is 203 and the stored texts hold only the data.
constexpr int32_t k1001 = msr::kVersion1001;
constexpr int32_t k1003 = msr::kVersion1003;

// Copies the bytes one for one, so raw track texts holding 0xFF or control bytes compare exactly.
std::string Text(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// The blocks in a buffer of their own size, so that a read past them is a sanitizer's finding.
CardRead Parse(const Bytes& blocks, int32_t tracksToRead, int32_t typeCode, int32_t version) {
    const std::vector<uint8_t> exact(blocks);
    return ParseTrackFrame(exact.data(), exact.size(), tracksToRead, ReaderSettings{typeCode, version});
}

TEST(TrackFrame, BlocksBecomeTheRecord) {
    struct Case {
        const char* name;
        Bytes blocks;
        // tracksToRead is a mask with track n at bit 1 << (n - 1): 7 asks for all three tracks,
        // and 3 asks only for tracks 1 and 2.
        int32_t tracksToRead, typeCode, version;
        bool selected;  // a track was selected: a record is queued
        // status packs each track's raw text length one byte per track, with track 1 lowest.
        // resultCodeExtended packs each track's code the same way. For three tracks of raw lengths
        // 6, 5 and 4, status is 0x040506.
        int32_t status, resultCodeExtended;
        std::vector<std::string> tracks;  // raw texts, tracks 1 to 3
        std::vector<int32_t> counters;    // error counters raised
    };
    // A raw text wraps the block's data in a leading byte and a trailing 0x1F, 0xFF. ISO track 1
    // leads with 0x45 and track 2 with 0x0B, so three data bytes make a text of six.
    const std::string iso1 = Text({0x45, 0x21, 0x22, 0x23, 0x1F, 0xFF});
    const std::string iso2 = Text({0x0B, 0x01, 0x02, 0x1F, 0xFF});
    // clang-format off
    const Case cases[] = {
        {"ISO track 1", {1, 0, 3, 0x21, 0x22, 0x23}, 7, 7, k1001, true, 0x000006, 0, {iso1, "", ""}, {}},
        {"ISO track 2", {2, 0, 2, 0x01, 0x02}, 7, 7, k1003, true, 0x000500, 0, {"", iso2, ""}, {}},
        {"three tracks", {1, 0, 3, 0x21, 0x22, 0x23, 2, 0, 2, 0x01, 0x02, 3, 0, 1, 0x05}, 7, 7, k1003, true,
         0x040506, 0, {iso1, iso2, Text({0x0B, 0x05, 0x1F, 0xFF})}, {}},
        {"parity error on track 2", {2, 3, 0}, 7, 7, k1003, true,
         0, 203 << 8, {"", "", ""}, {msr::counter::kIso2Errors}},
        {"parity error below 1003", {2, 3, 0}, 7, 7, k1001, true,
         0, 111 << 8, {"", "", ""}, {msr::counter::kIso2Errors}},
        {"LRC and end sentinel errors", {1, 2, 0, 3, 4, 0}, 7, 7, k1003, true,
         0, 204 | 202 << 16, {"", "", ""}, {msr::counter::kIso1Errors, msr::counter::kIso3Errors}},
        {"other statuses pass on", {2, 0x37, 0}, 7, 7, k1003, true,
         0, 0x37 << 8, {"", "", ""}, {msr::counter::kIso2Errors}},
        {"failed track beside a good one", {1, 0, 3, 0x21, 0x22, 0x23, 2, 3, 0}, 7, 7, k1003, true,
         0x000006, 203 << 8, {iso1, "", ""}, {msr::counter::kIso2Errors}},
        {"data behind an error status are not used", {2, 2, 2, 0x01, 0x02, 1, 0, 1, 0x21}, 7, 7, k1003, true,
         0x000004, 204 << 8, {Text({0x45, 0x21, 0x1F, 0xFF}), "", ""}, {msr::counter::kIso2Errors}},
        {"track 2 read empty", {2, 0, 0}, 7, 7, k1003, true,
         0, 111 << 8, {"", "", ""}, {msr::counter::kIso2Errors}},
        {"track 2 read empty below 1003", {2, 0, 0}, 7, 7, k1001, true,
         0, 111 << 8, {"", "", ""}, {msr::counter::kIso2Errors}},
        {"nothing read", {1, 1, 0}, 7, 7, k1003, false, 0, 0, {"", "", ""}, {}},
        {"track 3 not to be read", {3, 0, 1, 0x05}, 3, 7, k1003, false, 0, 0, {"", "", ""}, {}},
        {"track 3 beside a selected one", {3, 0, 1, 0x05, 2, 0, 2, 0x01, 0x02}, 3, 7, k1003, true,
         0x000500, 0, {"", iso2, ""}, {}},
        {"unknown id", {9, 0, 1, 0x05}, 7, 7, k1003, false, 0, 0, {"", "", ""}, {}},
        {"JIS-II is track 1", {4, 0, 2, 0xC1, 0x42}, 1, 10, k1003, true,
         0x000005, 0, {Text({0x45, 0xC1, 0x42, 0x1F, 0xFF}), "", ""}, {}},
        {"JIS-II errors count as JIS-II's", {4, 3, 0}, 1, 10, k1003, true,
         0, 203, {"", "", ""}, {msr::counter::kJis2Errors}},
        {"a later block of the same track decides it", {1, 0, 1, 0x21, 4, 2, 0}, 1, 10, k1003, true,
         0, 204, {"", "", ""}, {msr::counter::kJis2Errors}},
        {"only three blocks are read", {1, 1, 0, 1, 1, 0, 1, 1, 0, 2, 0, 1, 0x01}, 7, 7, k1003, false,
         0, 0, {"", "", ""}, {}},
        // A length byte that runs past the frame: the walk stops there and the track fails.
        {"data cut short", {1, 0, 9, 0x21, 0x22}, 7, 7, k1003, true,
         0, 111, {"", "", ""}, {msr::counter::kIso1Errors}},
        {"data cut short below 1003", {2, 0, 0xFF, 0x01}, 7, 7, k1001, true,
         0, 111 << 8, {"", "", ""}, {msr::counter::kIso2Errors}},
        {"block behind a cut-short block is not read", {2, 0, 1, 0x01, 1, 0, 200, 0x21}, 7, 7, k1003, true,
         0x000400, 111, {"", Text({0x0B, 0x01, 0x1F, 0xFF}), ""}, {msr::counter::kIso1Errors}},
        {"header cut short after the id", {2, 0, 1, 0x01, 3}, 7, 7, k1003, true,
         0x000400, 111 << 16, {"", Text({0x0B, 0x01, 0x1F, 0xFF}), ""}, {msr::counter::kIso3Errors}},
        {"header cut short after the status", {3, 0}, 7, 7, k1003, true,
         0, 111 << 16, {"", "", ""}, {msr::counter::kIso3Errors}},
        {"error status with a length past the frame", {3, 4, 50}, 7, 7, k1003, true,
         0, 202 << 16, {"", "", ""}, {msr::counter::kIso3Errors}},
        {"no blocks", {}, 7, 7, k1003, false, 0, 0, {"", "", ""}, {}},
    };
    // clang-format on
    for (const Case& c : cases) {
        const CardRead card = Parse(c.blocks, c.tracksToRead, c.typeCode, c.version);
        const msr::ParsedSwipe& swipe = card.swipe;
        // In these cases no track is selected when every block was of an unknown id, outside
        // tracksToRead, or of status 1 with nothing read.
        EXPECT_EQ(swipe.HasWantedTrack(), c.selected) << c.name;
        // A track whose block failed adds 0 to status and its code to resultCodeExtended. A later
        // block of the same track replaces an earlier one. A block whose length runs past the
        // frame stops the walk and fails its track with 111.
        EXPECT_EQ(swipe.status, c.status) << c.name;
        EXPECT_EQ(swipe.resultCodeExtended, c.resultCodeExtended) << c.name;
        EXPECT_EQ(std::vector<std::string>(swipe.tracks.begin(), swipe.tracks.end()), c.tracks) << c.name;
        EXPECT_EQ(swipe.ErrorCounters(), c.counters) << c.name;
        if (!c.selected) {
            // With no selected track, the log data is 0x6F000000, which is 111 in the top byte.
            // With a failed track it is resultCodeExtended taken as unsigned, and a clean read
            // logs nothing.
            EXPECT_EQ(swipe.ReadErrorLogData(), 0x6F000000u) << c.name;
        } else if (c.resultCodeExtended != 0) {
            EXPECT_EQ(swipe.ReadErrorLogData(), static_cast<uint32_t>(c.resultCodeExtended)) << c.name;
        } else {
            EXPECT_FALSE(swipe.ReadErrorLogData().has_value()) << c.name;
        }
    }
}

TEST(TrackFrame, TrackPropertiesFromTheRecord) {
    struct Case {
        const char* name;
        Bytes blocks;
        int32_t typeCode, version;
        bool decodeData;
        int32_t status;                  // the lengths of the stored texts
        std::vector<std::string> texts;  // Track1Data to Track3Data
    };
    // clang-format off
    const Case cases[] = {
        {"decoded ISO track 1, sentinels kept", {1, 0, 3, 0x21, 0x22, 0x23}, 7, k1001, true,
         5, {"%ABC?", "", ""}},
        {"decoded ISO track 1", {1, 0, 3, 0x21, 0x22, 0x23}, 7, k1003, true, 3, {"ABC", "", ""}},
        {"raw ISO track 1, sentinels kept", {1, 0, 3, 0x21, 0x22, 0x23}, 7, k1001, false,
         6, {Text({0x45, 0x21, 0x22, 0x23, 0x1F, 0xFF}), "", ""}},
        {"raw ISO track 1", {1, 0, 3, 0x21, 0x22, 0x23}, 7, k1003, false,
         3, {Text({0x21, 0x22, 0x23}), "", ""}},
        {"decoded track 2, sentinels kept", {2, 0, 2, 0x01, 0x02}, 7, k1001, true, 4 << 8, {"", ";12?", ""}},
        {"decoded track 2", {2, 0, 2, 0x01, 0x02}, 7, k1003, true, 2 << 8, {"", "12", ""}},
        {"JIS-II on track 1 in seven bits", {4, 0, 2, 0xC1, 0xC2}, 10, k1003, true, 2, {"AB", "", ""}},
    };
    // clang-format on
    for (const Case& c : cases) {
        // Every track is asked for (7), so between cases only DecodeData, the type code and the
        // version change.
        const CardRead card = Parse(c.blocks, 7, c.typeCode, c.version);
        // StoreTrackData takes the swipe's raw texts and packed lengths and returns the stored
        // texts with new lengths. For example, decoded ISO track 1 turns 0x21 0x22 0x23 into ABC,
        // kept as %ABC? (length 5) under k1001 and as ABC (length 3) under k1003.
        const msr::TrackTexts texts = msr::StoreTrackData(
            card.swipe.tracks, card.swipe.status, 7, c.decodeData, ReaderSettings{c.typeCode, c.version});
        EXPECT_EQ(texts.status, c.status) << c.name;
        EXPECT_EQ(std::vector<std::string>(texts.data.begin(), texts.data.end()), c.texts) << c.name;
    }
}

TEST(TrackFrame, TraceValuesPerBlock) {
    // With tracksToRead 3, the track-3 block is still traced but not selected. Each length trace
    // holds, from the low byte up, the block's length, its id and its first two data bytes, padded
    // with 0xFF. So block 1 gives 03 01 21 22, which is 0x22210103, and the empty block 2 gives 00
    // 02 FF FF.
    const CardRead card = Parse({1, 0, 3, 0x21, 0x22, 0x23, 2, 3, 0, 3, 0, 1, 0x05}, 3, 7, k1003);
    EXPECT_EQ(card.lengthTrace[0], static_cast<int32_t>(0x22210103u));
    EXPECT_EQ(card.lengthTrace[1], static_cast<int32_t>(0xFFFF0200u));
    EXPECT_EQ(card.lengthTrace[2], static_cast<int32_t>(0xFF050301u));
    EXPECT_EQ(card.codeTrace[0], 0);
    // codeTrace holds each block's mapped status: status 3 maps to 203.
    EXPECT_EQ(card.codeTrace[1], 203);
    EXPECT_EQ(card.codeTrace[2], 0);  // track 3 not selected

    // An empty track 2 under k1001 traces 201, while the swipe keeps 111 in track 2's byte of the
    // extended code.
    const CardRead old = Parse({2, 0, 0}, 7, 7, k1001);
    EXPECT_EQ(old.codeTrace[0], 201);  // the record still says 111
    EXPECT_EQ(old.swipe.resultCodeExtended, 111 << 8);
}

TEST(TrackFrame, UnitStatusesMapToExtendedCodes) {
    // Statuses 0 and 1 both map to 0, statuses 2 to 4 map to 204 down to 202, and any other status
    // passes through unchanged.
    const std::pair<int32_t, int32_t> cases[] = {{0, 0},   {1, 0}, {2, 204},    {3, 203},
                                                 {4, 202}, {5, 5}, {0xFF, 0xFF}};
    for (const auto& [status, code] : cases) EXPECT_EQ(MapUnitStatus(status), code) << status;
}

TEST(TrackFrame, BlocksOfAFrame) {
    // The frame has a five-byte header and one trailing byte, so the blocks start at offset 5 and
    // run for count - 6 bytes: here 10 - 6 = 4.
    const Bytes frame = {0x02, 10, 3, 0, 0, 2, 0, 1, 0x05, 0x00};
    const CardBlocks blocks = CardBlocksOf(frame.data(), frame.size());
    EXPECT_EQ(blocks.blocks, frame.data() + 5);
    EXPECT_EQ(blocks.length, 4u);
    // Counts of 6 or less leave no block bytes, and a count of 7 leaves one.
    for (size_t count : {0u, 5u, 6u}) EXPECT_EQ(CardBlocksOf(frame.data(), count).length, 0u) << count;
    EXPECT_EQ(CardBlocksOf(frame.data(), 7).length, 1u);
    // A null frame gives no blocks even with a count of 10.
    EXPECT_EQ(CardBlocksOf(nullptr, 10).length, 0u);
}

// The unit checks its tracks itself; the checks the service keeps are the keyboard MSR's.
TEST(TrackFrame, TrackChecksAreTheKeyboardMsrs) {
    // '%', 'A', '?' and the check character, each with odd parity in bit 6; then the same check
    // character with an even number of one bits.
    const Bytes evenLrc = {0x45, 0x61, 0x1F, 0x7B};
    // The two arrays differ only in bit 6 of the last byte, 0x7B against 0x3B. VerifyIso1Track
    // rejects the first with OPOS_EMSR_PARITY and accepts the second with 0.
    EXPECT_EQ(msr::VerifyIso1Track(evenLrc.data(), evenLrc.size()), msr::OPOS_EMSR_PARITY);
    const Bytes good = {0x45, 0x61, 0x1F, 0x3B};
    EXPECT_EQ(msr::VerifyIso1Track(good.data(), good.size()), 0);
}

}  // namespace
}  // namespace remotekeyboard
