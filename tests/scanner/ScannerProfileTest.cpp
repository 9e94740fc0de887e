/*
 * Tests the scanner profile's lookup helpers by calling them directly, with no port or registry
 * involved. They map profile text to a scanner type and model texts, and merge profile serial
 * timeouts over per-type defaults. They also derive the message end byte and list each type's
 * capabilities and enable/disable commands. Each case pins an exact value, so changing a table in
 * the profile code breaks the matching expectation here.
 */
#include "services/scanner/core/ScannerProfile.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace scanner {
namespace {

using T = ScannerType;

// Only an exact match, ignoring case, selects a type: missing, empty, padded or extended text all
// fall back to kKvHandheld.
TEST(ScannerProfileTest, ScannerTypeTextMatchesWholeIgnoringCase) {
    const struct {
        std::optional<std::string> text;
        ScannerType type;
    } cases[] = {
        {std::nullopt, T::kKvHandheld},
        {"", T::kKvHandheld},
        {"KV TABLETOP", T::kKvTabletop},
        {"kv tabletop", T::kKvTabletop},
        {"KV TABLETOPx", T::kKvHandheld},
        {" KV TABLETOP", T::kKvHandheld},
        {"KV OEM", T::kKvOem},
        {"BREL HAND", T::kBrelHand},
        {"Brel TABLETOP", T::kBrelTabletop},
        {"brel arden", T::kBrelArden},
        {"SEI MULTI", T::kSeiMulti},
        {"Custom", T::kCustom},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.value_or("(none)"));
        // Turns the optional string into an optional string_view, so the null case reaches
        // ScannerTypeFromText as nullopt rather than as an empty view.
        EXPECT_EQ(ScannerTypeFromText(c.text ? std::optional<std::string_view>(*c.text) : std::nullopt),
                  c.type);
    }
}

TEST(ScannerProfileTest, ModelSetsDescriptionAndName) {
    EXPECT_EQ(ModelFromText(std::string_view("KORVANESCANNER")).deviceDescription,
              "Korvane Table Top Scanner");
    EXPECT_EQ(ModelFromText(std::string_view("brel8q034")).deviceName, "Brel Handheld Scanner");
    EXPECT_EQ(ModelFromText(std::string_view("SumitomoTM5000")).deviceDescription,
              "Tallyra Sumitomo Multi Reader");
    // Absent text, unknown text and a known model with one extra character all get the Korvane
    // handheld texts, so model names must match exactly.
    for (auto text : {std::optional<std::string_view>(), std::optional<std::string_view>("Unknown"),
                      std::optional<std::string_view>("KorvaneT380BTx")}) {
        const ModelTexts texts = ModelFromText(text);
        EXPECT_EQ(texts.deviceDescription, "Tallyra Korvane Handheld Scanner");
        EXPECT_EQ(texts.deviceName, "Korvane Handheld Scanner");
    }
}

TEST(ScannerProfileTest, TimeoutDefaultsByTypeAndNonZeroValuesReplaceThem) {
    EXPECT_EQ(DefaultTimeouts(T::kKvOem), (SerialTimeouts{10, 0, 50, 0, 0}));
    EXPECT_EQ(DefaultTimeouts(T::kBrelHand), (SerialTimeouts{15, 5, 10, 15, 100}));
    EXPECT_EQ(DefaultTimeouts(T::kBrelArden), (SerialTimeouts{15, 5, 10, 15, 100}));
    EXPECT_EQ(DefaultTimeouts(T::kCustom), (SerialTimeouts{15, 5, 10, 0, 0}));
    // Field by field, a zero takes the type's default and a non-zero is kept: {0,7,0,0,9} becomes
    // {10,7,50,0,9}.
    EXPECT_EQ(ResolveTimeouts(T::kKvHandheld, SerialTimeouts{0, 7, 0, 0, 9}),
              (SerialTimeouts{10, 7, 50, 0, 9}));
    EXPECT_EQ(ResolveTimeouts(T::kSeiMulti, SerialTimeouts{0, 0, 0, 0, 0}), DefaultTimeouts(T::kSeiMulti));
    // MAXDWORD is a setting of its own (a read returns at once), not "none".
    EXPECT_EQ(ResolveTimeouts(T::kKvHandheld, SerialTimeouts{0xFFFFFFFFu, 0, 0, 0, 0xFFFFFFFFu}),
              (SerialTimeouts{0xFFFFFFFFu, 0, 50, 0, 0xFFFFFFFFu}));
}

// Only the low byte counts: 0x10A gives 0x0A, while 0x100 has a zero low byte and so gives CR just
// as 0 does.
TEST(ScannerProfileTest, EndSentinelIsTheLowByteAndZeroMeansCr) {
    EXPECT_EQ(EndSentinelFromProfile(0), 0x0D);
    EXPECT_EQ(EndSentinelFromProfile(3), 0x03);
    EXPECT_EQ(EndSentinelFromProfile(0x10A), 0x0A);
    EXPECT_EQ(EndSentinelFromProfile(0x100), 0x0D);
    EXPECT_EQ(EndSentinelFromProfile(-1), 0xFF);
}

// Each type's number picks its expectations: only type 1 reports power, types 1 and 2 have
// statistics counters, and types above 5 get no enable or disable command.
TEST(ScannerProfileTest, PerTypeCapabilitiesAndCommands) {
    for (ScannerType type : kAllScannerTypes) {
        SCOPED_TRACE(static_cast<int>(type));
        const int n = static_cast<int>(type);
        EXPECT_EQ(CapPowerReporting(type), n == 1 ? 1 : 0);
        EXPECT_EQ(StatisticsCounterNames(type).size(), n == 1 ? 1u : n == 2 ? 6u : 0u);
        EXPECT_EQ(WatchesCts(type), n <= 6);
        const ScannerCommands commands = CommandsFor(type);
        if (n == 4) {
            EXPECT_EQ(commands.disable, (Bytes{'Z', 0x0D}));
            EXPECT_EQ(commands.enable, (Bytes{'R', 0x0D}));
        } else if (n <= 5) {
            EXPECT_EQ(commands.disable, (Bytes{0x86, 0x0D}));
            EXPECT_EQ(commands.enable, (Bytes{0x88, 0x0D}));
        } else {
            EXPECT_TRUE(commands.enable.empty());
            EXPECT_TRUE(commands.disable.empty());
        }
    }
    const auto names = StatisticsCounterNames(T::kKvTabletop);
    // Counter names carry trailing spaces to a fixed width, and the comparison includes them.
    EXPECT_EQ(names[0], "TotalScanningTime           ");
    EXPECT_EQ(names[5], "ASICAlarmCount              ");
}


}  // namespace
}  // namespace scanner
