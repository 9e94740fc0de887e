// The port printer's portable rules: profile defaults, MapMode, the receipt line settings with
// their bounds, the status word and its StatusUpdateEvents, the station and line checks, and the
// byte strings it sends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/core/ResultCodes.h"
#include "services/portprinter/core/EscPosCommands.h"
#include "services/portprinter/core/PortPrinterProfile.h"
#include "services/portprinter/core/PortPrinterProperties.h"
#include "services/portprinter/core/PrinterStatus.h"
#include "services/portprinter/core/ReceiptLines.h"
#include "tests/printer/ProfileTestSupport.h"

namespace portprinter {
namespace {

using printertest::Dword;
using printertest::MapKey;
using printertest::Text;

// ---------------------------------------------------------------------------------------------
// Profile

TEST(PortPrinterProfileTest, AnEmptyProfileTakesTheDefaults) {
    // With empty device and receipt keys, every field takes its default, including a single-entry
    // character set list of 998 and a line chars list of 48.
    const PortPrinterProfile p = ReadPortPrinterProfile(MapKey{}, MapKey{});
    EXPECT_EQ(p.port, "\\\\.\\QLNPTR");
    EXPECT_EQ(p.model, "PX520");
    EXPECT_FALSE(p.px620);
    EXPECT_EQ(p.korvaneCustom, 0);
    EXPECT_TRUE(p.traceEnable);
    EXPECT_EQ(p.characterSets, (std::vector<uint32_t>{998}));
    EXPECT_EQ(p.lineChars, (std::vector<uint32_t>{48}));
    EXPECT_EQ(p.rotateListBarCode, "0");
    EXPECT_FALSE(p.presentReceipt);
}

// Model matching is by substring: PX520_CHINA still counts as PX520, and any name without PX520,
// such as TM-XYZ, is treated as the large family. Korvane_Custom is forced to 0 on PX520 and reads
// -1 on the large family when absent. The character set capability is 11 only for the plain PX520
// and PX620 names.
TEST(PortPrinterProfileTest, TheModelDecidesTheFamilyTheCustomVariantAndTheCharacterSetCapability) {
    struct Case {
        const char* model;
        std::optional<uint32_t> custom;
        bool px620;
        int32_t korvaneCustom;
        int32_t capCharacterSet;
        const char* deviceName;
    };
    const Case cases[] = {
        {"PX520", 5, false, 0, 11, "PX-520 POSPrinter"},                   // forced to 0 on a PX520
        {"PX520_CHINA", std::nullopt, false, 0, 10, "PX-520 POSPrinter"},  // contains, not equals
        {"PX620", std::nullopt, true, -1, 11, "PX-620 POSPrinter"},        // custom without the value
        {"PX620", 0, true, 0, 11, "PX-620 POSPrinter"},
        {"PX620_KOREA", 1, true, 1, 10, "PX-620 POSPrinter"},
        {"TM-XYZ", std::nullopt, true, -1, 10, "PX-620 POSPrinter"},
    };
    for (const Case& c : cases) {
        MapKey device{{"Model", Text(c.model)}};
        // The value is written only when the row has one, which makes the absent case reachable.
        if (c.custom) device.Set("Korvane_Custom", Dword(*c.custom));
        const PortPrinterProfile p = ReadPortPrinterProfile(device, MapKey{});
        EXPECT_EQ(p.px620, c.px620) << c.model;
        EXPECT_EQ(p.korvaneCustom, c.korvaneCustom) << c.model;
        EXPECT_EQ(CapabilityNumber(property::kCapCharacterSet, p), c.capCharacterSet) << c.model;
        EXPECT_STREQ(DeviceNameOf(p.px620), c.deviceName) << c.model;
    }
}

// All of "TRUE", "true", "T" and "t" count as true. The table includes capabilities left at their
// defaults, and 8548 is the numeric character set capability, 11 for the default PX520.
TEST(PortPrinterProfileTest, CapabilitiesComeFromTheirProfileValues) {
    const MapKey device{{"Present_Receipt", Text("TRUE")},
                        {"Present_Journal", Text("true")},
                        {"Sensor_CoverOpen", Text("T")},
                        {"Concurrent_Rec_Slp", Text("t")}};
    const MapKey receipt{{"Print_Bold", Text("TRUE")},
                         {"Rotate_Left90", Text("TRUE")},
                         {"Print_Underline", Text("TRUE")},
                         {"Sensor_Paper_NearEnd", Text("FALSE")}};
    const PortPrinterProfile p = ReadPortPrinterProfile(device, receipt);
    struct Case {
        int32_t index;
        int32_t value;
    };
    const Case cases[] = {{8501, 0}, {8503, 1}, {8504, 1}, {8505, 0}, {8513, 1}, {8515, 0},
                          {8518, 1}, {8524, 1}, {8525, 0}, {8527, 1}, {8531, 1}, {8532, 0},
                          {8544, 0}, {8547, 0}, {8549, 1}, {8548, 11}};
    for (const Case& c : cases) EXPECT_EQ(CapabilityNumber(c.index, p), c.value) << c.index;
    // Indices just outside the handled range return no value instead of a default.
    EXPECT_FALSE(CapabilityNumber(8500, p).has_value());
    EXPECT_FALSE(CapabilityNumber(8550, p).has_value());
}

// 1252 wins only when it appears in the list. An unlisted ANSI page, or an empty list, falls back
// to 998.
TEST(PortPrinterProfileTest, TheFirstCharacterSetIsTheAnsiCodePageOnlyWhenListed) {
    EXPECT_EQ(DefaultCharacterSet({437, 1252}, 1252), 1252);
    EXPECT_EQ(DefaultCharacterSet({1250}, 1252), 998);
    EXPECT_EQ(DefaultCharacterSet({}, 1252), 998);
}

// ---------------------------------------------------------------------------------------------
// MapMode and the receipt line settings

TEST(ReceiptLinesTest, MapModeConvertsDotsBothWays) {
    struct Case {
        int32_t mapMode;
        int32_t dots;
        int32_t shown;
    };
    // Mode 1 is one to one, and mode 4 gives 12.5 units per dot: 30 dots to 375. Modes 2 and 3 use
    // factors that do not come back exactly.
    const Case cases[] = {{1, 30, 30}, {2, 30, 212}, {3, 30, 147}, {4, 30, 375}, {2, 24, 170}};
    for (const Case& c : cases) {
        EXPECT_EQ(DotsToMapMode(c.dots, c.mapMode), c.shown) << c.mapMode;
        // Both directions truncate, so modes 2 and 3 lose one dot on the round trip: 30 dots
        // become 212 in mode 2 and come back as 29.
        EXPECT_EQ(MapModeToDots(c.shown, c.mapMode), c.dots - (c.mapMode == 2 || c.mapMode == 3 ? 1 : 0))
            << "truncated both ways, mode " << c.mapMode;
    }
    // INT32_MAX times 12.5 would overflow, so the result is held at INT32_MAX.
    EXPECT_EQ(DotsToMapMode(INT32_MAX, 4), INT32_MAX) << "saturates, never overflows";
    EXPECT_FALSE(IsMapMode(0));
    EXPECT_FALSE(IsMapMode(5));
}

TEST(ReceiptLinesTest, TheLineCharsChoiceTakesTheSmallestEntryNotBelow) {
    const std::vector<uint32_t> list{42, 48, 56};
    struct Case {
        int32_t wanted;
        int32_t value;
        size_t position;
    };
    // A value above every entry takes the last one: 60 gives 56 at position 2. A value at or below
    // the first entry, even a negative one, takes position 0.
    const Case cases[] = {{45, 48, 1}, {60, 56, 2}, {30, 42, 0}, {42, 42, 0}, {-7, 42, 0}, {56, 56, 2}};
    for (const Case& c : cases) {
        const std::optional<LineCharsChoice> choice = ChooseLineChars(list, c.wanted);
        ASSERT_TRUE(choice) << c.wanted;
        EXPECT_EQ(choice->value, c.value) << c.wanted;
        EXPECT_EQ(choice->position, c.position) << c.wanted;
    }
    // An empty list has no choice, rather than a zero default.
    EXPECT_FALSE(ChooseLineChars({}, 48).has_value());
}

// Sets the receipt and both rotations so the sideways figures are computed. Both the raw list text
// and its parsed numbers are filled, since the reader tests use both.
ReceiptModel Model(bool px620, const std::string& list = "42,48,56") {
    ReceiptModel model;
    model.px620 = px620;
    model.receiptPresent = true;
    model.left90 = model.right90 = true;
    model.lineCharsListText = list;
    ParseNumberList(list, model.lineCharsList);
    return model;
}

// 56 sits at position 2 of 42,48,56, which gives fontIndex 2 and fontB. Line_Height 20 then
// overrides that font's own height.
TEST(ReceiptLinesTest, TheFirstEnableReadsTheSettingsWithTheFontOfTheirPosition) {
    const MapKey receipt{{"Line_Chars", Dword(56)},          {"Line_Height", Dword(20)},
                         {"Line_Spacing", Dword(30)},        {"Line_Width", Dword(512)},
                         {"Print_Letter_Quality", Dword(1)}, {"Sideways_MaxLines", Dword(17)},
                         {"Sideways_MaxChars", Dword(69)},   {"Line_PaperCut", Dword(6)}};
    const ReceiptLines lines = ReadReceiptLineSettings(receipt, Model(true));
    EXPECT_EQ(lines.lineChars, 56);
    EXPECT_EQ(lines.fontIndex, 2);
    EXPECT_TRUE(lines.fontB);
    EXPECT_EQ(lines.lineHeight, 20) << "Line_Height replaces the font's";
    EXPECT_EQ(lines.lineSpacing, 30);
    EXPECT_EQ(lines.lineWidth, 512);
    EXPECT_TRUE(lines.letterQuality);
    EXPECT_EQ(lines.sidewaysMaxLines, 17);
    EXPECT_EQ(lines.sidewaysMaxChars, 69);
    EXPECT_EQ(lines.linesToPaperCut, 6);
}

// A Line_Chars the list does not hold used to keep its value with no font and zero metrics; it
// now takes the list's first entry and the rest is read as usual.
TEST(ReceiptLinesTest, ALineCharsOutsideTheListFallsBackToTheFirstEntry) {
    // Line_Height is never set here, so 24 in each row is the height of the chosen font.
    // Line_Spacing 30 still comes through after the fallback.
    struct Case {
        uint32_t lineChars;
        int32_t value;
        int32_t fontIndex;
    };
    const Case cases[] = {
        {33, 42, 0},  // not in the text at all
        {4, 42, 0},   // "4" occurs in the text: the smallest entry not below it
        {0, 48, 1},   // missing with a receipt: 48
        {50, 42, 0},  // not listed
    };
    for (const Case& c : cases) {
        const MapKey receipt{{"Line_Chars", Dword(c.lineChars)}, {"Line_Spacing", Dword(30)}};
        const ReceiptLines lines = ReadReceiptLineSettings(receipt, Model(false));
        EXPECT_EQ(lines.lineChars, c.value) << c.lineChars;
        EXPECT_EQ(lines.fontIndex, c.fontIndex) << c.lineChars;
        EXPECT_EQ(lines.lineHeight, 24) << c.lineChars;
        EXPECT_EQ(lines.lineSpacing, 30) << c.lineChars << ": the rest is still read";
    }
}

// Height and spacing could reach 0 dots and were then divided by; both stay at one dot or more,
// and the spacing within what ESC 3 carries.
TEST(ReceiptLinesTest, HeightAndSpacingNeverReachZeroAndDivisionsAreSafe) {
    // Negative heights and spacings are stored as their unsigned DWORD bit pattern and still end
    // at the defaults: height 24 and spacing 1. Spacing 400 is held at 127, and height 1000 at
    // 255.
    struct Case {
        std::optional<int32_t> height;
        std::optional<int32_t> spacing;
        int32_t wantHeight;
        int32_t wantSpacing;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, 24, 1},
        {0, 0, 24, 1},
        {-3, -9, 24, 1},
        {16, 400, 16, 127},
        {1000, 30, 255, 30},
    };
    for (const Case& c : cases) {
        MapKey receipt{{"Line_Chars", Dword(42)}, {"Line_Width", Dword(512)}};
        if (c.height) receipt.Set("Line_Height", Dword(static_cast<uint32_t>(*c.height)));
        if (c.spacing) receipt.Set("Line_Spacing", Dword(static_cast<uint32_t>(*c.spacing)));
        ReceiptLines lines = ReadReceiptLineSettings(receipt, Model(false));
        EXPECT_EQ(lines.lineHeight, c.wantHeight);
        EXPECT_EQ(lines.lineSpacing, c.wantSpacing);
        UpdateSpacingFigures(lines, Model(false));
        // Whatever spacing was read, the paper-cut line count must stay above zero.
        EXPECT_GT(lines.linesToPaperCut, 0);
    }
    // A spacing asked for in a fine MapMode can round to 0 dots: the line height holds it up.
    EXPECT_EQ(LimitLineSpacing(MapModeToDots(5, 4), 0), 1);
    EXPECT_EQ(LimitLineSpacing(MapModeToDots(5, 4), 24), 24);
    EXPECT_EQ(LimitLineSpacing(200, 24), 127);
    // The 127 ceiling also holds when the line height alone is above it.
    EXPECT_EQ(LimitLineSpacing(30, 200), 127) << "a height above the command's range";
    // Spacing 0 set directly, bypassing the reader: the update still produces a count of 180
    // instead of dividing by zero.
    ReceiptLines zero;
    zero.lineSpacing = 0;
    zero.lineWidth = 512;
    UpdateSpacingFigures(zero, Model(true));
    EXPECT_EQ(zero.linesToPaperCut, 180);
}

TEST(ReceiptLinesTest, SidewaysAndPaperCutFollowTheModelAndSettings) {
    struct Case {
        bool px620;
        bool custom;
        int32_t lineChars, fontIndex, width, spacing, height;
        int32_t maxChars, maxLines, extraFeed, paperCut;
    };
    // On the small model, raising the spacing from 30 to 127 drops the sideways lines from 17 to 4
    // and the cut lines from 6 to 2. The custom large model at width 384 loses one sideways line
    // and adds a 12-dot feed when the height is 24, but not when it is 16.
    const Case cases[] = {
        {false, false, 48, 1, 512, 30, 24, 69, 17, 0, 6},
        {false, false, 42, 0, 512, 127, 24, 92, 4, 0, 2},
        {true, false, 42, 0, 512, 30, 24, 69, 17, 0, 6},
        {true, false, 56, 2, 420, 24, 16, 103, 17, 0, 8},
        {true, true, 48, 1, 420, 24, 24, 110, 17, 0, 8},
        {true, true, 48, 1, 384, 24, 24, 110, 15, 12, 8},  // one line less, 12 dots extra feed
        {true, true, 48, 1, 384, 24, 16, 110, 16, 0, 8},
    };
    for (const Case& c : cases) {
        ReceiptModel model = Model(c.px620);
        model.custom = c.custom;
        ReceiptLines lines;
        lines.lineChars = c.lineChars;
        lines.fontIndex = c.fontIndex;
        lines.lineWidth = c.width;
        lines.lineSpacing = c.spacing;
        lines.lineHeight = c.height;
        UpdateSidewaysChars(lines, model);
        UpdateSpacingFigures(lines, model);
        EXPECT_EQ(lines.sidewaysMaxChars, c.maxChars) << c.lineChars << "/" << c.width;
        EXPECT_EQ(lines.sidewaysMaxLines, c.maxLines) << c.lineChars << "/" << c.width;
        EXPECT_EQ(lines.sidewaysExtraFeed, c.extraFeed) << c.lineChars << "/" << c.width;
        EXPECT_EQ(lines.linesToPaperCut, c.paperCut) << c.spacing;
    }
    // Without either rotation, both sideways figures are 0 while the paper-cut count is still
    // computed: 8 at spacing 24.
    ReceiptModel flat = Model(false);
    flat.left90 = flat.right90 = false;
    ReceiptLines lines;
    lines.lineChars = 48;
    lines.lineSpacing = 24;
    lines.lineWidth = 512;
    UpdateSidewaysChars(lines, flat);
    UpdateSpacingFigures(lines, flat);
    EXPECT_EQ(lines.sidewaysMaxChars, 0);
    EXPECT_EQ(lines.sidewaysMaxLines, 0);
    EXPECT_EQ(lines.linesToPaperCut, 8);
}

// ---------------------------------------------------------------------------------------------
// Status word

uint32_t Word(uint8_t b0, uint8_t b1 = 0, uint8_t b2 = 0) {
    // Packs three status bytes into one word, with b0 as the lowest byte.
    return b0 | b1 << 8 | b2 << 16;
}

TEST(PrinterStatusTest, TheStatusWordDecodesOnlyWhenValid) {
    struct Case {
        uint32_t word;
        bool valid;
        // The defaults let the invalid rows give only the word and false.
        bool offline = false, cover = false, empty = false, nearEnd = false, head = false, fatal = false;
    };
    // The first byte must carry 0x10 and none of 0x01, 0x02 or 0x80, as the invalid rows show.
    // 0x08 is offline, and cover open (0x20) appears only with it. In the third byte, 0x08 is
    // empty only while offline and 0x02 is near end. In the second byte, 0x40 is head temperature,
    // and 0x20 is fatal only while offline.
    const Case cases[] = {
        {Word(0x10), true, false, false, false, false, false, false},
        {Word(0x18), true, true, false, false, false, false, false},
        {Word(0x38), true, true, true, false, false, false, false},
        {Word(0x18, 0, 0x08), true, true, false, true, false, false, false},
        {Word(0x10, 0, 0x08), true, false, false, false, false, false, false},  // empty needs offline
        {Word(0x10, 0, 0x02), true, false, false, false, true, false, false},
        {Word(0x10, 0x40), true, false, false, false, false, true, false},
        {Word(0x18, 0x20), true, true, false, false, false, false, true},
        {Word(0x10, 0x20), true, false, false, false, false, false, false},
        {Word(0x00), false},
        {Word(0x11), false},
        {Word(0x90), false},
        {Word(0x12), false},
    };
    for (const Case& c : cases) {
        const std::optional<StatusFlags> f = DecodeStatusWord(c.word);
        ASSERT_EQ(f.has_value(), c.valid) << std::hex << c.word;
        if (!f) continue;
        EXPECT_EQ(f->offline, c.offline) << std::hex << c.word;
        EXPECT_EQ(f->coverOpen, c.cover) << std::hex << c.word;
        EXPECT_EQ(f->paperEmpty, c.empty) << std::hex << c.word;
        EXPECT_EQ(f->nearEnd, c.nearEnd) << std::hex << c.word;
        EXPECT_EQ(f->headTemperature, c.head) << std::hex << c.word;
        EXPECT_EQ(f->fatal, c.fatal) << std::hex << c.word;
    }
}

TEST(PrinterStatusTest, TheEnableReportsEverySensorsState) {
    // The sensor flags are positional. Setting only the second one reports only paper (26), so the
    // second flag is the paper sensor.
    const StatusSensors all{true, true, true};
    struct Case {
        StatusSensors sensors;
        uint32_t word;
        std::vector<int32_t> updates;
    };
    // The codes are the OPOS status update values: 11/12 for cover open or closed, and 24/25/26
    // for paper empty, near empty or OK. Empty together with near end reports 24 alone. An invalid
    // word or an all-false sensor set reports nothing.
    const Case cases[] = {
        {all, Word(0x10), {12, 26}},
        {all, Word(0x38), {11, 26}},
        {all, Word(0x18, 0, 0x0A), {12, 24}},
        {all, Word(0x10, 0, 0x02), {12, 25}},
        {{false, true, false}, Word(0x10), {26}},
        {{}, Word(0x38), {}},
        {all, Word(0x00), {}},  // not valid
    };
    for (const Case& c : cases) {
        PrinterStatus status(c.sensors);
        EXPECT_EQ(status.ReadInitial(c.word), c.updates) << std::hex << c.word;
    }
}

TEST(PrinterStatusTest, LaterReadingsReportChangesOnly) {
    PrinterStatus status({true, true, true});
    status.ReadInitial(Word(0x10));
    struct Step {
        uint32_t word;
        std::vector<int32_t> updates;
    };
    // While the cover is open, paper changes are not reported. So closing it again over the same
    // empty paper reports only 12, because 24 was already sent before the cover opened.
    const Step steps[] = {
        {Word(0x10), {}},
        {Word(0x10, 0, 0x02), {25}},
        {Word(0x18, 0, 0x0A), {24}},  // empty and still near end: only 24
        {Word(0x38, 0, 0x0A), {11}},  // cover open: paper not followed
        {Word(0x18, 0, 0x0A), {12}},
        {Word(0x10), {26}},           // good again
        {Word(0x18, 0, 0x0A), {24}},  // both at once: 24 only
        {Word(0x99), {}},             // not valid: nothing
    };
    for (const Step& s : steps) EXPECT_EQ(status.Refresh(s.word), s.updates) << std::hex << s.word;
}

TEST(PrinterStatusTest, AnErrorRecoversWhenItsCauseIsGone) {
    PrinterStatus status({true, true, true});
    // 0x38 with 0x60 in the second byte sets cover open, head temperature and fatal all at once,
    // but not paper empty. That is why the paper code and 0 count as recovered from the start.
    status.ReadInitial(Word(0x38, 0x60));
    EXPECT_FALSE(status.HasRecovered(kExtendedCoverOpen));
    EXPECT_FALSE(status.HasRecovered(kExtendedFatal));
    EXPECT_FALSE(status.HasRecovered(kExtendedFatalLine));
    EXPECT_FALSE(status.HasRecovered(kExtendedHeadTemperature));
    EXPECT_TRUE(status.HasRecovered(kExtendedRecEmpty));
    EXPECT_TRUE(status.HasRecovered(0));
    // A clean word clears every cause, so each earlier error now reports recovery.
    status.Refresh(Word(0x10));
    for (int32_t code : {kExtendedCoverOpen, kExtendedFatal, kExtendedHeadTemperature})
        EXPECT_TRUE(status.HasRecovered(code)) << code;
}

TEST(PrinterStatusTest, TheStationCheckAnswersTheFirstProblem) {
    struct Case {
        uint32_t word;
        int32_t station;
        bool errorPending;
        int32_t result, extended;
    };
    // A pending error answers 113 before any hardware fault. Cover, empty paper, head temperature
    // and fatal follow in the order of the rows. Offline answers 108 even for station 9, which
    // would otherwise get 106 like station 7. The slip station 4 ignores the empty-paper bit but
    // not offline.
    const Case cases[] = {
        {Word(0x10), 2, false, 0, 0},
        {Word(0x38), 2, false, 114, 201},
        {Word(0x18, 0, 0x08), 2, false, 114, 203},
        {Word(0x18, 0, 0x08), 4, false, 108, 0},  // the slip has no sensor; offline still counts
        {Word(0x10, 0x40), 2, false, 111, 100006},
        {Word(0x18, 0x20), 2, false, 111, 100003},
        {Word(0x18), 2, false, 108, 0},
        {Word(0x10), 7, false, 106, 0},
        {Word(0x18), 9, false, 108, 0},
        {Word(0x38), 2, true, 113, 0},
    };
    for (const Case& c : cases) {
        PrinterStatus status({true, true, true});
        status.ReadInitial(c.word);
        const StationCheck check = CheckStationReady(status, c.station, c.errorPending);
        EXPECT_EQ(check.result, c.result) << std::hex << c.word << " station " << c.station;
        EXPECT_EQ(check.extended, c.extended) << std::hex << c.word << " station " << c.station;
    }
}

TEST(LineReadinessTest, OnlyTheFirstOutputAfterTheLineWentIsRefused) {
    const LineSignals ready{false, false, false, true, false};
    struct Case {
        LineSignals signals;
        int32_t result;
    };
    // The fourth signal must be set and the others clear for the line to be ready. A set first or
    // second signal answers 107; the third, a clear fourth, or a set fifth answers 108.
    const Case cases[] = {
        {{true, false, false, true, false}, 107}, {{false, true, false, true, false}, 107},
        {{false, false, true, true, false}, 108}, {{false, false, false, false, false}, 108},
        {{false, false, false, true, true}, 108},
    };
    for (const Case& c : cases) {
        LineReadiness line;
        const LineReadiness::Answer first = line.Check(c.signals, true);
        EXPECT_EQ(first.result, c.result);
        EXPECT_EQ(first.change, LineReadiness::Change::kLost);
        EXPECT_TRUE(first.notReady);
        // Only the first check after the loss refuses. notReady stays true until the signals
        // return, which reports kBack.
        const LineReadiness::Answer second = line.Check(c.signals, true);
        EXPECT_EQ(second.result, 0) << "the port server answers for later outputs";
        EXPECT_EQ(second.change, LineReadiness::Change::kNone);
        EXPECT_TRUE(second.notReady);
        const LineReadiness::Answer back = line.Check(ready, true);
        EXPECT_EQ(back.result, 0);
        EXPECT_EQ(back.change, LineReadiness::Change::kBack);
        EXPECT_FALSE(back.notReady);
    }
    // With the second argument false, the check answers 0 and reports no change, whatever the
    // signals.
    LineReadiness disabled;
    EXPECT_EQ(disabled.Check({true, false, false, true, false}, false).result, 0);
    EXPECT_EQ(disabled.Check(ready, false).change, LineReadiness::Change::kNone);
}

// ---------------------------------------------------------------------------------------------
// Byte strings

Bytes Hex(const std::string& text) {
    // Dereferences without checking, so it is used only on literals that parse.
    return *ParseHexText(text);
}

TEST(EscPosCommandsTest, TheInitialisationIsTheModelsStringInOrder) {
    struct Case {
        PrinterSettings settings;
        const char* bytes;
    };
    PrinterSettings px520;
    px520.fontIndex = 1;
    px520.printMode = 0x81;  // only bit 0 stays
    px520.characterSet = 932;
    px520.lineSpacing = 30;
    px520.letterQuality = true;
    PrinterSettings px620;
    px620.px620 = true;
    px620.fontIndex = 2;
    px620.characterSet = 1250;  // not known: 998 and zeros
    px620.lineSpacing = 24;
    px620.upsideDown = true;
    // ESC 3 carries twice the dot spacing: 30 dots give 0x3C and 24 give 0x30. On PX520, only bit
    // 0 of printMode reaches ESC !. Letter quality and upside-down show up as the GS b and ESC {
    // arguments. The large model adds ESC M, FS ( A and GS ( N. An unknown character set prints
    // zeros.
    const Case cases[] = {
        {px520,
         "1B3D01"
         "1B6100"
         "1B2101"
         "1D4200"
         "1C2100"
         "1B7401"
         "1B5208"
         "1C4301"
         "1B333C"
         "1B7B00"
         "1B6334FC"
         "1D4C0000"
         "1D6201"},
        {px620,
         "1B3D01"
         "1B6100"
         "1B2101"
         "1D4200"
         "1C2100"
         "1B4D02"
         "1C284102003002"
         "1D284E02003031"
         "1B7400"
         "1B5200"
         "1C4300"
         "1B3330"
         "1B7B01"
         "1B6334FC"
         "1D4C0000"
         "1D6200"},
    };
    // Each case is copied, because InitialisationBytes writes back into the settings it is given,
    // such as the characterSize reset checked next.
    for (Case c : cases) {
        EXPECT_EQ(InitialisationBytes(c.settings), Hex(c.bytes)) << c.bytes;
        EXPECT_EQ(c.settings.characterSize, 0);
    }
    PrinterSettings unknown = px620;
    // Called only for its side effect: the unknown 1250 is replaced by 998 in the settings.
    InitialisationBytes(unknown);
    EXPECT_EQ(unknown.characterSet, 998);
}

TEST(EscPosCommandsTest, CodePagesAndSetterStrings) {
    struct Page {
        int32_t set;
        const char* bytes;
        int32_t stored;
    };
    // Each string starts with ESC = 1, then ESC t, ESC R and FS C. 1250 has no entry, so it prints
    // zeros and is stored as 998.
    const Page pages[] = {
        {437, "1B3D011B74001B52001C4300", 437}, {850, "1B3D011B74021B52001C4300", 850},
        {858, "1B3D011B74131B52001C4300", 858}, {874, "1B3D011B74FF1B52001C4300", 874},
        {932, "1B3D011B74011B52081C4301", 932}, {936, "1B3D011B74001B52001C4302", 936},
        {949, "1B3D011B74021B520D1C4302", 949}, {1250, "1B3D011B74001B52001C4300", 998},
    };
    for (const Page& p : pages) {
        EXPECT_EQ(CharacterSetBytes(CodePageOf(p.set)), Hex(p.bytes)) << p.set;
        EXPECT_EQ(CodePageOf(p.set).characterSet, p.stored) << p.set;
    }
    EXPECT_EQ(LineSpacingBytes(30), Hex("1B3D011B333C"));
    // 127 doubles to 0xFE. 500 is held at the same byte instead of being truncated modulo 256.
    EXPECT_EQ(LineSpacingBytes(127), Hex("1B3D011B33FE"));
    EXPECT_EQ(LineSpacingBytes(500), Hex("1B3D011B33FE")) << "never wraps in the byte";
    EXPECT_EQ(LetterQualityBytes(true), Hex("1B3D011D6201"));
    PrinterSettings px520;
    px520.printMode = 1;
    EXPECT_EQ(FontSelectionBytes(px520), Hex("1B3D011B2101"));
    PrinterSettings px620;
    px620.px620 = true;
    px620.fontIndex = 1;
    // The large model selects the font with ESC M plus FS ( A. The small model uses ESC ! with
    // printMode.
    EXPECT_EQ(FontSelectionBytes(px620), Hex("1B3D011B4D011C284102003001"));
}

TEST(EscPosCommandsTest, DirectIOHexTextKeepsTheLeadingPairs) {
    struct Case {
        const char* text;
        std::optional<Bytes> bytes;
    };
    // Parsing takes whole hex pairs from the start, in either case, and stops at the first
    // character that is not a pair, including a space or an odd final digit. Text with no complete
    // leading pair gives no value at all.
    const Case cases[] = {
        {"1b40zz", Bytes{0x1B, 0x40}}, {"1B4", Bytes{0x1B}}, {"0a0D", Bytes{0x0A, 0x0D}},
        {"ff 00", Bytes{0xFF}},        {"", std::nullopt},   {"z1", std::nullopt},
        {"1", std::nullopt},           {"1g", std::nullopt}, {"-12", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseHexText(c.text), c.bytes) << c.text;
}

TEST(PortPrinterPropertiesTest, SettersAndListTexts) {
    struct Case {
        int32_t index;
        bool known;
        Precondition precondition;
    };
    // 8014 and 8028 have no setter row. Rows marked kClaimedEnabled are ones whose setter needs
    // the device claimed and enabled.
    const Case cases[] = {
        {8001, true, Precondition::kNone},           {8002, true, Precondition::kClaimedEnabled},
        {8008, true, Precondition::kClaimedEnabled}, {8013, true, Precondition::kNone},
        {8017, true, Precondition::kClaimedEnabled}, {8036, true, Precondition::kNone},
        {8014, false, Precondition::kNone},          {8028, false, Precondition::kNone}};
    for (const Case& c : cases) {
        const SetterRow* row = FindPortPrinterSetter(c.index);
        ASSERT_EQ(row != nullptr, c.known) << c.index;
        if (row != nullptr) {
            EXPECT_EQ(row->precondition, c.precondition) << c.index;
        }
    }
    // List properties are answered from the profile text as written: the rotation list defaults to
    // "0", and the journal list, which nothing fills, to an empty string.
    const PortPrinterProfile p = ReadPortPrinterProfile(MapKey{{"CharacterSetList", Text("437,932")}},
                                                        MapKey{{"Line_Chars_List", Text("42,48")}});
    EXPECT_EQ(ProfileString(property::kCharacterSetList, p), "437,932");
    EXPECT_EQ(ProfileString(property::kRecLineCharsList, p), "42,48");
    EXPECT_EQ(ProfileString(property::kRecBarCodeRotationList, p), "0");
    EXPECT_EQ(ProfileString(property::kJrnLineCharsList, p), "");
    // An index the table does not know returns no value, not an empty string.
    EXPECT_FALSE(ProfileString(1008009, p).has_value());
}

}  // namespace
}  // namespace portprinter
