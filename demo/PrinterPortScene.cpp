// The ESC/POS receipt printer and its cash drawer through their port server: PrinterPort.exe
// registered as an installer registers it, then two documents made by its ProgID on the printer's
// line, one bound to the printer as the port printer service binds it and one to drawer 1 as a cash
// drawer service does. The printer document prints a receipt and fetches its result when its
// output-result event is set; the drawer document kicks the drawer, whose state the line shows in
// its named drawer event.
#include <string>
#include <vector>

#include "demo/PortServerDocument.h"
#include "demo/Scenes.h"
#include "demo/Steps.h"
#include "platform/com/Variant.h"
#include "platform/win32/Handles.h"
#include "portservers/shell/core/PortNames.h"
#include "tests/harness/DeviceProfile.h"
#include "tests/sim/escpos/EscPosPrinterDevice.h"

namespace demo {
namespace {

constexpr wchar_t kProgram[] = L"PrinterPort.exe";
constexpr wchar_t kProgId[] = L"OPOS.PortObject.PrinterPort.SOIF.1";
constexpr char kPrinterName[] = "DemoPortPrinter";
constexpr char kDrawerName[] = "DemoPortDrawer";
constexpr long kPrinterUnit = 1, kDrawerUnit = 3;
constexpr long kModemStatus = 105, kStatusBlock = 8102;
constexpr long kDsr = 0x20, kBlockOffline = 0x08;
// The receipt's request: confirmed by the printer once printed, on the receipt station.
constexpr long kSequence = 1, kConfirmed = 0x0100, kReceipt = 2;
constexpr long kNoOutputResult = 199;

bool IsSet(const platform::UniqueHandle& event) {
    return event.Valid() && ::WaitForSingleObject(event.Get(), 0) == WAIT_OBJECT_0;
}

}  // namespace

void UsePrinterPort(Session& session) {
    Transcript& log = session.Log();
    log.BeginStep(step::kPrinterPort);
    const PortServerRegistration registration(log, kProgram);
    if (!registration.Registered()) return;

    const std::string pipe = DemoPipe("escpos");
    sim::EscPosPrinterDevice printer;
    printer.ServeOnPipe(pipe);
    log.Happening("sim printer",
                  "an ESC/POS receipt printer with a cash drawer on its kick-out connector "
                  "answers on " +
                      pipe);
    harness::DeviceProfile printerProfile("POSPrinter", kPrinterName, "PortPrinterService");
    printerProfile.SetString("Port", pipe).SetString("Model", "PX620PRT");
    harness::DeviceProfile drawerProfile("CashDrawer", kDrawerName, "PortCashDrawer");
    drawerProfile.SetString("Port", pipe).SetString("Model", "PX620PRT");

    PortServerDocument receipt(session, "printer doc", kProgId);
    PortServerDocument drawer(session, "drawer doc", kProgId);
    if (!receipt.Create() ||
        !receipt.Ready("POSPrinter", kPrinterName, Unit(kPrinterUnit, "printer"), NoDeviceType()))
        return;
    if (!drawer.Create() ||
        !drawer.Ready("CashDrawer", kDrawerName, Unit(kDrawerUnit, "drawer 1"), NoDeviceType()))
        return;

    const std::string port = portshell::PortObjectName(pipe);
    const platform::UniqueHandle busy(::OpenEventA(SYNCHRONIZE, FALSE, ("OlePosPO_Busy_" + port).c_str()));
    const std::string drawerStatusName = "OlePosPO_DR1Status_" + port;
    const platform::UniqueHandle drawerStatus(::OpenEventA(SYNCHRONIZE, FALSE, drawerStatusName.c_str()));
    const auto showDrawer = [&] {
        log.DeviceView("printer line",
                       Quoted(drawerStatusName) + (IsSet(drawerStatus) ? " is set: drawer 1 is open"
                                                                       : " is clear: drawer 1 is closed"));
    };
    // The printer is ready once the line has initialised it and heard its first status.
    const bool ready = session.Await([&] {
        return (receipt.Peek(kModemStatus) & kDsr) != 0 &&
               (receipt.Peek(kStatusBlock) & kBlockOffline) == 0 && busy.Valid() && !IsSet(busy);
    });
    if (!log.Expect(ready, "the line has initialised the printer, which reports itself online")) return;

    // The port printer service's way: the output-result event named after the client index.
    const platform::UniqueHandle outputResult(
        ::OpenEventA(SYNCHRONIZE, FALSE, receipt.BindingEvent("PRT", pipe).c_str()));
    const std::string text =
        "  TALLYRA MART\n"
        "COFFEE          3.50\n"
        "BAGEL           2.25\n"
        "TOTAL           5.75\n"
        "  THANK YOU\n";
    platform::UniqueVariant bytes =
        platform::UniqueVariant::FromBytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    const long size = static_cast<long>(text.size());
    const long written = receipt.Call(
        L"WritePort",
        {platform::ByValue(kPrinterUnit), platform::ByValue(size), *bytes.Get(), platform::ByValue(kSequence),
         platform::ByValue(kConfirmed), platform::ByValue(kReceipt)},
        "WritePort(unit 1 printer, " + std::to_string(size) +
            " bytes, receipt, OutputID 1, 0x0100 confirmed, 2 receipt)");
    if (!log.Expect(written == 0, "the port server queues the receipt")) return;

    // The event also stands for status records the enabling left; those answer 199.
    long out[5] = {};
    long answer = kNoOutputResult;
    const bool fetched = session.Await([&] {
        if (!IsSet(outputResult)) return false;
        for (long& value : out) value = 0;
        answer = receipt.Invoke(L"GetOutputResult",
                                {platform::ByRef(&out[0]), platform::ByRef(&out[1]), platform::ByRef(&out[2]),
                                 platform::ByRef(&out[3]), platform::ByRef(&out[4])});
        return answer != kNoOutputResult;
    });
    log.Call("printer doc", "GetOutputResult()", answer, 0);
    if (log.Expect(fetched && answer == 0, "the receipt's output result arrives")) {
        log.Event("printer doc", "output result: OutputID " + std::to_string(out[3]) + ", ResultCode " +
                                     std::to_string(out[1]) + ", ResultCodeExtended " +
                                     std::to_string(out[2]));
        log.Expect(out[3] == kSequence && out[1] == 0, "the printer confirmed the receipt: ResultCode 0");
    }
    const auto paper = printer.With([](escsim::EscPosPrinter& p, uint32_t) { return p.printed(); });
    log.DeviceView("sim printer", "the receipt printed:");
    log.DeviceLines("sim printer", paper);
    log.Expect(paper == text, "the paper holds the receipt as written");

    log.Expect(drawer.Call(L"OpenDrawer", {platform::ByValue(0)}, "OpenDrawer(0)") == 0,
               "the port server queues the drawer kick");
    if (log.Expect(printer.WaitForKicks(1, kPatienceMs), "the printer kicks the drawer")) {
        const auto kick = printer.With([](escsim::EscPosPrinter& p, uint32_t) { return p.kicks().front(); });
        log.DeviceView("sim printer", "drawer kick " + HexBytes(kick.bytes) + ": pin 2, " +
                                          std::to_string(kick.onUnits * 2) + " ms on, " +
                                          std::to_string(kick.offUnits * 2) + " ms off");
    }
    log.Expect(session.Await([&] { return IsSet(drawerStatus); }),
               "the line's drawer 1 event shows the drawer open");
    showDrawer();
    log.Happening("sim printer", "the cashier closes the drawer");
    printer.With([](escsim::EscPosPrinter& p, uint32_t now) { p.SetDrawerOpen(1, false, now); });
    log.Expect(session.Await([&] { return !IsSet(drawerStatus); }),
               "the line's drawer 1 event shows the drawer closed");
    showDrawer();
    log.DeviceView("sim printer", printer.Refusals().empty() ? "took every command the port server sent"
                                                             : "refused: " + printer.Refusals());
    log.Expect(printer.Refusals().empty(), "the printer refused nothing");
}

}  // namespace demo
