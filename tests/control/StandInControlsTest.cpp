// StandInControls.dll as the testers meet it: registered with regsvr32, each Scanner edition and the
// common POSPrinter control created by its ProgID and called by name, answering with its own claim
// words and forwarding to no service object while closed.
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
};

class StandInScannerTest : public testing::TestWithParam<Edition> {};

TEST_P(StandInScannerTest, CreatedByProgIdItAnswersItsOwnClaimWordsWhileClosed) {
    const Edition& edition = GetParam();
    forms::HostedControl scanner;
    ASSERT_EQ(scanner.Create(edition.progId), S_OK);
    ASSERT_EQ(scanner.ConnectEvents(), S_OK);

    EXPECT_EQ(scanner.GetText("ControlObjectDescription"),
              "OPOS Scanner OLE Control Object Copyright (C) Korvane Tallyra Systems. All rights reserved.");
    EXPECT_EQ(scanner.GetNumber("ControlObjectVersion"), 1008000);
    EXPECT_EQ(scanner.GetNumber("State"), 1);
    EXPECT_EQ(scanner.Call(edition.claim, {int32_t{0}}), kClosed);
    EXPECT_EQ(scanner.GetNumber("ResultCode"), kClosed);
    EXPECT_EQ(scanner.Call(edition.release, {}), kClosed);
    EXPECT_THROW(scanner.Call(edition.otherClaim, {int32_t{0}}), forms::AutomationError);

    int32_t data = 0;
    std::string text;
    EXPECT_EQ(scanner.Call("DirectIO", {int32_t{501}, std::ref(data), std::ref(text)}), kClosed);
}

TEST_P(StandInScannerTest, OpeningANameWithoutAProfileFailsAndStaysClosed) {
    forms::HostedControl scanner;
    ASSERT_EQ(scanner.Create(GetParam().progId), S_OK);
    const int32_t answer = scanner.Call("Open", {std::string("NoSuchScannerProfile")});
    EXPECT_NE(answer, 0);
    EXPECT_EQ(scanner.GetNumber("ResultCode"), answer);
    EXPECT_EQ(scanner.GetNumber("State"), 1);
}

INSTANTIATE_TEST_SUITE_P(Editions, StandInScannerTest,
                         testing::Values(Edition{"OposScanner_1_8_LibCtl.OPOSScanner", "ClaimDevice",
                                                 "ReleaseDevice", "Claim"},
                                         Edition{"ScannerCtlLib.Scanner", "Claim", "Release", "ClaimDevice"}),
                         [](const testing::TestParamInfo<Edition>& info) {
                             return info.index == 0 ? std::string("Common") : std::string("Family");
                         });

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
