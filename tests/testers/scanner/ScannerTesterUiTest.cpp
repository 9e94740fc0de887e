// Both scanner testers on a display, each against a simulated handheld scanner served on a named
// pipe to ScannerService.dll through the stand-in control objects: driven by name as a person uses
// them, and checked by what their window shows.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "testers/scanner/core/ScannerTesterRules.h"
#include "tests/harness/PollUntil.h"
#include "tests/harness/UniqueName.h"
#include "tests/sim/pipe/PipeEndpoint.h"
#include "tests/sim/scanner/ScannerSimulator.h"
#include "tests/testers/TesterUiFixture.h"

namespace {

using testers::scanner::Edition;

constexpr char kServiceProgId[] = "OPOS.SCANNER.ScannerService.QUILMARK.1";
constexpr int kHandheldScanner = 1;
constexpr DWORD kPatienceMs = 10000;  // only reached when a test fails

struct Program {
    const wchar_t* file;
    Edition edition;
    const char* claim;    // the claim button's word in the status line
    const char* release;  // the release button's
};

const Program kPrograms[] = {
    {L"ScannerCommonTester.exe", Edition::Common, "ClaimDevice", "ReleaseDevice"},
    {L"ScannerTester.exe", Edition::Family, "Claim", "Release"},
};

class ScannerTesterUiTest : public harness::TesterUiFixture, public testing::WithParamInterface<Program> {
  protected:
    ScannerTesterUiTest() : TesterUiFixture({L"ScannerService.dll"}) {}

    // The tester's default device name, served by a simulated handheld scanner; then the tester.
    void StartAgainstScanner() {
        const std::string pipe = "\\\\.\\pipe\\" + harness::UniqueName("tallyra-scanner-tester-");
        Launch().Profile("Scanner", "DefaultScanner", kServiceProgId).SetString("Port", pipe);
        scanner_ = &Launch().Keep<sim::ScannerSimulator>(kHandheldScanner);
        Launch().Keep<sim::PipeEndpoint>(pipe, *scanner_);
        ASSERT_NO_FATAL_FAILURE(StartTester(GetParam().file, Title()));
    }
    // Started, then opened (default name), claimed and enabled through the tester's buttons.
    void StartReading() {
        ASSERT_NO_FATAL_FAILURE(StartAgainstScanner());
        ASSERT_TRUE(Form().Click("Open"));
        ASSERT_TRUE(Form().CancelInput());
        ASSERT_TRUE(Form().Click("ClaimDevice"));
        ASSERT_TRUE(Form().AnswerInput("1000"));
        ASSERT_EQ(Form().Text("txtStatus"), std::string(GetParam().claim) + " Scanner OK");
        ASSERT_EQ(After("DeviceEnabled"), "True");
        ASSERT_TRUE(harness::PollUntil([&] { return scanner_->Enabled(); }, kPatienceMs));
    }
    std::string Title() const { return testers::scanner::Program(GetParam().edition).title; }
    // Clicks and gives the status line the click left.
    std::string After(const char* control) {
        EXPECT_TRUE(Form().Click(control)) << control;
        return Form().Text("txtStatus");
    }
    // The scanner reads an EAN-13 label; the message it sends without its end byte (ScanData).
    std::string Scan(const std::string& barCode) {
        const std::optional<std::string> label = scanner_->Messages().Label(sim::Symbology::kEan13, barCode);
        EXPECT_TRUE(label && scanner_->Send(*label));
        return label ? label->substr(0, label->size() - 1) : std::string();
    }

    sim::ScannerSimulator* scanner_ = nullptr;
};

TEST_P(ScannerTesterUiTest, OpensClaimsEnablesShowsLabelsAndErrorsAndCloses) {
    const Program& program = GetParam();
    ASSERT_NO_FATAL_FAILURE(StartAgainstScanner());
    harness::FormDriver& form = Form();

    // Cancel gives the default device name.
    ASSERT_TRUE(form.Click("Open"));
    const std::optional<harness::FormDriver::Dialog> name = form.CancelInput();
    ASSERT_TRUE(name);
    EXPECT_EQ(name->text, "Input DeviceName");
    EXPECT_EQ(name->title, "Device Name");
    EXPECT_EQ(form.Text("txtStatus"), "Open Scanner OK");

    ASSERT_TRUE(form.Click("ClaimDevice"));
    const std::optional<harness::FormDriver::Dialog> timeout = form.AnswerInput("1000");
    ASSERT_TRUE(timeout);
    EXPECT_EQ(timeout->text, "Enter Timeout in Msec");
    EXPECT_EQ(timeout->title, Title());
    EXPECT_EQ(form.Text("txtStatus"), std::string(program.claim) + " Scanner OK");
    EXPECT_EQ(After("Claimed"), "-1");

    EXPECT_EQ(After("DeviceEnabled"), "True");
    ASSERT_TRUE(harness::PollUntil([&] { return scanner_->Enabled(); }, kPatienceMs));
    // AutoScan enables data events, and again after every label.
    ASSERT_TRUE(form.Click("chkautoscan"));
    EXPECT_TRUE(form.Checked("chkautoscan"));
    EXPECT_EQ(After("GetDataEventEnabled"), "True");
    for (const char* barCode : {"4901234567894", "4512345678900"}) {
        const std::string data = Scan(barCode);
        EXPECT_TRUE(ShowsText("txtStatus", "ScanData: " + data));
        if (program.edition == Edition::Common) {
            // DecodeData is off: the control object answers no label and an unknown type.
            EXPECT_EQ(form.Text("Text1"), "");
            EXPECT_EQ(form.Text("txtScanDataType"), "0");
        }
    }
    EXPECT_EQ(After("GetDataEventEnabled"), "True");

    // A status message of the scanner: an error event, its message box first.
    ASSERT_TRUE(scanner_->Send(scanner_->Messages().Status('0')));
    const std::optional<harness::FormDriver::Dialog> error = form.CloseMessage();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->text, "Received OPOS Scanner Error Event");
    EXPECT_EQ(error->title, Title());
    EXPECT_TRUE(ShowsText("txtStatus", "Scanner Result Code = 1110"));

