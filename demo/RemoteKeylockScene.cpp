// The remote keyboard unit's keylock through its service object: RemoteKeyboardService's keylock,
// made by the ProgID in its profile, binds to RemoteKeyboardPort.exe (started by COM), which serves
// the unit on its line. A turn of the unit's key reaches the application as a StatusUpdateEvent, and
// WaitForKeylockChange returns once the key is at the position asked for.
#include <string>
#include <thread>

#include "demo/Scenes.h"
#include "demo/Steps.h"
#include "tests/harness/ChildProcess.h"
#include "tests/harness/DeviceProfile.h"
#include "tests/sim/remotekeyboard/RemoteKeyboardDevice.h"

namespace demo {
namespace {

constexpr char kKeylockProgId[] = "OPOS.Keylock.RemoteKeyboardService.Keylock.1";
constexpr char kKeylockName[] = "DemoRemoteServiceKeylock";
constexpr wchar_t kPortServer[] = L"RemoteKeyboardPort.exe";
constexpr long kDeviceEnabled = 3, kKeyPosition = 4001;
constexpr uint8_t kKeylockUnit = 2;

DWORD RunPortServer(const wchar_t* option) {
    return harness::RunAndWait(L"\"" + harness::BesideThisProgram(kPortServer) + L"\" " + option);
}

}  // namespace

void TurnRemoteKeylock(Session& session) {
    Transcript& log = session.Log();
    log.BeginStep(step::kRemoteKeylock);
    const DWORD registered = RunPortServer(L"/RegServer");
    log.Call("installer", "RemoteKeyboardPort.exe /RegServer", static_cast<long>(registered), 0);
    if (!log.Expect(registered == 0, "RemoteKeyboardPort is registered")) return;

    const std::string pipe = DemoPipe("remotekeylock");
    sim::RemoteKeyboardDevice unit(rkbdsim::UnitConfig::Full(13, 1, 1, 1, 1));
    unit.ServeOnPipe(pipe);
    log.Happening("sim unit", "the remote keyboard unit answers on " + pipe);
    {
        harness::DeviceProfile profile("Keylock", kKeylockName, kKeylockProgId);
        profile.SetString("Port", pipe);
        DemoDevice keylock(session, "remote keylock");
        // The keylock is shared: opened and enabled, never claimed.
        if (log.Expect(keylock.Open("Keylock", kKeylockName) == 0,
                       "the keylock opens through the port server") &&
            log.Expect(keylock.Set("DeviceEnabled", kDeviceEnabled, 1) == 0, "the keylock is enabled") &&
            log.Expect(unit.WaitForEnabled(kKeylockUnit, true, kPatienceMs),
                       "the unit has switched its keylock on")) {
            log.Happening("sim unit", "the manager turns the key to position 3");
            log.Expect(unit.TurnKey(3), "the unit sends the turn");
            log.Expect(session.Await([&] { return keylock.Saw(StatusUpdate(3)); }),
                       "a status update with position 3 arrives");
            log.Expect(keylock.Number("KeyPosition", kKeyPosition) == 3, "KeyPosition is 3");

            log.Happening("sim unit", "the manager turns the key back to position 1");
            std::thread turn([&unit] { unit.TurnKey(1); });
            log.Expect(keylock.Call(L"WaitForKeylockChange", Coded(1, "locked"),
                                    Milliseconds(static_cast<long>(kPatienceMs))) == 0,
                       "WaitForKeylockChange returns once the key is at 1");
            turn.join();
            log.Expect(keylock.Number("KeyPosition", kKeyPosition) == 1, "KeyPosition is 1");
        }
        keylock.Close();
    }
    log.DeviceView("sim unit", unit.Refusals().empty() ? "took every frame the port server sent"
                                                       : "refused: " + unit.Refusals());
    RunPortServer(L"/UnregServer");
}

}  // namespace demo
