// Text on the line display: the two rows the application writes, then the rows as the simulated
// display shows them.
#include "demo/Scenes.h"
#include "demo/Steps.h"
#include "tests/harness/DeviceProfile.h"
#include "tests/sim/linedisplay/LineDisplaySimulator.h"
#include "tests/sim/pipe/PipeEndpoint.h"

namespace demo {
namespace {

// Shows text on a simulated 2 x 20 line display. A LineDisplay profile points the service at a
// pipe served by the simulator, DemoDevice opens the device, and one row is written with
// DisplayText and the other with DisplayTextAt. The scene then waits until the simulator holds
// both rows. The profile and endpoint are built before Ready and live until the function ends,
// after Release.
constexpr char kProgId[] = "OPOS.LINEDISPLAY.LineDisplayService.vd70.1";
constexpr char kDeviceName[] = "DemoLineDisplay";
constexpr int kRows = 2;
constexpr int kColumns = 20;

// The wait compares these strings exactly with the simulator's rows, so their spacing is part of
// what is checked.
const std::string kTopRow = "Bread           1.85";
const std::string kBottomRow = "TOTAL           4.25";

}  // namespace

void ShowTextOnLineDisplay(Session& session) {
    Transcript& log = session.Log();
    log.BeginStep(step::kLineDisplay);
    const std::string pipe = DemoPipe("linedisplay");
    harness::DeviceProfile profile("LineDisplay", kDeviceName, kProgId);
    profile.SetString("Port", pipe).SetDword("DeviceRows", kRows).SetDword("DeviceColumns", kColumns);
    sim::LineDisplaySimulator device(kRows, kColumns);
    sim::PipeEndpoint endpoint(pipe, device);
    log.Happening("sim display", "a 2 x 20 line display answers on " + pipe);

    DemoDevice display(session, "line display");
    if (!display.Ready("LineDisplay", kDeviceName)) return;
    log.Expect(display.Call(L"DisplayText", kTopRow, NormalText()) == 0, "the top row is written");
    log.Expect(display.Call(L"DisplayTextAt", Row(1), Column(0), kBottomRow, NormalText()) == 0,
               "the bottom row is written");

    // The outcome is kept rather than checked at once, so both rows are logged first and a failed
    // wait still shows what the display held.
    const bool shown =
        session.Await([&] { return device.Text(0) == kTopRow && device.Text(1) == kBottomRow; });
    for (int row = 0; row < kRows; ++row) {
        log.DeviceView("sim display", "row " + std::to_string(row) + ": " + Quoted(device.Text(row)));
    }
    log.Expect(shown, "the display shows both rows");
    display.Call(L"Release");
}

}  // namespace demo