    EXPECT_EQ(After("CheckHealth"), "HealthCheck Scanner OK");
    EXPECT_EQ(After("CheckHealthText"), "Internal HCheck:Complete");
    EXPECT_EQ(After("ReleaseDevice"), std::string(program.release) + " Scanner OK");
    EXPECT_EQ(After("Claimed"), "0");
    EXPECT_EQ(After("Close"), "Close Scanner OK");

    // EXIT ends the program at once: its window is gone before the click could be confirmed.
    ASSERT_TRUE(::PostMessageW(form.Control("Exit"), BM_CLICK, 0, 0));
    EXPECT_TRUE(Launch().Ended(kPatienceMs));
}

TEST_P(ScannerTesterUiTest, WithoutAutoScanTheNextLabelWaitsForEnableDataEvent) {
    const bool common = GetParam().edition == Edition::Common;
    ASSERT_NO_FATAL_FAILURE(StartReading());
    EXPECT_EQ(After("DataEventEnabled"), "True");

    const std::string first = Scan("4901234567894");
    // The family edition shows a label only while AutoScan is checked.
    EXPECT_TRUE(ShowsText("txtStatus", common ? "ScanData: " + first : "Enable DataEvent & Get ScanString"));
    EXPECT_EQ(After("GetDataEventEnabled"), "False");  // delivered, and not re-armed

    const std::string second = Scan("4512345678900");
    ASSERT_TRUE(Form().Click("DataEventEnabled"));
    if (common) {
        EXPECT_TRUE(ShowsText("txtStatus", "ScanData: " + second));
    } else {
        // The write's "True" is replaced once the held label arrives.
        EXPECT_TRUE(ShowsText("txtStatus", "Enable DataEvent & Get ScanString"));
    }
    EXPECT_TRUE(Form().NoDialog());
}

TEST_P(ScannerTesterUiTest, MessageBoxComesBeforeTheLabelIsShown) {
    ASSERT_NO_FATAL_FAILURE(StartReading());
    ASSERT_TRUE(Form().Click("chkMsgBox"));
    ASSERT_TRUE(Form().Click("chkautoscan"));
    EXPECT_EQ(Form().Text("txtStatus"), "True");

    const std::string data = Scan("4901234567894");
    ASSERT_TRUE(Form().AwaitMessage());
    // The handler waits in its message box: nothing of the label is shown yet.
    EXPECT_EQ(Form().Text("txtStatus"), "True");
    const std::optional<harness::FormDriver::Dialog> message = Form().CloseMessage();
    ASSERT_TRUE(message);
    EXPECT_EQ(message->text, "Got OPOS Scanner Data Event");
    EXPECT_TRUE(ShowsText("txtStatus", "ScanData: " + data));
    EXPECT_EQ(After("GetDataEventEnabled"), "True");  // re-armed by AutoScan
}

TEST_P(ScannerTesterUiTest, ButtonsBeforeOpenShowTheControlObjectsAnswers) {
    ASSERT_NO_FATAL_FAILURE(StartAgainstScanner());
    struct Case {
        const char* control;
        std::string status;
    };
    const Case cases[] = {
        {"cmdSendBeep", "101"},
        {"Close", "Close Scanner Failed: 101"},
        {"ReleaseDevice", std::string(GetParam().release) + " Scanner Failed: 101"},
        {"Claimed", "0"},
        {"DirectIO", "TBD"},
        {"State", "1"},
    };
    for (const Case& c : cases) EXPECT_EQ(After(c.control), c.status) << c.control;
    EXPECT_TRUE(Form().NoDialog());
}

INSTANTIATE_TEST_SUITE_P(Programs, ScannerTesterUiTest, testing::ValuesIn(kPrograms),
                         [](const testing::TestParamInfo<Program>& info) {
                             return info.param.edition == Edition::Common ? std::string("ScannerCommonTester")
                                                                          : std::string("ScannerTester");
                         });

}  // namespace
