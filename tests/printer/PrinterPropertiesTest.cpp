#include "services/printer/core/PrinterMetrics.h"
#include "services/printer/core/PrinterProperties.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

namespace {

using namespace printer;

class RecordingChannel final : public SettingsChannel {
  public:
    int32_t guard = 0;   // what Begin answers
    int32_t answer = 0;  // what each Send answers
    int begun = 0, ended = 0, restarts = 0;
    std::vector<std::tuple<int32_t, uint8_t, uint8_t>> sent;
    bool idle = false;
    std::vector<int32_t> updates;

    int32_t Begin() override {
        ++begun;
        return guard;
    }
    void End() override { ++ended; }
    int32_t Send(int32_t station, uint8_t command, uint8_t argument) override {
        sent.emplace_back(station, command, argument);
        return answer;
    }
    void RestartSequence() override { ++restarts; }
    bool IdleAndEmpty() override { return idle; }
    void QueueStatusUpdate(int32_t status) override { updates.push_back(status); }
};

// A claimed, enabled thermal printer with journal and receipt.
PrinterProperties Thermal(int32_t versionBehavior = 1001) {
    PrinterProperties p;
    p.claimed = p.deviceEnabled = 1;
    p.device.jrnPresent = p.device.recPresent = true;
    p.device.versionBehavior = versionBehavior;
    p.jrn.caps.lineChars = {30, 32, 40, 42};
    p.rec.caps.lineChars = {30, 32, 40, 42};
    p.jrn.metrics = {30, 24, 0, 512, false, 0};
    p.rec.metrics = {40, 24, 0, 512, false, 3};
    p.common.characterSets = {932, 998};
    p.characterSet = 998;
    return p;
}

TEST(PrinterPropertyTable, NumbersReadTheirMembers) {
    PrinterProperties p = Thermal();
    p.rec.caps.stamp = true;
    p.slp.caps.fullslip = true;
    p.device.slpPresent = true;
    p.common.coverSensor = true;
    p.characterSetCaps.capCharacterSet = 11;
    p.rec.metrics.linesToPaperCut = 7;
    p.rec.empty = true;
    struct Case {
        int32_t index;
        int32_t value;
    };
    for (const Case& c :
         {Case{1, 1},     Case{2, 0},     Case{3, 1},    Case{8, 1003010}, Case{9, 1},    Case{10, 0},
          Case{12, 0},    Case{14, 2000}, Case{501, 1},  Case{8008, 30},   Case{8013, 1}, Case{8014, 1},
          Case{8016, 40}, Case{8019, 7},  Case{8036, 1}, Case{8504, 1},    Case{8513, 1}, Case{8527, 1},
          Case{8530, 1},  Case{8540, 1},  Case{8544, 1}, Case{8548, 11},   Case{8549, 1}, Case{9999, 0}}) {
        EXPECT_EQ(GetPropertyNumber(p, c.index), c.value) << c.index;
    }
}

TEST(PrinterPropertyTable, MetricsInMapModeUnits) {
    PrinterProperties p = Thermal();
    p.jrn.metrics.lineHeight = 24;
    p.mapMode = 4;
    EXPECT_EQ(GetPropertyNumber(p, 8009), 300);
    p.device.model = {16, 16};
    p.slp.metrics.lineHeight = 24;
    p.slp.metrics.lineWidth = 24;
    EXPECT_EQ(GetPropertyNumber(p, 8027), 846);
    EXPECT_EQ(GetPropertyNumber(p, 8030), 405);
    EXPECT_EQ(DotsToUnits(7, 0, true, 24), 0);
    EXPECT_EQ(UnitsToDots(4, 0, true, 300), 24);
}

TEST(PrinterPropertyTable, Strings) {
    PrinterProperties p = Thermal();
    p.deviceName = "Korvane POS Printer";
    p.rec.caps.lineCharsList = "30,40";
    p.characterSetCaps.fontTypefaceList = "Mincho,Gothic";
    EXPECT_EQ(GetPropertyString(p, 1000003), "Korvane POS Printer");
    EXPECT_EQ(GetPropertyString(p, 1008003), "30,40");
    EXPECT_EQ(GetPropertyString(p, 1008006), "Mincho,Gothic");
    EXPECT_EQ(GetPropertyString(p, 1008009), "[Error]");
    EXPECT_EQ(GetPropertyString(p, 7), "[Error]");
}

TEST(PrinterPropertySetters, PreconditionsAndPlainSetters) {
    PrinterProperties p = Thermal();
    RecordingChannel ch;
    PropertySetters set(p, ch);
    EXPECT_EQ(set.Set(12345, 1), 106);
    EXPECT_EQ(set.Set(8013, 5), 106);
    EXPECT_EQ(p.mapMode, 1);
    EXPECT_EQ(set.Set(8013, 2), 0);
    EXPECT_EQ(p.mapMode, 2);
    EXPECT_EQ(set.Set(8036, 2), 106);
    EXPECT_EQ(set.Set(11, 3), 106);
    EXPECT_EQ(set.Set(11, 2), 0);
    EXPECT_EQ(set.Set(8001, 7), 0);
    EXPECT_EQ(p.asyncMode, 1);
    EXPECT_EQ(set.Set(8025, 1), 0);
    EXPECT_EQ(GetPropertyNumber(p, 8025), 0);
    EXPECT_EQ(set.Set(3, 1), PropertySetters::kDelegated);
    EXPECT_EQ(set.Set(13, 1), 106);  // PowerNotify while enabled

    p.deviceEnabled = 0;
    EXPECT_EQ(set.Set(8016, 30), 105);
    EXPECT_EQ(set.Set(8013, 3), 0);  // needs nothing
    p.claimed = 0;
    EXPECT_EQ(set.Set(8016, 30), 103);
    EXPECT_EQ(set.Set(3, 1), 103);
    EXPECT_TRUE(ch.sent.empty());
}

TEST(PrinterPropertySetters, LineCharsByVersionBehavior) {
    struct Case {
        int32_t vb;
        int32_t requested;
        int32_t result;
        int32_t reads;
    };
    for (const Case& c : {Case{1001, 35, 106, 30}, Case{1002, 35, 0, 40}, Case{1003, 35, 0, 35},
                          Case{1003, 50, 106, 30}, Case{1001, 0, 106, 30}}) {
        PrinterProperties p = Thermal(c.vb);
        p.rec.caps.lineChars = {30, 40};
        p.rec.metrics.lineChars = 30;
        RecordingChannel ch;
        PropertySetters set(p, ch);
        EXPECT_EQ(set.Set(8016, c.requested), c.result) << c.vb << " " << c.requested;
        EXPECT_EQ(p.rec.metrics.lineChars, c.reads) << c.vb << " " << c.requested;
    }
}

TEST(PrinterPropertySetters, NarrowFontSwitchesBothStations) {
    PrinterProperties p = Thermal(1001);
    p.jrn.metrics.lineChars = 40;
    p.jrn.metrics.fontSelect = 3;
    RecordingChannel ch;
    PropertySetters set(p, ch);
    ASSERT_EQ(set.Set(8016, 42), 0);
    EXPECT_EQ(p.rec.metrics.lineChars, 42);
    EXPECT_EQ(p.jrn.metrics.lineChars, 42);
    EXPECT_TRUE(p.narrowFont);
    ASSERT_EQ(ch.sent.size(), 2u);
    EXPECT_EQ(ch.sent[0], std::make_tuple(2, uint8_t{0xA4}, uint8_t{0x30}));  // receipt, selection 3
    EXPECT_EQ(ch.sent[1], std::make_tuple(0, uint8_t{0xA6}, kModeNarrowFont));
    EXPECT_EQ(ch.begun, ch.ended);
}

TEST(PrinterPropertySetters, RefusedCommandPutsEverythingBack) {
    PrinterProperties p = Thermal(1001);
    RecordingChannel ch;
    ch.answer = 111;
    PropertySetters set(p, ch);
    const PrinterProperties before = p;
    EXPECT_EQ(set.Set(8008, 42), 111);
    EXPECT_EQ(p.jrn.metrics.lineChars, before.jrn.metrics.lineChars);
    EXPECT_EQ(p.jrn.metrics.fontSelect, before.jrn.metrics.fontSelect);
    EXPECT_EQ(p.narrowFont, before.narrowFont);
    EXPECT_EQ(p.printModeFlags, before.printModeFlags);

    ch.answer = 0;
    ch.guard = 113;
    EXPECT_EQ(set.Set(8008, 42), 113);
    EXPECT_EQ(ch.ended, ch.begun - 1);  // a guard not taken is not released
}

TEST(PrinterPropertySetters, HeightSpacingAndQuality) {
    PrinterProperties p = Thermal(1001);
    RecordingChannel ch;
    PropertySetters set(p, ch);
    ASSERT_EQ(set.Set(8009, 18), 0);  // 18 dots: the 16-dot font with 2 dots spacing
    EXPECT_EQ(p.jrn.metrics.fontSelect, 1);
    EXPECT_EQ(p.jrn.metrics.lineHeight, 18);
    EXPECT_EQ(p.jrn.metrics.lineSpacing, 2);
    EXPECT_EQ(set.Set(8007, 1), 0);  // letter quality with the 16-dot font: refused quietly
    EXPECT_FALSE(p.jrn.metrics.letterQuality);

    EXPECT_EQ(set.Set(8018, 9), 0);  // clamped to 6
    EXPECT_EQ(p.rec.metrics.lineSpacing, 6);
    EXPECT_EQ(p.rec.metrics.lineHeight, 30);
    EXPECT_EQ(p.rec.metrics.sidewaysMaxLines, 12);
    EXPECT_EQ(set.Set(8015, 1), 0);
    EXPECT_TRUE(p.rec.metrics.letterQuality);

    p.device.model = {16, 16};
    const size_t before = ch.sent.size();
    EXPECT_EQ(set.Set(8017, 40), 0);  // dot impact: nothing stored, nothing sent
    EXPECT_EQ(ch.sent.size(), before);
}

TEST(PrinterPropertySetters, CharacterSetAndFlagWhenIdle) {
    PrinterProperties p = Thermal();
    RecordingChannel ch;
    PropertySetters set(p, ch);
    EXPECT_EQ(set.Set(8002, 100), 106);
    EXPECT_EQ(set.Set(8002, 1252), 106);
    EXPECT_EQ(set.Set(8002, 932), 0);
    EXPECT_EQ(p.characterSet, 932);
    EXPECT_TRUE(ch.sent.empty());

    p.device.model = {0, kVariantAsianThermal};
    p.common.characterSets = {936, 998};
    EXPECT_EQ(set.Set(8002, 936), 0);
    EXPECT_EQ(ch.sent.back(), std::make_tuple(0, uint8_t{0xA7}, uint8_t{0x40}));
    EXPECT_EQ(ch.restarts, 1);

    EXPECT_EQ(set.Set(8005, 1), 0);
    EXPECT_EQ(p.flagWhenIdle, 1);
    ch.idle = true;
    EXPECT_EQ(set.Set(8005, 1), 0);
    EXPECT_EQ(p.flagWhenIdle, 0);
    EXPECT_EQ(ch.updates, std::vector<int32_t>{1001});
}

TEST(PrinterMetricRules, SmallHelpers) {
    EXPECT_TRUE(IsDigitString(""));
    EXPECT_FALSE(IsDigitString(nullptr));
    EXPECT_FALSE(IsDigitString("12a"));
    int32_t dots = -1;
    EXPECT_TRUE(GetCodabarWidth("A123B", &dots));
    EXPECT_EQ(dots, 121);
    dots = -1;
    EXPECT_FALSE(GetCodabarWidth("A1x", &dots));
    EXPECT_EQ(dots, -1);
    EXPECT_EQ(StationFormatByte(1002, 1, 2, 1, true, 22), 0x80 | 0x40 | 0x20 | 0x08 | 6);
    EXPECT_EQ(StationFormatByte(1002, 2, 0, 0, false, 30), 6);
    EXPECT_EQ(GetSidewaysMaxLines(1002, 24), 15);
    EXPECT_EQ(GetSidewaysMaxLines(1001, 1), 14);
    EXPECT_TRUE(NeedsFontChange(42, 3, false));
    EXPECT_FALSE(NeedsFontChange(42, 3, true));
    EXPECT_FALSE(NeedsFontChange(42, 7, true));
}

}  // namespace
