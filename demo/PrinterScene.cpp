// A receipt printed on the thermal printer: the lines the application prints, then the lines as
// the simulated printer took them from its print packets.
#include <vector>

#include "demo/Scenes.h"
#include "demo/Steps.h"
#include "tests/harness/DeviceProfile.h"
#include "tests/sim/pipe/PipeEndpoint.h"
#include "tests/sim/printer/PrinterDevice.h"

namespace demo {
namespace {

// Names the profile entry that both the DeviceProfile and printer.Ready use, so the two must stay
// the same string.
constexpr char kDeviceName[] = "DemoPrinter";

// Serves twice: each entry is printed with one PrintNormal call, and the whole vector is the
// expected result the simulated paper is compared with, so editing it changes both sides at once.
const std::vector<std::string> kReceipt = {
    "          TALLYRA MARKET",
    "Apples 1 kg                     2.40",
    "Bread                           1.85",
    "TOTAL                           4.25",
};

}  // namespace

// Points the profile at the simulator's pipe and describes a receipt-only thermal printer with
// 40-character lines and a paper cutter; it sits outside the unnamed namespace, so other code can
// share it.
void WriteThermalReceiptProfile(harness::DeviceProfile& profile, const std::string& pipe) {
    profile.SetString("Port", pipe)
        .SetString("Model", "Thermal")
        .SetString("Present_Receipt", "TRUE")
        .SetString("Receipt\\Line_Chars_List", "40")
        .SetDword("Receipt\\Line_Chars", 40)
        .SetString("Receipt\\Print_PaperCut", "TRUE");
}

void PrintReceipt(Session& session) {
    Transcript& log = session.Log();
    log.BeginStep(step::kReceipt);
    const std::string pipe = DemoPipe("printer");
    harness::DeviceProfile profile("POSPrinter", kDeviceName, kThermalPrinterProgId);
    WriteThermalReceiptProfile(profile, pipe);
    sim::PrinterDevice device;
    // The endpoint connects the pipe to device, which keeps what it receives until the paper is
    // read back below.
    sim::PipeEndpoint endpoint(pipe, device);
    log.Happening("sim printer", "a thermal printer with receipt paper answers on " + pipe);

    DemoDevice printer(session, "printer");
    if (!printer.Ready("POSPrinter", kDeviceName)) return;
    for (const std::string& line : kReceipt) {
        // Each line gets a trailing newline to finish it, while the check further down compares
        // with kReceipt, whose entries have no newline.
        log.Expect(printer.Call(L"PrintNormal", kReceiptStation, line + "\n") == 0, "the line is printed");
    }
    log.Expect(printer.Call(L"CutPaper", kCutPercentage) == 0, "the paper is cut");

    const printersim::Paper paper = device.Printed(printersim::Station::kReceipt);
    log.DeviceView("sim printer", "the receipt station printed " + std::to_string(paper.lines.size()) +
                                      " lines and cut " + std::to_string(paper.cuts.size()) + " time(s):");
    for (const std::string& line : paper.lines) log.DeviceView("sim printer", line);
    log.Expect(paper.lines == kReceipt, "the printer received the receipt's lines as printed");
    // A cut is recorded as the count of lines printed before it, so one cut after the four receipt
    // lines gives {4}.
    log.Expect(paper.cuts == std::vector<size_t>{kReceipt.size()}, "the paper is cut after the last line");
    printer.Call(L"Release");
}

}  // namespace demo
