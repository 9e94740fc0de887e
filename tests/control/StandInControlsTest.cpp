// StandInControls.dll as the testers meet it: registered with regsvr32, each control's editions
// created by their ProgIDs and called by name, answering with their own claim words and forwarding to
// no service object while closed.
#include <gtest/gtest.h>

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
    const char* otherClaim;  // the other edition's word, unknown here
    const char* description;
    int32_t version;
};

const char kScannerDescription[] =
    "OPOS Scanner OLE Control Object Copyright (C) Korvane Tallyra Systems. All rights reserved.";

class StandInControlTest : public testing::TestWithParam<Edition> {};

TEST_P(StandInControlTest, CreatedByProgIdItAnswersItsOwnClaimWordsWhileClosed) {
    const Edition& edition = GetParam();
    forms::HostedControl control;
    ASSERT_EQ(control.Create(edition.progId), S_OK);
    ASSERT_EQ(control.ConnectEvents(), S_OK);

    EXPECT_EQ(control.GetText("ControlObjectDescription"), edition.description);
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

// The cash drawer, power supply unit, keylock and POS keyboard stand-ins beside the scanner's.
const Edition kEditions[] = {
    {"OposScanner_1_8_LibCtl.OPOSScanner", "ClaimDevice", "ReleaseDevice", "Claim", kScannerDescription,
     1008000},
    {"ScannerCtlLib.Scanner", "Claim", "Release", "ClaimDevice", kScannerDescription, 1008000},
    {"OposCashDrawer_1_8_LibCtl.OPOSCashDrawer", "ClaimDevice", "ReleaseDevice", "Claim",
     "OPOS CashDrawer OLE Control Object Copyright (C) Korvane Tallyra Systems. All rights reserved.",
     1008000},
    {"DrawerCtlLib.CashDrawer", "Claim", "Release", "ClaimDevice",
     "OPOS CashDrawer OLE Control Object Copyright (C) Korvane Tallyra Systems. All rights reserved.",
     1008000},
    {"PowerCtlLib.Power", "Claim", "Release", "ClaimDevice",
     "Power Supply Unit OLE Control Object Copyright (C) Korvane Tallyra Systems. All rights reserved.",
     1001000},
    {"OposKeylock_1_8_LibCtl.OPOSKeylock", "ClaimDevice", "ReleaseDevice", "Claim",
     "OPOS Keylock OLE Control Object Copyright (C) Korvane Tallyra Systems. All rights reserved.", 1008000},
    {"KeylockCtlLib.KeyLock", "Claim", "Release", "ClaimDevice",
     "OPOS Keylock OLE Control Object Copyright (C) Korvane Tallyra Systems. All rights reserved.", 1008000},
    {"OposPOSKeyboard_1_8_LibCtl.OPOSPOSKeyboard", "ClaimDevice", "ReleaseDevice", "Claim",
     "OPOS POSKeyboard OLE Control Object Copyright (C) Korvane Tallyra Systems. All rights reserved.",
     1008000},
    {"KeyboardCtlLib.POSKeyboard", "Claim", "Release", "ClaimDevice",
     "OPOS POSKeyboard OLE Control Object Copyright (C) Korvane Tallyra Systems. All rights reserved.",
     1008000},
};

INSTANTIATE_TEST_SUITE_P(Editions, StandInControlTest, testing::ValuesIn(kEditions),
                         [](const testing::TestParamInfo<Edition>& info) {
                             std::string name = info.param.progId;
                             for (char& c : name) {
                                 if (c == '.') c = '_';
                             }
                             return name;
                         });

}  // namespace
