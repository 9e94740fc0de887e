/*
 * Checks how the printer core turns a device profile into values: model keywords, single-value
 * rules, device values with their cross rules, character-set and station caps, and station
 * metrics. Each test builds a MapKey from Text and Dword values, passes it (or a null subkey) to a
 * reader, and compares the returned struct field by field. ReadStationMetrics also writes into the
 * MetricsContext it is given, so the tests check the narrow font and print-mode flags it leaves
 * there as well as its result code.
 */
#include "services/printer/core/PrinterMetrics.h"
#include "services/printer/core/PrinterProfile.h"
#include "tests/printer/ProfileTestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace printer;
using printertest::Dword;
using printertest::MapKey;
using printertest::Text;

// One keyword case: text is nullopt when the profile has no value at all, and model is the
// PrinterModel the lookup must return.
struct ModelCase {
    std::optional<std::string> text;
    PrinterModel model;
};

TEST(PrinterModelTable, FirstKeywordTheTextBeginsWithWins) {
    // Matching ignores case and needs only a prefix ("THERMAL 80MM", "asiandot-2"); a text that
    // begins with no keyword, such as "japanesethermal" or "Therm", and an empty or missing text
    // all fall back to {0, 0}.
    const ModelCase cases[] = {
        {std::nullopt, {0, 0}},
        {std::string("Thermal"), {0, 0}},
        {std::string("THERMAL 80MM"), {0, 0}},
        {std::string("japanesethermal"), {0, 0}},
        {std::string("AsianThermal"), {0, 1}},
        {std::string("BrelDot"), {16, 16}},
        {std::string("asiandot-2"), {16, 17}},
        {std::string("JapaneseDot"), {16, 18}},
        {std::string("HangulDot"), {16, 19}},
        {std::string("Therm"), {0, 0}},
        {std::string("Laser"), {0, 0}},
        {std::string(""), {0, 0}},
    };
    for (const ModelCase& c : cases) {
        // A failing case prints its text, or "<missing>" for nullopt, so the row can be found.
        EXPECT_EQ(ModelFromKeyword(c.text), c.model) << c.text.value_or("<missing>");
    }
}

TEST(PrinterProfileRules, SingleValues) {
    // Any timeout below 500, including 0 and negatives, becomes 12000; 500 is the smallest value
    // kept as it is.
    EXPECT_EQ(CommandTimeoutRule(0), 12000);
    EXPECT_EQ(CommandTimeoutRule(499), 12000);
    EXPECT_EQ(CommandTimeoutRule(500), 500);
    EXPECT_EQ(CommandTimeoutRule(-5), 12000);

    struct StampCase {
        int32_t read;
        bool shift;
        int32_t stamp;
    };
    // Out-of-range reads (-1, 7) give 1, and the shift flag changes in-range results: 6 gives 5
    // without it and 6 with it, while 0 gives 0 without it and 1 with it.
    for (const StampCase& c :
         {StampCase{-1, false, 1}, StampCase{7, false, 1}, StampCase{6, false, 5}, StampCase{6, true, 6},
          StampCase{0, true, 1}, StampCase{0, false, 0}, StampCase{3, true, 3}}) {
        EXPECT_EQ(DefaultStampRule(c.read, c.shift), c.stamp) << c.read << " " << c.shift;
    }

    // A missing version, and one below 1.2.0, give 1001; "1.2.0" gives 1002 and "1.3.0" gives
    // 1003.
    EXPECT_EQ(VersionBehaviorRule(std::nullopt), 1001);
    EXPECT_EQ(VersionBehaviorRule(std::string("1.2")), 1001);  // three characters: not parsed
    EXPECT_EQ(VersionBehaviorRule(std::string("1.2.0")), 1002);
    EXPECT_EQ(VersionBehaviorRule(std::string("0.9.0")), 1001);
    EXPECT_EQ(VersionBehaviorRule(std::string("1.3.0")), 1003);

    // Thirty characters is the longest font name kept; one more and the rule returns an empty
    // name.
    EXPECT_EQ(FontNameRule(std::string(30, 'x')), std::string(30, 'x'));
    EXPECT_EQ(FontNameRule(std::string(31, 'x')), "");
}

