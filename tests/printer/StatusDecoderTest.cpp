/*
 * Checks how StatusDecoder turns a printer's answer (class and detail bytes) to a request into a
 * done flag, a result and extended code, an error level, status updates and log entries. A
 * parameterised table builds a fresh decoder for each row with every sensor configured and decodes
 * one answer. It maps the log back through FindLogRow to message ids and counters so that they can
 * be compared. A second test keeps one decoder across several answers, showing that the decoder
 * remembers sensor states between Decode calls and reports a change only once.
 */
#include "services/printer/core/StatusDecoder.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace printer;

// Turns on every paper and cover sensor, and adds the slip station and its empty sensor only for a
// model whose IsThermal is false. The version behaviour defaults to 1003, and the old-profile row
// passes 1001.
DecoderConfig AllSensors(PrinterModel model, int32_t versionBehavior = 1003) {
    DecoderConfig c;
    c.model = model;
    c.coverSensor = c.jrnEmptySensor = c.jrnNearEndSensor = c.recEmptySensor = c.recNearEndSensor = true;
    c.slipStation = c.slpEmptySensor = !model.IsThermal();
    c.versionBehavior = versionBehavior;
    return c;
}

constexpr PrinterModel kThermal{0, 0};
constexpr PrinterModel kBrel{16, 16};
// Differs from kBrel only in its second value, and the AsianDotNearEndIsEmpty row shows the
// effect: the slip near-end detail 0x02 becomes update 27 and log 0x4000001B where kBrel gives 28
// and 0x4000001C.
constexpr PrinterModel kAsianDot{16, 17};

// One table row, holding the request, the answer and every expected output. The name becomes the
// gtest case name, so it must be unique and made of identifier characters. updates, logIds and
// counters are compared as ordered vectors.
struct DecodeCase {
    const char* name;
    PrinterModel model;
    int32_t versionBehavior;
    int32_t station;
    uint8_t command;
    uint8_t argument;
    uint8_t cls;
    uint8_t detail;
    bool done;
    int32_t result;
    int32_t extended;
    int32_t level;
    std::vector<int32_t> updates;
    std::vector<uint32_t> logIds;
    std::vector<int32_t> counters;
};

// Entries with no FindLogRow match are skipped without failing, so an unknown entry only shortens
// the list. A row adds to `counters` only when its counter is not negative.
std::vector<uint32_t> MessageIds(const std::vector<LogEntry>& log, std::vector<int32_t>* counters) {
    std::vector<uint32_t> ids;
    for (const LogEntry& e : log) {
        if (const LogRow* row = FindLogRow(e.code, e.extended)) {
            ids.push_back(row->messageId);
            if (row->counter >= 0) counters->push_back(row->counter);
        }
    }
    return ids;
}

class StatusDecoderTable : public testing::TestWithParam<DecodeCase> {};

TEST_P(StatusDecoderTable, AnswerToResult) {
    const DecodeCase& c = GetParam();
    // A new decoder per row, so no sensor state from an earlier row can hide or cause an update.
    StatusDecoder decoder(AllSensors(c.model, c.versionBehavior));
    RequestView r;
    r.station = c.station;
    r.command = c.command;
    // Every row has a nonzero command, so every request here is framed.
    r.framed = c.command != 0;
    r.argument = c.argument;
    const Decoded d = decoder.Decode(r, Answer::Make(c.cls, 0, c.detail));
    EXPECT_EQ(d.done, c.done);
    EXPECT_EQ(d.resultCode, c.result);
    EXPECT_EQ(d.extended, c.extended);
    // The level is only checked when the request fails, so the 1 given by the done rows is never
    // compared.
    if (!c.done) {
        EXPECT_EQ(d.errorLevel, c.level);
    }
    EXPECT_EQ(d.statusUpdates, c.updates);
    std::vector<int32_t> counters;
    EXPECT_EQ(MessageIds(d.log, &counters), c.logIds);
    EXPECT_EQ(counters, c.counters);
}

