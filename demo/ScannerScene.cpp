// A label scanned: the simulated handheld scanner reads an EAN-13 bar code, the application gets
// its data event and reads the label and its symbology.
#include "demo/Scenes.h"
#include "demo/Steps.h"
#include "framework/service/core/CommonProperties.h"
#include "tests/harness/DeviceProfile.h"
#include "tests/sim/pipe/PipeEndpoint.h"
#include "tests/sim/scanner/ScannerSimulator.h"

namespace demo {
namespace {

constexpr char kProgId[] = "OPOS.SCANNER.ScannerService.QUILMARK.1";
constexpr char kDeviceName[] = "DemoScanner";
constexpr int kHandheldScanner = 1;  // the scanner a profile without ScannerType names
// The numbers passed beside each property name to Set, Text and Number.
constexpr long kDecodeData = 10001, kScanDataType = 10002;
constexpr long kScanData = 1010001, kScanDataLabel = 1010002;
// ExpectEan13DataEvent compares ScanDataType with this value.
constexpr long kEan13 = 104;  // SCAN_SDT_EAN13

const std::string kBarCode = "4901234567894";

}  // namespace

void ScanLabel(Session& session) {
    Transcript& log = session.Log();
    log.BeginStep(step::kScanner);
    const std::string pipe = DemoPipe("scanner");
    harness::DeviceProfile profile("Scanner", kDeviceName, kProgId);
    profile.SetString("Port", pipe);
    // The endpoint is declared after the simulator, so it is destroyed first and never outlives
    // the device it serves.
    sim::ScannerSimulator device(kHandheldScanner);
    sim::PipeEndpoint endpoint(pipe, device);
    log.Happening("sim scanner", "a handheld scanner answers on " + pipe);

    DemoDevice scanner(session, "scanner");
    // If the device cannot be opened, claimed and enabled, the step ends without a Release.
    if (!scanner.Ready("Scanner", kDeviceName)) return;
    scanner.Set("DecodeData", kDecodeData, 1);
    scanner.Set("DataEventEnabled", opos::property::kDataEventEnabled, 1);
    // The simulator is switched on only once DataEventEnabled is set; sending a label earlier
    // would test nothing.
    log.Expect(session.Await([&] { return device.Enabled(); }), "the scanner is switched on");

    // Label can be empty; the log then shows an empty quote, and the Expect fails without sending
    // anything.
    const std::optional<std::string> label = device.Messages().Label(sim::Symbology::kEan13, kBarCode);
    log.Happening("sim scanner",
                  "reads the EAN-13 bar code " + kBarCode + ", sends " + Quoted(label.value_or("")));
    log.Expect(label && device.Send(*label), "the scanner sends the label");
    ExpectEan13DataEvent(session, scanner, kBarCode);
    // The result of Release is not checked.
    scanner.Call(L"Release");
}

void ExpectEan13DataEvent(Session& session, DemoDevice& scanner, const std::string& barCode) {
    Transcript& log = session.Log();
    // The properties are read only after a data event arrives.
    if (log.Expect(session.Await([&] { return scanner.Saw(DataEvent()); }),
                   "the scanner receives a data event")) {
        // ScanData is read, but its value is not compared.
        scanner.Text("ScanData", kScanData);
        // ScanDataLabel must equal the bar code without any prefix.
        log.Expect(scanner.Text("ScanDataLabel", kScanDataLabel) == barCode, "ScanDataLabel is the bar code");
        log.Expect(scanner.Number("ScanDataType", kScanDataType) == kEan13, "ScanDataType is EAN-13");
    }
}

}  // namespace demo
