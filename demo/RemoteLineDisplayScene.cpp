// Text on the remote keyboard unit's customer display, through RemoteKeyboardService's line display:
// the service composes the rows and hands the changed ones to RemoteKeyboardPort, which sends them on
// the unit's line; the unit's display shows them.
#include <string>

#include "demo/Scenes.h"
#include "demo/Steps.h"
#include "tests/harness/ChildProcess.h"
#include "tests/harness/DeviceProfile.h"
#include "tests/sim/remotekeyboard/RemoteKeyboardDevice.h"

namespace demo {
namespace {

constexpr char kLineDisplayProgId[] = "OPOS.LineDisplay.RemoteKeyboardService.LineDisplay.1";
constexpr char kDisplayName[] = "DemoRemoteCustomerDisplay";
constexpr wchar_t kPortServer[] = L"RemoteKeyboardPort.exe";
// Display index shared by the waits and by the row readback below.
constexpr uint8_t kCustomerDisplay = 5;

const std::string kFirstRow = "Thank you!";
const std::string kSecondRow = "Total        $12.34";

// Runs the port server executable from beside this program with one command-line option and
// returns its exit code; 0 from /RegServer is taken as success.
DWORD RunPortServer(const wchar_t* option) {
    return harness::RunAndWait(L"\"" + harness::BesideThisProgram(kPortServer) + L"\" " + option);
}

// The unit's rows are compared at their full 20-character width, so the expected text is padded
// with spaces: "Thank you!" (10 characters) gains ten; text longer than 20 would be cut to 20.
std::string Padded(std::string text) {
    text.resize(20, ' ');
    return text;
}

}  // namespace

void ShowTextOnRemoteDisplay(Session& session) {
    Transcript& log = session.Log();
    log.BeginStep(step::kRemoteDisplay);
    const DWORD registered = RunPortServer(L"/RegServer");
    log.Call("installer", "RemoteKeyboardPort.exe /RegServer", static_cast<long>(registered), 0);
    // A failed registration returns here, so /UnregServer at the end is not run in that case.
    if (!log.Expect(registered == 0, "RemoteKeyboardPort is registered")) return;

    const std::string pipe = DemoPipe("remotedisplay");
    sim::RemoteKeyboardDevice unit(rkbdsim::UnitConfig::Full(13, 1, 1, 0, 1));
    unit.ServeOnPipe(pipe);
    log.Happening("sim unit", "the remote keyboard unit with a 2 x 20 customer display answers on " + pipe);
    {
        // The braces end the profile's and the display object's lifetimes before the unit's
        // refusals are logged and the server is unregistered.
        harness::DeviceProfile profile("LineDisplay", kDisplayName, kLineDisplayProgId);
        profile.SetString("Port", pipe).SetString("Model", "CustomerDisplay");
        DemoDevice display(session, "remote customer display");
        if (log.Expect(display.Ready("LineDisplay", kDisplayName),
                       "the display opens, is claimed and enabled")) {
            log.Expect(display.Call(L"DisplayText", kFirstRow, NormalText()) == 0, "the first row is queued");
            // The waits below pair the application's Row(1) with the unit's row 2 and
            // DisplayText's text with the unit's row 1.
            log.Expect(display.Call(L"DisplayTextAt", Row(1), Column(0), kSecondRow, NormalText()) == 0,
                       "the second row is queued");
            log.Expect(unit.WaitForDisplayText(kCustomerDisplay, 1, Padded(kFirstRow), kPatienceMs),
                       "the unit's display shows " + Quoted(kFirstRow) + " in row 1");
            log.Expect(unit.WaitForDisplayText(kCustomerDisplay, 2, Padded(kSecondRow), kPatienceMs),
                       "and " + Quoted(kSecondRow) + " in row 2");
            // Reads both rows back from the simulated unit only to show them; the waits above
            // already decided the outcome.
            for (int row = 1; row <= 2; ++row) {
                const std::string text = unit.With([row](rkbdsim::RemoteKeyboardUnit& u, uint32_t) {
                    return u.Display(kCustomerDisplay).Text(row);
                });
                log.DeviceView("sim unit",
                               "customer display row " + std::to_string(row) + ": " + Quoted(text));
            }
        }
        // Close runs whether or not Ready succeeded.
        display.Close();
    }
    log.DeviceView("sim unit", unit.Refusals().empty() ? "took every frame the port server sent"
                                                       : "refused: " + unit.Refusals());
    RunPortServer(L"/UnregServer");
}

}  // namespace demo
