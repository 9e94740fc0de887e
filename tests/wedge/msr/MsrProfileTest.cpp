/*
 * Tests the MSR profile rules, each a pure function or small struct driven by tables of inputs and
 * expected results. Reader type text maps to a type code by prefix, with separate rules for the
 * keyboard reader and the remote one. Version text and the sentinel setting map to a version
 * behaviour, and profile keys are read with their defaults and limits. Further tests cover which
 * track selections a reader type can serve, which firmware versions fit the ISO123 reader, and how
 * the DecodeData and ParseDecodeData switches set each other.
 */
#include "services/wedge/msr/core/MsrProfile.h"

#include <gtest/gtest.h>

#include "tests/printer/ProfileTestSupport.h"

namespace msr {
namespace {

using printertest::Dword;
using printertest::MapKey;
using printertest::Text;

TEST(MsrProfileTest, ReaderTypeByPrefixAndItsCapabilities) {
    struct Case {
        std::optional<std::string> text;
        int32_t code;
        int32_t capJisTwo;
    };
    // Matching ignores case and goes by prefix, so "iso12jis2x" still gives 11 and "ISO1234" gives
    // ISO123's 7. An empty or missing text falls back to 10. Only 11 and 10 report JIS-II.
    const Case cases[] = {
        {std::string("ISO12JIS2"), 11, 1}, {std::string("iso12jis2x"), 11, 1}, {std::string("ISO123"), 7, 0},
        {std::string("Iso12"), 3, 0},      {std::string("ISO1234"), 7, 0},     {std::string("ISO23"), 6, 0},
        {std::string("ISO2"), 10, 1},      {std::string(""), 10, 1},           {std::nullopt, 10, 1},
    };
    for (const Case& c : cases) {
        const int32_t code = TypeCodeFromText(c.text);
        EXPECT_EQ(code, c.code) << c.text.value_or("(none)");
        // iso and jisOne are 1 for every code in this table.
        EXPECT_EQ(CapabilitiesOf(code).iso, 1);
        EXPECT_EQ(CapabilitiesOf(code).jisOne, 1);
        EXPECT_EQ(CapabilitiesOf(code).jisTwo, c.capJisTwo) << code;
    }
}

// The remote unit's reader has no ISO-1/2 + JIS-II type: "ISO12JIS2" is ISO12 there.
TEST(MsrProfileTest, RemoteReaderTypeByPrefix) {
    struct Case {
        std::optional<std::string> text;
        int32_t code;
    };
    // "JIS" matches no prefix and falls back to 10, as a missing text does.
    const Case cases[] = {
        {std::string("ISO12JIS2"), 3},
        {std::string("iso123"), 7},
        {std::string("ISO12"), 3},
        {std::string("Iso23x"), 6},
        {std::string("ISO2"), 10},
        {std::string("JIS"), 10},
        {std::nullopt, 10},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RemoteTypeCodeFromText(c.text), c.code) << c.text.value_or("(none)");
}

TEST(MsrProfileTest, VersionBehaviourAndSentinelOverride) {
    struct Case {
        std::optional<std::string> version;
        std::optional<std::string> sentinel;
        int32_t behaviour;
    };
    // A sentinel text beginning with T or t forces 1002 whatever the version. Any other present
    // sentinel, even empty, gives 1003 without a version. With no sentinel the version text
    // decides, and a text too short to parse gives 1001.
    const Case cases[] = {
        {std::nullopt, std::nullopt, 1001},
        {std::string("1.3"), std::nullopt, 1001},  // three characters: not parsed
        {std::string("1.3.0"), std::nullopt, 1003},
        {std::string("0.9.0"), std::nullopt, 1001},
        {std::string("1.3.0"), std::string("True"), 1002},
        {std::nullopt, std::string("t"), 1002},
        {std::nullopt, std::string("FALSE"), 1003},
        {std::string("1.2.0"), std::string(""), 1003},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VersionBehaviorFromProfile(c.version, c.sentinel), c.behaviour)
            << c.version.value_or("-") << " " << c.sentinel.value_or("-");
    }
}

TEST(MsrProfileTest, KeyValuesAndTheirLimits) {
    // An empty map gives every default. The second argument turns on only ignoreKeyboardType's
    // default.
    const MsrProfile defaults = ReadMsrProfile(MapKey{}, false);
    EXPECT_EQ(defaults.peekInterval, 250);
    EXPECT_EQ(defaults.detectTimeout, 60000u);
    EXPECT_EQ(defaults.reader.typeCode, kTypeIso2Jis2);
    EXPECT_EQ(defaults.reader.versionBehavior, 1001);
    EXPECT_TRUE(defaults.traceEnable);
    EXPECT_FALSE(defaults.lowLevelHook);
    EXPECT_FALSE(defaults.ignoreKeyboardType);
    // -1 stands for a value the profile did not set.
    EXPECT_EQ(defaults.keyboardType, -1);
    EXPECT_EQ(defaults.firmwareVersion, -1);
    EXPECT_EQ(defaults.commandByteDelay, -1);
    EXPECT_TRUE(ReadMsrProfile(MapKey{}, true).ignoreKeyboardType);

    // MSR_Sentinel "F" takes the non-true sentinel path, so the behaviour is 1003. The text "0"
    // for FirmwareVersion is read as the number 0.
    const MsrProfile p = ReadMsrProfile(MapKey{{"PeekInterval", Dword(11)},
                                               {"Detect_Timeout", Dword(5000)},
                                               {"MSRType", Text("ISO123")},
                                               {"MSR_Sentinel", Text("F")},
                                               {"LowLevel_Hook", Text("TRUE")},
                                               {"Ignore_KBDType", Text("FALSE")},
                                               {"KeyboardType", Dword(3)},
                                               {"FirmwareVersion", Text("0")}},
                                        true);
    EXPECT_EQ(p.peekInterval, 11);
    EXPECT_EQ(p.detectTimeout, 5000u);
    EXPECT_EQ(p.reader.typeCode, kTypeIso123);
    EXPECT_EQ(p.reader.versionBehavior, 1003);
    EXPECT_TRUE(p.lowLevelHook);
    EXPECT_FALSE(p.ignoreKeyboardType);  // present: its own value, whatever the code page
    EXPECT_EQ(p.keyboardType, 3);
    EXPECT_EQ(p.firmwareVersion, 0);

    // 10, 1001 and -5 are all rejected and fall back to the 250 default.
    for (int32_t read : {10, 1001, -5}) EXPECT_EQ(PeekIntervalRule(read), 250) << read;
}

TEST(MsrProfileTest, TracksToReadTheReaderCannotServe) {
    const int32_t types[] = {kTypeIso12, kTypeIso23, kTypeIso123, kTypeIso2Jis2, kTypeIso12Jis2};
    for (int32_t type : types) {
        // Selections below 1 or above 7 are always refused. ISO2JIS2 and ISO12 refuse 4, and ISO23
        // refuses 1. TracksToReadAllowed also refuses 5 on ISO123, so for ISO123 with t = 5 the
        // reader has the tracks, yet the selection is refused.
        for (int32_t t = -1; t <= 8; ++t) {
            bool refused = t < 1 || t > 7;
            refused = refused || (t == 4 && (type == kTypeIso2Jis2 || type == kTypeIso12));
            refused = refused || (t == 1 && type == kTypeIso23);
            EXPECT_EQ(ReaderHasTracks(t, type), !refused) << type << " " << t;
            refused = refused || (t == 5 && type == kTypeIso123);
            EXPECT_EQ(TracksToReadAllowed(t, type), !refused) << type << " " << t;
        }
    }
}

TEST(MsrProfileTest, FirmwareOfTheIso123Reader) {
    // Among these sample versions the ISO123 reader fits none, while ISO12 fits every version.
    for (uint32_t version : {0u, 9u, 15u, 48u, 149u, 200u, 255u}) {
        EXPECT_FALSE(FirmwareFitsReader(kTypeIso123, version)) << version;
        EXPECT_TRUE(FirmwareFitsReader(kTypeIso12, version)) << version;
    }
    for (uint32_t version : {50u, 99u, 150u, 199u})
        EXPECT_TRUE(FirmwareFitsReader(kTypeIso123, version)) << version;
}

TEST(MsrProfileTest, DecodeAndParseSwitchEachOther) {
    DecodeSwitches d;
    d.SetParseDecodeData(1);
    EXPECT_TRUE(d.parseDecodeData);
    // Turning decoding off also turns parsing off.
    d.SetDecodeData(0);
    EXPECT_FALSE(d.decodeData);
    EXPECT_FALSE(d.parseDecodeData);
    d.SetParseDecodeData(2);  // stored as TRUE, but only 1 switches decoding on
    EXPECT_TRUE(d.parseDecodeData);
    EXPECT_FALSE(d.decodeData);
    // Only the value 1 turns decoding back on.
    d.SetParseDecodeData(1);
    EXPECT_TRUE(d.decodeData);
}

}  // namespace
}  // namespace msr
