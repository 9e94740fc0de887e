/*
 * Checks the scale and scanner document's rules directly, with no port or device. It covers how a
 * profile key becomes a DocumentProfile with its defaults and limits, which unit numbers have a
 * document, and their codes and trace names. It also covers when a setting's count and command are
 * accepted, and which property indexes may be set and when. Last, it covers how ReadPortQueue
 * hands out queued scale answers and line errors. The tests are table-driven, and their profile
 * keys are built with the printer tests' MapKey helpers.
 */
#include "portservers/scalescanner/core/DocumentRules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/printer/ProfileTestSupport.h"

namespace ssport {
namespace {

using printertest::Dword;
using printertest::MapKey;
using printertest::Text;

// Both an empty key and one holding empty or out-of-range values give every default. An all-ones
// Initial_DelayTime falls back to 7000 and a Message_Interval of 49 falls back to 400, while the
// key below shows that 50 is kept.
TEST(ScaleScannerDocumentProfileTest, DefaultsAndLimits) {
    for (const MapKey& key : {MapKey{}, MapKey{{"Port", Text("")},
                                               {"Port_Initialize_String", Text("")},
                                               {"Initial_DelayTime", Dword(0xFFFFFFFF)},
                                               {"Message_Interval", Dword(49)}}}) {
        const DocumentProfile p = ReadDocumentProfile(key);
        EXPECT_EQ(p.port, "COM1");
        EXPECT_EQ(p.initString, "9600,E,7,2");
        EXPECT_EQ(p.initialDelayTime, 7000);
        EXPECT_EQ(p.messageInterval, 400);
        EXPECT_TRUE(p.traceEnable);
        EXPECT_FALSE(p.traceTick);
    }
    // Values may arrive as DWORDs or as text: "50" is read as a number, "False" and "t" are read
    // as flags, and the port name is kept as written. A DWORD delay of 0 is kept, not replaced by
    // the default.
    const DocumentProfile p = ReadDocumentProfile(MapKey{{"Port", Text("\\\\.\\COM4")},
                                                         {"Initial_DelayTime", Dword(0)},
                                                         {"Message_Interval", Text("50")},
                                                         {"Trace_Enable", Text("False")},
                                                         {"Trace_Tick", Text("t")}});
    EXPECT_EQ(p.port, "\\\\.\\COM4");
    EXPECT_EQ(p.initialDelayTime, 0);  // no wait at all
    EXPECT_EQ(p.messageInterval, 50);
    EXPECT_FALSE(p.traceEnable);
    EXPECT_TRUE(p.traceTick);
    EXPECT_EQ(ReadDocumentProfile(MapKey{{"Initial_DelayTime", Text("1500")}}).initialDelayTime, 1500);
}

// Only units 1 and 2 have a document, yet unit 0 still has a code, and any number outside 0 to 2
// gives an empty code. The trace name is the port name with the unit's code appended: COM1 and
// unit 2 give COM1SCL.
TEST(ScaleScannerDocumentRulesTest, UnitsCodesAndTraceNames) {
    EXPECT_FALSE(IsDocumentUnit(0));
    EXPECT_TRUE(IsDocumentUnit(1));
    EXPECT_TRUE(IsDocumentUnit(2));
    EXPECT_FALSE(IsDocumentUnit(3));
    EXPECT_FALSE(IsDocumentUnit(-1));
    EXPECT_EQ(UnitCode(0), "GNL");
    EXPECT_EQ(UnitCode(1), "SCN");
    EXPECT_EQ(UnitCode(2), "SCL");
    EXPECT_EQ(UnitCode(3), "");
    EXPECT_EQ(UnitCode(-1), "");
    EXPECT_EQ(DocumentTraceName("COM1", 2), "COM1SCL");
    EXPECT_EQ(DocumentTraceName("COM1", 1), "COM1SCN");
}

// The count must lie between 1 and the text's length and be at most 125. So {125, 200} passes but
// {126, 200} fails, {7, 6} overruns the text, and an empty text refuses even a count of 1.
TEST(ScaleScannerDocumentRulesTest, SettingCountMustNameBytesOfTheTextAndFitOneRecord) {
    struct Case {
        int32_t count;
        size_t length;
        bool valid;
    };
    for (const Case& c :
         {Case{1, 1, true}, Case{6, 6, true}, Case{125, 200, true}, Case{0, 6, false}, Case{-1, 6, false},
          Case{7, 6, false}, Case{126, 200, false}, Case{256 + 6, 300, false}, Case{1, 0, false}}) {
        EXPECT_EQ(IsSettingCount(c.count, c.length), c.valid) << c.count << " of " << c.length;
    }
    EXPECT_TRUE(IsSettingCommand(1));
    EXPECT_TRUE(IsSettingCommand(2));
    EXPECT_FALSE(IsSettingCommand(3));
}

// Indexes 2, 3 and 10 may be set only on an opened document; 4, 11, 13 and 10001 may be set at any
// time; 1, 104, 106 and 10002 are always refused.
TEST(ScaleScannerDocumentRulesTest, WhichIndexesMayBeSet) {
    using portshell::SetAccess;
    struct Case {
        int32_t index;
        SetAccess access;
    };
    for (const Case& c :
         {Case{2, SetAccess::NeedsOpened}, Case{3, SetAccess::NeedsOpened}, Case{10, SetAccess::NeedsOpened},
          Case{4, SetAccess::Always}, Case{11, SetAccess::Always}, Case{13, SetAccess::Always},
          Case{10001, SetAccess::Always}, Case{10002, SetAccess::Refused}, Case{104, SetAccess::Refused},
          Case{1, SetAccess::Refused}, Case{106, SetAccess::Refused}}) {
        EXPECT_EQ(SetAccessOf(c.index), c.access) << c.index;
    }
}

std::vector<uint8_t> Bytes(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

// Records come out first in, first out, one per Take, and a line error counts in Size like an
// answer. An answer longer than max is cut and its tail dropped, so the third Take gives the line
// error, not the rest of the twelve-byte answer.
TEST(ScaleScannerReadPortQueueTest, AnswersAreCutToMaxAndLineErrorsGiveTheirResult) {
    ReadPortQueue queue;
    std::vector<uint8_t> out;
    // Empty: result 0 and count 0.
    ReadPortAnswer a = queue.Take(10, &out);
    EXPECT_EQ(a.result, 0);
    EXPECT_EQ(a.count, 0);

    const std::vector<uint8_t> eight = Bytes("1W00123\r");
    const std::vector<uint8_t> twelve = Bytes("1W0012345AB\r");
    ASSERT_TRUE(queue.PushAnswer(eight.data(), eight.size()));
    ASSERT_TRUE(queue.PushAnswer(twelve.data(), twelve.size()));
    ASSERT_TRUE(queue.PushLineError(true));
    ASSERT_TRUE(queue.PushLineError(false));
    EXPECT_EQ(queue.Size(), 4u);

    a = queue.Take(10, &out);
    EXPECT_EQ(a.result, 0);
    ASSERT_EQ(a.count, 8);
    EXPECT_EQ(out, eight);
    // A longer answer loses its last bytes.
    a = queue.Take(10, &out);
    ASSERT_EQ(a.count, 10);
    EXPECT_EQ(out, std::vector<uint8_t>(twelve.begin(), twelve.begin() + 10));
    a = queue.Take(10, &out);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(a.result, 107);  // CTS was up: a failed write or read
    EXPECT_EQ(a.count, 0);
    a = queue.Take(10, &out);
    EXPECT_EQ(a.result, 111);  // CTS had dropped
    EXPECT_EQ(a.count, 0);
    EXPECT_TRUE(queue.Empty());
}

TEST(ScaleScannerReadPortQueueTest, AnAnswerOfAnyLengthStaysAnAnswer) {
    // A long scale answer is never mistaken for a line error, whatever its length.
    ReadPortQueue queue;
    std::vector<uint8_t> answer(256, '1');
    answer.back() = '\r';
    ASSERT_TRUE(queue.PushAnswer(answer.data(), answer.size()));
    std::vector<uint8_t> out;
    const ReadPortAnswer a = queue.Take(300, &out);
    EXPECT_EQ(a.result, 0);
    EXPECT_EQ(a.count, 256);
}

// Once kMaxQueued records wait, pushes of either kind return false and leave the size unchanged.
TEST(ScaleScannerReadPortQueueTest, AFullQueueDropsNewRecords) {
    ReadPortQueue queue;
    const uint8_t answer[] = {'1', '\r'};
    for (size_t i = 0; i < ReadPortQueue::kMaxQueued; ++i) ASSERT_TRUE(queue.PushAnswer(answer, 2));
    EXPECT_FALSE(queue.PushAnswer(answer, 2));
    EXPECT_FALSE(queue.PushLineError(true));
    EXPECT_EQ(queue.Size(), ReadPortQueue::kMaxQueued);
    queue.Clear();
    EXPECT_TRUE(queue.Empty());
}

}  // namespace
}  // namespace ssport
