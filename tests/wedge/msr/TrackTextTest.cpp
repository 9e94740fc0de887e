/*
 * Checks how swipe tracks become text. It covers which track form each reader type gives the three
 * slots, how DecodeTrack keeps the sentinels, and how DecodeTrackForVersion strips them or yields
 * data bits. It then checks how StoreTrackData, fed by ParseTrackBlock through Deliver, fills the
 * three slots and the status by version, decode flag and tracks still wanted. Input tracks are
 * written as card characters by the TrackWriter helpers, which add the parity bits and check
 * character a reader stores.
 */
#include "services/wedge/msr/core/TrackText.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "services/wedge/msr/core/SwipeParser.h"
#include "tests/wedge/msr/TrackWriter.h"

namespace msr {
namespace {

using test::Bytes;
using test::Text;

// Each row gives the forms expected in slots 1, 2 and 3 for one reader type. Slot 2 is kIso23 in
// every row, slot 1 switches between kIso1 and kJis2, and only kTypeIso12Jis2 puts kJis2 in slot
// 3.
TEST(SlotFormTest, FollowsTheReaderType) {
    struct Case {
        int32_t typeCode;
        TrackForm slot1, slot2, slot3;
    };
    const std::vector<Case> cases = {
        {kTypeIso12, TrackForm::kIso1, TrackForm::kIso23, TrackForm::kIso23},
        {kTypeIso23, TrackForm::kJis2, TrackForm::kIso23, TrackForm::kIso23},
        {kTypeIso123, TrackForm::kIso1, TrackForm::kIso23, TrackForm::kIso23},
        {kTypeIso2Jis2, TrackForm::kJis2, TrackForm::kIso23, TrackForm::kIso23},
        {kTypeIso12Jis2, TrackForm::kIso1, TrackForm::kIso23, TrackForm::kJis2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SlotForm(1, c.typeCode), c.slot1) << c.typeCode;
        EXPECT_EQ(SlotForm(2, c.typeCode), c.slot2) << c.typeCode;
        EXPECT_EQ(SlotForm(3, c.typeCode), c.slot3) << c.typeCode;
    }
}

// One raw track, with parity bits and check character, and the three texts expected from it.
struct DecodeCase {
    Bytes raw;
    int slot;
    int32_t typeCode;
    std::string kept;      // DecodeTrack
    std::string stripped;  // DecodeTrackForVersion, characters
    std::string bits;      // DecodeTrackForVersion, data bits
};

TEST(DecodeTrackTest, KeepsOrStripsTheSentinels) {
    // The last rows cut the track short, and the kept text always lacks the final byte as the
    // check character: Bytes{0x0B, 0x1F} is ';' (value 0x0B, three ones, no parity bit) and '?'
    // (value 0x0F, four ones, so 0x10 added) with no check byte, and only ';' is kept.
    const std::vector<DecodeCase> cases = {
        {test::Iso23(";1234=5?"), 2, kTypeIso123, ";1234=5?", "1234=5",
         std::string("\x01\x02\x03\x04\x0D\x05")},
        {test::Iso1("%B1^A?"), 1, kTypeIso12, "%B1^A?", "B1^A", std::string("\x22\x11\x3E\x21")},
        {test::Iso23(";9?"), 3, kTypeIso123, ";9?", "9", "\x09"},
        // JIS-II: both sentinels kept as they are, bit 7 cleared between them and in every mode.
        {test::Jis2("AB"), 1, kTypeIso2Jis2,
         "\xFF"
         "AB\xFF",
         "AB", "AB"},
        {test::Jis2("C"), 3, kTypeIso12Jis2,
         "\xFF"
         "C\xFF",
         "C", "C"},
        // Too short for data between the sentinels.
        {test::Iso23(";?"), 2, kTypeIso123, ";?", "", ""},
        {Bytes{0x0B, 0x1F}, 2, kTypeIso123, ";", "", ""},
        {Bytes{0x0B}, 2, kTypeIso123, "", "", ""},
        {Bytes{}, 2, kTypeIso123, "", "", ""},
    };
    // The decoders take text, so the bytes are copied into a std::string; kDecodeText and
    // kDecodeBits are the two modes compared with stripped and bits.
    for (const DecodeCase& c : cases) {
        const std::string raw = Text(c.raw);
        EXPECT_EQ(DecodeTrack(raw, c.slot, c.typeCode), c.kept) << testing::PrintToString(c.raw);
        EXPECT_EQ(DecodeTrackForVersion(raw, c.slot, c.typeCode, kDecodeText), c.stripped);
        EXPECT_EQ(DecodeTrackForVersion(raw, c.slot, c.typeCode, kDecodeBits), c.bits);
    }
    // Another mode leaves the ISO bytes as read.
    EXPECT_EQ(DecodeTrackForVersion(Text(test::Iso23(";12?")), 2, kTypeIso123, 0), std::string("\x01\x02"));
}

TEST(DecodeTrackTest, JisCharactersLoseBit7AndKeepZeroBytes) {
    // The explicit length is needed, as the literal alone would stop at the zero byte. Jis2 writes
    // 0x7F as 0xFF, since its seven ones are odd and the parity bit 0x80 is added, so the expected
    // 0x7F shows bit 7 cleared.
    const Bytes raw = test::Jis2(std::string("\x00\x7F", 2));
    const std::string kept = DecodeTrack(Text(raw), 1, kTypeIso2Jis2);
    EXPECT_EQ(kept, std::string("\xFF\x00\x7F\xFF", 4));
}

// A swipe as the application reads it: parsed, then stored at delivery.
TrackTexts Deliver(const Bytes& block, int32_t tracksToRead, bool decodeData, int32_t typeCode,
                   int32_t version) {
    const ReaderSettings reader{typeCode, version};
    // All three tracks are parsed whatever tracksToRead is, so a track can be dropped only at
    // delivery.
    const ParsedSwipe swipe =
        ParseTrackBlock(block.data(), block.size(), kTrack1 | kTrack2 | kTrack3, reader);
    return StoreTrackData(swipe.tracks, swipe.status, tracksToRead, decodeData, reader);
}

TEST(StoreTrackDataTest, VersionBehaviourDecidesTheSentinels) {
    // Block writes the id, twice the track's byte count, the bytes, then 0x0D: ";1234=5?" is 8
    // characters plus a check byte, so the length byte is 18.
    const Bytes block = test::Block({{0x82, test::Iso23(";1234=5?")}});
    const TrackTexts v1001 = Deliver(block, kTrack2, true, kTypeIso123, kVersion1001);
    EXPECT_EQ(v1001.data[1], ";1234=5?");
    EXPECT_EQ(v1001.status, 0x800);
    const TrackTexts v1002 = Deliver(block, kTrack2, true, kTypeIso123, kVersion1002);
    EXPECT_EQ(v1002.data[1], ";1234=5?");
    const TrackTexts v1003 = Deliver(block, kTrack2, true, kTypeIso123, kVersion1003);
    EXPECT_EQ(v1003.data[1], "1234=5");
    EXPECT_EQ(v1003.status, 0x600);
}

TEST(StoreTrackDataTest, WithoutDecodeDataGivesTheReadBytes) {
    const Bytes track = test::Iso23(";1234=5?");
    const Bytes block = test::Block({{0x82, track}});
    // Below 1003 the bytes as read, check character included; from 1003 the data bits.
    EXPECT_EQ(Deliver(block, kTrack2, false, kTypeIso123, kVersion1001).data[1], Text(track));
    EXPECT_EQ(Deliver(block, kTrack2, false, kTypeIso123, kVersion1003).data[1],
              std::string("\x01\x02\x03\x04\x0D\x05"));
}

// The same JIS-II track lands in slot 1 under kTypeIso2Jis2 and in slot 3 under kTypeIso12Jis2, as
// SlotForm's table gives, and the expected status value moves 16 bits up with it.
TEST(StoreTrackDataTest, JisTrackLandsInTheSlotOfTheReader) {
    const Bytes block = test::Block({{0x88, test::Jis2("JIS")}});
    const TrackTexts type10 = Deliver(block, kTrack1, true, kTypeIso2Jis2, kVersion1003);
    EXPECT_EQ(type10.data[0], "JIS");
    EXPECT_EQ(type10.status, 3);
    const TrackTexts type11 = Deliver(block, kTrack3, true, kTypeIso12Jis2, kVersion1003);
    EXPECT_EQ(type11.data[2], "JIS");
    EXPECT_EQ(type11.status, 3 << 16);
}

TEST(StoreTrackDataTest, TracksNoLongerWantedAreEmpty) {
    const Bytes block = test::Block({{0x81, test::Iso1("%B1^A?")}, {0x82, test::Iso23(";12?")}});
    // TracksToRead changed after the swipe: track 1 is dropped at delivery.
    const TrackTexts texts = Deliver(block, kTrack2 | kTrack3, true, kTypeIso12, kVersion1001);
    EXPECT_EQ(texts.data, (std::array<std::string, 3>{"", ";12?", ""}));
    EXPECT_EQ(texts.status, 0x400);
    // A track too short to keep anything without its sentinels leaves its status byte 0.
    EXPECT_EQ(
        Deliver(test::Block({{0x82, test::Iso23(";?")}}), kTrack2, true, kTypeIso12, kVersion1003).status, 0);
}

}  // namespace
}  // namespace msr
