// The line display tester against the simulated line display through LineDisplayService.dll:
// opened, claimed and enabled, a line of text written and seen on the display, then the picture.
#include <string>

#include "demo/TesterShots.h"
#include "tests/harness/PollUntil.h"
#include "tests/sim/linedisplay/LineDisplaySimulator.h"
#include "tests/sim/pipe/PipeEndpoint.h"

namespace demo {

// Runs the tester against a 2 x 20 simulated display reached over a named pipe, drives the
// tester's form through open, claim, enable and one write, then checks what the simulator itself
// shows.
void ShowDisplayTesters(TesterShow& show) {
    constexpr char kServiceProgId[] = "OPOS.LINEDISPLAY.LineDisplayService.vd70.1";
    constexpr DWORD kPatienceMs = 8000;  // only reached when a step does not happen
    Transcript& log = show.Log();
    log.BeginStep("the line display tester");
    // The launch registers only the listed library, and it holds the objects given to Keep for as
    // long as the tester runs.
    harness::TesterLaunch launch({L"LineDisplayService.dll"});
    const std::string pipe = "\\\\.\\pipe\\tallyra-demo-display-tester";
    // Port names the same pipe the endpoint below serves, and the alias lets the tester's default
    // name, kept by CancelInput at Open, find this profile.
    launch.Profile("LineDisplay", "LineDisplayService", kServiceProgId)
        .SetString("Port", pipe)
        .AddAlias("DefaultLineDisplay");
    // Two rows of 20 columns; the 20 is also the width the expected row is padded to below.
    auto& display = launch.Keep<sim::LineDisplaySimulator>(2, 20);
    launch.Keep<sim::PipeEndpoint>(pipe, display);
    log.Happening("sim display", "a 2 x 20 line display answers on " + pipe + " as LineDisplayService");

    show.Show(launch, L"DisplayCommonTester.exe", "KV OPOS CCO VFD Tester", [&](harness::FormDriver& form) {
        // Each Expect chains its steps with &&, so a failed click skips the wait and the step is
        // logged as failed.
        log.Expect(form.Click("Open") && form.CancelInput() && form.WaitForText("txtStatus", "Open VFD OK"),
                   "Open with the default name: Open VFD OK");
        // The tester prompts for a claim timeout, answered with 1000 ms.
        log.Expect(form.Click("ClaimDevice") && form.AnswerInput("1000") &&
                       form.WaitForText("txtStatus", "ClaimDevice VFD OK"),
                   "claimed with 1000 ms: ClaimDevice VFD OK");
        log.Expect(form.Click("DeviceEnabledOn") && form.WaitForText("txtStatus", "True"),
                   "Enable Device: True");
        const std::string text = "Hello from Tallyra";
        log.Expect(form.Click("WriteLine1") && form.AnswerInput(text) &&
                       form.WaitForText("txtStatus", "Write Line 1 OK"),
                   "Display Text Normal \"" + text + "\": Write Line 1 OK");
        // The simulator's row holds every column, so the 18 characters of the text get 2 trailing
        // spaces before the comparison.
        std::string row = text;
        row.resize(20, ' ');
        // The tester's "OK" does not prove the text reached the device, so the simulator's first
        // row is polled for up to kPatienceMs.
        log.Expect(harness::PollUntil([&] { return display.Text(0) == row; }, kPatienceMs),
                   "the display shows \"" + text + "\" on its first row");
    });
}

}  // namespace demo
