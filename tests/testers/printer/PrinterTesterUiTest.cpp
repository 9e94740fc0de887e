// Both printer testers on a display, each against the simulated thermal printer served on a named
// pipe to PrinterService.dll: PrinterCommonTester through the common control object's stand-in,
// PrinterTester through PrinterControl. Driven by name as a person uses them, and checked by what
// their window shows and what the printer's paper holds.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "testers/printer/core/PrinterTester.h"
#include "tests/harness/ProgIdRedirect.h"
#include "tests/harness/UniqueName.h"
#include "tests/testers/TesterUiFixture.h"
#include "tests/testers/printer/PrinterLaunch.h"

namespace {

using testers::printer::PrinterEdition;

constexpr DWORD kPatienceMs = 20000;  // only reached when a test fails
constexpr int kReceiptItem = 3;       // "Receipt" in the station list
constexpr long kReceiptNearEnd = 25;  // the status update of a receipt near its end

struct Program {
    const wchar_t* file;
    const PrinterEdition& (*edition)();
};

const Program kPrograms[] = {
    {L"PrinterCommonTester.exe", &testers::printer::CommonPrinterEdition},
    {L"PrinterTester.exe", &testers::printer::FamilyPrinterEdition},
};

class PrinterTesterUiTest : public harness::TesterUiFixture, public testing::WithParamInterface<Program> {
  protected:
    PrinterTesterUiTest() : TesterUiFixture({L"PrinterService.dll", L"PrinterControl.ocx"}) {}

    const PrinterEdition& Edition() const { return GetParam().edition(); }
    const std::string& Title() const { return Edition().program.title; }

    // The tester's default device name, served by the simulated thermal printer; then the tester.
    void StartAgainstPrinter() {
        const std::string pipe = "\\\\.\\pipe\\" + harness::UniqueName("tallyra-printer-tester-");
        const harness::LaunchedPrinter launched = harness::ServeDefaultPrinter(Launch(), pipe);
        launched.profile.SetString("Receipt\\Sensor_Paper_NearEnd", "TRUE");
        printer_ = &launched.printer;
        ASSERT_NO_FATAL_FAILURE(StartTester(GetParam().file, Title()));
    }
    // Clicks and gives the status line the click left.
    std::string After(const std::string& control) {
        EXPECT_TRUE(Form().Click(control)) << control;
        return Form().Text("txtStatus");
    }
    std::string Claim() const { return Edition().values.claimMethod; }
    std::string Release() const { return Edition().values.releaseMethod; }

