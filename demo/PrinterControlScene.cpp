// A receipt printed through PrinterControl: the application's form hosts the POSPrinter control,
// opens the printer under an alias and prints; the control finds PrinterService through the
// registry and forwards every call. Then the lines as the simulated printer took them.
#include <vector>

#include "demo/Scenes.h"
#include "demo/Steps.h"
#include "tests/harness/ControlApplication.h"
#include "tests/harness/DeviceProfile.h"
#include "tests/harness/HeadlessContainer.h"
#include "tests/harness/MessagePump.h"
#include "tests/sim/pipe/PipeEndpoint.h"
#include "tests/sim/printer/PrinterDevice.h"

namespace demo {
namespace {

// Prints a four-line receipt through the POSPrinter control hosted in a headless form, against a
// simulated thermal printer on a pipe. The device is opened by an alias that the profile adds.
// Each control call is logged through one helper, which also reads ResultCodeExtended when a call
// fails. The receipt is printed only if Claim succeeds, and the simulator's receipt station is
// then compared line for line with the lines sent. Close is attempted whenever Open succeeded, and
// the form is then deactivated.
constexpr char kDeviceName[] = "DemoControlPrinter";
constexpr char kAlias[] = "CounterPrinter";

// Each line is sent with a newline added and must come back from the simulator exactly as written
// here, leading spaces included.
const std::vector<std::string> kReceipt = {
    "          TALLYRA MARKET",
    "Milk 1 l                        1.10",
    "Eggs 10                         2.95",
    "TOTAL                           4.05",
};

}  // namespace

void PrintReceiptThroughPrinterControl(Session& session) {
    Transcript& log = session.Log();
    log.BeginStep(step::kPrinterControl);
    const std::string pipe = DemoPipe("printercontrol");
    harness::DeviceProfile profile("POSPrinter", kDeviceName, kThermalPrinterProgId);
    WriteThermalReceiptProfile(profile, pipe);
    profile.AddAlias(kAlias);
    sim::PrinterDevice device;
    sim::PipeEndpoint endpoint(pipe, device);
    log.Happening("sim printer", "a thermal printer with receipt paper answers on " + pipe);

    harness::HeadlessContainer form;
    const HRESULT created = form.Create(L"OPOS.POSPrinter");
    log.Expect(SUCCEEDED(created), "the form creates the control OPOS.POSPrinter");
    // FAILED(created) short-circuits, so Activate is only tried on a created control.
    if (FAILED(created) || !log.Expect(SUCCEEDED(form.Activate()), "the form activates the control")) return;
    harness::ControlApplication control(form.Dispatch().Get());
    const char* const who = "printer control";
    // The helper logs a result and returns it unchanged; ResultCodeExtended is read only when the
    // result is nonzero.
    const auto call = [&](const std::string& text, long result) {
        log.Call(who, text, result, result != 0 ? control.Get(L"ResultCodeExtended") : 0, "POSPrinter");
        return result;
    };
    log.Happening(who, std::string("\"") + kAlias + "\" is an alias of the device " + kDeviceName);
    if (call(CallText(L"Open", {Shown(kAlias)}), control.Open(kAlias)) != 0) return;
    log.Read(who, "ServiceObjectDescription", Quoted(control.GetText(L"ServiceObjectDescription")));
    if (call(CallText(L"Claim", {Shown(Milliseconds(1000))}),
             control.Call(L"Claim", {platform::ByValue(1000)})) == 0) {
        // The control's own property, a BOOL as an application sets it; the other devices' stand-in
        // control passes the service object's number (1).
        control.PutBool(L"DeviceEnabled", true);
        // Setting the property returns nothing to log, so ResultCode is read afterwards as its
        // outcome.
        call("DeviceEnabled = True (a BOOL property of the control)", control.Get(L"ResultCode"));
        for (const std::string& line : kReceipt) {
            const long printed = call(CallText(L"PrintNormal", {Shown(kReceiptStation), Shown(line + "\n")}),
                                      control.Call(L"PrintNormal", kReceiptStation.value, line + "\n"));
            log.Expect(printed == 0, "the line is printed");
        }
        const long cut = call(CallText(L"CutPaper", {Shown(kCutPercentage)}),
                              control.Call(L"CutPaper", {platform::ByValue(kCutPercentage.value)}));
        log.Expect(cut == 0, "the paper is cut");
        // The receipt station is read as soon as CutPaper returns, without waiting.
        const printersim::Paper paper = device.Printed(printersim::Station::kReceipt);
        log.DeviceView("sim printer", "the receipt station printed " + std::to_string(paper.lines.size()) +
                                          " lines and cut " + std::to_string(paper.cuts.size()) +
                                          " time(s):");
        for (const std::string& line : paper.lines) log.DeviceView("sim printer", line);
        // The cuts are only shown in the count; the lines alone are compared.
        log.Expect(paper.lines == kReceipt, "the printer received the receipt's lines as printed");
        call(CallText(L"Release", {}), control.Call(L"Release"));
    }
    log.Expect(call(CallText(L"Close", {}), control.Call(L"Close")) == 0, "the control closes the printer");
    form.Deactivate();
}

}  // namespace demo
