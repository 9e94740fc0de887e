// StandInControls.dll as the testers meet it: registered with regsvr32, each control's edition
// created by its ProgID and called by name, answering with its own claim words and forwarding to no
// service object while closed.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <string>

#include "forms/HostedControl.h"
#include "platform/win32/Handles.h"
#include "platform/win32/Strings.h"
#include "tests/harness/ChildProcess.h"
#include "tests/harness/LibraryRegistration.h"
#include "tests/harness/UniqueName.h"

namespace {

// Registers the library once for the whole test program through a global environment; the constant
// only holds the return so the call runs during static initialization, before any test.
const testing::Environment* const kRegistration =
    testing::AddGlobalTestEnvironment(new harness::LibraryRegistration(L"StandInControls.dll"));

// The result code every forwarded call returns while no service object is open, and what
// ResultCode reads back afterwards.
constexpr int32_t kClosed = 101;
constexpr int32_t kNoProfile = 109;  // no device key under the class

// One row per ProgID: claim and release are the words this edition resolves, otherClaim must fail
// to resolve, and version is 1008000 unless a row overrides it (only the power row does, with
// 1001000).
struct Edition {
    const char* progId;
    const char* claim;
    const char* release;
    const char* otherClaim;   // the other edition's word, unknown here
    const char* controlName;  // its description's words before "OLE Control Object"
    int32_t version = 1008000;
};

class StandInControlTest : public testing::TestWithParam<Edition> {};

TEST_P(StandInControlTest, CreatedByProgIdItAnswersItsOwnClaimWordsWhileClosed) {
    const Edition& edition = GetParam();
    forms::HostedControl control;
    // Create and ConnectEvents are ASSERTs because every later call needs a live control.
    ASSERT_EQ(control.Create(edition.progId), S_OK);
    ASSERT_EQ(control.ConnectEvents(), S_OK);

    EXPECT_EQ(control.GetText("ControlObjectDescription"),
              std::string(edition.controlName) +
                  " OLE Control Object Copyright (C) Korvane Tallyra Systems. All rights reserved.");
    EXPECT_EQ(control.GetNumber("ControlObjectVersion"), edition.version);
    // A freshly created control reads State 1; the later tests check that it still reads 1 after a
    // failed Open.
    EXPECT_EQ(control.GetNumber("State"), 1);
    EXPECT_EQ(control.Call(edition.claim, {int32_t{0}}), kClosed);
    EXPECT_EQ(control.GetNumber("ResultCode"), kClosed);
    EXPECT_EQ(control.Call(edition.release, {}), kClosed);
    // Calling the other edition's word throws, which proves each edition exposes only its own pair
    // of claim words.
    EXPECT_THROW(control.Call(edition.otherClaim, {int32_t{0}}), forms::AutomationError);

    int32_t data = 0;
    std::string text;
    // DirectIO gets writable by-reference arguments through std::ref, yet still answers kClosed
    // without a service object behind it.
    EXPECT_EQ(control.Call("DirectIO", {int32_t{501}, std::ref(data), std::ref(text)}), kClosed);
}

TEST_P(StandInControlTest, OpeningANameWithoutAProfileFailsAndStaysClosed) {
    forms::HostedControl control;
    ASSERT_EQ(control.Create(GetParam().progId), S_OK);
    // Open on a name without a profile answers kNoProfile, and ResultCode and State show the
    // failure left the control closed.
    EXPECT_EQ(control.Call("Open", {std::string("NoSuchProfile")}), kNoProfile);
    EXPECT_EQ(control.GetNumber("ResultCode"), kNoProfile);
    EXPECT_EQ(control.GetNumber("State"), 1);
}

// The family editions swap the claim words, so each row's otherClaim is the word the other edition
// of the same device resolves.
INSTANTIATE_TEST_SUITE_P(
    Editions, StandInControlTest,
    testing::Values(
        Edition{"OposScanner_1_8_LibCtl.OPOSScanner", "ClaimDevice", "ReleaseDevice", "Claim", "OPOS Scanner"},
        Edition{"ScannerCtlLib.Scanner", "Claim", "Release", "ClaimDevice", "OPOS Scanner"},
        // The tone indicator, scale and MSR stand-ins.
        Edition{"OposToneIndicator_1_8_LibCtl.OPOSToneIndicator", "ClaimDevice", "ReleaseDevice", "Claim",
                "OPOS ToneIndicator"},
        Edition{"ToneCtlLib.ToneIndicator", "Claim", "Release", "ClaimDevice", "OPOS ToneIndicator"},
        Edition{"OposScale_1_8_LibCtl.OPOSScale", "ClaimDevice", "ReleaseDevice", "Claim", "OPOS Scale"},
        Edition{"OposMSR_1_8_LibCtl.OPOSMSR", "ClaimDevice", "ReleaseDevice", "Claim", "OPOS MSR"},
        Edition{"MsrCtlLib.MSR", "Claim", "Release", "ClaimDevice", "OPOS MSR"},
        // The cash drawer, power supply unit, keylock and POS keyboard stand-ins.
        Edition{"OposCashDrawer_1_8_LibCtl.OPOSCashDrawer", "ClaimDevice", "ReleaseDevice", "Claim",
                "OPOS CashDrawer"},
        Edition{"DrawerCtlLib.CashDrawer", "Claim", "Release", "ClaimDevice", "OPOS CashDrawer"},
        Edition{"PowerCtlLib.Power", "Claim", "Release", "ClaimDevice", "Power Supply Unit", 1001000},
        Edition{"OposKeylock_1_8_LibCtl.OPOSKeylock", "ClaimDevice", "ReleaseDevice", "Claim", "OPOS Keylock"},
        Edition{"KeylockCtlLib.KeyLock", "Claim", "Release", "ClaimDevice", "OPOS Keylock"},
        Edition{"OposPOSKeyboard_1_8_LibCtl.OPOSPOSKeyboard", "ClaimDevice", "ReleaseDevice", "Claim",
                "OPOS POSKeyboard"},
        Edition{"KeyboardCtlLib.POSKeyboard", "Claim", "Release", "ClaimDevice", "OPOS POSKeyboard"}),
    [](const testing::TestParamInfo<Edition>& info) {
        // Test names may hold only letters, digits and underscores, so the name keeps only the
        // ProgID's alphanumerics: "ScannerCtlLib.Scanner" becomes "ScannerCtlLibScanner". Every
        // ProgID in the list differs, so the names stay unique.
        std::string name;
        for (const char* c = info.param.progId; *c != 0; ++c) {
            if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
        }
        return name;
    });

}  // namespace

