// The document's DirectIO command table and its touch area records, natively.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/core/ResultCodes.h"
#include "portservers/remotekeyboard/core/DocumentCommands.h"

namespace {

using rkbd::DirectIOContext;
using rkbd::DirectIOPlan;

// One row: a command on a unit, claimed or not, with data, a touch panel and the key click on.
struct DirectIOCase {
    int32_t command;
    int32_t unit;
    bool claimed;
    int32_t refusal;
    bool sends;
    bool waitReady;
};

constexpr int32_t kKbd = rkbd::kKeyboard, kLock = rkbd::kKeylock, kMsr = rkbd::kMsr, kTone = rkbd::kBuzzer,
                  kDisp = rkbd::kMainDisplay;

const DirectIOCase kDirectIOCases[] = {
    // command 0 resets the unit from any document, without waiting for it
    {0, kKbd, false, 0, true, false},
    {0, kTone, true, 0, true, false},
    {0, kDisp, false, 0, true, false},
    // 1..4 belong to the keyboard, claimed or not, and wait for the line
    {1, kKbd, false, 0, true, true},
    {1, kLock, true, OPOS_E_ILLEGAL, false, false},
    {3, kKbd, true, 0, true, true},
    {4, kKbd, false, 0, true, true},
    {4, kMsr, true, OPOS_E_ILLEGAL, false, false},
    // 5 to the keylock
    {5, kLock, false, 0, true, true},
    {5, kKbd, true, OPOS_E_ILLEGAL, false, false},
    // 6, 7 and 9 send and wait only when claimed
    {6, kKbd, false, 0, false, false},
    {6, kKbd, true, 0, true, true},
    {7, kKbd, false, 0, false, false},
    {7, kKbd, true, 0, true, true},
    {7, kLock, true, OPOS_E_ILLEGAL, false, false},
    {9, kKbd, false, 0, false, false},
    {9, kKbd, true, 0, true, true},
    // 8 hands the records to the line without sending
    {8, kKbd, true, 0, false, false},
    {8, kKbd, false, 0, false, false},
    {8, kTone, true, OPOS_E_ILLEGAL, false, false},
    // outside 0..9
    {10, kKbd, true, OPOS_E_ILLEGAL, false, false},
    {-1, kKbd, true, OPOS_E_ILLEGAL, false, false},
};

TEST(DirectIOPlanTest, CommandUnitAndClaimDecideRefusalSendingAndWaiting) {
    for (const DirectIOCase& c : kDirectIOCases) {
        SCOPED_TRACE("command " + std::to_string(c.command) + " unit " + std::to_string(c.unit) +
                     (c.claimed ? " claimed" : ""));
        DirectIOContext context;
        context.unit = c.unit;
        context.hasData = true;
        context.touchPanel = true;
        context.claimed = c.claimed;
        context.keyClickOn = true;
        const DirectIOPlan plan = rkbd::PlanDirectIO(c.command, context);
        EXPECT_EQ(plan.refusal, c.refusal);
        EXPECT_EQ(plan.sends, c.sends);
        EXPECT_EQ(plan.waitReady, c.waitReady);
    }
}

TEST(DirectIOPlanTest, MissingDataOrTouchPanelRefusesAndKeyClickOffOnlyStores) {
    DirectIOContext context;
    context.unit = kKbd;
    context.touchPanel = true;
    context.claimed = true;
    // Without data only the unit reset goes.
    EXPECT_EQ(rkbd::PlanDirectIO(0, context).refusal, 0);
    for (int32_t command = 1; command <= 9; ++command) {
        context.unit = command == 5 ? kLock : kKbd;
        EXPECT_EQ(rkbd::PlanDirectIO(command, context).refusal, OPOS_E_ILLEGAL) << command;
    }
    context.unit = kKbd;
    context.hasData = true;
    context.touchPanel = false;
    for (int32_t command = 6; command <= 9; ++command) {
        EXPECT_EQ(rkbd::PlanDirectIO(command, context).refusal, OPOS_E_ILLEGAL) << command;
    }
    // The frequency is only stored while the key click is off, but the line must still be ready.
    const DirectIOPlan frequency = rkbd::PlanDirectIO(2, context);
    EXPECT_EQ(frequency.refusal, 0);
    EXPECT_FALSE(frequency.sends);
    EXPECT_TRUE(frequency.waitReady);
}

TEST(DirectIOPlanTest, KeyClickAndTypematicValues) {
    EXPECT_TRUE(rkbd::KeyClickSent(true, 13, false));
    EXPECT_FALSE(rkbd::KeyClickSent(true, rkbd::kUnitType12, false));
    EXPECT_TRUE(rkbd::KeyClickSent(true, rkbd::kUnitType12, true));
    EXPECT_FALSE(rkbd::KeyClickSent(false, rkbd::kUnitType12, true));
    EXPECT_EQ(rkbd::TypematicRateOf(11 * 65536 + 2), 11);
    EXPECT_EQ(rkbd::TypematicDelayOf(11 * 65536 + 2), 2);
    // A negative data value gives a rate the line refuses, never a negative index.
    EXPECT_EQ(rkbd::TypematicRateOf(-1), 0xFFFF);
}

// Touch area text: characters of "0123456789:;<=>?", two per byte, high nibble first.
struct TouchCase {
    const char* name;
    std::string text;
    size_t count;
    uint8_t placedMask;
};

// A record's text: its first byte, then eight bytes of `fill`.
std::string Record(const char* first, const char* fill = "12") {
    std::string text = first;
    for (int i = 0; i < 8; ++i) text += fill;
    return text;
}

TEST(TouchRecordsTest, TextDecodesToWholeRecordsAtTheirLowestBit) {
    const TouchCase cases[] = {
        {"empty", "", 0, 0},
        {"less than a record", "01020304", 0, 0},
        {"one record, area 0", Record("01"), 1, 0x01},
        {"area 7", Record("80"), 1, 0x80},
        {"two bits take the lower", Record("<0"), 1, 0x40},  // 0xC0
        {"zero first byte skipped but counted", Record("00"), 1, 0},
        {"trailing part ignored", Record("02") + "0102", 1, 0x02},
        {"two records", Record("04") + Record("10", "=?"), 2, 0x14},
        {"stops at a character outside the set", Record("01") + "G" + Record("02"), 1, 0x01},
        {"odd last character dropped", Record("01") + "0", 1, 0x01},
    };
    for (const TouchCase& c : cases) {
        SCOPED_TRACE(c.name);
        const rkbd::TouchRecords records = rkbd::DecodeTouchText(c.text);
        EXPECT_EQ(records.count, c.count);
        EXPECT_EQ(records.placedMask, c.placedMask);
        EXPECT_EQ(records.bytes.size(), c.count * rkbd::kTouchAreaRecord);
    }
}

TEST(TouchRecordsTest, RecordsLandAtTheirPositionWhole) {
    const rkbd::TouchRecords records =
        rkbd::DecodeTouchText(Record("<0", "=?") + Record("00") + Record("01"));
    rkbd::TouchAreaTable table{};
    rkbd::PlaceTouchRecords(records, &table);
    const std::array<uint8_t, 9> six = {0xC0, 0xDF, 0xDF, 0xDF, 0xDF, 0xDF, 0xDF, 0xDF, 0xDF};
    const std::array<uint8_t, 9> zero = {0x01, 0x12, 0x12, 0x12, 0x12, 0x12, 0x12, 0x12, 0x12};
    EXPECT_EQ(table[6], six);
    EXPECT_EQ(table[0], zero);
    for (size_t position : {1, 2, 3, 4, 5, 7})
        EXPECT_EQ(table[position], (std::array<uint8_t, 9>{})) << position;
    // A later record for the same position replaces the earlier one.
    rkbd::PlaceTouchRecords(rkbd::DecodeTouchText(Record("03")), &table);
    EXPECT_EQ(table[0][0], 0x03);
}

TEST(TouchRecordsTest, NullBytesGiveNoRecords) {
    EXPECT_EQ(rkbd::ReadTouchRecords(nullptr, 18).count, 0u);
}

}  // namespace
