// The MSR testers against the remote keyboard unit's card reader through RemoteKeyboardService.dll
// and RemoteKeyboardPort.exe: opened, claimed and enabled, a card swiped and its tracks shown,
// then the picture.
#include <string>
#include <vector>

#include "demo/TesterShots.h"
#include "testers/msr/core/MsrTesterRules.h"
#include "tests/harness/PortServerProgram.h"
#include "tests/harness/UnitOnPipe.h"
#include "tests/sim/remotekeyboard/RemoteKeyboardDevice.h"

namespace demo {
namespace {

// Runs an MSR tester program against a simulated remote keyboard unit, once for each of two
// editions. The service DLL, the registered port server and the unit on its pipe are kept for the
// launch, and an MSR profile points the service at that pipe. The form driver then clicks Open,
// the edition's claim button, DeviceEnabled and DataEventEnabled. It waits for the unit to see its
// reader enabled, swipes a card on tracks 2 and 3, and waits for track 2 to appear on the form.
// Each step is logged as an expectation.
constexpr char kMsrProgId[] = "OPOS.MSR.RemoteKeyboardService.MSR.1";
// The unit number WaitForEnabled watches for the card reader being switched on.
constexpr uint8_t kMsrUnit = 3;
constexpr DWORD kPatienceMs = 8000;  // only reached when a step does not happen

std::vector<uint8_t> Bytes(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

void ShowMsrTester(TesterShow& show, const std::wstring& program, testers::msr::Edition edition) {
    Transcript& log = show.Log();
    harness::TesterLaunch launch({L"RemoteKeyboardService.dll"});
    launch.Keep<harness::PortServerRegistration>(L"RemoteKeyboardPort.exe");
    auto& unit = launch.Keep<harness::UnitOnPipe<sim::RemoteKeyboardDevice>>(
        "demo-msrtester", rkbdsim::UnitConfig::Full(13, 2, 1, 4, 1));
    launch.Profile("MSR", "DefaultMSR", kMsrProgId)
        .SetString("Port", unit.Pipe())
        .SetString("MSRType", "ISO23")
        .SetString("Version_Behavior", "1.3.0");
    log.Happening("sim unit", "a remote keyboard unit with a card reader answers on " + unit.Pipe());

    const forms::TesterValues& values = testers::msr::Values(edition);
    // Each click is chained with &&, so a failed click skips its wait and the step is logged as
    // unmet; the claim's button and expected status text come from the edition's values.
    show.Show(launch, program, testers::msr::Program(edition).title, [&](harness::FormDriver& form) {
        log.Expect(form.Click("Open") && form.CancelInput() && form.WaitForText("txtStatus", "Open MSR OK"),
                   "Open with the default name: Open MSR OK");
        const std::string claimed = std::string(values.claimMethod) + " MSR OK";
        log.Expect(form.Click(values.claimMethod) && form.AnswerInput("1000") &&
                       form.WaitForText("txtStatus", claimed),
                   "claimed with 1000 ms: " + claimed);
        log.Expect(form.Click("DeviceEnabled") && form.WaitForText("txtStatus", "True"),
                   "DevEnable ON/OFF: True");
        log.Expect(form.Click("DataEventEnabled") && form.WaitForText("txtStatus", "True"),
                   "DataEvent ON/OFF: True");
        log.Expect(unit->WaitForEnabled(kMsrUnit, true, kPatienceMs), "the unit's reader is on");
        log.Happening("sim unit", "a card is swiped: track 2 5500000000000004=25121011234, track 3 0123");
        // Both tracks are sent, but only track 2 is looked for on the form.
        log.Expect(unit->Swipe({{2, 0, Bytes("5500000000000004=25121011234")}, {3, 0, Bytes("0123")}}) &&
                       form.WaitForText("txtTrack2", "5500000000000004=25121011234", kPatienceMs),
                   "the tester shows the card's tracks");
    });
}

}  // namespace

// The common edition runs first; each run builds its own launch, registration and unit inside
// ShowMsrTester.
void ShowMsrTesters(TesterShow& show) {
    show.Log().BeginStep("the MSR testers");
    ShowMsrTester(show, L"MsrCommonTester.exe", testers::msr::Edition::Common);
    ShowMsrTester(show, L"MsrTester.exe", testers::msr::Edition::Family);
}

}  // namespace demo