TEST(PrinterProfile, DefaultsOfAnEmptyKey) {
    // A key with no values at all, so every field shows its default.
    const DeviceValues v = ReadDeviceValues(MapKey{});
    EXPECT_EQ(v.port, "COM3");
    EXPECT_EQ(v.portInitString, "19200,N,8,1");
    EXPECT_EQ(v.commandTimeout, 12000);
    EXPECT_EQ(v.model, (PrinterModel{0, 0}));
    EXPECT_EQ(v.deviceName, kDeviceNameDefault);
    EXPECT_EQ(v.defaultStamp, 1);
    EXPECT_EQ(v.versionBehavior, 1001);
    EXPECT_TRUE(v.traceEnable);
    EXPECT_FALSE(v.traceSeparate);
    EXPECT_EQ(v.InitialPrintModeFlags(), 0);

    // A thermal model with code page 1252 and no Asian code page gets capability 11 and the two
    // typefaces.
    const CharacterSetCaps cs = CharacterSetCapsFor(v.model, 1252, 0);
    EXPECT_EQ(cs.capCharacterSet, 11);
    EXPECT_EQ(cs.fontTypefaceList, "Mincho,Gothic");
    EXPECT_EQ(cs.fontTypeCount, 2);

    // An empty text is taken as missing.
    const DeviceValues empty = ReadDeviceValues(MapKey{{"Port", Text("")}, {"Port_Initialize_String", Text("")}});
    EXPECT_EQ(empty.port, "COM3");
    EXPECT_EQ(empty.portInitString, "19200,N,8,1");
}

TEST(PrinterProfile, ValuesAndTheirCrossRules) {
    // Command_Timeout 499 goes through the timeout rule, and the journal invert is asked for while
    // the journal is marked absent.
    MapKey key{{"Port", Text("COM1")},           {"Command_Timeout", Dword(499)},
               {"Model", Text("BrelDot")},       {"Present_Journal", Text("FALSE")},
               {"Journal_Invert", Text("TRUE")}, {"Alt_ANKFont", Text("True")},
               {"Default_Stamp", Text("6")},     {"Trace_Enable", Text("no")}};
    const DeviceValues v = ReadDeviceValues(key);
    EXPECT_EQ(v.port, "COM1");
    EXPECT_EQ(v.commandTimeout, 12000);
    EXPECT_EQ(v.deviceDescription, kDeviceDescriptionBrelDot);
    EXPECT_EQ(v.deviceName, kDeviceNameBrelDot);
    EXPECT_FALSE(v.journalInvert);  // no journal
    // Default_Stamp "6" with no Bitmap_Shift value becomes 5, as DefaultStampRule(6, false) gives.
    EXPECT_EQ(v.defaultStamp, 5);
    // "True" in mixed case counts as set, while the journal invert flag stays out because there is
    // no journal.
    EXPECT_EQ(v.InitialPrintModeFlags(), kModeAltAnkFont);
    // A text of "no" reads as false, which turns off the default-true trace.
    EXPECT_FALSE(v.traceEnable);

    // With the journal present, the same Journal_Invert value now adds its print-mode flag.
    key.Set("Present_Journal", Text("TRUE"));
    EXPECT_EQ(ReadDeviceValues(key).InitialPrintModeFlags(), kModeAltAnkFont | kModeJournalInvert);
}

