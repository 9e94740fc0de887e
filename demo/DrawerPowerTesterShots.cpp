// The cash drawer and power supply unit testers against a simulated Tarn board through
// DrawerPowerService.dll: a drawer opened from the tester, and an AC failure in the power tester's
// event list, then the pictures.
#include <string>

#include "demo/TesterShots.h"
#include "testers/drawer/core/DrawerTester.h"
#include "tests/sim/drawerpower/BoardDevice.h"
#include "tests/sim/pipe/PipeEndpoint.h"

namespace demo {
namespace {

// Both devices are classes of DrawerPowerService.dll, so each launch registers only that library.
constexpr char kDrawer1ProgId[] = "OPOS.CashDrawer.DrawerPowerService.CashDrawer.1";
constexpr char kPowerProgId[] = "Korvane.PSU.DrawerPowerService.PSU.1";
constexpr DWORD kPatienceMs = 8000;  // only reached when a step does not happen

// A board answering on `pipe`, kept by the launch.
sim::BoardDevice& Board(harness::TesterLaunch& launch, const std::string& pipe, Transcript& log) {
    // Keep returns a reference to an object the launch holds, so the board outlives this function
    // and stays alive for the whole show; the endpoint then serves that board on the pipe.
    auto& board = launch.Keep<sim::BoardDevice>();
    launch.Keep<sim::PipeEndpoint>(pipe, board);
    log.Happening("sim board", "a Tarn board answers on " + pipe);
    return board;
}

// The edition gives the window title, the first hosted device's name, which appears in the Open
// status, and the claim button's name, which is both clicked and echoed in the claim status, as in
// "<claim> CashDrawer OK".
void ShowDrawerTester(TesterShow& show, const std::wstring& program,
                      const testers::drawer::DrawerEdition& edition) {
    Transcript& log = show.Log();
    harness::TesterLaunch launch({L"DrawerPowerService.dll"});
    const std::string pipe = "\\\\.\\pipe\\tallyra-demo-drawer-tester";
    // The profile is named DefaultCashDrawer, the name the tester keeps when Open's input is
    // cancelled.
    launch.Profile("CashDrawer", "DefaultCashDrawer", kDrawer1ProgId)
        .SetString("Port", pipe)
        .SetString("Statistics", "Memory");
    // The returned board is not needed here: the drawer's result is read from the tester's status
    // text.
    Board(launch, pipe, log);
    const std::string drawer = edition.program.hosted[0].name;
    const std::string claim = edition.values.claimMethod;

    show.Show(launch, program, edition.program.title, [&](harness::FormDriver& form) {
        log.Expect(form.Click("Open") && form.CancelInput() &&
                       form.WaitForText("txtStatus", "Open " + drawer + " OK"),
                   "Open with the default name: Open " + drawer + " OK");
        log.Expect(form.Click(claim) && form.AnswerInput("1000") &&
                       form.WaitForText("txtStatus", claim + " CashDrawer OK"),
                   "claimed with 1000 ms: " + claim + " CashDrawer OK");
        log.Expect(form.Click("SetDeviceEnabled") && form.WaitForText("txtStatus", "True"),
                   "Enable Device: True");
        const std::string opened = "Status Update Event Data: CD is Open, Return = 1";
        // The status event comes only after the board reports the drawer open, not when the click
        // returns, so this wait gets kPatienceMs.
        log.Expect(form.Click("OpenDrawer") && form.WaitForText("txtStatus", opened, kPatienceMs),
                   "Open Drawer: the drawer's status event shows \"" + opened + "\"");
    });
}

void ShowPowerTester(TesterShow& show) {
    Transcript& log = show.Log();
    harness::TesterLaunch launch({L"DrawerPowerService.dll"});
    const std::string pipe = "\\\\.\\pipe\\tallyra-demo-power-tester";
    launch.Profile("KvPowerSupplyUnit", "DefaultPower", kPowerProgId)
        .SetString("Port", pipe)
        .SetString("Statistics", "Memory");
    sim::BoardDevice& board = Board(launch, pipe, log);

    // The window title is matched with its 47 leading spaces.
    show.Show(launch, L"PowerTester.exe", std::string(47, ' ') + "KV Power Management Tester",
              [&](harness::FormDriver& form) {
                  log.Expect(form.Click("cmdOpen") && form.CancelInput() &&
                                 form.WaitForText("txtStatus", "Open PSU OK"),
                             "Open with the default name: Open PSU OK");
                  // The power tester's claim prompt is answered with empty input.
                  log.Expect(form.Click("cmdClaim") && form.AnswerInput("") &&
                                 form.WaitForText("txtStatus", "Claim Power OK"),
                             "Claim: Claim Power OK");
                  log.Expect(form.Click("cmdEnableDev") && form.WaitForText("txtStatus", "True"),
                             "Enable Device: True");
                  // The tester shows the event mask in hex; 37E is read before the AC failure is
                  // raised.
                  log.Expect(form.Click("cmdGetEventMask") && form.WaitForText("txtEventMask", "37E"),
                             "Get EventMask: 37E");
                  // The failure is raised on the board only after the device is enabled, so the
                  // status event can reach the tester, whose event data must show 108.
                  log.Happening("sim board", "the AC supply fails");
                  board.SetPower(boardsim::kAcFail, true);
                  log.Expect(form.WaitForText("txtEventData", "Data = 108", kPatienceMs),
                             "the status event shows Data = 108");
              });
    // Runs after the show returns while the launch still keeps the board, putting the AC supply
    // back before both go out of scope.
    board.SetPower(boardsim::kAcFail, false);
}

}  // namespace

// The common edition runs first, then the family edition, each with its own launch; both use the
// same pipe name one after the other.
void ShowDrawerTesters(TesterShow& show) {
    show.Log().BeginStep("the cash drawer testers");
    ShowDrawerTester(show, L"DrawerCommonTester.exe", testers::drawer::CommonEdition());
    ShowDrawerTester(show, L"DrawerTester.exe", testers::drawer::FamilyEdition());
}

void ShowPowerTesters(TesterShow& show) {
    show.Log().BeginStep("the power supply unit tester");
    ShowPowerTester(show);
}

}  // namespace demo