// Whether a condition fails the request depends on the station addressed. Detail 0x02 with class
// 0x00 fails a receipt print (station 2, 0x81) with 114/203 and log 0x400000CB, yet lets a journal
// print (station 1, 0x82) finish with only update 24 and log 0x40000018. The argument matters as
// well: 0xC1 with argument 1 gives extended 312 under behaviour 1003 but 301 under 1001, while
// 0xA8 with argument 5 gives 301. kBrel's 0xC1 with argument 0 gives 311.
INSTANTIATE_TEST_SUITE_P(
    Answers, StatusDecoderTable,
    testing::Values(
        DecodeCase{"DoneQuiet", kThermal, 1003, 2, 0x81, 0, 0x00, 0x00, true, 0, 0, 1, {}, {}, {}},
        DecodeCase{"ReceiptEmptyOnReceiptPrint",
                   kThermal,
                   1003,
                   2,
                   0x81,
                   0,
                   0x00,
                   0x02,
                   false,
                   114,
                   203,
                   2,
                   {24},
                   {0x400000CB},
                   {}},
        DecodeCase{"ReceiptEmptyOnJournalPrint",
                   kThermal,
                   1003,
                   1,
                   0x82,
                   0,
                   0x00,
                   0x02,
                   true,
                   0,
                   0,
                   1,
                   {24},
                   {0x40000018},
                   {}},
        DecodeCase{"JournalEmptyOnJournalFeed",
                   kThermal,
                   1003,
                   1,
                   0xA2,
                   0,
                   0x00,
                   0x01,
                   false,
                   114,
                   202,
                   2,
                   {21},
                   {0x400000CA},
                   {}},
        DecodeCase{"CoverOpenHidesPaper",
                   kThermal,
                   1003,
                   2,
                   0x81,
                   0,
                   0x50,
                   0x23,
                   false,
                   114,
                   201,
                   2,
                   {11},
                   {0x400000C9},
                   {}},
        DecodeCase{"NearEnds",
                   kThermal,
                   1003,
                   2,
                   0xE2,
                   0,
                   0x00,
                   0x0C,
                   true,
                   0,
                   0,
                   1,
                   {22, 25},
                   {0x40000016, 0x40000019},
                   {}},
        DecodeCase{"JournalHeadOverheat",
                   kThermal,
                   1003,
                   1,
                   0x82,
                   0,
                   0x50,
                   0x04,
                   false,
                   111,
                   305,
                   2,
                   {},
                   {0x80000131},
                   {12}},
        DecodeCase{"ReceiptHeadOverheat",
                   kThermal,
                   1003,
                   2,
                   0x81,
                   0,
                   0x50,
                   0x08,
                   false,
                   111,
                   306,
                   2,
                   {},
                   {0x80000132},
                   {11}},
        DecodeCase{"RasWriteFailure",
                   kThermal,
                   1003,
                   0,
                   0xE8,
                   0,
                   0x10,
                   0x21,
                   false,
                   111,
                   315,
                   3,
                   {},
                   {0x8000013B},
                   {14}},
        DecodeCase{"MemoryError",
                   kThermal,
                   1003,
                   2,
                   0x81,
                   0,
                   0x10,
                   0x10,
                   false,
                   111,
                   304,
                   3,
                   {},
                   {0xC0000130},
                   {10}},
        DecodeCase{
            "Overcurrent", kThermal, 1003, 2, 0x81, 0, 0x10, 0x08, false, 111, 303, 3, {}, {0xC000012F}, {9}},
        DecodeCase{
            "Mechanical", kThermal, 1003, 2, 0xB0, 0, 0x10, 0x06, false, 111, 302, 3, {}, {0xC000012E}, {8}},
        DecodeCase{"CommandError",
                   kThermal,
                   1003,
                   2,
                   0x81,
                   0,
                   0x10,
                   0x03,
                   false,
                   111,
                   301,
                   2,
                   {},
                   {0xC000012D},
                   {7}},
        DecodeCase{"Bcc", kThermal, 1003, 2, 0x81, 0, 0x10, 0x01, false, 111, 300, 2, {}, {0xC000012C}, {6}},
        DecodeCase{
            "ErrorNoBit", kThermal, 1003, 2, 0x81, 0, 0x10, 0x00, false, 111, 0, 3, {}, {0xC000006F}, {}},
        DecodeCase{"StoredBitmap2Missing",
                   kThermal,
                   1003,
                   2,
                   0xC1,
                   1,
                   0x10,
                   0x02,
                   false,
                   111,
                   312,
                   2,
                   {},
                   {0x80000138},
                   {7}},
        DecodeCase{"StoredBitmap2MissingOldProfile",
                   kThermal,
                   1001,
                   2,
                   0xC1,
                   1,
                   0x10,
                   0x02,
                   false,
                   111,
                   301,
                   2,
                   {},
                   {0x80000138},
                   {7}},
        DecodeCase{"StampBitmap5IsCommandError",
                   kThermal,
                   1003,
                   2,
                   0xA8,
                   5,
                   0x10,
                   0x02,
                   false,
                   111,
                   301,
                   2,
                   {},
                   {0xC000012D},
                   {7}},
        DecodeCase{"BrelBitmapMissing",
                   kBrel,
                   1003,
                   2,
                   0xC1,
                   0,
                   0x10,
                   0x02,
                   false,
                   111,
                   311,
                   2,
                   {},
                   {0x80000137},
                   {7}},
        DecodeCase{"ErrorWithoutDetail",
                   kThermal,
                   1003,
                   2,
                   0x81,
                   0,
                   0x40,
                   0x00,
                   false,
                   111,
                   0,
                   3,
                   {},
                   {0xC000006F},
                   {}},
        DecodeCase{
            "Initialised", kThermal, 1003, 2, 0x81, 0, 0x60, 0x00, false, 111, 0, 2, {}, {0xC000006F}, {}},
        DecodeCase{"Information", kThermal, 1003, 0, 0xE2, 0, 0x20, 0x7F, true, 0, 0, 1, {}, {}, {}},
        DecodeCase{"ResetAnswer", kThermal, 1003, 0, 0xE1, 0, 0x70, 0x00, true, 0, 0, 1, {}, {}, {}},
        DecodeCase{"DotCountersAreDone", kBrel, 1003, 4, 0xE4, 0, 0x30, 0x03, true, 0, 0, 1, {}, {}, {}},
        DecodeCase{"DotConditionIsError",
                   kBrel,
                   1003,
                   2,
                   0x81,
                   0,
                   0x50,
                   0x03,
                   false,
                   111,
                   0,
                   3,
                   {},
                   {0xC000006F},
                   {}},
        DecodeCase{
            "DotSlipEmpty", kBrel, 1003, 4, 0xE4, 0, 0x00, 0x00, true, 0, 0, 1, {27}, {0x4000001B}, {}},
        DecodeCase{
            "DotSlipNearEnd", kBrel, 1003, 4, 0xE4, 0, 0x00, 0x02, true, 0, 0, 1, {28}, {0x4000001C}, {}},
        DecodeCase{"AsianDotNearEndIsEmpty",
                   kAsianDot,
                   1003,
                   4,
                   0xE4,
                   0,
                   0x00,
                   0x02,
                   true,
                   0,
                   0,
                   1,
                   {27},
                   {0x4000001B},
                   {}},
        DecodeCase{
            "DotSlipPresentIsNoChange", kBrel, 1003, 4, 0xE4, 0, 0x00, 0x03, true, 0, 0, 1, {}, {}, {}},
        DecodeCase{
            "DotCoverOpen", kBrel, 1003, 2, 0x81, 0, 0x00, 0x23, true, 0, 0, 1, {11}, {0x4000000B}, {}}),
    [](const testing::TestParamInfo<DecodeCase>& info) { return std::string(info.param.name); });

