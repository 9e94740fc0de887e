#include "portservers/shell/core/PortNames.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "portservers/shell/core/SoifProperties.h"

namespace portshell {
namespace {

struct PortPair {
    const char* a;
    const char* b;
    bool multibyte;  // equal by the multibyte-aware comparison
    bool bytewise;   // equal byte by byte, case ignored
};

class PortNameComparisonTest : public ::testing::TestWithParam<PortPair> {};

TEST_P(PortNameComparisonTest, AnswersByComparison) {
    const PortPair& pair = GetParam();
    EXPECT_EQ(SamePortName(pair.a, pair.b, PortNameComparison::kMultibyte), pair.multibyte);
    EXPECT_EQ(SamePortName(pair.b, pair.a, PortNameComparison::kMultibyte), pair.multibyte);
    EXPECT_EQ(SamePortName(pair.a, pair.b, PortNameComparison::kBytewise), pair.bytewise);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PortNameComparisonTest,
    ::testing::Values(
        PortPair{"COM7", "com7", true, true}, PortPair{"COM7", "COM7", true, true},
        PortPair{"COM7", "COM8", false, false}, PortPair{"COM7", "COM70", false, false},
        PortPair{"", "", true, true}, PortPair{"\\\\.\\PIPE\\Line", "\\\\.\\pipe\\line", true, true},
        // A double-byte character whose trail byte is a letter: its case is part of
        // the character, so only the byte-wise comparison folds it.
        PortPair{"\x82\x61", "\x82\x41", false, true}, PortPair{"\x82\x61X", "\x82\x61x", true, true},
        // A lead byte against a single byte never matches.
        PortPair{"\x82\x61", "a\x61", false, false},
        // Letters beyond ASCII are bytes of their own, never folded.
        PortPair{"\xC4", "\xE4", false, false},
        // A lead byte cut off at the end compares as a byte.
        PortPair{"COM\x82", "com\x82", true, true},
        // A device name in the device namespace is the same port.
        PortPair{"\\\\.\\COM7", "COM7", true, true}, PortPair{"\\\\.\\com10", "COM10", true, true},
        PortPair{"\\\\.\\COM7", "COM8", false, false},
        // Every spelling Windows opens as that port.
        PortPair{"COM7:", "com7", true, true}, PortPair{" COM7", "COM7", true, true},
        PortPair{"//./COM7", "COM7", true, true}, PortPair{"//./pipe/Line", "\\\\.\\PIPE\\line", true, true},
        PortPair{"COM7:", "COM70", false, false},
        // A pipe path is not a device name.
        PortPair{"\\\\.\\pipe\\COM7", "pipe\\COM7", false, false}));

TEST(PortNamesTest, LeadBytesOfCodePage932) {
    EXPECT_FALSE(IsLeadByte932(0x80));
    EXPECT_TRUE(IsLeadByte932(0x81));
    EXPECT_TRUE(IsLeadByte932(0x9F));
    EXPECT_FALSE(IsLeadByte932(0xA0));
    EXPECT_FALSE(IsLeadByte932(0xDF));
    EXPECT_TRUE(IsLeadByte932(0xE0));
    EXPECT_TRUE(IsLeadByte932(0xFC));
    EXPECT_FALSE(IsLeadByte932(0xFD));
}

// The per-binding event and the line's objects are named after the port's one canonical spelling,
// with slashes for backslashes: every spelling of a port meets the same objects.
TEST(PortNamesTest, ObjectNamesUseTheCanonicalSpellingWithSlashes) {
    EXPECT_EQ(BindingEventName("Buzzer", "COM7", 3), "OlePosPO_Buzzer_COM7_3");
    EXPECT_EQ(BindingEventName("Buzzer", "\\\\.\\com7", 3), "OlePosPO_Buzzer_COM7_3");
    EXPECT_EQ(BindingEventName("PRT", "\\\\.\\pipe\\tallyra-rk", 0), "OlePosPO_PRT_//./PIPE/TALLYRA-RK_0");
    EXPECT_EQ(PortObjectName("a\\b\\"), "A/B/");
    EXPECT_EQ(PortObjectName("com7"), PortObjectName("COM7"));
}

// One line, one trace name, whichever spelling of its port asks for it.
TEST(PortNamesTest, LineTraceNameIsProgramAndCanonicalPort) {
    for (const char* port : {"COM7", "com7", "COM7:", " COM7", "\\\\.\\COM7", "//./com7"}) {
        EXPECT_EQ(LineTraceName("RemoteKeyboardPort", port), "RemoteKeyboardPortCOM7") << port;
    }
}

TEST(SoifPropertiesTest, MethodsThatNeedAnOpenedDocument) {
    for (SoifMethod method :
         {SoifMethod::kClose, SoifMethod::kClaim, SoifMethod::kRelease, SoifMethod::kCheckHealth,
          SoifMethod::kDirectIO, SoifMethod::kLogicalReset, SoifMethod::kWritePort}) {
        EXPECT_TRUE(NeedsOpenedByDefault(method)) << static_cast<int>(method);
    }
    for (SoifMethod method :
         {SoifMethod::kGetPropertyNumber, SoifMethod::kGetPropertyString, SoifMethod::kSetPropertyString,
          SoifMethod::kOpenService, SoifMethod::kGetOutputResult}) {
        EXPECT_FALSE(NeedsOpenedByDefault(method)) << static_cast<int>(method);
    }
}

// Both sides of a binding take the names and dispatch identifiers from one list: they must stay what
// the programs and the service objects were built with.
TEST(SoifPropertiesTest, MethodsKeepTheirIdentifiersAndNames) {
    const struct {
        SoifMethod method;
        int identifier;
        const wchar_t* name;
    } cases[] = {
        {SoifMethod::kGetPropertyNumber, 1, L"GetPropertyNumber"},
        {SoifMethod::kSetPropertyNumber, 2, L"SetPropertyNumber"},
        {SoifMethod::kGetPropertyString, 3, L"GetPropertyString"},
        {SoifMethod::kSetPropertyString, 4, L"SetPropertyString"},
        {SoifMethod::kOpenService, 5, L"OpenService"},
        {SoifMethod::kClose, 6, L"Close"},
        {SoifMethod::kClaim, 7, L"Claim"},
        {SoifMethod::kRelease, 8, L"Release"},
        {SoifMethod::kCheckHealth, 9, L"CheckHealth"},
        {SoifMethod::kClearInput, 10, L"ClearInput"},
        {SoifMethod::kClearOutput, 11, L"ClearOutput"},
        {SoifMethod::kDirectIO, 12, L"DirectIO"},
        {SoifMethod::kLogicalReset, 13, L"LogicalReset"},
        {SoifMethod::kWritePort, 14, L"WritePort"},
        {SoifMethod::kReadPort, 15, L"ReadPort"},
        {SoifMethod::kGetOutputResult, 16, L"GetOutputResult"},
        {SoifMethod::kSOErrorResponse, 17, L"SOErrorResponse"},
        {SoifMethod::kSound, 18, L"Sound"},
        {SoifMethod::kSoundImmediate, 19, L"SoundImmediate"},
        {SoifMethod::kOpenDrawer, 20, L"OpenDrawer"},
    };
    ASSERT_EQ(std::size(cases), soif::kMethodCount);
    for (const auto& c : cases) {
        EXPECT_EQ(static_cast<int>(c.method), c.identifier);
        ASSERT_NE(soif::NameOf(c.method), nullptr) << c.identifier;
        EXPECT_EQ(std::wstring(soif::NameOf(c.method)), c.name) << c.identifier;
        EXPECT_EQ(soif::MethodAt(soif::IndexOf(c.method)), c.method);
    }
    EXPECT_EQ(soif::NameOf(static_cast<SoifMethod>(0)), nullptr);
    EXPECT_EQ(soif::NameOf(static_cast<SoifMethod>(21)), nullptr);
}

}  // namespace
}  // namespace portshell
