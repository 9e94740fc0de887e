// The single-cable unit's scanner and scale through their service objects: ScaleScannerService's
// scanner and scale, each made by the ProgID in its profile, bind to ScaleScannerPort.exe (started by
// COM), which serves both on the unit's one line. A label is scanned and becomes a data event with
// its symbology; then the item is weighed twice: ReadWeight waits for the weight, then,
// asynchronously, the weight arrives with a data event.
#include <cstdio>
#include <string>

#include "demo/PortServerDocument.h"
#include "demo/Scenes.h"
#include "demo/Steps.h"
#include "tests/harness/DeviceProfile.h"
#include "tests/sim/scalescanner/ScaleScannerDevice.h"

namespace demo {
namespace {

constexpr char kScaleProgId[] = "OPOS.Scale.ScaleScannerService.Scale.1";
constexpr char kScaleName[] = "DemoScaleServiceScale";
constexpr long kDataEventEnabled = 2, kAsyncMode = 9003, kWeightUnitKilogram = 2;
constexpr char kScannerProgId[] = "OPOS.Scanner.ScaleScannerService.Scanner.1";
constexpr char kScannerName[] = "DemoScaleServiceScanner";
constexpr long kDecodeData = 10001;
const std::string kBarCode = "4901234567894";

// The unit's scanner reads a label; the application gets it with its symbology.
void ScanOnTheUnit(Session& session, sim::ScaleScannerDevice& unit) {
    Transcript& log = session.Log();
    harness::DeviceProfile profile("Scanner", kScannerName, kScannerProgId);
    profile.SetString("Port", DemoPipe("scaleservice"));
    DemoDevice scanner(session, "scanner");
    if (log.Expect(scanner.Ready("Scanner", kScannerName), "the scanner is opened, claimed and enabled")) {
        scanner.Set("DecodeData", kDecodeData, 1);
        scanner.Set("DataEventEnabled", kDataEventEnabled, 1);
        log.Expect(session.Await([&] {
            return unit.With([](sssim::ScaleScannerUnit& u, uint32_t) { return u.ScannerOn(); });
        }),
                   "the unit's scanner is switched on");
        const std::string label = "F" + kBarCode;
        log.Happening("sim unit",
                      "the scanner reads the EAN-13 bar code " + kBarCode + ", sends " + Quoted(label));
        log.Expect(unit.Scan(label), "the unit sends the label");
        ExpectEan13DataEvent(session, scanner, kBarCode);
    }
    scanner.Close();
}

}  // namespace

std::string Kilograms(long thousandths) {
    char text[32];
    std::snprintf(text, sizeof text, "%ld.%03ld kg", thousandths / 1000, thousandths % 1000);
    return text;
}

void WeighItem(Session& session) {
    Transcript& log = session.Log();
    log.BeginStep(step::kWeighItem);
    const PortServerRegistration registration(log, L"ScaleScannerPort.exe");
    if (!registration.Registered()) return;

    const std::string pipe = DemoPipe("scaleservice");
    sim::ScaleScannerDevice unit;
    unit.With([](sssim::ScaleScannerUnit& u, uint32_t) {
        sssim::ScaleState scale;
        scale.weightUnit = '1';  // kilogram
        scale.weight = "00750";
        u.SetScale(scale);
    });
    unit.ServeOnPipe(pipe);
    log.Happening("sim unit",
                  "the scale and scanner unit answers on " + pipe + "; 0.750 kg lies on the scale");
    ScanOnTheUnit(session, unit);
    {
        harness::DeviceProfile profile("Scale", kScaleName, kScaleProgId);
        profile.SetString("Port", pipe).SetDword("Weight_Unit", kWeightUnitKilogram);
        DemoDevice scale(session, "scale");
        if (log.Expect(scale.Ready("Scale", kScaleName), "the scale is opened, claimed and enabled")) {
            long weight = 0;
            log.Expect(scale.Call(L"ReadWeight", &weight, Milliseconds(5000)) == 0,
                       "ReadWeight waits for the weight");
            log.Read("scale", "the weight in &value",
                     std::to_string(weight) + " (" + Kilograms(weight) +
                         ": Weight_Unit 2 counts thousandths of a kilogram)");
            log.Expect(weight == 750, "the weight read is 750 (0.750 kg)");

            log.Happening("sim unit", "a heavier item: 1.250 kg");
            unit.With([](sssim::ScaleScannerUnit& u, uint32_t) { u.scale().weight = "01250"; });
            scale.Set("AsyncMode", kAsyncMode, 1);
            scale.Set("DataEventEnabled", kDataEventEnabled, 1);
            log.Expect(scale.Call(L"ReadWeight", &weight, Milliseconds(5000)) == 0,
                       "ReadWeight returns at once");
            log.Expect(session.Await([&] {
                return scale.Saw({harness::RecordedEvent::Kind::Data, 1250});
            }),
                       "the weight 1250 arrives with a data event");
        }
        scale.Close();
    }
    log.DeviceView("sim unit", unit.Refusals().empty() ? "took every record the port server sent"
                                                       : "refused: " + unit.Refusals());
}

}  // namespace demo
