#include "services/wedge/msr/core/CardFields.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "services/wedge/msr/core/SwipeParser.h"
#include "services/wedge/msr/core/TrackText.h"
#include "tests/wedge/msr/TrackWriter.h"

namespace msr {

std::ostream& operator<<(std::ostream& os, const CardFields& f) {
    return os << "{account \"" << f.accountNumber << "\" surname \"" << f.surname << "\" first \""
              << f.firstName << "\" middle \"" << f.middleInitial << "\" title \"" << f.title
              << "\" expiry \"" << f.expirationDate << "\" service \"" << f.serviceCode << "\" disc1 \""
              << f.track1DiscretionaryData << "\" disc2 \"" << f.track2DiscretionaryData << "\"}";
}

namespace {

int32_t StatusOf(const std::string& track1, const std::string& track2) {
    return static_cast<int32_t>(track1.size() | track2.size() << 8);
}

// Track texts as DecodeData gives them below 1003 (sentinels kept).
CardFields Parse(const std::string& track1, const std::string& track2 = "", int32_t typeCode = kTypeIso12) {
    return ParseTrackData(track1, track2, StatusOf(track1, track2), typeCode, 0);
}

struct CardCase {
    std::string track1;  // as the card carries it, sentinels included
    std::string track2;
    CardFields fields;
};

std::ostream& operator<<(std::ostream& os, const CardCase& c) {
    return os << "track1 \"" << c.track1 << "\" track2 \"" << c.track2 << "\"";
}

CardFields Fields(std::string account, std::string surname, std::string first, std::string middle,
                  std::string title, std::string expiry, std::string service, std::string disc1,
                  std::string disc2 = "") {
    CardFields f;
    f.accountNumber = account;
    f.surname = surname;
    f.firstName = first;
    f.middleInitial = middle;
    f.title = title;
    f.expirationDate = expiry;
    f.serviceCode = service;
    f.track1DiscretionaryData = disc1;
    f.track2DiscretionaryData = disc2;
    return f;
}

const std::vector<CardCase>& CardCases() {
    static const std::vector<CardCase> cases = {
        {"%B12345^DOE/JOHN Q.MR^2512101ABC?", "",
         Fields("12345", "DOE", "JOHN", "Q", "MR", "2512", "101", "ABC")},
        {"%B4111111111111111^SMITH/ANNE^2812201000123?", "",
         Fields("4111111111111111", "SMITH", "ANNE", "", "", "2812", "201", "000123")},
        // A title straight after the first name; blanks before the middle initial.
        {"%B12345^DOE/JOHN.DR^2512101?", "", Fields("12345", "DOE", "JOHN", "", "DR", "2512", "101", "")},
        {"%B12345^DOE/JOHN   Q^2512101?", "", Fields("12345", "DOE", "JOHN", "Q", "", "2512", "101", "")},
        // No first name; a surname running to the end sentinel.
        {"%B12345^DOE^2512101XY?", "", Fields("12345", "DOE", "", "", "", "2512", "101", "XY")},
        {"%B12345^DOEXXXXXXXXXXX?", "", Fields("12345", "DOEXXXXXXXXXXX", "", "", "", "", "", "")},
        // A first name to the end: the end sentinel is not part of it.
        {"%B1^DOE/JOHNATHANXXXX?", "", Fields("1", "DOE", "JOHNATHANXXXX", "", "", "", "", "")},
        // Too little after the account number, or no 'B': nothing is read.
        {"%B12345^DOE/JO?", "", Fields("", "", "", "", "", "", "", "")},
        {"%A12345^DOE/JOHN Q.MR^2512101ABC?", "", Fields("", "", "", "", "", "", "", "")},
        // The account number ends within 20 characters.
        {"%B12345678901234567890^DOE/JOHN^2512101?", "", Fields("", "", "", "", "", "", "", "")},
        {"%B1234567890123456789^DOE/JOHN^2512101?", "",
         Fields("1234567890123456789", "DOE", "JOHN", "", "", "2512", "101", "")},
        // Track 2 alone, and over track 1's account number, expiry and service code.
        {"", ";4111111111111111=28122011234?",
         Fields("4111111111111111", "", "", "", "", "2812", "201", "", "1234")},
        {"%B12345^DOE/JOHN^2512101ABC?", ";67890=26112024?",
         Fields("67890", "DOE", "JOHN", "", "", "2611", "202", "ABC", "4")},
        // A track-2 separator beyond the first 20 characters: no account number.
        {"", ";12345678901234567890=2512101?", Fields("", "", "", "", "", "", "", "")},
        {"", ";1234567890123456789=2512101?",
         Fields("1234567890123456789", "", "", "", "", "2512", "101", "")},
        // Each field only when the text has more left than it takes.
        {"", ";1234567=251201?", Fields("1234567", "", "", "", "", "2512", "", "", "01")},
        {"%B1^DOE/JOHN^251?", "", Fields("1", "DOE", "JOHN", "", "", "", "251", "")},
    };
    return cases;
}

class CardFieldsTest : public testing::TestWithParam<CardCase> {};

TEST_P(CardFieldsTest, ReadsTheFieldsBetweenTheSentinels) {
    const CardCase& c = GetParam();
    EXPECT_EQ(Parse(c.track1, c.track2), c.fields);
}

// The same card read with the sentinels stripped (1003) gives the same fields.
TEST_P(CardFieldsTest, StrippedTextsGiveTheSameFields) {
    const CardCase& c = GetParam();
    auto strip = [](const std::string& t) {
        return t.size() < 2 ? std::string() : t.substr(1, t.size() - 2);
    };
    const std::string track1 = strip(c.track1), track2 = strip(c.track2);
    EXPECT_EQ(ParseTrackData(track1, track2, StatusOf(track1, track2), kTypeIso12, 2), c.fields);
}

// And so does the whole road from the swipe, at either version behaviour.
TEST_P(CardFieldsTest, SwipeGivesTheSameFieldsAtEitherVersion) {
    const CardCase& c = GetParam();
    test::Bytes block;
    if (!c.track1.empty()) block = test::Block({{kIdIso1, test::Iso1(c.track1)}});
    if (!c.track2.empty()) {
        const test::Bytes two = test::Block({{kIdIso2, test::Iso23(c.track2)}});
        if (!block.empty()) block.pop_back();
        block.insert(block.end(), two.begin(), two.end());
    }
    for (int32_t version : {kVersion1001, kVersion1003}) {
        const ReaderSettings reader{kTypeIso12, version};
        const ParsedSwipe swipe = ParseTrackBlock(block.data(), block.size(), kTrack1 | kTrack2, reader);
        ASSERT_FALSE(swipe.Failed());
        const TrackTexts texts = StoreTrackData(swipe.tracks, swipe.status, kTrack1 | kTrack2, true, reader);
        EXPECT_EQ(ParseTrackData(texts.data[0], texts.data[1], texts.status, kTypeIso12,
                                 reader.StripsSentinels() ? 2 : 0),
                  c.fields)
            << "version " << version;
    }
}

INSTANTIATE_TEST_SUITE_P(Cards, CardFieldsTest, testing::ValuesIn(CardCases()));

TEST(ParseTrackDataTest, Track1OnlyOnReadersWithIsoTrack1) {
    const std::string track1 = "%B12345^DOE/JOHN Q.MR^2512101ABC?";
    EXPECT_EQ(Parse(track1, "", kTypeIso123).surname, "DOE");
    EXPECT_EQ(Parse(track1, "", kTypeIso12Jis2).surname, "DOE");
    EXPECT_EQ(Parse(track1, "", kTypeIso2Jis2), CardFields());
    EXPECT_EQ(Parse(track1, "", kTypeIso23), CardFields());
    // Nor when its status byte says it was not delivered.
    EXPECT_EQ(ParseTrackData(track1, "", 0, kTypeIso12, 0), CardFields());
}

TEST(ParseTrackDataTest, ShortAndMalformedTextsStayInside) {
    // Each text in a string of its own size; none may be read past.
    const std::vector<std::string> texts = {
        "",
        "%",
        "%B",
        "B",
        "%B^",
        "%B1^",
        "%B1^^^^^^^^^^^^",
        "%B1^DOE/",
        "%B1^DOE/JOHN   ",
        "%B1^DOE/JOHN.",
        "%B1^DOE/" + std::string(60, 'X') + "?",
        "%B1^" + std::string(60, 'Y'),
        "%B1^DOE/J Q.MR" + std::string(40, ' '),
        "%B1^" + std::string(50, 'S') + "/JOHN",
        ";",
        ";=",
        ";1=",
        ";1234567=",
    };
    for (const std::string& text : texts) {
        for (int32_t mode : {0, 2}) {
            const CardFields fields = ParseTrackData(text, text, 0x0101, kTypeIso12, mode);
            for (const std::string* field :
                 {&fields.accountNumber, &fields.surname, &fields.firstName, &fields.middleInitial,
                  &fields.title, &fields.expirationDate, &fields.serviceCode, &fields.track1DiscretionaryData,
                  &fields.track2DiscretionaryData}) {
                EXPECT_NE(text.find(*field), std::string::npos) << "\"" << text << "\" mode " << mode;
            }
            EXPECT_EQ(fields.suffix, "");
        }
    }
}

}  // namespace
}  // namespace msr

