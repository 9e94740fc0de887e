// The single-cable scale and scanner unit through its port server: ScaleScannerPort.exe registered as
// an installer registers it, then two documents made by its ProgID as the scale and scanner service
// makes them, one for the scanner and one for the scale, both naming the unit's line. The demo's own
// callback object stands in for the service's: a scanned label reaches the scanner's as POData with
// the label's characters; a weight command goes out by WritePort, the scale's answer sets the scale
// document's event and is fetched with ReadPort, as the scale service does.
#include <string>
#include <vector>

#include "demo/PortServerDocument.h"
#include "demo/Scenes.h"
#include "demo/Steps.h"
#include "platform/com/Variant.h"
#include "platform/win32/Handles.h"
#include "tests/harness/DeviceProfile.h"
#include "tests/sim/scalescanner/ScaleScannerDevice.h"

namespace demo {
namespace {

constexpr wchar_t kProgram[] = L"ScaleScannerPort.exe";
constexpr wchar_t kProgId[] = L"OPOS.PortObject.ScaleScannerPort.SOIF.1";
constexpr char kScannerName[] = "DemoScaleScannerScanner";
constexpr char kScaleName[] = "DemoScaleScannerScale";
constexpr long kScannerUnit = 1, kScaleUnit = 2;
constexpr long kAnswerMax = 10;

// What the scale's answer to the weight command says: "11", then the weight in thousandths of a
// kilogram (the unit weighs in kilograms here).
std::string WeightAnswerText(const std::string& answer) {
    if (answer.size() < 4 || answer.compare(0, 2, "11") != 0 || answer.back() != '\r') return {};
    const std::string digits = answer.substr(2, answer.size() - 3);
    if (digits.find_first_not_of("0123456789") != std::string::npos) return {};
    return ": 11 answers the weight command, " + digits + " the weight, " + Kilograms(std::stol(digits));
}

}  // namespace

void UseScaleScannerPort(Session& session) {
    Transcript& log = session.Log();
    log.BeginStep(step::kScaleScannerPort);
    const PortServerRegistration registration(log, kProgram);
    if (!registration.Registered()) return;

    const std::string pipe = DemoPipe("scalescanner");
    sim::ScaleScannerDevice unit;
    unit.With([](sssim::ScaleScannerUnit& u, uint32_t) {
        sssim::ScaleState scale;
        scale.weight = "01250";
        u.SetScale(scale);
    });
    unit.ServeOnPipe(pipe);
    log.Happening("sim unit", "the scale and scanner unit answers on " + pipe);
    harness::DeviceProfile scannerProfile("Scanner", kScannerName, "ScaleScannerService");
    scannerProfile.SetString("Port", pipe);
    harness::DeviceProfile scaleProfile("Scale", kScaleName, "ScaleScannerService");
    scaleProfile.SetString("Port", pipe);

    PortServerDocument scanner(session, "scanner doc", kProgId);
    PortServerDocument scale(session, "scale doc", kProgId);
    // The first document waits for the unit to announce itself and be re-initialised.
    if (!scanner.Create() ||
        !scanner.Ready("Scanner", kScannerName, Unit(kScannerUnit, "scanner"), NoDeviceType()))
        return;
    log.Expect(unit.WaitForScannerOn(true, kPatienceMs), "the unit has switched its scanner on");
    if (!scale.Create() || !scale.Ready("Scale", kScaleName, Unit(kScaleUnit, "scale"), NoDeviceType()))
        return;

    const std::string label = sssim::Label("F", "4901234567894");
    log.Happening("sim unit", "the cashier scans the EAN-13 label " + label.substr(1));
    log.Expect(unit.Scan(label), "the unit sends the label: its scanner is on");
    if (log.Expect(session.Await([&] { return !scanner.Callbacks().data.empty(); }),
                   "POData reaches the scanner's callback object")) {
        const PortCallbackObject::Data& record = scanner.Callbacks().data[0];
        const std::string got(record.bytes.begin(), record.bytes.end());
        log.Event("scanner doc", PODataText(record, Quoted(got) + ": F the EAN-13 prefix, then the label"));
        log.Expect(got == label, "the bytes are the label with its prefix");
    }

    const platform::UniqueHandle ready(
        ::OpenEventA(SYNCHRONIZE, FALSE, scale.BindingEvent("SCL", pipe).c_str()));
    const std::string command = "11\r";
    platform::UniqueVariant bytes =
        platform::UniqueVariant::FromBytes(reinterpret_cast<const uint8_t*>(command.data()), command.size());
    log.Expect(scale.Call(L"WritePort",
                          {platform::ByValue(kScaleUnit), platform::ByValue(3), *bytes.Get(),
                           platform::ByValue(0), platform::ByValue(0), platform::ByValue(0)},
                          "WritePort(unit 2 scale, 3 bytes, \"11<CR>\" the weight command, 0, 0, 0)") == 0,
               "the weight command is queued");
    log.Expect(ready && session.Await([&] { return ::WaitForSingleObject(ready.Get(), 0) == WAIT_OBJECT_0; }),
               "the scale document's event says an answer waits");
    const std::vector<uint8_t> room(kAnswerMax);
    platform::UniqueVariant answer = platform::UniqueVariant::FromBytes(room.data(), room.size());
    long result = -1, count = -1;
    log.Expect(scale.Call(L"ReadPort",
                          {platform::ByValue(kScaleUnit), platform::ByValue(kAnswerMax),
                           platform::ByRef(answer.Get()), platform::ByRef(&result), platform::ByRef(&count)},
                          "ReadPort(unit 2 scale, at most 10 bytes, buffer, result, count)") == 0,
               "ReadPort answers");
    const auto got = platform::BytesFromVariant(*answer.Get());
    const std::string weight = got && count > 0 && static_cast<size_t>(count) <= got->size()
                                   ? std::string(got->begin(), got->begin() + count)
                                   : std::string();
    log.Read("scale doc", "the answer (result " + std::to_string(result) + ")",
             "\"" + weight.substr(0, weight.empty() ? 0 : weight.size() - 1) + "<CR>\"" +
                 WeightAnswerText(weight));
    log.Expect(result == 0 && weight == "1101250\r", "the answer is the weight, 1.250 kg, with its CR");
    log.DeviceView("sim unit", unit.Refusals().empty() ? "took every record the port server sent"
                                                       : "refused: " + unit.Refusals());
}

}  // namespace demo
