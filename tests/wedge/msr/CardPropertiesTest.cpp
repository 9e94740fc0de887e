/*
 * Tests how card properties are stored and read. CardProperties takes a SwipeView through Show,
 * answers by property index through Get, and ClearFields empties only the parsed fields while the
 * track texts stay. One test runs Show on one thread against Get and ClearFields on another, and
 * checks that each read gives one card's whole text. ReaderProperties tests cover an error card at
 * track level and how the DecodeData and ParseDecodeData switches set each other.
 */
#include "services/wedge/msr/core/CardProperties.h"
#include "services/wedge/msr/core/ReaderProperties.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace msr {
namespace {

// Property indexes. Get answers from kAccountNumber to kTrack3Data, and Show never fills kSuffix.
constexpr long kAccountNumber = 1007001;
constexpr long kSuffix = 1007006;
constexpr long kSurname = 1007007;
constexpr long kTrack1Data = 1007009;
constexpr long kTrack3Data = 1007013;

// A parsed card whose every text is long enough to live on the heap, different in length per card.
SwipeView Card(char fill, size_t length) {
    SwipeView view;
    // Track texts get length characters and fields get length + 1, so a read's size tells which
    // card it came from and whether it is a text or a field.
    for (std::string& text : view.texts.data) text.assign(length, fill);
    view.parsed = true;
    CardFields& f = view.fields;
    for (std::string* field :
         {&f.accountNumber, &f.firstName, &f.surname, &f.middleInitial, &f.title, &f.expirationDate,
          &f.serviceCode, &f.track1DiscretionaryData, &f.track2DiscretionaryData}) {
        field->assign(length + 1, fill);
    }
    return view;
}

TEST(CardPropertiesTest, IndexesAndClearing) {
    CardProperties card;
    EXPECT_EQ(card.Get(kAccountNumber), "");
    // Outside the index range Get gives no value at all. A known field not yet shown gives an
    // empty string.
    EXPECT_FALSE(card.Get(kAccountNumber - 1));
    EXPECT_FALSE(card.Get(kTrack3Data + 1)) << "the Track4Data index";

    card.Show(Card('a', 20));
    EXPECT_EQ(card.Get(kAccountNumber), std::string(21, 'a'));
    EXPECT_EQ(card.Get(kSuffix), "") << "never filled";
    EXPECT_EQ(card.Get(kTrack1Data), std::string(20, 'a'));

    // With parsed false, Show replaces the track texts ('b', 30) but keeps the fields of the
    // earlier 'a' card.
    SwipeView unparsed = Card('b', 30);
    unparsed.parsed = false;
    card.Show(unparsed);
    EXPECT_EQ(card.Get(kTrack3Data), std::string(30, 'b'));
    EXPECT_EQ(card.Get(kSurname), std::string(21, 'a')) << "an unparsed card leaves the fields";

    card.ClearFields();
    EXPECT_EQ(card.Get(kSurname), "");
    EXPECT_EQ(card.Get(kTrack1Data), std::string(30, 'b')) << "the track texts stay";
}

// The event thread shows card after card while the control object's thread reads the properties
// and empties the fields: every read gives one card's whole text, or the emptied field.
TEST(CardPropertiesTest, ReadsDuringDeliveryAreWhole) {
    CardProperties card;
    const SwipeView first = Card('x', 40);
    const SwipeView second = Card('y', 90);
    std::atomic<bool> done{false};
    std::thread delivery([&] {
        // Alternates a 40-character and a 90-character card, so reads land while a longer or
        // shorter text is replacing the other.
        for (int i = 0; i < 20000; ++i) card.Show(i % 2 ? first : second);
        done = true;
    });
    size_t reads = 0;
    while (!done) {
        for (long index = CardProperties::kFirstIndex; index <= CardProperties::kLastIndex; ++index) {
            const std::string text = *card.Get(index);
            // A whole text is one fill character repeated. A mix of 'x' and 'y' would be a torn
            // read.
            const bool whole = text.empty() || text.find_first_not_of(text[0]) == std::string::npos;
            ASSERT_TRUE(whole) << index;
            ASSERT_TRUE(text.empty() || text.size() == 40 || text.size() == 41 || text.size() == 90 ||
                        text.size() == 91)
                << index << " " << text.size();
            ++reads;
        }
        // Checked once per sweep over all indexes, so the fields are emptied only when the running
        // count is a multiple of 64. This gives reads of the emptied case.
        if (reads % 64 == 0) card.ClearFields();
    }
    delivery.join();
    EXPECT_GT(reads, 0u);
}

// An error card read at track level without a good track: the remote unit's MSR empties the
// texts, the keyboard's keeps the last card's.
TEST(ReaderPropertiesTest, AnErrorCardWithoutTracksAtTrackLevel) {
    for (bool showWithoutTracks : {true, false}) {
        ReaderProperties properties(kRemoteFieldScan);
        properties.Reset(ReaderSettings{kTypeIso123, kVersion1003});
        CMSRDataRecord good;
        good.kind = kEventData;
        good.tracks[1] = std::string("\x0B\x01\x02\x1F\xFF", 5);
        // value carries track 2's length, 5, in its second byte, the same layout StatusOf builds
        // from track sizes.
        good.value = 5 << 8;
        ASSERT_TRUE(properties.ShowData(good));
        EXPECT_EQ(properties.GetString(1007011), "12");

        // Type 2 is refused with 106 and the setting stays as it was. Type 1 is then accepted.
        EXPECT_EQ(properties.SetErrorReportingType(2), 106);
        ASSERT_EQ(properties.SetErrorReportingType(1), 0);
        CMSRDataRecord bad;
        bad.kind = kEventError;
        bad.resultCodeExtended = 203 << 8;
        // The error yields result code 114 and passes the extended code through. showWithoutTracks
        // decides whether the earlier track text is emptied.
        const ErrorView error = properties.ShowError(bad, showWithoutTracks);
        EXPECT_EQ(error.resultCode, 114);
        EXPECT_EQ(error.resultCodeExtended, 203 << 8);
        EXPECT_EQ(properties.GetString(1007011), showWithoutTracks ? "" : "12");
    }
}

TEST(ReaderPropertiesTest, DecodingSwitchesAndTheFields) {
    ReaderProperties properties(kRemoteFieldScan);
    properties.Reset(ReaderSettings{kTypeIso12, kVersion1001});
    EXPECT_EQ(properties.GetNumber(ReaderProperties::kParseDecodeData, true), 1);
    // Turning DecodeData off also turns ParseDecodeData off, and turning ParseDecodeData on brings
    // DecodeData back.
    properties.SetDecoding(ReaderProperties::kDecodeData, 0);
    EXPECT_EQ(properties.GetNumber(ReaderProperties::kParseDecodeData, true), 0);
    properties.SetDecoding(ReaderProperties::kParseDecodeData, 1);
    EXPECT_EQ(properties.GetNumber(ReaderProperties::kDecodeData, true), 1);
    EXPECT_EQ(properties.GetNumber(ReaderProperties::kCapJisTwo, true), 0);
    // With the second argument false, a capability is not answered yet. With true, it is.
    EXPECT_EQ(properties.GetNumber(ReaderProperties::kCapIso, false), 0) << "not before OpenService";
    EXPECT_FALSE(properties.GetNumber(7005, true));
}

}  // namespace
}  // namespace msr
