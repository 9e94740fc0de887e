// The terminal board: a cash drawer opened by the application and pushed shut by the cashier, and
// an AC power failure and its return as the power supply unit and the drawer report them. Every
// service object of the machine sees the failure through the machine-wide power-fail event.
#include "demo/Scenes.h"
#include "demo/Steps.h"
#include "framework/events/ClaimMutex.h"
#include "framework/service/core/CommonProperties.h"
#include "services/drawerpower/core/DeviceClasses.h"
#include "services/drawerpower/core/PowerSupplyRules.h"
#include "tests/harness/DeviceProfile.h"
#include "tests/sim/drawerpower/BoardDevice.h"
#include "tests/sim/pipe/PipeEndpoint.h"

namespace demo {
namespace {

using drawerpower::drawer_property::kDrawerOpened;
using drawerpower::psu_property::kPowerStatus;

// These ProgIDs go into the device profiles, and the service objects are found through them.
constexpr char kDrawerProgId[] = "OPOS.CashDrawer.DrawerPowerService.CashDrawer.1";
constexpr char kPowerProgId[] = "Korvane.PSU.DrawerPowerService.PSU.1";
constexpr char kDrawerName[] = "DemoDrawer1";
constexpr char kPowerName[] = "DemoPowerSupply";
constexpr long kDrawerOpen = 1, kDrawerClosed = 0;  // CASH_SUE_DRAWEROPEN, CASH_SUE_DRAWERCLOSED
// PowerStatus is tested against this bit with a mask. When it is awaited as a status update,
// however, Find compares the first value exactly, so the update must be exactly 0x008.
constexpr long kAcFailBit = 0x008;                  // of PowerStatus and the unit's status updates
// This is the power supply's status update once the AC has returned, awaited as an exact value.
constexpr long kAllClear = 0;

// Reads drawer 0 through the board's accessor and ignores its second argument. A typical result is
// "open after 1 opening pulse(s)".
std::string DrawerState(sim::BoardDevice& board) {
    return board.With([](boardsim::BoardSimulator& b, uint32_t) {
        return std::string(b.DrawerOpen(0) ? "open" : "shut") + " after " +
               std::to_string(b.DrawerPulses(0)) + " opening pulse(s)";
    });
}

// Members are built in declaration order. pipe_ and board_ are declared before endpoint_, which
// needs both, and drawer_ and power_ are declared last so they are destroyed first.
class Board {
  public:
    // The initializers rely on the declaration order of the members, not on the order written
    // here.
    explicit Board(Session& session)
        : session_(session),
          log_(session.Log()),
          pipe_(DemoPipe("board")),
          endpoint_(pipe_, board_),
          drawerProfile_("CashDrawer", kDrawerName, kDrawerProgId),
          powerProfile_("KvPowerSupplyUnit", kPowerName, kPowerProgId),
          powerFail_(OpenPowerFailEvent()),
          drawer_(session, "cash drawer 1"),
          power_(session, "power supply") {
        // Both profiles name the one pipe, so the drawer and the power supply talk to the same
        // simulated board.
        drawerProfile_.SetString("Port", pipe_);
        powerProfile_.SetString("Port", pipe_)
            .SetDword("Power Fail Warning Timer (sec)", 300)
            .SetDword("Battery Low Warning Timer (sec)", 45)
            .SetDword("Fan Alarm Warning Timer (sec)", 45);
    }

    // Within the step "a cash drawer opened and closed".
    void OpenAndCloseDrawer() {
        log_.Happening("sim board",
                       "the terminal board with two drawers and a power supply answers on " + pipe_);
        // The drawer reports power state changes: the AC failure step shows them.
        drawerReady_ = drawer_.Ready("CashDrawer", kDrawerName,
                                     [&] { drawer_.Set("PowerNotify", opos::property::kPowerNotify, 1); });
        // drawerReady_ stays false on failure, and FailAndRestoreAcPower records that instead of
        // stopping.
        if (!drawerReady_) return;
        // The on-line update that enabling the device causes is awaited, then forgotten, so that
        // it cannot satisfy the waits that follow.
        log_.Expect(session_.Await([&] { return drawer_.Saw(StatusUpdate(opos::kPowerOnline)); }),
                    "the drawer reports itself on line");
        drawer_.Forget();
        log_.Expect(drawer_.Call(L"OpenDrawer") == 0, "the drawer opens");
        // The wait is for a status update of exactly 1.
        log_.Expect(session_.Await([&] { return drawer_.Saw(StatusUpdate(kDrawerOpen)); }),
                    "a status update says the drawer is open");
        log_.Expect(drawer_.Number("DrawerOpened", kDrawerOpened) == 1, "DrawerOpened is 1");
        log_.DeviceView("sim board", "drawer 1 is " + DrawerState(board_));

        log_.Happening("sim board", "the cashier pushes drawer 1 shut");
        // Forget comes before closing the drawer, so only an update caused by the close can match.
        drawer_.Forget();
        board_.CloseDrawer(0);
        log_.Expect(session_.Await([&] { return drawer_.Saw(StatusUpdate(kDrawerClosed)); }),
                    "a status update says the drawer is closed");
        log_.Expect(drawer_.Number("DrawerOpened", kDrawerOpened) == 0, "DrawerOpened is 0");
        log_.DeviceView("sim board", "drawer 1 is " + DrawerState(board_));
    }

