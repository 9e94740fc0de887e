// The port printer through its service object: PortPrinterService's POSPrinter, made by the ProgID
// in its profile, binds to PrinterPort.exe (started by COM), which serves the ESC/POS printer on its
// line. Enabling sets the printer up and reports its sensors; opening the cover and running short
// of paper reach the application as StatusUpdateEvents, and the line spacing goes to the printer.
#include <string>

#include "demo/Scenes.h"
#include "tests/harness/ChildProcess.h"
#include "tests/harness/DeviceProfile.h"
#include "tests/sim/escpos/EscPosPrinterDevice.h"

namespace demo {
namespace {

constexpr char kPrinterProgId[] = "OPOS.POSPrinter.PortPrinterService.1";
constexpr char kPrinterName[] = "DemoPortPrinter";
constexpr wchar_t kPortServer[] = L"PrinterPort.exe";
constexpr long kCoverOpen = 8003, kRecNearEnd = 8021, kRecLineSpacing = 8018, kPowerState = 14;

DWORD RunPortServer(const wchar_t* option) {
    return harness::RunAndWait(L"\"" + harness::BesideThisProgram(kPortServer) + L"\" " + option);
}

}  // namespace

void UsePortPrinter(Session& session) {
    Transcript& log = session.Log();
    log.BeginStep("the port printer enabled through PrinterPort and its status followed");
    const DWORD registered = RunPortServer(L"/RegServer");
    log.Call("installer", "PrinterPort.exe /RegServer", static_cast<long>(registered), 0);
    if (!log.Expect(registered == 0, "PrinterPort is registered")) return;

    const std::string pipe = DemoPipe("portprinter");
    sim::EscPosPrinterDevice printer;
    printer.ServeOnPipe(pipe);
    log.Happening("sim printer", "the ESC/POS printer answers on " + pipe);
    {
        harness::DeviceProfile profile("POSPrinter", kPrinterName, kPrinterProgId);
        profile.SetString("Port", pipe)
            .SetString("Model", "PX520")
            .SetString("Present_Receipt", "TRUE")
            .SetString("Sensor_CoverOpen", "TRUE")
            .SetString("Receipt\\Sensor_Paper_NearEnd", "TRUE")
            .SetDword("Receipt\\Line_Spacing", 24);
        DemoDevice device(session, "port printer");
        const auto power = [&device] { device.Set("PowerNotify", 13, 1); };
        if (device.Ready("POSPrinter", kPrinterName, power)) {
            log.Expect(printer.WaitForCommand({0x1D, 0x4C, 0x00, 0x00}, 1, kPatienceMs),
                       "the printer has its initialisation");
            log.Expect(session.Await([&] { return device.Saw(StatusUpdate(2001)); }),
                       "the printer is online");
            log.Expect(session.Await([&] { return device.Saw(StatusUpdate(12)); }), "the cover is closed");
            device.Number("PowerState", kPowerState);

            log.Happening("sim printer", "the cover is opened");
            printer.With([](escsim::EscPosPrinter& p, uint32_t now) { p.SetCoverOpen(true, now); });
            log.Expect(session.Await([&] { return device.Saw(StatusUpdate(11)); }), "the cover is open");
            log.Expect(device.Number("CoverOpen", kCoverOpen) == 1, "CoverOpen is 1");
            log.Happening("sim printer", "the cover is closed and the paper runs short");
            printer.With([](escsim::EscPosPrinter& p, uint32_t now) {
                p.SetCoverOpen(false, now);
                p.SetPaperNearEnd(true, now);
            });
            log.Expect(session.Await([&] { return device.Saw(StatusUpdate(25)); }),
                       "the paper is near its end");
            log.Expect(device.Number("RecNearEnd", kRecNearEnd) == 1, "RecNearEnd is 1");

            log.Expect(device.Set("RecLineSpacing", kRecLineSpacing, 30) == 0, "the line spacing is set");
            log.Expect(printer.WaitForCommand({0x1B, 0x33, 0x3C}, 1, kPatienceMs),
                       "the printer takes ESC 3 with 60 half dots");
        }
        device.Close();
    }
    log.DeviceView("sim printer", printer.Refusals().empty() ? "took every command the port server sent"
                                                             : "refused: " + printer.Refusals());
    RunPortServer(L"/UnregServer");
}

}  // namespace demo
