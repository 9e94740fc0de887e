// The remote keyboard unit through its port server: RemoteKeyboardPort.exe registered as an installer
// registers it, then two documents made by its ProgID as the remote keyboard service objects make
// them, one for the POS keyboard and one for the keylock, both naming the unit's line. The demo's own
// callback object stands in for each service object's: a POS key reaches it as POData with the
// unit's frame, and a keylock turn moves the keylock document's KeyPosition without any data.
#include <string>
#include <vector>

#include "demo/PortServerDocument.h"
#include "demo/Scenes.h"
#include "demo/Steps.h"
#include "tests/harness/DeviceProfile.h"
#include "tests/sim/remotekeyboard/RemoteKeyboardDevice.h"

namespace demo {
namespace {

constexpr wchar_t kProgram[] = L"RemoteKeyboardPort.exe";
constexpr wchar_t kProgId[] = L"OPOS.PortObject.RemoteKeyboardPort.SOIF.1";
constexpr char kKeyboardName[] = "DemoRemotePOSKeyboard";
constexpr char kKeylockName[] = "DemoRemoteKeylock";
constexpr long kKeyboardUnit = 1, kKeylockUnit = 2;
// The type code the remote keyboard service derives from a Model other than the 53R, T460KB11 and
// RLX-EK units'.
const Explained kDeviceType = DeviceType(13, "(by the Model)");
constexpr long kKeyPosition = 4001;

// What the fields of the unit's key frame hold: ": start, length 9, device 1 keyboard, ...".
std::string KeyFrameFields(const std::vector<uint8_t>& frame) {
    if (frame.size() != 9 || frame[2] != rkbdsim::kKeyboard) return {};
    return ": start, length " + std::to_string(frame[1]) + ", device 1 keyboard, sequence " +
           std::to_string(frame[3]) + ", status " + std::to_string(frame[4]) + ", row " +
           std::to_string(frame[5]) + ", column " + std::to_string(frame[6]) + ", flag " +
           std::to_string(frame[7]) + ", check byte";
}

}  // namespace

void UseRemoteKeyboardPort(Session& session) {
    Transcript& log = session.Log();
    log.BeginStep(step::kRemoteKeyboardPort);
    const PortServerRegistration registration(log, kProgram);
    if (!registration.Registered()) return;

    const std::string pipe = DemoPipe("remotekeyboard");
    sim::RemoteKeyboardDevice unit(rkbdsim::UnitConfig::Full(13, 1, 1, 1, 1));
    unit.ServeOnPipe(pipe);
    log.Happening("sim unit",
                  "the remote keyboard unit (keyboard, keylock, MSR, displays) answers on " + pipe);
    harness::DeviceProfile keyboardProfile("POSKeyboard", kKeyboardName, "RemoteKeyboardService");
    keyboardProfile.SetString("Port", pipe);
    harness::DeviceProfile keylockProfile("Keylock", kKeylockName, "RemoteKeyboardService");
    keylockProfile.SetString("Port", pipe);

    PortServerDocument keyboard(session, "keyboard doc", kProgId);
    PortServerDocument keylock(session, "keylock doc", kProgId);
    if (!keyboard.Create() ||
        !keyboard.Ready("POSKeyboard", kKeyboardName, Unit(kKeyboardUnit, "POS keyboard"), kDeviceType))
        return;
    if (!keylock.Create() ||
        !keylock.Ready("Keylock", kKeylockName, Unit(kKeylockUnit, "keylock"), kDeviceType))
        return;

    // The enabling frames go out through the line's send queue.
    log.Expect(unit.WaitForEnabled(kKeyboardUnit, true, kPatienceMs) &&
                   unit.WaitForEnabled(kKeylockUnit, true, kPatienceMs),
               "the unit has switched its keyboard and keylock on");
    log.Happening("sim unit", "the cashier presses the key in row 2, column 3");
    log.Expect(unit.PressKey(2, 3), "the unit sends the key: its keyboard is enabled");
    if (log.Expect(session.Await([&] { return !keyboard.Callbacks().data.empty(); }),
                   "POData reaches the keyboard's callback object")) {
        const PortCallbackObject::Data& frame = keyboard.Callbacks().data[0];
        log.Event("keyboard doc", PODataText(frame, HexBytes(frame.bytes) + KeyFrameFields(frame.bytes)));
        log.Expect(frame.bytes == std::vector<uint8_t>{0x02, 0x09, 0x01, 0x00, 0x00, 0x02, 0x03, 0x00, 0xEF},
                   "the bytes are the unit's key frame");
    }

    log.Happening("sim unit", "the manager turns the key to position 3");
    log.Expect(unit.TurnKey(3), "the unit sends the turn: its keylock is enabled");
    session.Await([&] { return keylock.Peek(kKeyPosition) == 3; });
    log.Expect(keylock.Number("KeyPosition", kKeyPosition) == 3, "the keylock document's KeyPosition is 3");
    log.Expect(keylock.Callbacks().data.empty(), "the keylock's callback object receives no data");
    log.DeviceView("sim unit", unit.Refusals().empty() ? "took every frame the port server sent"
                                                       : "refused: " + unit.Refusals());
}

}  // namespace demo
