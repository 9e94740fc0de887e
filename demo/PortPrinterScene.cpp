// The port printer through its service object: PortPrinterService's POSPrinter, made by the ProgID
// in its profile, binds to PrinterPort.exe (started by COM), which serves the ESC/POS printer on its
// line. Enabling sets the printer up and reports its sensors; opening the cover and running short
// of paper reach the application as StatusUpdateEvents, and the line spacing goes to the printer.
// A second scene prints a receipt with a bar code, synchronously and asynchronously.
#include <string>
#include <vector>

#include "demo/Scenes.h"
#include "demo/Steps.h"
#include "framework/service/core/CommonProperties.h"
#include "tests/harness/ChildProcess.h"
#include "tests/harness/DeviceProfile.h"
#include "tests/sim/escpos/EscPosPrinterDevice.h"

namespace demo {
namespace {

// Two scenes drive the port printer service against a simulated ESC/POS printer served on a pipe.
// Each scene first registers PrinterPort.exe and stops if that fails. It then writes a POSPrinter
// profile for a PX520 with a receipt station, opens the device through DemoDevice, and unregisters
// the port server at the end. The status scene waits for initialisation and status events, opens
// and closes the cover, runs the paper short and sets the line spacing. The receipt scene prints
// lines synchronously, then a bar code and a cut asynchronously, and lists the bar codes and cuts
// the printer took.
constexpr char kPrinterProgId[] = "OPOS.POSPrinter.PortPrinterService.1";
constexpr char kPrinterName[] = "DemoPortPrinter";
constexpr wchar_t kPortServer[] = L"PrinterPort.exe";
// Property indices passed to Number and Set; the names are only the transcript's wording.
constexpr long kCoverOpen = 8003, kRecNearEnd = 8021, kRecLineSpacing = 8018, kPowerState = 14;
constexpr long kOutputId = 5, kAsyncMode = 8001;

// Runs the port server from beside this program with one option and returns its exit code; the
// quotes keep a path with spaces whole.
DWORD RunPortServer(const wchar_t* option) {
    return harness::RunAndWait(L"\"" + harness::BesideThisProgram(kPortServer) + L"\" " + option);
}

constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kGs = 0x1D;
constexpr uint8_t kGsKEan13 = 67;  // GS k's bar code system m

// The bar codes (GS k) and paper cuts (GS V) among the commands the printer took, in order, each
// with its bytes as they came.
std::vector<std::string> BarCodesAndCuts(const std::vector<escsim::TakenCommand>& commands) {
    std::vector<std::string> shown;
    for (const escsim::TakenCommand& command : commands) {
        const std::vector<uint8_t>& bytes = command.bytes;
        // Commands not starting with GS, or shorter than three bytes, are skipped, so GS V can
        // always read its mode from bytes[2].
        if (bytes.size() < 3 || bytes[0] != kGs) continue;
        // Only the GS k form with m of 65 or more is shown: n sits at bytes[3], the data is
        // everything from bytes[4], and the count printed is the bytes actually taken rather than
        // n.
        if (bytes[1] == 'k' && bytes.size() >= 4 && bytes[2] >= 65) {
            // GS k m n d1..dn: system m, n characters.
            const std::string data(bytes.begin() + 4, bytes.end());
            // For 1D 6B 43 0C followed by "490123456789", m is 0x43 = 67, so the line shows header
            // 1D 6B 43 0C, the twelve digits, EAN-13 and 12 characters.
            const std::string system =
                bytes[2] == kGsKEan13 ? "EAN-13" : "system " + std::to_string(bytes[2]);
            shown.push_back("bar code: " + HexBytes({bytes.begin(), bytes.begin() + 4}) + " " + Quoted(data) +
                            " (GS k, " + system + ", " + std::to_string(data.size()) + " characters)");
        } else if (bytes[1] == 'V') {
            // A cut shows all its bytes and its mode; 1D 56 01 reads as GS V 1.
            shown.push_back("cut: " + HexBytes(bytes) + " (GS V " + std::to_string(bytes[2]) + ")");
        }
    }
    return shown;
}

// A PX520 with a receipt on `pipe`.
void WriteProfile(harness::DeviceProfile& profile, const std::string& pipe) {
    // Besides the port, these entries turn on the receipt station, the cover and near-end sensors,
    // bar codes, paper cuts and a Line_Spacing of 24; the cover, near-end, bar code and cut steps
    // of the scenes use them.
    profile.SetString("Port", pipe)
        .SetString("Model", "PX520")
        .SetString("Present_Receipt", "TRUE")
        .SetString("Sensor_CoverOpen", "TRUE")
        .SetString("Receipt\\Sensor_Paper_NearEnd", "TRUE")
        .SetString("Receipt\\Print_Barcode", "TRUE")
        .SetString("Receipt\\Print_PaperCut", "TRUE")
        .SetDword("Receipt\\Line_Spacing", 24);
}

}  // namespace

void UsePortPrinter(Session& session) {
    Transcript& log = session.Log();
    log.BeginStep(step::kPortPrinterStatus);
    // Registration comes first; on failure the scene returns before any pipe, simulator or profile
    // exists, so nothing needs undoing.
    const DWORD registered = RunPortServer(L"/RegServer");
    log.Call("installer", "PrinterPort.exe /RegServer", static_cast<long>(registered), 0);
    if (!log.Expect(registered == 0, "PrinterPort is registered")) return;

    const std::string pipe = DemoPipe("portprinter");
    sim::EscPosPrinterDevice printer;
    // The simulator serves the pipe before the profile naming it is written and the device opened.
    printer.ServeOnPipe(pipe);
    log.Happening("sim printer", "the ESC/POS printer answers on " + pipe);
    {
        // The profile and device live in this block, so both are gone before the refusals are
        // logged and the port server is unregistered.
        harness::DeviceProfile profile("POSPrinter", kPrinterName, kPrinterProgId);
        WriteProfile(profile, pipe);
        DemoDevice device(session, "port printer");
        // PowerNotify is set to 1 through a hook handed to Ready; the 2001 and 2004 status updates
        // awaited below are logged as the printer going online and offline.
        const auto power = [&device] { device.Set("PowerNotify", 13, 1); };
        if (device.Ready("POSPrinter", kPrinterName, power)) {
            // GS L 0 0 is the command taken as the sign that the printer was set up; each
            // WaitForCommand gives up after kPatienceMs.
            log.Expect(printer.WaitForCommand({0x1D, 0x4C, 0x00, 0x00}, 1, kPatienceMs),
                       "the printer has its initialisation");
            log.Expect(session.Await([&] { return device.Saw(StatusUpdate(2001)); }),
                       "the printer is online");
            log.Expect(session.Await([&] { return device.Saw(StatusUpdate(12)); }), "the cover is closed");
            // The power state is only logged, not checked.
            device.Number("PowerState", kPowerState);

            // Offline while its cover is open, the printer is reported twice: the cover from its
            // status, the power state from the line's readiness, each when the service's thread
            // looks, so in either order. The step waits for both before the cover closes.
            device.Forget();
            log.Happening("sim printer", "the cover is opened: the printer is offline until it is closed");
            // With hands the lambda the simulated printer and a time value, now, which the sensor
            // setters take.
            printer.With([](escsim::EscPosPrinter& p, uint32_t now) { p.SetCoverOpen(true, now); });
            log.Expect(session.AwaitEvents({{&device, StatusUpdate(11)}, {&device, StatusUpdate(2004)}}),
                       "the cover is open and the printer off line");
            log.Expect(device.Number("CoverOpen", kCoverOpen) == 1, "CoverOpen is 1");
            // Forget drops the events seen so far, so the waits that follow need fresh reports
            // raised by closing the cover.
            device.Forget();
            log.Happening("sim printer", "the cover is closed: the printer is online again");
            printer.With([](escsim::EscPosPrinter& p, uint32_t now) { p.SetCoverOpen(false, now); });
            log.Expect(session.AwaitEvents({{&device, StatusUpdate(12)}, {&device, StatusUpdate(2001)}}),
                       "the cover is closed and the printer on line");
            log.Happening("sim printer", "the paper runs short");
            printer.With([](escsim::EscPosPrinter& p, uint32_t now) { p.SetPaperNearEnd(true, now); });
            log.Expect(session.Await([&] { return device.Saw(StatusUpdate(25)); }),
                       "the paper is near its end");
            log.Expect(device.Number("RecNearEnd", kRecNearEnd) == 1, "RecNearEnd is 1");

            // The 30 dots set here are checked on the wire as 60, the spacing in half dots.
            log.Expect(device.Set("RecLineSpacing", kRecLineSpacing, Labelled("", 30, "dots")) == 0,
                       "the line spacing is set");
            const std::vector<uint8_t> spacing = {kEsc, '3', 60};
            const bool sent = printer.WaitForCommand(spacing, 1, kPatienceMs);
            log.DeviceView("sim printer", sent ? "took " + HexBytes(spacing) +
                                                     " (ESC 3 60: a line spacing of 60 half dots, 30 dots)"
                                               : "took no line spacing command");
            log.Expect(sent, "the printer takes ESC 3 with 60 half dots");
        }
        device.Close();
    }
    // Refusals is empty when the simulator rejected nothing the port server sent; otherwise its
    // text is logged.
    log.DeviceView("sim printer", printer.Refusals().empty() ? "took every command the port server sent"
                                                             : "refused: " + printer.Refusals());
    // Unregistration runs even when Ready failed; only a failed registration skips it, through the
    // early return.
    RunPortServer(L"/UnregServer");
}

void PrintPortPrinterReceipt(Session& session) {
    Transcript& log = session.Log();
    log.BeginStep(step::kPortPrinterReceipt);
    const DWORD registered = RunPortServer(L"/RegServer");
    log.Call("installer", "PrinterPort.exe /RegServer", static_cast<long>(registered), 0);
    if (!log.Expect(registered == 0, "PrinterPort is registered")) return;

    const std::string pipe = DemoPipe("portreceipt");
    sim::EscPosPrinterDevice printer;
    printer.ServeOnPipe(pipe);
    log.Happening("sim printer", "the ESC/POS printer answers on " + pipe);
    {
        harness::DeviceProfile profile("POSPrinter", kPrinterName, kPrinterProgId);
        WriteProfile(profile, pipe);
        DemoDevice device(session, "port printer");
        if (device.Ready("POSPrinter", kPrinterName)) {
            log.Expect(printer.WaitForCommand({0x1D, 0x4C, 0x00, 0x00}, 1, kPatienceMs),
                       "the printer has its initialisation");
            // Both events from enabling are needed, in either order: cover closed (12) and paper
            // good (26).
            log.Expect(session.AwaitEvents({{&device, StatusUpdate(12)}, {&device, StatusUpdate(26)}}),
                       "the enable reports the cover closed and the paper good");
            // Until the line has settled after the printer's start, an output answers 108.
            log.Expect(session.Await([&] {
                // The call is repeated inside Await, so the heading goes out once the call stops
                // answering 108; any other answer ends the wait.
                return device.Call(L"PrintNormal", kReceiptStation, "\x1b|cA\x1b|bCTALLYRA MARKET\x1b|N\n") !=
                       108;
            }),
                       "the heading is printed");
            // These results are not checked; waiting for TOTAL, the last line, stands for all
            // three calls.
            device.Call(L"PrintNormal", kReceiptStation,
                        "Coffee beans        7.90\nMilk                1.20\n");
            device.Call(L"PrintNormal", kReceiptStation, "\x1b|bCTOTAL               9.10\x1b|N\n");
            log.Expect(printer.WaitForPrinted("TOTAL", kPatienceMs), "the receipt's lines are on the paper");

            log.Happening("application",
                          "the rest goes asynchronously, its events held until both are queued");
            // AsyncMode queues the next outputs, and FreezeEvents holds their completions until
            // both OutputIDs have been read, so no completion can arrive before its ID is known.
            device.Set("AsyncMode", kAsyncMode, 1);
            device.Set("FreezeEvents", opos::property::kFreezeEvents, 1);
            device.Call(L"PrintBarCode", kReceiptStation, "490123456789", Coded(104, "EAN-13"),
                        Labelled("height", 60, "dots"), Labelled("width", 300, "dots"), Coded(-2, "centred"),
                        Coded(-13, "text below"));
            // OutputID is read right after each queued call, while it still names that call's
            // output.
            const long barCodeId = device.Number("OutputID", kOutputId);
            device.Call(L"CutPaper", Coded(100, "percent"));
            const long cutId = device.Number("OutputID", kOutputId);
            // Unfreezing releases the held events; AwaitEvents accepts the two completions in
            // either order.
            device.Set("FreezeEvents", opos::property::kFreezeEvents, 0);
            log.Expect(
                session.AwaitEvents({{&device, OutputComplete(barCodeId)}, {&device, OutputComplete(cutId)}}),
                "the bar code's and the cut's OutputCompleteEvents arrive");
            log.Expect(printer.WaitForCommand({0x1D, 0x6B, 0x43, 0x0C}, 1, kPatienceMs),
                       "the printer takes the EAN-13 bar code (GS k C, 12 digits)");
            log.Expect(printer.WaitForCommand({0x1D, 0x56, 0x01}, 1, kPatienceMs), "the paper is cut");
        }
        device.Close();
    }
    // The paper and the command list are read only after the block has closed the device, so they
    // hold all of the scene's output.
    const std::string paper = printer.With([](escsim::EscPosPrinter& p, uint32_t) { return p.printed(); });
    const auto commands = printer.With([](escsim::EscPosPrinter& p, uint32_t) { return p.commands(); });
    log.DeviceView("sim printer", "the paper as printed:");
    log.DeviceLines("sim printer", paper);
    for (const std::string& line : BarCodesAndCuts(commands)) log.DeviceView("sim printer", line);
    log.DeviceView("sim printer", printer.Refusals().empty() ? "took every command the port server sent"
                                                             : "refused: " + printer.Refusals());
    RunPortServer(L"/UnregServer");
}

}  // namespace demo
