// The printer testers against the simulated thermal printer through PrinterService.dll (and, for
// PrinterTester, PrinterControl): opened, claimed and enabled, the receipt picked and printed, then
// the picture.
#include <string>

#include "demo/TesterShots.h"
#include "testers/printer/core/PrinterTester.h"
#include "tests/testers/printer/PrinterLaunch.h"

namespace demo {
namespace {

constexpr int kReceiptItem = 3;  // "Receipt" in the station list

// Drives one tester edition's form through open, claim, enable and print against a fresh simulated
// printer, recording each step as an expectation; the launch and simulator are locals, so each
// call gets its own.
void ShowPrinterTester(TesterShow& show, const std::wstring& program,
                       const testers::printer::PrinterEdition& edition) {
    Transcript& log = show.Log();
    harness::TesterLaunch launch({L"PrinterService.dll", L"PrinterControl.ocx"});
    const std::string pipe = "\\\\.\\pipe\\tallyra-demo-printer-tester";
    // The check after PrintNormal reads this simulator's receipt station to see what the tester
    // actually printed.
    sim::PrinterDevice& printer = harness::ServeDefaultPrinter(launch, pipe).printer;
    log.Happening("sim printer", "a thermal printer answers on " + pipe + " as DefaultPOSPrinter");

    show.Show(launch, program, edition.program.title, [&](harness::FormDriver& form) {
        // Cancelling the input prompt after Open keeps the default device name; the && chain stops
        // at the first step that fails, so the status text is awaited only after both the click
        // and the cancel worked.
        log.Expect(
            form.Click("Open") && form.CancelInput() && form.WaitForText("txtStatus", "Open Printer OK"),
            "Open with the default name: Open Printer OK");
        const std::string claim = edition.values.claimMethod;
        // The claim button's name comes from the edition, and the awaited status is built from the
        // same name: a method named X waits for "X Printer OK"; the answer 1000 is the claim's
        // timeout in milliseconds.
        log.Expect(form.Click(claim) && form.AnswerInput("1000") &&
                       form.WaitForText("txtStatus", claim + " Printer OK"),
                   "claimed with 1000 ms: " + claim + " Printer OK");
        log.Expect(
            form.Click("EnableDevice") && form.WaitForText("txtStatus", "Printer Device Enabled = True"),
            "Enable Device: Printer Device Enabled = True");
        // The station list entry must be selected before PrintNormal, so the print goes to the
        // receipt station whose lines are counted next.
        log.Expect(form.Select(testers::printer::kStationList, kReceiptItem) &&
                       form.Click("cmdPrintNormal") &&
                       form.WaitForText("txtStatus", "PrintNormal Printer OK"),
                   "PrintNormal on the receipt: PrintNormal Printer OK");
        const size_t lines = printer.Printed(printersim::Station::kReceipt).lines.size();
        log.Happening("sim printer", "the receipt shows " + std::to_string(lines) + " printed line(s)");
        log.Expect(lines > 0, "the receipt holds the printed text");
    });
}

}  // namespace

// Runs the common edition first, then the family edition, each against its own launch and
// simulated printer.
void ShowPrinterTesters(TesterShow& show) {
    show.Log().BeginStep("the printer testers");
    ShowPrinterTester(show, L"PrinterCommonTester.exe", testers::printer::CommonPrinterEdition());
    ShowPrinterTester(show, L"PrinterTester.exe", testers::printer::FamilyPrinterEdition());
}

}  // namespace demo
