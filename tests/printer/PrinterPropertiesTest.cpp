/*
 * Tests the printer's property table and its setters. GetPropertyNumber and GetPropertyString read
 * members of a PrinterProperties by index and return nullopt for indexes the base answers.
 * PropertySetters::Set first checks the caller's SetterState, then validates the value, updates
 * the properties it was built on and, for format changes, talks to the printer through a
 * SettingsChannel. RecordingChannel stands in for that channel and records each Begin, End, Send,
 * sequence restart and queued status, so tests can see what reached the printer and whether every
 * guard taken was released. The last tests cover the metric helpers the setters use.
 */
#include "services/printer/core/PrinterMetrics.h"
#include "services/printer/core/PrinterProperties.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "framework/service/core/CommonProperties.h"

namespace {

using namespace printer;
namespace prop = opos::property;

// The claim and enable state the service object hands to the setters: {claimed, by other, enabled}.
constexpr SetterState kReady{true, false, true};
// Claimed and not held elsewhere, but not enabled.
constexpr SetterState kDisabled{true, false, false};
constexpr SetterState kNotClaimed{false, false, false};
// Claimed, held elsewhere and enabled.
constexpr SetterState kClaimedByOther{true, true, true};

// Answers with the fixed guard and answer values below and counts or stores every call, so tests
// read back exactly what a setter did.
class RecordingChannel final : public SettingsChannel {
  public:
    int32_t guard = 0;   // what Begin answers
    int32_t answer = 0;  // what each Send answers
    // How many times Begin, End and RestartSequence were called.
    int begun = 0, ended = 0, restarts = 0;
    // Every Send as (station, command, argument), in call order.
    std::vector<std::tuple<int32_t, uint8_t, uint8_t>> sent;
    // What IdleAndEmpty answers.
    bool idle = false;
    // Every status passed to QueueStatusUpdate, in order.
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

// A thermal printer with journal and receipt.
PrinterProperties Thermal(int32_t versionBehavior = 1001) {
    // The journal starts at 30 columns and the receipt at 40, both from the list {30, 32, 40, 42};
    // the character set 998 is one of the two listed.
    PrinterProperties p;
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
    p.outputId = 12;
    p.rec.caps.stamp = true;
    p.slp.caps.fullslip = true;
    p.device.slpPresent = true;
    p.common.coverSensor = true;
    p.characterSetCaps.capCharacterSet = 11;
    p.rec.metrics.linesToPaperCut = 7;
    p.rec.empty = true;
    struct Case {
        int32_t index;
        std::optional<int32_t> value;  // nullopt: not the printer's number, the base answers it
    };
    // Each value comes from a member set above: kOutputId reads outputId 12, 8008 the journal's 30
    // columns, 8016 the receipt's 40, 8019 the 7 lines to the cut and 8548 the capability 11; the
    // flags read 1. The common indexes and 8000, 8037 and 8550 are left to the base.
    for (const Case& c : {Case{prop::kOutputId, 12},
                          Case{8008, 30},
                          Case{8013, 1},
                          Case{8014, 1},
                          Case{8016, 40},
                          Case{8019, 7},
                          Case{8036, 1},
                          Case{8504, 1},
                          Case{8513, 1},
                          Case{8527, 1},
                          Case{8530, 1},
                          Case{8540, 1},
                          Case{8544, 1},
                          Case{8548, 11},
                          Case{8549, 1},
                          Case{prop::kClaimed, std::nullopt},
                          Case{prop::kDataEventEnabled, std::nullopt},
                          Case{prop::kDeviceEnabled, std::nullopt},
                          Case{prop::kServiceObjectVersion, std::nullopt},
                          Case{prop::kState, std::nullopt},
                          Case{prop::kDataCount, std::nullopt},
                          Case{prop::kPowerState, std::nullopt},
                          Case{prop::kCapPowerReporting, std::nullopt},
                          Case{8000, std::nullopt},
                          Case{8037, std::nullopt},
                          Case{8550, std::nullopt}}) {
        EXPECT_EQ(GetPropertyNumber(p, c.index), c.value) << c.index;
    }
}

TEST(PrinterPropertyTable, MetricsInMapModeUnits) {
    PrinterProperties p = Thermal();
    p.jrn.metrics.lineHeight = 24;
    p.mapMode = 4;
    // In map mode 4, the journal's 24-dot line height reads 300.
    EXPECT_EQ(GetPropertyNumber(p, 8009), 300);
    p.device.model = {16, 16};
    p.slp.metrics.lineHeight = 24;
    p.slp.metrics.lineWidth = 24;
    // Under the dot model, the slip's 24-dot height reads 846 and its 24-dot width 405.
    EXPECT_EQ(GetPropertyNumber(p, 8027), 846);
    EXPECT_EQ(GetPropertyNumber(p, 8030), 405);
    EXPECT_EQ(DotsToUnits(7, 0, true, 24), 0);
    // Reverses the conversion 8009 showed: 300 units in map mode 4 back to 24 dots.
    EXPECT_EQ(UnitsToDots(4, 0, true, 300), 24);
}

TEST(PrinterPropertyTable, Strings) {
    PrinterProperties p = Thermal();
    p.rec.caps.lineCharsList = "30,40";
    p.characterSetCaps.fontTypefaceList = "Mincho,Gothic";
    struct Case {
        int32_t index;
        std::optional<std::string> text;
    };
    // 1008003 reads the receipt's column list and 1008006 the typeface list; the base answers the
    // common indexes, 1008009 and 7.
    for (const Case& c : {Case{1008003, "30,40"}, Case{1008006, "Mincho,Gothic"},
                          Case{prop::kCheckHealthText, std::nullopt}, Case{prop::kDeviceName, std::nullopt},
                          Case{1008009, std::nullopt}, Case{7, std::nullopt}}) {
        EXPECT_EQ(GetPropertyString(p, c.index), c.text) << c.index;
    }
}

TEST(PrinterPropertySetters, PreconditionsComeFromTheCallersState) {
    struct Case {
        int32_t index;
        int32_t value;
        SetterState state;
        std::optional<int32_t> result;  // nullopt: not the printer's setter, the base runs it
    };
    // The state failures are 105 when disabled, 103 when not claimed and 102 when claimed by
    // another; 8013, 8001, 8005 and 8036 succeed even unclaimed, and the common setters return
    // nullopt.
    for (const Case& c : {Case{8016, 30, kDisabled, 105},
                          Case{8016, 30, kNotClaimed, 103},
                          Case{8016, 30, kClaimedByOther, 102},
                          Case{8002, 932, kDisabled, 105},
                          Case{8008, 42, kNotClaimed, 103},
                          Case{8026, 40, kDisabled, 105},
                          Case{8029, 1, kNotClaimed, 103},
                          Case{8013, 3, kNotClaimed, 0},
                          Case{8001, 1, kNotClaimed, 0},
                          Case{8005, 0, kNotClaimed, 0},
                          Case{8036, 1, kNotClaimed, 0},
                          Case{prop::kDeviceEnabled, 1, kNotClaimed, std::nullopt},
                          Case{prop::kFreezeEvents, 1, kReady, std::nullopt},
                          Case{prop::kBinaryConversion, 2, kReady, std::nullopt},
                          Case{prop::kPowerNotify, 1, kReady, std::nullopt},
                          Case{12345, 1, kReady, std::nullopt}}) {
        // A fresh Thermal for each case, so no change carries into the next.
        PrinterProperties p = Thermal();
        const PrinterProperties before = p;
        RecordingChannel ch;
        PropertySetters set(p, ch);
        EXPECT_EQ(set.Set(c.index, c.value, c.state), c.result) << c.index;
        // No case talks to the printer, whether it succeeds or is refused.
        EXPECT_TRUE(ch.sent.empty()) << c.index;
        // A nullopt result also counts as non-zero here, so the base's setters must leave these
        // members alone too.
        if (c.result != 0) {
            EXPECT_EQ(p.rec.metrics.lineChars, before.rec.metrics.lineChars) << c.index;
            EXPECT_EQ(p.characterSet, before.characterSet) << c.index;
        }
    }
}

TEST(PrinterPropertySetters, PlainSetters) {
    PrinterProperties p = Thermal();
    RecordingChannel ch;
    PropertySetters set(p, ch);
    // Map mode 5 is refused with 106 and mapMode keeps its 1; 2 is taken.
    EXPECT_EQ(set.Set(8013, 5, kReady), 106);
    EXPECT_EQ(p.mapMode, 1);
    EXPECT_EQ(set.Set(8013, 2, kReady), 0);
    EXPECT_EQ(p.mapMode, 2);
    EXPECT_EQ(set.Set(8036, 2, kReady), 106);
    // Any non-zero AsyncMode is stored as 1.
    EXPECT_EQ(set.Set(8001, 7, kReady), 0);
    EXPECT_EQ(p.asyncMode, 1);
    EXPECT_EQ(set.Set(8025, 1, kReady), 0);
    // Setting 8025 succeeds, but reading it afterwards still gives 0.
    EXPECT_EQ(GetPropertyNumber(p, 8025), 0);
    EXPECT_TRUE(ch.sent.empty());
}

TEST(PrinterPropertySetters, LineCharsByVersionBehavior) {
    struct Case {
        int32_t vb;
        int32_t requested;
        int32_t result;
        int32_t reads;
    };
    // Under 1001 an unlisted 35 is refused and 30 stays; 1002 takes the next listed count, 40;
    // 1003 takes 35 as it is but refuses 50, above every listed count; 0 is refused.
    for (const Case& c : {Case{1001, 35, 106, 30}, Case{1002, 35, 0, 40}, Case{1003, 35, 0, 35},
                          Case{1003, 50, 106, 30}, Case{1001, 0, 106, 30}}) {
        PrinterProperties p = Thermal(c.vb);
        p.rec.caps.lineChars = {30, 40};
        p.rec.metrics.lineChars = 30;
        RecordingChannel ch;
        PropertySetters set(p, ch);
        EXPECT_EQ(set.Set(8016, c.requested, kReady), c.result) << c.vb << " " << c.requested;
        EXPECT_EQ(p.rec.metrics.lineChars, c.reads) << c.vb << " " << c.requested;
    }
}

// The journal starts at 40 columns on font 3, so moving the receipt to 42 also moves the journal.
TEST(PrinterPropertySetters, NarrowFontSwitchesBothStations) {
    PrinterProperties p = Thermal(1001);
    p.jrn.metrics.lineChars = 40;
    p.jrn.metrics.fontSelect = 3;
    RecordingChannel ch;
    PropertySetters set(p, ch);
    ASSERT_EQ(set.Set(8016, 42, kReady), 0);
    EXPECT_EQ(p.rec.metrics.lineChars, 42);
    EXPECT_EQ(p.jrn.metrics.lineChars, 42);
    EXPECT_TRUE(p.narrowFont);
    // First the receipt's station format goes out, then the print mode with the narrow-font flag.
    ASSERT_EQ(ch.sent.size(), 2u);
    EXPECT_EQ(ch.sent[0], std::make_tuple(2, uint8_t{0xA4}, uint8_t{0x30}));  // receipt, selection 3
    EXPECT_EQ(ch.sent[1], std::make_tuple(0, uint8_t{0xA6}, kModeNarrowFont));
    // Every Begin was matched by an End.
    EXPECT_EQ(ch.begun, ch.ended);
}

TEST(PrinterPropertySetters, RefusedCommandPutsEverythingBack) {
    PrinterProperties p = Thermal(1001);
    RecordingChannel ch;
    // Every Send is refused with 111, so the change must be undone.
    ch.answer = 111;
    PropertySetters set(p, ch);
    const PrinterProperties before = p;
    EXPECT_EQ(set.Set(8008, 42, kReady), 111);
    // The journal columns, font choice, narrow font and print-mode flags are all back to what they
    // were before the refused Set.
    EXPECT_EQ(p.jrn.metrics.lineChars, before.jrn.metrics.lineChars);
    EXPECT_EQ(p.jrn.metrics.fontSelect, before.jrn.metrics.fontSelect);
    EXPECT_EQ(p.narrowFont, before.narrowFont);
    EXPECT_EQ(p.printModeFlags, before.printModeFlags);

    ch.answer = 0;
    // Begin now refuses with 113, so Set returns that answer.
    ch.guard = 113;
    EXPECT_EQ(set.Set(8008, 42, kReady), 113);
    EXPECT_EQ(ch.ended, ch.begun - 1);  // a guard not taken is not released
}

TEST(PrinterPropertySetters, HeightSpacingAndQuality) {
    PrinterProperties p = Thermal(1001);
    RecordingChannel ch;
    PropertySetters set(p, ch);
    ASSERT_EQ(set.Set(8009, 18, kReady), 0);  // 18 dots: the 16-dot font with 2 dots spacing
    EXPECT_EQ(p.jrn.metrics.fontSelect, 1);
    EXPECT_EQ(p.jrn.metrics.lineHeight, 18);
    EXPECT_EQ(p.jrn.metrics.lineSpacing, 2);
    EXPECT_EQ(set.Set(8007, 1, kReady), 0);  // letter quality with the 16-dot font: refused quietly
    EXPECT_FALSE(p.jrn.metrics.letterQuality);

    EXPECT_EQ(set.Set(8018, 9, kReady), 0);  // clamped to 6
    EXPECT_EQ(p.rec.metrics.lineSpacing, 6);
    // Height 30 is the receipt's 24-dot font plus the clamped 6 dots of spacing, which leaves 12
    // sideways lines.
    EXPECT_EQ(p.rec.metrics.lineHeight, 30);
    EXPECT_EQ(p.rec.metrics.sidewaysMaxLines, 12);
    EXPECT_EQ(set.Set(8015, 1, kReady), 0);
    EXPECT_TRUE(p.rec.metrics.letterQuality);

    // The setters see this change, since they work on p itself.
    p.device.model = {16, 16};
    const size_t before = ch.sent.size();
    EXPECT_EQ(set.Set(8017, 40, kReady), 0);  // dot impact: nothing stored, nothing sent
    EXPECT_EQ(ch.sent.size(), before);
}

TEST(PrinterPropertySetters, CharacterSetAndFlagWhenIdle) {
    PrinterProperties p = Thermal();
    RecordingChannel ch;
    PropertySetters set(p, ch);
    // Sets 100 and 1252 are not among the listed {932, 998} and are refused with 106; 932 is
    // stored without any command going out.
    EXPECT_EQ(set.Set(8002, 100, kReady), 106);
    EXPECT_EQ(set.Set(8002, 1252, kReady), 106);
    EXPECT_EQ(set.Set(8002, 932, kReady), 0);
    EXPECT_EQ(p.characterSet, 932);
    EXPECT_TRUE(ch.sent.empty());

    p.device.model = {0, kVariantAsianThermal};
    p.common.characterSets = {936, 998};
    EXPECT_EQ(set.Set(8002, 936, kReady), 0);
    // On the Asian thermal variant, a character set change sends a command and restarts the
    // sequence once.
    EXPECT_EQ(ch.sent.back(), std::make_tuple(0, uint8_t{0xA7}, uint8_t{0x40}));
    EXPECT_EQ(ch.restarts, 1);

    // While output is not idle, the flag is only stored.
    EXPECT_EQ(set.Set(8005, 1, kReady), 0);
    EXPECT_EQ(p.flagWhenIdle, 1);
    ch.idle = true;
    EXPECT_EQ(set.Set(8005, 1, kReady), 0);
    // Once idle, the flag is reported at once: a single status 1001 is queued and the flag drops
    // back to 0.
    EXPECT_EQ(p.flagWhenIdle, 0);
    EXPECT_EQ(ch.updates, std::vector<int32_t>{1001});
}

TEST(PrinterMetricRules, SmallHelpers) {
    // An empty string counts as digits, but a null pointer does not.
    EXPECT_TRUE(IsDigitString(""));
    EXPECT_FALSE(IsDigitString(nullptr));
    EXPECT_FALSE(IsDigitString("12a"));
    int32_t dots = -1;
    // "A123B" measures 121 dots; an invalid character returns false and leaves the width
    // untouched.
    EXPECT_TRUE(GetCodabarWidth("A123B", &dots));
    EXPECT_EQ(dots, 121);
    dots = -1;
    EXPECT_FALSE(GetCodabarWidth("A1x", &dots));
    EXPECT_EQ(dots, -1);
    // The low bits, 6, are the spacing above the 16-dot base (22 - 16).
    EXPECT_EQ(StationFormatByte(1002, 1, 2, 1, true, 22), 0x80 | 0x40 | 0x20 | 0x08 | 6);
    // The low bits, 6, are 30 above the 24-dot base; no other bits are set with these arguments.
    EXPECT_EQ(StationFormatByte(1002, 2, 0, 0, false, 30), 6);
    EXPECT_EQ(GetSidewaysMaxLines(1002, 24), 15);
    EXPECT_EQ(GetSidewaysMaxLines(1001, 1), 14);
    // Forty-two columns on font 3 need a change only while the narrow font is off.
    EXPECT_TRUE(NeedsFontChange(42, 3, false));
    EXPECT_FALSE(NeedsFontChange(42, 3, true));
    EXPECT_FALSE(NeedsFontChange(42, 7, true));
}

struct ColumnRuleCase {
    int32_t columns;
    int32_t spacing;  // as the profile or an earlier rule left it
    int32_t fontSelect;
    int32_t height;
};

// Up to VersionBehavior 1001 the column rule puts the font's height on top of the spacing; a spacing
// that is still the profile's unchecked value saturates instead of overflowing.
TEST(PrinterMetricRules, OlderColumnRuleAddsTheFontHeightToTheSpacing) {
    // Normal spacings add the font's height, so 30 columns with spacing 3 give 24 + 3 = 27.
    // Spacings at or near INT32_MAX stop at INT32_MAX, and INT32_MIN just adds 24.
    const ColumnRuleCase cases[] = {
        {30, 3, 0, 27},
        {42, 0, 3, 24},
        {45, 6, 2, 22},
        {32, INT32_MAX, 0, INT32_MAX},
        {40, INT32_MAX - 10, 3, INT32_MAX},
        {48, INT32_MAX - 16, 2, INT32_MAX},
        {30, INT32_MIN, 0, INT32_MIN + 24},
    };
    for (const ColumnRuleCase& c : cases) {
        FontMetrics m{1, 0, c.spacing};
        ComputeFontMetrics(1001, MetricRule::kColumns, c.columns, m);
        EXPECT_EQ(m.fontSelect, c.fontSelect) << c.columns << " " << c.spacing;
        EXPECT_EQ(m.height, c.height) << c.columns << " " << c.spacing;
        // The rule never changes the spacing it was given.
        EXPECT_EQ(m.spacing, c.spacing);
    }
}

// The low three bits carry the spacing above its font's base (16 or 24 dots, both multiples of 8),
// for any spacing a caller passes.
TEST(PrinterMetricRules, StationFormatByteTakesTheSpacingBitsOfAnySpacing) {
    const struct {
        int32_t versionBehavior, spacing;
        uint8_t low;
    } cases[] = {{1002, 22, 6},        {1002, 30, 6},        {1002, 17, 1},
                 {1001, 5, 5},         {1002, INT32_MIN, 0}, {1002, INT32_MIN + 3, 3},
                 {1002, INT32_MAX, 7}, {1001, INT32_MIN + 1, 1}};
    for (const auto& c : cases) {
        EXPECT_EQ(StationFormatByte(c.versionBehavior, 2, 0, 0, false, c.spacing), c.low)
            << c.versionBehavior << " " << c.spacing;
    }
}

}  // namespace
