// The scale tester against the single-cable unit's scale through ScaleScannerService.dll and
// ScaleScannerPort.exe: the four steps, a weight read, then the picture.
#include <string>

#include "demo/TesterShots.h"
#include "tests/harness/PortServerProgram.h"
#include "tests/sim/scalescanner/ScaleScannerDevice.h"

namespace demo {

void ShowScaleTester(TesterShow& show) {
    Transcript& log = show.Log();
    log.BeginStep("the scale tester");
    harness::TesterLaunch launch({L"ScaleScannerService.dll"});
    launch.Keep<harness::PortServerRegistration>(L"ScaleScannerPort.exe");
    // A fixed pipe name; the profile's Port and the simulator both use it.
    const std::string pipe = "\\\\.\\pipe\\tallyra-demo-scale-tester";
    // Keep holds the registration and the simulator for as long as the launch lives, so they
    // outlast the tester's run.
    launch.Keep<sim::ScaleScannerDevice>().ServeOnPipe(pipe);
    // Weight_Unit 2 is the same value WeighItem writes for kilograms; the tester reads 1.234 in
    // step 4.
    launch.Profile("Scale", "KorvaneT410E_S_Scale", "OPOS.Scale.ScaleScannerService.Scale.1")
        .SetString("Port", pipe)
        .SetDword("Weight_Unit", 2);
    log.Happening("sim unit", "a single-cable scale weighing 1.234 kg answers on " + pipe);

    show.Show(launch, L"ScaleCommonTester.exe", "Korvane Q440 Veltrony CCO Scale Tester",
              [&](harness::FormDriver& form) {
                  // Each step is checked in its own Expect, so a failed step is logged and the
                  // later steps still run on the same form.
                  log.Expect(form.Click("cmdOPEN") && form.Text("lblOpened") == "OPENED", "1. Open: OPENED");
                  log.Expect(form.Type("txtTimeout", "1000") && form.Click("cmdClaimDevice") &&
                                 form.Text("lblClaimed") == "CLAIMED",
                             "2. ClaimDevice: CLAIMED");
                  log.Expect(form.Click("cmdENABLE") && form.Text("lblEnabled") == "ENABLED",
                             "3. Enable Device: ENABLED");
                  log.Expect(form.Type("txtReadTimeout", "5000") && form.Click("cmdREADWEIGHT") &&
                                 form.Text("txtWeight") == "1.234",
                             "4. ReadWeight: 1.234 KG");
              });
}

}  // namespace demo
