/*
 * Checks what one swipe becomes for the application. A block of track entries is parsed,
 * MakeSwipeRecord turns the parse into a record, and PrepareForQueue sets the record's event kind
 * and whether it counts as data. ViewForData or ViewForError then give the texts, the status and
 * the result codes. In every test, PrepareForQueue runs on a record before any view of it is
 * taken.
 */
#include "services/wedge/msr/core/SwipeEvents.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/wedge/msr/TrackWriter.h"

namespace msr {
namespace {

using test::Block;
using test::Bytes;

const Bytes kGood1 = test::Iso1("%B12345^DOE/JOHN Q.MR^2512101ABC?");
const Bytes kGood2 = test::Iso23(";1234=5?");

// Flips two bits so the track fails its checks at the start sentinel rather than at parity, as the
// expected codes below assume.
Bytes BadStart(Bytes track) {
    track[0] ^= 0x01;  // parity of the start sentinel holds, its value does not
    track[0] ^= 0x40;
    return track;
}

// Parses tracks 1 and 2 as the ISO-1/2 reader sends them at the given version, and wraps the parse
// in a record.
std::unique_ptr<CMSRDataRecord> Record(const Bytes& block, int32_t version) {
    const ParsedSwipe swipe =
        ParseTrackBlock(block.data(), block.size(), kTrack1 | kTrack2, ReaderSettings{kTypeIso12, version});
    return MakeSwipeRecord(swipe);
}

struct Case {
    const char* name;
    Bytes block;
    int32_t errorReportingType;
    int32_t version;
    int32_t kind;        // as queued
    bool counted;        // in DataCount
    int32_t resultCode;  // of the error event
    int32_t extended;
    int32_t status;  // of the data event, or the good tracks readable with the error
};

TEST(SwipeEventsTest, WhatTheApplicationSeesForOneSwipe) {
    const Bytes allGood = Block({{0x81, kGood1}, {0x82, kGood2}});
    const Bytes oneBad = Block({{0x81, BadStart(kGood1)}, {0x82, kGood2}});
    const Bytes allBad = Block({{0x81, BadStart(kGood1)}, {0x82, BadStart(kGood2)}});
    const int32_t len1 = static_cast<int32_t>(kGood1.size() - 1);  // without the check character
    const int32_t len2 = static_cast<int32_t>(kGood2.size() - 1);
    // Status packs one length per track: track 1 in the low byte, track 2 in the next one. So all
    // good at card level on 1001 gives len1 | len2 << 8, while the track-level row on 1003 expects
    // two less per track. One bad track makes an error event only at track level, and only on 1001
    // is that error counted. The extended code holds one byte per failed track.
    const Case cases[] = {
        {"all good, card", allGood, 0, 1001, kEventData, true, 0, 0, len1 | len2 << 8},
        {"all good, track", allGood, 1, 1003, kEventData, true, 0, 0, (len1 - 2) | (len2 - 2) << 8},
        {"one bad, card", oneBad, 0, 1001, kEventData, true, 0, 0, len2 << 8},
        {"one bad, track 1001", oneBad, 1, 1001, kEventError, true, 114, 0x6F, len2 << 8},
        {"one bad, track 1003", oneBad, 1, 1003, kEventError, false, 114, 0xC9, (len2 - 2) << 8},
        {"all bad, card", allBad, 0, 1003, kEventError, false, 111, 0, 0},
        {"all bad, track", allBad, 1, 1003, kEventError, false, 114, 0xC9C9, 0},
        {"all bad, track 1001", allBad, 1, 1001, kEventError, false, 114, 0x6F6F, 0},
    };
    // Default switches, so no fields are parsed here.
    const DecodeSwitches decode;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<CMSRDataRecord> record = Record(c.block, c.version);
        EXPECT_EQ(PrepareForQueue(*record, c.errorReportingType, c.version), c.counted);
        EXPECT_EQ(record->kind, c.kind);
        // Only a counted error record is marked as counted as data. A counted data record is not.
        EXPECT_EQ(record->countedAsData, c.counted && c.kind == kEventError);
        const ReaderSettings reader{kTypeIso12, c.version};
        if (c.kind == kEventData) {
            const std::optional<SwipeView> view = ViewForData(*record, kTrack1 | kTrack2, decode, reader);
            ASSERT_TRUE(view);
            EXPECT_EQ(view->texts.status, c.status);
            continue;
        }
        const ErrorView error =
            ViewForError(*record, c.errorReportingType, kTrack1 | kTrack2, decode, reader);
        EXPECT_EQ(error.resultCode, c.resultCode);
        EXPECT_EQ(error.resultCodeExtended, c.extended);
        // An error comes with a view of the good tracks only at track level.
        EXPECT_EQ(error.view.has_value(), c.errorReportingType == kErrorTrackLevel);
        if (error.view) {
            EXPECT_EQ(error.view->texts.status, c.status);
        }
    }
}

TEST(SwipeEventsTest, DeliveryFillsTracksAndFieldsAsAsked) {
    const std::unique_ptr<CMSRDataRecord> record = Record(Block({{0x81, kGood1}, {0x82, kGood2}}), 1003);
    PrepareForQueue(*record, kErrorCardLevel, 1003);
    DecodeSwitches decode;
    // Asks for the fields to be parsed, so parsed and fields are filled.
    decode.SetParseDecodeData(1);
    const std::optional<SwipeView> view = ViewForData(*record, kTrack1 | kTrack2, decode, {kTypeIso12, 1003});
    ASSERT_TRUE(view);
    EXPECT_EQ(view->texts.data[0], "B12345^DOE/JOHN Q.MR^2512101ABC");
    EXPECT_EQ(view->texts.data[1], "1234=5");
    ASSERT_TRUE(view->parsed);
    EXPECT_EQ(view->fields.accountNumber, "12345");  // track 2 is too short to carry one
    EXPECT_EQ(view->fields.surname, "DOE");
    EXPECT_EQ(view->fields.title, "MR");

    // The good track of an error record is readable with the error at track level.
    const std::unique_ptr<CMSRDataRecord> failed =
        Record(Block({{0x81, BadStart(kGood1)}, {0x82, kGood2}}), 1001);
    PrepareForQueue(*failed, kErrorTrackLevel, 1001);
    const ErrorView error =
        ViewForError(*failed, kErrorTrackLevel, kTrack1 | kTrack2, decode, {kTypeIso12, 1001});
    ASSERT_TRUE(error.view);
    // The error view keeps the track's sentinels, which the data view above dropped.
    EXPECT_EQ(error.view->texts.data[1], ";1234=5?");
    // The failed track's slot stays empty.
    EXPECT_TRUE(error.view->texts.data[0].empty());
}

TEST(SwipeEventsTest, RecordWithoutAWantedTrackLeftIsDropped) {
    const std::unique_ptr<CMSRDataRecord> record = Record(Block({{0x82, kGood2}}), 1001);
    // With only track 2 on the card, the record is queued and counted, yet a delivery that wants
    // only track 1 has nothing to show.
    EXPECT_TRUE(PrepareForQueue(*record, kErrorCardLevel, 1001));
    EXPECT_FALSE(ViewForData(*record, kTrack1, DecodeSwitches{}, {kTypeIso12, 1001}));
    EXPECT_TRUE(ViewForData(*record, kTrack2, DecodeSwitches{}, {kTypeIso12, 1001}));
}

}  // namespace
}  // namespace msr