    // Begins its own step, kAcPower, within the one Board.
    void FailAndRestoreAcPower() {
        log_.BeginStep(step::kAcPower);
        // The power supply is readied without a beforeEnable. Only the drawer had PowerNotify set,
        // in OpenAndCloseDrawer.
        if (!power_.Ready("KvPowerSupplyUnit", kPowerName)) return;
        log_.Expect(drawerReady_, "the drawer is enabled beside the power supply");
        // Both devices forget their earlier updates, so only updates caused by this failure count.
        power_.Forget();
        drawer_.Forget();

        log_.Happening("sim board", "the AC power fails; the board runs on its battery");
        board_.SetPower(boardsim::kAcFail, true);
        // AwaitEvents holds both devices until each update has arrived, whichever thread delivers
        // first, and writes the updates in the order named here.
        const bool failureReported = session_.AwaitEvents(
            {{&power_, StatusUpdate(kAcFailBit)}, {&drawer_, StatusUpdate(opos::kPowerOffOffline)}});
        log_.Expect(failureReported, "the power supply reports the AC failure and the drawer goes off line");
        // The event is polled with a zero timeout on every pump, until it is signalled or the
        // patience runs out.
        log_.Expect(session_.Await([&] { return PowerFailSet(); }), "the power-fail event is set");
        log_.Expect((power_.Number("PowerStatus", kPowerStatus) & kAcFailBit) != 0,
                    "PowerStatus has the AC failure bit");
        log_.Expect(drawer_.Number("PowerState", opos::property::kPowerState) == opos::kPowerOffOffline,
                    "the drawer's PowerState is off line");
        ShowPowerFailEvent();

        log_.Happening("sim board", "the AC power returns");
        // Forgetting again stops the failure-time updates from matching the return waits.
        power_.Forget();
        drawer_.Forget();
        board_.SetPower(boardsim::kAcFail, false);
        const bool returnReported = session_.AwaitEvents(
            {{&power_, StatusUpdate(kAllClear)}, {&drawer_, StatusUpdate(opos::kPowerOnline)}});
        log_.Expect(returnReported, "the power supply reports the return and the drawer is on line again");
        log_.Expect(drawer_.Number("PowerState", opos::property::kPowerState) == opos::kPowerOnline,
                    "the drawer's PowerState is on line");
        log_.Expect(session_.Await([&] { return !PowerFailSet(); }), "the power-fail event is cleared");
        ShowPowerFailEvent();
    }

  private:
    // A zero timeout tests the event's state without blocking; WAIT_OBJECT_0 means it is
    // signalled.
    bool PowerFailSet() const { return ::WaitForSingleObject(powerFail_.Get(), 0) == WAIT_OBJECT_0; }
    void ShowPowerFailEvent() {
        log_.DeviceView("machine",
                        std::string("\"Tallyra PowerFail Event\" is ") + (PowerFailSet() ? "set" : "clear"));
    }

    Session& session_;
    Transcript& log_;
    const std::string pipe_;
    sim::BoardDevice board_;
    sim::PipeEndpoint endpoint_;
    harness::DeviceProfile drawerProfile_;
    harness::DeviceProfile powerProfile_;
    platform::UniqueHandle powerFail_;
    // Last: they close before the board and their profiles go.
    DemoDevice drawer_;
    DemoDevice power_;
    // OpenAndCloseDrawer sets this, so the AC step must run after it.
    bool drawerReady_ = false;
};

}  // namespace

// Board is destroyed when this function returns. Its DemoDevices close first, while the board and
// the profiles still exist.
void UseDrawerAndPower(Session& session) {
    session.Log().BeginStep(step::kDrawer);
    Board board(session);
    board.OpenAndCloseDrawer();
    board.FailAndRestoreAcPower();
}

}  // namespace demo
