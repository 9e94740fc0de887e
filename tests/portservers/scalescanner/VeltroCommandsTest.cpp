/*
 * Tests the helpers that build the unit's command and setting records and check counts and lengths
 * before sending. It also tests ScannerSettings, which files selector and data texts under the
 * current selection and replays them. Each test drives one helper directly with byte texts built
 * by B, Selector and DataText.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/core/ResultCodes.h"
#include "portservers/scalescanner/core/VeltroCommands.h"
#include "tests/portservers/scalescanner/RecordText.h"

namespace veltro {
namespace {

// Each of the four commands yields a short fixed text ending in a carriage return.
TEST(BuildCommand, GivesTheUnitsRecords) {
    EXPECT_EQ(BuildCommand(Command::kScannerEnable), B("01\r"));
    EXPECT_EQ(BuildCommand(Command::kScannerDisable), B("06\r"));
    EXPECT_EQ(BuildCommand(Command::kReinitialise), B("f\r"));
    EXPECT_EQ(BuildCommand(Command::kIdentify), B("00\r"));
}

// The cases sit on both sides of each bound: the count must be at least 1, no more than the text's
// length, and no more than 125 even when the text is longer (125 of 200 passes, 126 of 200 fails).
TEST(CheckSettingCount, AcceptsOnlyCountsWithinTheTextAndTheRecordLimit) {
    struct Case {
        int64_t count;
        size_t textLength;
        int32_t result;
    };
    const Case cases[] = {
        {1, 10, OPOS_SUCCESS},      {10, 10, OPOS_SUCCESS},
        {125, 200, OPOS_SUCCESS},   {0, 10, OPOS_E_ILLEGAL},
        {-1, 10, OPOS_E_ILLEGAL},   {11, 10, OPOS_E_ILLEGAL},
        {126, 200, OPOS_E_ILLEGAL}, {261, 300, OPOS_E_ILLEGAL},  // would wrap to 5 in a byte
        {1, 0, OPOS_E_ILLEGAL},     {int64_t{1} << 32, 10, OPOS_E_ILLEGAL},
    };
    for (const Case& c : cases) {
        // Labels a failing case with its count and text length, since the loop runs every case
        // under one test.
        SCOPED_TRACE(testing::Message() << c.count << " of " << c.textLength);
        EXPECT_EQ(CheckSettingCount(c.count, c.textLength), c.result);
    }
}

// Counting 6 of the 11 bytes stops right after the first carriage return; a 200-byte text is cut
// to kMaxSendChars bytes rather than refused.
TEST(BuildSetting, CopiesTheCountedBytesUpToTheLimit) {
    const Bytes text = B("0^pAd\r0`xyz");
    EXPECT_EQ(BuildSetting(text.data(), 6), B("0^pAd\r"));
    const Bytes longText(200, 'x');
    EXPECT_EQ(BuildSetting(longText.data(), longText.size()).size(), kMaxSendChars);
}

// Each bound is checked from both sides: lengths 2 and 125 pass while 1 and 126 fail, and units 0
// and 2 pass while 3 and -1 fail.
TEST(IsSendable, TakesLengths2To125AndUnits0To2) {
    EXPECT_TRUE(IsSendable(2, 0));
    EXPECT_TRUE(IsSendable(125, 2));
    EXPECT_FALSE(IsSendable(1, 1));
    EXPECT_FALSE(IsSendable(126, 1));
    EXPECT_FALSE(IsSendable(3, 3));
    EXPECT_FALSE(IsSendable(3, -1));
}

// The scanner service's selectors: 0x30 0x5E 0x70, the letter, 0x64, CR.
Bytes Selector(char letter) {
    return {0x30, 0x5E, 0x70, static_cast<uint8_t>(letter), 0x64, 0x0D};
}
// The data text is the body between the three-byte prefix and a carriage return, so
// DataText("first") is 9 bytes long.
Bytes DataText(const std::string& body) {
    return B("0^`" + body + "\r");
}

class ScannerSettingsTest : public ::testing::Test {
  protected:
    // Passes the bytes as a pointer and a length, the form Remember takes.
    void Remember(const Bytes& text) { settings.Remember(text.data(), text.size()); }
    ScannerSettings settings;
};

// The selection starts at 1, so data remembered before any selector is filed under setting 1. That
// setting keeps its data but has no selector, while selector C moves the selection to 3 and is
// stored as setting 3's selector.
TEST_F(ScannerSettingsTest, DataGoesToTheCurrentSelection) {
    EXPECT_EQ(settings.Selection(), 1);
    Remember(DataText("first"));  // before any selector: setting A
    EXPECT_EQ(settings.Data(1), DataText("first"));
    Remember(Selector('C'));
    EXPECT_EQ(settings.Selection(), 3);
    Remember(DataText("third"));
    EXPECT_EQ(settings.Selector(3), Selector('C'));
    EXPECT_EQ(settings.Data(3), DataText("third"));
    EXPECT_TRUE(settings.Selector(1).empty());
}

// After selector E the selection is 0, and data remembered then lands in none of the kSettingCount
// settings; a later selector B restores filing, and its data goes to setting 2.
TEST_F(ScannerSettingsTest, SelectorWithAnotherLetterStopsRememberingData) {
    Remember(Selector('B'));
    Remember(Selector('E'));
    EXPECT_EQ(settings.Selection(), 0);
    Remember(DataText("lost"));
    for (int32_t n = 1; n <= ScannerSettings::kSettingCount; ++n) EXPECT_TRUE(settings.Data(n).empty());
    Remember(Selector('B'));
    Remember(DataText("kept"));
    EXPECT_EQ(settings.Data(2), DataText("kept"));
}

// Texts of the wrong length or with an unexpected third byte change nothing: the selection stays
// 1, setting 1 stays empty and Replay yields no texts.
TEST_F(ScannerSettingsTest, OtherTextsAreNotRemembered) {
    Remember(B("0^pAd"));     // selector of 5 bytes
    Remember(B("0^pAdd\r"));  // and of 7
    Remember(B("0^`ab\r"));   // data of only 6 bytes
    Remember(B("0^qAd\r"));   // neither form
    EXPECT_EQ(settings.Selection(), 1);
    EXPECT_TRUE(settings.Selector(1).empty());
    EXPECT_TRUE(settings.Data(1).empty());
    EXPECT_TRUE(settings.Replay().empty());
}

// Settings are stored in the order D, B, A, C and replayed by setting number. C, which has a
// selector but no data, is left out of the replay altogether, selector included.
TEST_F(ScannerSettingsTest, ReplayGoesAToDWithSelectorBeforeData) {
    for (char letter : {'D', 'B', 'A', 'C'}) {
        Remember(Selector(letter));
        if (letter != 'C') Remember(DataText(std::string("data-") + letter));  // C has no data
    }
    const std::vector<Bytes> expected = {Selector('A'),      DataText("data-A"), Selector('B'),
                                         DataText("data-B"), Selector('D'),      DataText("data-D")};
    EXPECT_EQ(settings.Replay(), expected);
}

}  // namespace
}  // namespace veltro
