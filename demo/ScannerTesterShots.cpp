// The scanner testers against a simulated handheld scanner through ScannerService.dll: opened,
// claimed and enabled with AutoScan on, a label scanned, then the picture.
#include <optional>
#include <string>

#include "demo/TesterShots.h"
#include "tests/sim/pipe/PipeEndpoint.h"
#include "tests/sim/scanner/ScannerSimulator.h"
#include "testers/scanner/core/ScannerTesterRules.h"

namespace demo {
namespace {

constexpr char kServiceProgId[] = "OPOS.SCANNER.ScannerService.QUILMARK.1";
constexpr int kHandheldScanner = 1;
constexpr DWORD kPatienceMs = 8000;  // only reached when a step does not happen

// Each call builds its own launch, pipe simulator and profile, and runs one tester program through
// them.
void ShowScannerTester(TesterShow& show, const std::wstring& program, testers::scanner::Edition edition) {
    Transcript& log = show.Log();
    harness::TesterLaunch launch({L"ScannerService.dll"});
    const std::string pipe = "\\\\.\\pipe\\tallyra-demo-scanner-tester";
    launch.Profile("Scanner", "DefaultScanner", kServiceProgId).SetString("Port", pipe);
    // The lambda below uses this reference; Keep ties the simulator's lifetime to the launch.
    auto& scanner = launch.Keep<sim::ScannerSimulator>(kHandheldScanner);
    launch.Keep<sim::PipeEndpoint>(pipe, scanner);
    log.Happening("sim scanner", "a handheld scanner answers on " + pipe + " as DefaultScanner");

    show.Show(launch, program, testers::scanner::Program(edition).title, [&](harness::FormDriver& form) {
        // Cancelling the tester's name prompt leaves its default name, which is why the profile is
        // written as DefaultScanner.
        log.Expect(
            form.Click("Open") && form.CancelInput() && form.WaitForText("txtStatus", "Open Scanner OK"),
            "Open with the default name: Open Scanner OK");
        // The two editions word the claim status differently.
        const std::string claimed =
            edition == testers::scanner::Edition::Common ? "ClaimDevice Scanner OK" : "Claim Scanner OK";
        log.Expect(
            form.Click("ClaimDevice") && form.AnswerInput("1000") && form.WaitForText("txtStatus", claimed),
            "claimed with 1000 ms: " + claimed);
        log.Expect(form.Click("DeviceEnabled") && form.WaitForText("txtStatus", "True"),
                   "Enable Device: True");
        // AutoScan must be checked before the label is sent; the status check below depends on it.
        log.Expect(form.Click("chkautoscan") && form.Checked("chkautoscan"), "AutoScan is checked");

        const std::optional<std::string> label =
            scanner.Messages().Label(sim::Symbology::kEan13, "4901234567894");
        log.Happening("sim scanner", "reads the EAN-13 bar code 4901234567894");
        // The expected text drops the label's last character: for a label of n characters, the
        // status shows "ScanData: " and then its first n-1.
        const std::string shown = label ? "ScanData: " + label->substr(0, label->size() - 1) : std::string();
        // A longer wait than the other steps, since the label has to cross the pipe and the
        // service before the status changes.
        log.Expect(label && scanner.Send(*label) && form.WaitForText("txtStatus", shown, kPatienceMs),
                   "the tester shows \"" + shown + "\"");
    });
}

}  // namespace

// The Common edition runs first, then the Family one, each under this one step heading.
void ShowScannerTesters(TesterShow& show) {
    show.Log().BeginStep("the scanner testers");
    ShowScannerTester(show, L"ScannerCommonTester.exe", testers::scanner::Edition::Common);
    ShowScannerTester(show, L"ScannerTester.exe", testers::scanner::Edition::Family);
}

}  // namespace demo
