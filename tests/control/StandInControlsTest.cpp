// StandInControls.dll as the testers meet it: registered with regsvr32, each control's edition
// created by its ProgID and called by name, answering with its own claim words and forwarding to no
// service object while closed.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "forms/HostedControl.h"
#include "tests/harness/LibraryRegistration.h"

namespace {

const testing::Environment* const kRegistration =
    testing::AddGlobalTestEnvironment(new harness::LibraryRegistration(L"StandInControls.dll"));

constexpr int32_t kClosed = 101;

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
    ASSERT_EQ(control.Create(edition.progId), S_OK);
    ASSERT_EQ(control.ConnectEvents(), S_OK);

    EXPECT_EQ(control.GetText("ControlObjectDescription"),
              std::string(edition.controlName) +
                  " OLE Control Object Copyright (C) Korvane Tallyra Systems. All rights reserved.");
    EXPECT_EQ(control.GetNumber("ControlObjectVersion"), edition.version);
    EXPECT_EQ(control.GetNumber("State"), 1);
    EXPECT_EQ(control.Call(edition.claim, {int32_t{0}}), kClosed);
    EXPECT_EQ(control.GetNumber("ResultCode"), kClosed);
    EXPECT_EQ(control.Call(edition.release, {}), kClosed);
    EXPECT_THROW(control.Call(edition.otherClaim, {int32_t{0}}), forms::AutomationError);

    int32_t data = 0;
    std::string text;
    EXPECT_EQ(control.Call("DirectIO", {int32_t{501}, std::ref(data), std::ref(text)}), kClosed);
}

TEST_P(StandInControlTest, OpeningANameWithoutAProfileFailsAndStaysClosed) {
    forms::HostedControl control;
    ASSERT_EQ(control.Create(GetParam().progId), S_OK);
    const int32_t answer = control.Call("Open", {std::string("NoSuchProfile")});
    EXPECT_NE(answer, 0);
    EXPECT_EQ(control.GetNumber("ResultCode"), answer);
    EXPECT_EQ(control.GetNumber("State"), 1);
}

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
        std::string name;
        for (const char* c = info.param.progId; *c != 0; ++c) {
            if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
        }
        return name;
    });

}  // namespace

// The LineDisplay stand-in (common edition).
namespace {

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
    EXPECT_EQ(printer.Call("PrintNormal", {int32_t{2}, std::string("text")}), kClosed);
    const int32_t opened = printer.Call("Open", {std::string("NoSuchPrinterProfile")});
    EXPECT_NE(opened, 0);
    EXPECT_EQ(printer.GetNumber("ResultCode"), opened);
    EXPECT_EQ(printer.GetNumber("State"), 1);
}

}  // namespace