    sim::PrinterDevice* printer_ = nullptr;
};

TEST_P(PrinterTesterUiTest, OpensClaimsEnablesPrintsAReceiptShowsAnEventAndCloses) {
    ASSERT_NO_FATAL_FAILURE(StartAgainstPrinter());
    harness::FormDriver& form = Form();

    // Cancel gives the default device name; the description boxes show the opened printer.
    ASSERT_TRUE(OpenDefaultDevice());
    EXPECT_EQ(form.Text("txtStatus"), "Open Printer OK");
    EXPECT_EQ(form.Text("Text4"), "1003010");
    EXPECT_EQ(form.Text("Text6"), "Korvane POS Printer");
    // Right after Open nothing is frozen.
    EXPECT_EQ(After("GetFreezeEvents"), "Printer FreezeEvents = False");

    ASSERT_TRUE(form.Click(Claim()));
    const std::optional<harness::FormDriver::Dialog> timeout = form.AnswerInput("1000");
    ASSERT_TRUE(timeout);
    EXPECT_EQ(timeout->text, "Input Timeout Value");
    EXPECT_EQ(timeout->title, Edition().values.claimTitle);
    EXPECT_EQ(form.Text("txtStatus"), Claim() + " Printer OK");
    EXPECT_EQ(After("Claimed"), "-1");

    // The receipt is near its end: enabling reports it, a status update shown as the tester shows
    // every event, its message box first.
    printer_->With([](printersim::PrinterSimulator& p) {
        p.sensors().recNearEnd = true;
        return 0;
    });
    EXPECT_EQ(After("EnableDevice"), "Printer Device Enabled = True");
    const std::optional<harness::FormDriver::Dialog> event = form.CloseMessage();
    ASSERT_TRUE(event);
    EXPECT_EQ(event->text, "Got OPOS Printer Status Update Event");
    EXPECT_EQ(event->title, Title());
    EXPECT_TRUE(ShowsText("txtStatus", "Status Update Evant Data = " + std::to_string(kReceiptNearEnd)));

    // Four prints, then one that ends its line: the receipt holds the five texts.
    ASSERT_TRUE(form.Select(testers::printer::kStationList, kReceiptItem));
    EXPECT_EQ(After("cmdPrintNormal"), "PrintNormal Printer OK");
    const printersim::Paper paper = printer_->Printed(printersim::Station::kReceipt);
    std::string printed;
    for (const std::string& line : paper.lines) printed += line;
    std::string expected;
    for (int i = 0; i < 5; ++i) expected += testers::printer::kPrintNormalText;
    EXPECT_EQ(printed, expected);
    EXPECT_TRUE(printer_->Printed(printersim::Station::kJournal).lines.empty());

    EXPECT_EQ(After("CheckHealth"), "HealthCheck Printer OK");
    EXPECT_EQ(After("DisableDevice"), "Printer Device Enabled = False");
    EXPECT_EQ(After(Release()), Release() + " Printer OK");
    EXPECT_EQ(After("Claimed"), "0");
    EXPECT_EQ(After("Close"), "Close Printer OK");
    EXPECT_EQ(After("State"), "1");

    // The loop test with an empty status line: two rounds of Open and Close; with a count typed in,
    // that many.
    ASSERT_TRUE(form.Type("txtStatus", ""));
    EXPECT_EQ(After("LoopTest"), "OPEN OK, Count=2");
    ASSERT_TRUE(form.Type("txtStatus", "3"));
    EXPECT_EQ(After("LoopTest"), "OPEN OK, Count=3");
    // A status message left in the line runs no round.
    EXPECT_EQ(After("Close"), "Close Printer Failed: 101");
    EXPECT_EQ(After("LoopTest"), "Close Printer Failed: 101");
}

TEST_P(PrinterTesterUiTest, ButtonsBeforeOpenShowTheControlObjectsAnswers) {
    ASSERT_NO_FATAL_FAILURE(StartAgainstPrinter());
    const struct Case {
        std::string control;
        std::string status;
    } cases[] = {
        {"cmdPrintNormal", "PrintNormal Printer Failed: 101"},
        {"CutPaper", "CutPaper Printer Failed: 101"},
        {"Close", "Close Printer Failed: 101"},
        {Release(), Release() + " Printer Failed: 101"},
        {"Claimed", "0"},
        {"ResultCode", "101"},
        {"PrtSpecificProperties", "Printer Specific Properties TBD"},
    };
    for (const Case& c : cases) EXPECT_EQ(After(c.control), c.status) << c.control;
    EXPECT_TRUE(Form().NoDialog());
    // The paper is untouched.
    EXPECT_TRUE(printer_->Printed(printersim::Station::kReceipt).lines.empty());
}

INSTANTIATE_TEST_SUITE_P(Programs, PrinterTesterUiTest, testing::ValuesIn(kPrograms),
                         [](const testing::TestParamInfo<Program>& info) {
                             return std::string(info.param.edition().program.program);
                         });

// PrinterTester hosts PrinterControl by its class id alone: with PrinterControl's ProgID pointed at
// another POSPrinter control (the common one's stand-in, registered here as well), the printer still
// opens through PrinterControl, whose version is not the common control's.
class PrinterControlHostingTest : public harness::TesterUiFixture {
  protected:
    PrinterControlHostingTest() : TesterUiFixture({L"PrinterService.dll", L"PrinterControl.ocx"}) {}
};

TEST_F(PrinterControlHostingTest, PrinterTesterHostsPrinterControlByItsClassIdAlone) {
    const harness::ProgIdRedirect otherControl(L"OPOS.POSPrinter",
                                               L"OposPOSPrinter_1_8_LibCtl.OPOSPOSPrinter");
    ASSERT_TRUE(otherControl.Redirected());
    const std::string pipe = "\\\\.\\pipe\\" + harness::UniqueName("tallyra-printer-control-");
    harness::ServeDefaultPrinter(Launch(), pipe);
    const testers::printer::PrinterEdition& edition = testers::printer::FamilyPrinterEdition();
    ASSERT_NO_FATAL_FAILURE(StartTester(L"PrinterTester.exe", edition.program.title));

    ASSERT_TRUE(OpenDefaultDevice());
    EXPECT_EQ(Form().Text("txtStatus"), "Open Printer OK");
    EXPECT_EQ(Form().Text("Text2"), "1003000");  // the common control says 1008000
    EXPECT_EQ(Form().Text("Text6"), "Korvane POS Printer");
    ASSERT_TRUE(Form().Click("Close"));
    EXPECT_EQ(Form().Text("txtStatus"), "Close Printer OK");
}

}  // namespace