TEST(PrinterProfile, CharacterSetsByModelAndCodePage) {
    struct Case {
        // variant is the second half of a dot model {16, variant}, acp the code page passed, asian
        // the Asian code page passed, and cap the capability expected.
        int32_t variant;
        uint32_t acp;
        int32_t asian;
        int32_t cap;
    };
    // Variants 16 and 17 with no Asian code page give 998; given an Asian code page of 932,
    // variants 16 and 19 give 11.
    for (const Case& c : {Case{1, 932, 0, 10}, Case{18, 1252, 0, 11}, Case{16, 932, 932, 11},
                          Case{16, 932, 0, 998}, Case{17, 1252, 0, 998}, Case{19, 932, 932, 11}}) {
        const CharacterSetCaps caps = CharacterSetCapsFor({16, c.variant}, c.acp, c.asian);
        EXPECT_EQ(caps.capCharacterSet, c.cap) << c.variant << " " << c.acp;
        // No dot model gets a typeface list in any of these cases.
        EXPECT_EQ(caps.fontTypefaceList, "");
    }

    // With no subkey, the list falls back to 998 alone, which also becomes the initial set.
    const CommonCaps none = ReadCommonCaps(nullptr, {0, 0}, 1252);
    EXPECT_EQ(none.characterSetList, "998");
    EXPECT_EQ(none.characterSets, std::vector<uint32_t>{998});
    EXPECT_EQ(none.initialCharacterSet, 998);

    const MapKey asian{{"CharacterSetList", Text("998")}, {"CharacterSet", Dword(936)}};
    // The CharacterSet value 936 is added behind 998 in the list text, while characterSets holds
    // 936 ahead of 998.
    const CommonCaps a = ReadCommonCaps(&asian, {16, kVariantAsianDot}, 936);
    EXPECT_EQ(a.characterSetList, "998,936");
    EXPECT_EQ(a.characterSets, (std::vector<uint32_t>{936, 998}));
    EXPECT_EQ(a.asianCodePage, 936);
    EXPECT_EQ(a.initialCharacterSet, 936);

    const MapKey listed{{"CharacterSetList", Text("998,1252")}};
    // With no CharacterSet value, the initial set comes out as 1252, the code page passed, which
    // the list holds.
    EXPECT_EQ(ReadCommonCaps(&listed, {0, 0}, 1252).initialCharacterSet, 1252);
    const MapKey unlisted{{"CharacterSet", Dword(437)}};
    EXPECT_EQ(ReadCommonCaps(&unlisted, {0, 0}, 1252).initialCharacterSet, 437);  // taken as it is
}

TEST(PrinterProfile, StationCapsAndMissingSubkeys) {
    const MapKey receipt{{"Print_Bold", Text("T")}, {"Rotate_180", Text("T")}, {"Print_PaperCut", Text("T")}};
    const StationCaps rec = ReadStationCaps(Station::kReceipt, &receipt, {0, 0}, {});
    EXPECT_TRUE(rec.bold && rec.rotate180 && rec.papercut);
    // With no Line_Chars_List value, the receipt list reads "30".
    EXPECT_EQ(rec.lineCharsList, "30");
    EXPECT_EQ(rec.barCodeRotationList, "0");
    // The thermal receipt lists rotation 0, while model {16, 16} lists none.
    EXPECT_EQ(ReadStationCaps(Station::kReceipt, &receipt, {16, 16}, {}).barCodeRotationList, "");

    const MapKey journal{{"Rotate_180", Text("T")}};
    EXPECT_FALSE(ReadStationCaps(Station::kJournal, &journal, {0, 0}, {}).rotate180);  // not read

    // The last argument carries the caps of an earlier read, used where the subkey lacks a value.
    StationCaps previous;
    previous.lineCharsList = "40";
    const MapKey slip{{"Slip_FullSize", Text("T")}};
    const StationCaps slp = ReadStationCaps(Station::kSlip, &slip, {16, 16}, previous);
    EXPECT_EQ(slp.lineCharsList, "40");  // kept when missing
    // The slip's maximum follows the list kept from previous.
    EXPECT_EQ(slp.slipMaxChars, 40);
    EXPECT_TRUE(slp.fullslip);

    // Without a subkey, nothing of previous is kept: the list is empty and the maximum is 0.
    const StationCaps gone = ReadStationCaps(Station::kSlip, nullptr, {16, 16}, previous);
    EXPECT_EQ(gone.lineCharsList, "");
    EXPECT_EQ(gone.slipMaxChars, 0);
}

