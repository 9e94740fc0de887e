/*
 * Checks that ReadPosKeyboardProfile turns a key of named values into a PosKeyboardProfile, with
 * defaults for absent or out-of-range values, and that ApplyProfileToKeys writes the profile's
 * model key count, POSKey codes and data format into a PosKeyboardShared table. Each case builds
 * its key from MapKey, Dword and Text, reads it and compares fields. No case shares state with
 * another, since each starts from a fresh MapKey or InitialPosKeyboardShared.
 */
#include "services/wedge/keyboard/core/PosKeyboardProfile.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/printer/ProfileTestSupport.h"

namespace wedge {
namespace {

using printertest::Dword;
using printertest::MapKey;
using printertest::Text;

TEST(PosKeyboardProfile, DefaultsOfAnEmptyKey) {
    const PosKeyboardProfile p = ReadPosKeyboardProfile(MapKey{});
    EXPECT_EQ(p.keyRows, 1);
    EXPECT_EQ(p.keyColumns, 256);
    EXPECT_EQ(p.maxUserTables, 16);
    EXPECT_FALSE(p.features.keyClick);
    EXPECT_EQ(p.features.clickTone, 0x12);
    EXPECT_EQ(p.features.typematicRate, 11);
    EXPECT_EQ(p.features.typematicDelay, 2);
    EXPECT_FALSE(p.features.keyboardOption);
    EXPECT_EQ(p.model, "140KQ");
    EXPECT_EQ(p.versionBehavior, 1001);
    EXPECT_FALSE(p.codeOnlyKeyData);
    EXPECT_FALSE(p.focusIndependent);
    EXPECT_EQ(p.peekIntervalMs, 150u);
    EXPECT_TRUE(p.traceEnable);
}

// Range ends are probed from both sides: KeyRows 32 is kept while 33 and 0 give 1, and 0xFFFFFFFF
// as TypeMaticDelay gives the default 2.
TEST(PosKeyboardProfile, NumbersOutsideTheirRangesTakeTheirDefaults) {
    const auto kRows = [](const PosKeyboardProfile& p) { return p.keyRows; };
    const auto kColumns = [](const PosKeyboardProfile& p) { return p.keyColumns; };
    const auto kTables = [](const PosKeyboardProfile& p) { return p.maxUserTables; };
    const auto kRate = [](const PosKeyboardProfile& p) { return p.features.typematicRate; };
    const auto kDelay = [](const PosKeyboardProfile& p) { return p.features.typematicDelay; };
    // The captureless lambdas above convert to this function pointer, so one loop can check
    // different members.
    struct Case {
        const char* name;
        uint32_t value;
        int32_t (*field)(const PosKeyboardProfile&);
        int32_t expected;
    };
    const Case cases[] = {
        {"KeyRows", 32, kRows, 32},           {"KeyRows", 33, kRows, 1},
        {"KeyRows", 0, kRows, 1},             {"KeyColumns", 1, kColumns, 1},
        {"KeyColumns", 257, kColumns, 256},   {"MaxUserTables", 112, kTables, 112},
        {"MaxUserTables", 113, kTables, 16},  {"TypeMaticRate", 2, kRate, 2},
        {"TypeMaticRate", 31, kRate, 11},     {"TypeMaticDelay", 4, kDelay, 4},
        {"TypeMaticDelay", 0xFFFFFFFF, kDelay, 2},
    };
    for (const Case& c : cases) {
        const PosKeyboardProfile p = ReadPosKeyboardProfile(MapKey{{c.name, Dword(c.value)}});
        EXPECT_EQ(c.field(p), c.expected) << c.name << " " << c.value;
    }
    // 10 falls back to the 150 ms default while 500 is kept, so some lower bound lies between
    // them.
    EXPECT_EQ(ReadPosKeyboardProfile(MapKey{{"PeekInterval", Dword(10)}}).peekIntervalMs, 150u);
    EXPECT_EQ(ReadPosKeyboardProfile(MapKey{{"PeekInterval", Dword(500)}}).peekIntervalMs, 500u);
}

// Only 600, 1200 and 2400 Hz switch the click on, each with its own tone byte (0x11, 0x12, 0x14);
// 1000 or 0 leave it off with the default tone 0x12.
TEST(PosKeyboardProfile, KeyClickToneSwitchesTheClickOnOnlyForItsThreeTones) {
    struct Case {
        uint32_t hertz;
        bool click;
        uint8_t tone;
    };
    for (const Case& c : {Case{600, true, 0x11}, Case{1200, true, 0x12}, Case{2400, true, 0x14},
                          Case{1000, false, 0x12}, Case{0, false, 0x12}}) {
        const PosKeyboardProfile p = ReadPosKeyboardProfile(MapKey{{"KeyClickTone", Dword(c.hertz)}});
        EXPECT_EQ(p.features.keyClick, c.click) << c.hertz;
        EXPECT_EQ(p.features.clickTone, c.tone) << c.hertz;
    }
}

// Version "1.2.0" alone gives code-only, while "1.2", "1.1.0" and "0.9.0" do not. A set
// POSKeyDataFormat of "Old", "" or "Newer" gives code-only, and "New" in any case or with spaces
// gives full. With version "1.2.0", "New" still yields code-only.
TEST(PosKeyboardProfile, DataFormatFromVersionBehaviorAndPosKeyDataFormat) {
    struct Case {
        const char* version;  // null: no value
        const char* format;
        bool codeOnly;
    };
    const Case cases[] = {
        {nullptr, nullptr, false},   {"1.2.0", nullptr, true},  {"1.1.0", nullptr, false},
        {"0.9.0", nullptr, false},   {"1.2", nullptr, false},   {nullptr, "Old", true},
        {nullptr, " new ", false},   {nullptr, "NEW", false},   {nullptr, "", true},
        {"1.2.0", "New", true},      {nullptr, "Newer", true},
    };
    for (const Case& c : cases) {
        MapKey key;
        if (c.version) key.Set("Version_Behavior", Text(c.version));
        if (c.format) key.Set("POSKeyDataFormat", Text(c.format));
        EXPECT_EQ(ReadPosKeyboardProfile(key).codeOnlyKeyData, c.codeOnly)
            << (c.version ? c.version : "-") << " / " << (c.format ? c.format : "-");
    }
}

TEST(PosKeyboardProfile, ProfileRewritesKeyCodesKeyCountAndFormatOfTheSharedTable) {
    struct Case {
        const char* model;
        uint32_t keyCount;
    };
    // POSPC gives 38 keys and POSDP 50, but lower-case "pospc" and the default model leave the
    // count of 44 set before.
    for (const Case& c : {Case{"POSPC", 38}, Case{"POSDP", 50}, Case{"pospc", 44}, Case{"140KQ", 44}}) {
        PosKeyboardShared shared = InitialPosKeyboardShared();
        shared.keyCount = 44;
        ApplyProfileToKeys(ReadPosKeyboardProfile(MapKey{{"Model", Text(c.model)}}), shared);
        EXPECT_EQ(shared.keyCount, c.keyCount) << c.model;
    }

    // The table starts code-only, and the profile below sets no format, so the check shows the
    // format is not moved back to full.
    PosKeyboardShared shared = InitialPosKeyboardShared();
    shared.dataFormat = kKeyDataCodeOnly;
    // POSKey01 lands in keys[0] and POSKey64 in keys[63]; the 0 for POSKey02 leaves entry 2's
    // initial code 2002.
    ApplyProfileToKeys(ReadPosKeyboardProfile(MapKey{{"POSKey01", Dword(3001)}, {"POSKey64", Dword(3064)},
                                                     {"POSKey02", Dword(0)}}),
                       shared);
    EXPECT_EQ(shared.keys[0].keyCode, 3001);
    EXPECT_EQ(shared.keys[1].keyCode, 2002) << "0 leaves the code";
    EXPECT_EQ(shared.keys[63].keyCode, 3064);
    EXPECT_EQ(shared.keys[0].breakCode, 0x9Eu) << "break codes stay";
    EXPECT_EQ(shared.dataFormat, static_cast<uint32_t>(kKeyDataCodeOnly)) << "never back to the full format";
}

}  // namespace
}  // namespace wedge