// The LineDisplay stand-in (common edition).
namespace {

// The line display is tested on its own because it adds members of its own; DisplayTextAt with
// four arguments and CreateWindow with six also answer kClosed.
TEST(StandInLineDisplayTest, CreatedByProgIdItForwardsTheDisplayMembersOnlyOnceOpened) {
    forms::HostedControl display;
    ASSERT_EQ(display.Create("OposLineDisplay_1_8_LibCtl.OPOSLineDisplay"), S_OK);
    ASSERT_EQ(display.ConnectEvents(), S_OK);
    EXPECT_EQ(
        display.GetText("ControlObjectDescription"),
        "OPOS LineDisplay OLE Control Object Copyright (C) Korvane Tallyra Systems. All rights reserved.");
    EXPECT_EQ(display.GetNumber("ControlObjectVersion"), 1008000);
    EXPECT_EQ(display.GetNumber("State"), 1);
    EXPECT_EQ(display.Call("ClaimDevice", {int32_t{0}}), kClosed);
    EXPECT_EQ(display.Call("DisplayTextAt", {int32_t{0}, int32_t{0}, std::string("text"), int32_t{0}}),
              kClosed);
    EXPECT_EQ(display.Call("CreateWindow",
                           {int32_t{0}, int32_t{0}, int32_t{1}, int32_t{20}, int32_t{1}, int32_t{20}}),
              kClosed);
    EXPECT_EQ(display.GetNumber("ResultCode"), kClosed);
    // Claim belongs to the family edition only and does not resolve on this common one.
    EXPECT_THROW(display.Call("Claim", {int32_t{0}}), forms::AutomationError);
}

// The common POSPrinter control: PrinterControl's members under the common claim words and release.
TEST(StandInPosPrinterTest, CreatedByProgIdItClaimsByClaimDeviceAndAnswersClosed) {
    forms::HostedControl printer;
    ASSERT_EQ(printer.Create("OposPOSPrinter_1_8_LibCtl.OPOSPOSPrinter"), S_OK);
    ASSERT_EQ(printer.ConnectEvents(), S_OK);

    EXPECT_EQ(printer.GetNumber("ControlObjectVersion"), 1008000);
    EXPECT_EQ(printer.GetNumber("State"), 1);
    EXPECT_EQ(printer.Call("ClaimDevice", {int32_t{0}}), kClosed);
    EXPECT_EQ(printer.Call("ReleaseDevice", {}), kClosed);
    EXPECT_THROW(printer.Call("Claim", {int32_t{0}}), forms::AutomationError);
    // An output method answers kClosed just like the claim words.
    EXPECT_EQ(printer.Call("PrintNormal", {int32_t{2}, std::string("text")}), kClosed);
    EXPECT_EQ(printer.Call("Open", {std::string("NoSuchPrinterProfile")}), kNoProfile);
    EXPECT_EQ(printer.GetNumber("ResultCode"), kNoProfile);
    EXPECT_EQ(printer.GetNumber("State"), 1);
}

// The power control that answers its dispatch identifiers only (the power tester binds those): no
// name resolves, every identifier answers.
TEST(StandInPowerByIdentifiersTest, AnswersItsDispatchIdentifiersButNoNames) {
    forms::HostedControl power;
    ASSERT_EQ(power.Create("Tallyra.StandIns.PowerByIdentifiers"), S_OK);
    ASSERT_EQ(power.ConnectEvents(), S_OK);
    // Before identifiers are supplied, GetNumber resolves by name, and this control resolves no
    // names.
    EXPECT_THROW(power.GetNumber("State"), forms::AutomationError);

    // These fixed identifiers let HostedControl invoke by DISPID directly; the mapped members then
    // answer, while any name left out still has to resolve by name.
    power.UseMemberIds({{"State", 7}, {"ResultCode", 5}, {"ControlObjectVersion", 9}, {"Claim", 22}});
    EXPECT_EQ(power.GetNumber("State"), 1);
    EXPECT_EQ(power.GetNumber("ControlObjectVersion"), 1001000);
    int32_t timeout = 0;
    // The timeout goes in by reference, and the call still answers kClosed.
    EXPECT_EQ(power.Call("Claim", {std::ref(timeout)}), kClosed);
    EXPECT_EQ(power.GetNumber("ResultCode"), kClosed);
    // A member without an identifier is not called by name instead.
    EXPECT_THROW(power.GetText("DeviceName"), forms::AutomationError);
}

// Writing a read-only property fails with the text a host shows: the hosted control's caller gets
// it, and so does a script.
TEST(StandInReadOnlyTest, WritingAReadOnlyPropertyFailsSayingSo) {
    forms::HostedControl scanner;
    ASSERT_EQ(scanner.Create("OposScanner_1_8_LibCtl.OPOSScanner"), S_OK);
    try {
        // Claimed is read-only; the thrown error's text is "<name>: <host text>".
        scanner.SetBool("Claimed", true);
        ADD_FAILURE() << "the write was taken";
    } catch (const forms::AutomationError& error) {
        EXPECT_STREQ(error.what(), "Claimed: Property is read-only");
    }

    // VBScript under cscript: 0 when it saw error 383 with that text.
    wchar_t folder[MAX_PATH] = L"";
    ::GetTempPathW(MAX_PATH, folder);
    // The unique name keeps parallel or repeated runs from writing over each other's script in the
    // temp folder.
    const std::wstring script =
        folder + platform::WideFromAnsi(harness::UniqueName("tallyra-readonly-")) + L".vbs";
    // The exit code tells which check failed: 2 means no error was raised, 3 a wrong description,
    // 4 a wrong number; 0 means all passed.
    const std::string text =
        "Set c = CreateObject(\"OposScanner_1_8_LibCtl.OPOSScanner\")\r\n"
        "On Error Resume Next\r\n"
        "c.Claimed = True\r\n"
        "If Err.Number = 0 Then WScript.Quit 2\r\n"
        "If Err.Description <> \"Property is read-only\" Then WScript.Quit 3\r\n"
        "If Err.Number <> 383 Then WScript.Quit 4\r\n"
        "WScript.Quit 0\r\n";
    {
        // The handle lives only in this block, so the file is closed before cscript opens it;
        // share mode 0 would otherwise lock it.
        const platform::UniqueHandle file(::CreateFileW(script.c_str(), GENERIC_WRITE, 0, nullptr,
                                                        CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(file.Valid());
        DWORD written = 0;
        ASSERT_TRUE(::WriteFile(file.Get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr));
    }
    // RunAndWait yields the script's exit code; because this is an EXPECT, the delete below still
    // runs when the code is wrong.
    EXPECT_EQ(harness::RunAndWait(L"cscript.exe //nologo \"" + script + L"\""), 0u);
    ::DeleteFileW(script.c_str());
}

}  // namespace