namespace msr {
namespace {

// The keyboard's MSR and the remote keyboard unit's read the card fields alike but for the longest
// account number, what ends track 2's, and whose AccountNumber a card with both tracks reports.
TEST(ParseTrackDataTest, EachFamilysRules) {
    const std::string account16 = "4111111111111111";
    const std::string account20 = "41111111111111111111";
    const std::string track1 = "%B" + account16 + "^DOE/JOHN A.MR^2512101123?";
    const std::string track2 =
        ";5500000000000004=2701901"
        "4567?";
    struct Case {
        const char* name;
        const FieldScanRules* rules;
        std::string track1, track2;
        CardFields fields;
    };
    const Case cases[] = {
        {"keyboard: track 1", &kKeyboardFieldScan, "%B12345^DOE/JOHN Q.MR^2512101ABC?", "",
         Fields("12345", "DOE", "JOHN", "Q", "MR", "2512", "101", "ABC")},
        {"remote: track 1", &kRemoteFieldScan, track1, "",
         Fields(account16, "DOE", "JOHN", "A", "MR", "2512", "101", "123")},
        {"remote: track 2 alone", &kRemoteFieldScan, "", track2,
         Fields("5500000000000004", "", "", "", "", "2701", "901", "", "4567")},
        {"remote: both tracks keep track 1's account number", &kRemoteFieldScan, track1, track2,
         Fields(account16, "DOE", "JOHN", "A", "MR", "2701", "901", "123", "4567")},
        {"keyboard: both tracks take track 2's account number", &kKeyboardFieldScan, track1, track2,
         Fields("5500000000000004", "DOE", "JOHN", "A", "MR", "2701", "901", "123", "4567")},
        {"remote: track 1 without an account number takes track 2's", &kRemoteFieldScan,
         "%B^DOE/JOHN^2512101123?", track2,
         Fields("5500000000000004", "DOE", "JOHN", "", "", "2701", "901", "123", "4567")},
        {"remote: 20-digit account numbers", &kRemoteFieldScan, "%B" + account20 + "^DOE/J^2512101123?",
         ";" + account20 + "=27019014567?",
         Fields(account20, "DOE", "J", "", "", "2701", "901", "123", "4567")},
        {"keyboard: no 20-digit account numbers", &kKeyboardFieldScan,
         "%B" + account20 + "^DOE/J^2512101123?", ";" + account20 + "=27019014567?",
         Fields("", "", "", "", "", "", "", "")},
        {"keyboard: '?' ends track 2's account number", &kKeyboardFieldScan, "", ";1234?567890123?",
         Fields("1234", "", "", "", "", "5678", "901", "", "23")},
        {"remote: only '=' ends it", &kRemoteFieldScan, "", ";1234?567890123?",
         Fields("", "", "", "", "", "", "", "")},
        // No second '^' after the name: the scan for it stops at position 50, and the tail is read
        // from the character after it as far as characters remain.
        {"remote: no separator after the name", &kRemoteFieldScan,
         "%B1234^DOE/JOHN" + std::string(40, 'X') + "2512101123?", "",
         Fields("1234", "DOE", "JOHN" + std::string(22, 'X'), "", "", "XXXX", "251", "2101123")},
        {"remote: nor before the end", &kRemoteFieldScan, "%B1234^DOE/JOHN SMITH?", "",
         Fields("1234", "DOE", "JOHN", "S", "", "", "", "")},
    };
    for (const Case& c : cases) {
        const CardFields fields =
            ParseTrackData(c.track1, c.track2, StatusOf(c.track1, c.track2), kTypeIso123, 0, *c.rules);
        EXPECT_EQ(fields, c.fields) << c.name;
    }
}

}  // namespace
}  // namespace msr
