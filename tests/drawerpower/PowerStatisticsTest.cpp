// What the statistics watcher makes of the power events, and the event texts.
#include <gtest/gtest.h>

#include <string>

#include "services/drawerpower/core/EventTexts.h"
#include "services/drawerpower/core/PowerStatistics.h"

namespace drawerpower {
namespace {

// PowerCounterNames gives nine names. Each is padded with blanks to 28 characters, and each sits
// at the index of its counter constant.
TEST(PowerStatistics, CounterNamesAre28CharactersInTheirOrder) {
    const std::vector<std::string> names = PowerCounterNames();
    ASSERT_EQ(names.size(), 9u);
    for (const std::string& name : names) EXPECT_EQ(name.size(), 28u) << name;
    // rfind with position 0 can only match at the start, so comparing its result to 0 checks that
    // the name begins with this word followed by a blank.
    EXPECT_EQ(names[kTotalBatteryDriveTime].rfind("TotalBatteryDriveTime ", 0), 0u);
    EXPECT_EQ(names[kChassisFANAlarmCount].rfind("ChassisFANAlarmCount ", 0), 0u);
    ASSERT_EQ(DrawerCounterNames().size(), 1u);
    // "DrawerOpenCount" is 15 characters, so 13 blanks bring it to the same width of 28.
    EXPECT_EQ(DrawerCounterNames()[0], "DrawerOpenCount             ");
}

// Each queued event code maps to its counter, an add of 1 and a log entry. The last two codes map
// to no counter (-1), an add of 0 and event id 0, which means no entry is written.
TEST(PowerStatistics, EachEventItsCounterAndEntry) {
    struct Case {
        int32_t code;
        int32_t counter;
        uint32_t eventId;
        int32_t level;
        LogType type;
        bool bytes;
    };
    const Case cases[] = {
        {kEventAcFail, kACPowerFailCount, 0x800001F6, 1, LogType::kWarning, true},
        {kEventFan, kFANAlarmCount, 0xC00001F4, 1, LogType::kError, true},
        {kEventMainBatteryLow, kMainBatteryAlarmCount, 0xC00001F7, 1, LogType::kError, true},
        {kEventLithiumBatteryLow, kLithiumBatteryAlarmCount, 0xC00001F8, 1, LogType::kError, true},
        {kEventChargeError, kChargeErrorCount, 0xC00001F9, 1, LogType::kError, true},
        {kEventCpuFan, kCPUFANAlarmCount, 0xC00001FD, 1, LogType::kError, true},
        {kEventPowerFan, kPowerFANAlarmCount, 0xC00001FE, 1, LogType::kError, true},
        {kEventChassisFan, kChassisFANAlarmCount, 0xC00001FF, 1, LogType::kError, true},
        {kEventDumpSwitch, -1, 0x400001F5, 2, LogType::kInformation, true},
        {kEventWarningExpired, -1, 0x800001FA, 1, LogType::kWarning, false},
        {3, -1, 0, 0, LogType::kError, false},  // never queued: ignored
        {-1, -1, 0, 0, LogType::kError, false},
    };
    for (const Case& c : cases) {
        int32_t start = 0;
        // The tick 5000 and a start of 0 are the same for every case. Only AC failure touches
        // start, and no case here reads it back.
        const PowerEventOutcome got = HandlePowerEvent({c.code, {}}, 5000, start);
        EXPECT_EQ(got.counter, c.counter) << c.code;
        EXPECT_EQ(got.add, c.counter < 0 ? 0u : 1u) << c.code;
        EXPECT_EQ(got.log.eventId, c.eventId) << c.code;
        // An event id of 0 means no entry, so its level, type and status-bytes flag carry no
        // meaning and are skipped.
        if (c.eventId == 0) continue;
        EXPECT_EQ(got.log.level, c.level) << c.code;
        EXPECT_EQ(got.log.type, c.type) << c.code;
        EXPECT_EQ(got.log.statusBytes, c.bytes) << c.code;
    }
}

TEST(PowerStatistics, BatteryDriveTimeFromFailureToRestore) {
    int32_t start = 0;
    // An AC failure counts itself and records its tick in start, which the later restore measures
    // from.
    EXPECT_EQ(HandlePowerEvent({kEventAcFail, {}}, 10000, start).counter, kACPowerFailCount);
    EXPECT_EQ(start, 10000);
    const PowerEventOutcome back = HandlePowerEvent({kEventAcRestored, {}}, 100999, start);
    EXPECT_EQ(back.counter, kTotalBatteryDriveTime);
    // 100999 - 10000 = 90999 ms, truncated to 90 whole seconds.
    EXPECT_EQ(back.add, 90u);  // whole seconds
    EXPECT_EQ(back.log.eventId, 0u);
    // The restore clears start back to 0, the state in which no battery drive is running. The next
    // restore therefore finds nothing to add.
    EXPECT_EQ(start, 0);

    // AC back without a failure seen: nothing is added.
    EXPECT_EQ(HandlePowerEvent({kEventAcRestored, {}}, 200000, start).counter, -1);
}

TEST(PowerStatistics, BatteryDriveAcrossTheTickWrapAndAtTickZero) {
    int32_t start = 0;
    // This failure comes 4096 ms before the 32-bit tick wraps.
    HandlePowerEvent({kEventAcFail, {}}, 0xFFFFF000u, start);
    // Unsigned subtraction crosses the wrap: 0x00001000 - 0xFFFFF000 = 0x2000 = 8192 ms, which is
    // 8 whole seconds.
    EXPECT_EQ(HandlePowerEvent({kEventAcRestored, {}}, 0x00001000u, start).add, 8u);  // 8192 ms

    HandlePowerEvent({kEventAcFail, {}}, 0, start);
    // Because start == 0 stands for "no drive running", a failure at tick 0 must still leave a
    // nonzero start.
    EXPECT_NE(start, 0) << "a drive that starts at tick 0 still runs";
    // The restore 30001 ms after the failure at tick 0 still adds 30 whole seconds.
    EXPECT_EQ(HandlePowerEvent({kEventAcRestored, {}}, 30001, start).add, 30u);
}

TEST(EventTexts, JapaneseSoftResetAndCtsTextsAreWhole) {
    EXPECT_STREQ(JapaneseInsertion("to send software reset command"), u8"ソフトリセットコマンドの送信");
    EXPECT_STREQ(JapaneseInsertion("to start software reset"), u8"ソフトリセットの開始");
    EXPECT_STREQ(JapaneseInsertion("to done software reset"), u8"ソフトリセットの実行");
    ASSERT_NE(JapaneseInsertion("waiting CTS ON state"), nullptr);
    // A step with no Japanese text gives nullptr, not an empty string.
    EXPECT_EQ(JapaneseInsertion("no such step"), nullptr);
}

// Every Japanese text is well-formed UTF-8 of characters that code page 932 has (no byte of a
// character lost), so the conversion to the ANSI code page keeps it whole.
bool IsWellFormedUtf8(const std::string& text) {
    // Only the byte structure is checked: each lead byte must be followed by the right number of
    // continuation bytes.
    size_t i = 0;
    while (i < text.size()) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        // 0xxxxxxx is one byte, 110xxxxx starts two bytes and 1110xxxx starts three. For example,
        // 0xC3 >> 5 == 6 gives 2. Four-byte leads and stray continuation bytes give 0 and are
        // rejected.
        const size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : 0;
        // A sequence cut off by the end of the text also fails.
        if (length == 0 || i + length > text.size()) return false;
        for (size_t k = 1; k < length; ++k) {
            // Every continuation byte must have the form 10xxxxxx.
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        }
        i += length;
    }
    return true;
}

TEST(EventTexts, EveryTextHasBothLanguages) {
    // More than 30 entries guards against an empty or truncated table passing the loop trivially.
    ASSERT_GT(InsertionCount(), 30u);
    for (size_t i = 0; i < InsertionCount(); ++i) {
        const EventText& text = InsertionAt(i);
        EXPECT_NE(std::string(text.english), "");
        EXPECT_NE(std::string(text.japanese), "") << text.english;
        EXPECT_TRUE(IsWellFormedUtf8(text.japanese)) << text.english;
        // STREQ on "known"/"unknown" makes a failure print the English text that found no Japanese
        // insertion by lookup.
        EXPECT_STREQ(JapaneseInsertion(text.english) != nullptr ? "known" : "unknown", "known")
            << text.english;
    }
    // These labels and messages are separate constants outside the insertion table, so they are
    // checked on their own.
    for (const EventText* text : {&kCashDrawerLabel, &kPowerHandlerLabel, &kOpeningDrawerPowerFail,
                                  &kGetClaimFailed, &kClaimPowerAlarm}) {
        EXPECT_TRUE(IsWellFormedUtf8(text->japanese)) << text->english;
    }
}

}  // namespace
}  // namespace drawerpower