// Same decoder throughout, so each expectation depends on the answers before it; reordering the
// calls changes what is reported.
TEST(StatusDecoderSensors, EachChangeIsReportedOnce) {
    StatusDecoder decoder(AllSensors(kThermal));
    RequestView probe;
    probe.command = 0xE2;
    // Only statusUpdates is kept; the probe's other fields keep their defaults, and only its
    // command is set.
    auto updates = [&](uint8_t cls, uint8_t detail) {
        return decoder.Decode(probe, Answer::Make(cls, 0, detail)).statusUpdates;
    };
    // Detail 0x05 reports 21 and 22 on the first answer; repeating the identical answer reports
    // nothing, because no sensor changed.
    EXPECT_EQ(updates(0x00, 0x05), (std::vector<int32_t>{21, 22}));
    EXPECT_EQ(updates(0x00, 0x05), std::vector<int32_t>{});
    // Paper back and near end gone in one answer: one 23.
    EXPECT_EQ(updates(0x00, 0x00), std::vector<int32_t>{23});
    // The cover: 11, nothing about paper however its bits read, then 12.
    EXPECT_EQ(updates(0x00, 0x23), std::vector<int32_t>{11});
    // Closing the cover gives 12 alone, even though the paper bits in the previous answer changed
    // while it was open.
    EXPECT_EQ(updates(0x00, 0x00), std::vector<int32_t>{12});
    // Also checks state that the decoder keeps once every condition has cleared, beyond the
    // updates it reported.
    EXPECT_EQ(decoder.NormalPair().b1, 0x80);
}

}  // namespace