TEST(PrinterProfile, StationMetrics) {
    // Starts with no narrow font and no mode flags; ReadStationMetrics writes into this context.
    MetricsContext ctx{{0, 0}, 1001, false, 0};
    StationCaps recCaps;
    recCaps.lineChars = {30, 32, 42};
    MapKey rec{{"Line_Chars", Dword(42)},
               {"Line_Spacing", Dword(3)},
               {"Line_Height", Dword(27)},
               {"Sideways_MaxChars", Dword(41)}};
    StationMetrics m;
    // Forty-two columns select font 3 and turn the narrow font on in the context, both for the
    // station and as a print-mode flag.
    EXPECT_EQ(ReadStationMetrics(Station::kReceipt, &rec, true, recCaps, ctx, m), 0);
    EXPECT_EQ(m.lineChars, 42);
    EXPECT_EQ(m.fontSelect, 3);
    EXPECT_EQ(m.lineHeight, 27);
    EXPECT_EQ(m.lineSpacing, 3);
    EXPECT_EQ(m.sidewaysMaxChars, 42);  // rounded up to even
    // Thirteen sideways lines for this 27-dot height.
    EXPECT_EQ(m.sidewaysMaxLines, 13);
    EXPECT_TRUE(ctx.narrowFont);
    EXPECT_EQ(ctx.printModeFlags, kModeNarrowFont);

    rec.Set("Line_Chars", Dword(35));  // not listed
    StationMetrics bad;
    // An unlisted count returns 111; lineChars keeps the requested 35 and the height is never
    // filled.
    EXPECT_EQ(ReadStationMetrics(Station::kReceipt, &rec, true, recCaps, ctx, bad), 111);
    EXPECT_EQ(bad.lineChars, 35);
    EXPECT_EQ(bad.lineHeight, 0);

    MapKey none;
    StationMetrics dflt;
    // An empty key takes the first listed count, 30, for the journal.
    EXPECT_EQ(ReadStationMetrics(Station::kJournal, &none, true, recCaps, ctx, dflt), 0);
    EXPECT_EQ(dflt.lineChars, 30);

    StationCaps slipCaps;
    slipCaps.lineChars = {70};
    slipCaps.slipMaxChars = 70;
    StationMetrics slip;
    int32_t margin = -1;
    // An empty slip key gets 40 columns, and the margin is the rest of its 70: 70 - 40 = 30.
    EXPECT_EQ(ReadStationMetrics(Station::kSlip, &none, true, slipCaps, ctx, slip, &margin), 0);
    EXPECT_EQ(slip.lineChars, 40);
    EXPECT_EQ(margin, 30);
}

// A Line_Spacing far past any printer's (a DWORD or a long number text) goes through the older
// column rule and ends clamped like any other spacing.
TEST(PrinterProfile, HugeLineSpacingEndsInsideTheOlderRules) {
    const CRegValue spacings[] = {Dword(0x7FFFFFFF), Dword(0x7FFFFFF0), Text("99999999999")};
    for (const CRegValue& spacing : spacings) {
        // A fresh context for each spacing, shared by that spacing's three column counts in list
        // order.
        MetricsContext ctx{{0, 0}, 1001, false, 0};
        StationCaps caps;
        caps.lineChars = {30, 42, 48};
        for (const uint32_t columns : caps.lineChars) {
            MapKey rec{{"Line_Chars", Dword(columns)}, {"Line_Spacing", spacing}, {"Line_Height", Dword(27)}};
            StationMetrics m;
            ASSERT_EQ(ReadStationMetrics(Station::kReceipt, &rec, true, caps, ctx, m), 0) << columns;
            // Forty-eight columns give font 2 with a 22-dot height and spacing 6, 42 give font 3,
            // and 30 give font 0; the last two both end at height 27 with spacing 3.
            EXPECT_EQ(m.fontSelect, columns == 48 ? 2 : columns == 42 ? 3 : 0) << columns;
            EXPECT_EQ(m.lineHeight, columns == 48 ? 22 : 27) << columns;
            EXPECT_EQ(m.lineSpacing, columns == 48 ? 6 : 3) << columns;
            EXPECT_EQ(m.sidewaysMaxLines, 12 + (columns == 48 ? 0 : 1)) << columns;
        }
    }
}

}  // namespace
