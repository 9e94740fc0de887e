// The remote keyboard unit's POS keyboard through its service object: RemoteKeyboardService's POS
// keyboard, made by the ProgID in its profile, binds to RemoteKeyboardPort.exe (started by COM),
// which serves the unit on its line. A key pressed on the unit reaches the application as a data
// event whose POSKeyData is the key's code in the profile's layout table.
#include <string>

#include "demo/Scenes.h"
#include "demo/Steps.h"
#include "tests/harness/ChildProcess.h"
#include "tests/harness/DeviceProfile.h"
#include "tests/sim/remotekeyboard/RemoteKeyboardDevice.h"

namespace demo {
namespace {

constexpr char kPosKeyboardProgId[] = "OPOS.POSKeyboard.RemoteKeyboardService.POSKey.1";
constexpr char kPosKeyboardName[] = "DemoRemoteServicePOSKeyboard";
constexpr wchar_t kPortServer[] = L"RemoteKeyboardPort.exe";
constexpr long kDataEventEnabled = 2, kDeviceEnabled = 3, kPOSKeyData = 12001;
constexpr uint8_t kKeyboardUnit = 1;

DWORD RunPortServer(const wchar_t* option) {
    return harness::RunAndWait(L"\"" + harness::BesideThisProgram(kPortServer) + L"\" " + option);
}

}  // namespace

void PressRemoteKey(Session& session) {
    Transcript& log = session.Log();
    log.BeginStep(step::kRemotePosKey);
    const DWORD registered = RunPortServer(L"/RegServer");
    log.Call("installer", "RemoteKeyboardPort.exe /RegServer", static_cast<long>(registered), 0);
    if (!log.Expect(registered == 0, "RemoteKeyboardPort is registered")) return;

    const std::string pipe = DemoPipe("remoteposkey");
    sim::RemoteKeyboardDevice unit(rkbdsim::UnitConfig::Full(13, 1, 1, 1, 1));
    unit.ServeOnPipe(pipe);
    log.Happening("sim unit", "the remote keyboard unit answers on " + pipe);
    {
        harness::DeviceProfile profile("POSKeyboard", kPosKeyboardName, kPosKeyboardProgId);
        // The key codes alone, without the key's position beside them.
        profile.SetString("Port", pipe).SetString("Version_Behavior", "1.3.0");
        DemoDevice keyboard(session, "remote POS keyboard");
        if (log.Expect(keyboard.Open("POSKeyboard", kPosKeyboardName) == 0,
                       "the POS keyboard opens through the port server") &&
            log.Expect(keyboard.Call(L"Claim", Milliseconds(1000)) == 0, "the POS keyboard is claimed") &&
            log.Expect(keyboard.Set("DeviceEnabled", kDeviceEnabled, 1) == 0,
                       "the POS keyboard is enabled") &&
            log.Expect(unit.WaitForEnabled(kKeyboardUnit, true, kPatienceMs),
                       "the unit has switched its keyboard on")) {
            keyboard.Set("DataEventEnabled", kDataEventEnabled, 1);
            log.Happening("sim unit", "the cashier presses the key in row 1, column 0");
            log.Expect(unit.PressKey(1, 0), "the unit sends the key");
            log.Expect(session.Await([&] { return keyboard.Saw(DataEvent()); }), "a data event arrives");
            log.Expect(keyboard.Number("POSKeyData", kPOSKeyData) == 2017,
                       "POSKeyData is 2017, the key's code in the NumberSerial table");
            keyboard.Call(L"Release");
        }
        keyboard.Close();
    }
    log.DeviceView("sim unit", unit.Refusals().empty() ? "took every frame the port server sent"
                                                       : "refused: " + unit.Refusals());
    RunPortServer(L"/UnregServer");
}

}  // namespace demo
