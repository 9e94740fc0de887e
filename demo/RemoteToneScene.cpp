// A tone sounded on the remote keyboard unit's buzzer through RemoteKeyboardService's tone
// indicator: once synchronously, then asynchronously with its OutputCompleteEvent.
#include <string>
#include <vector>

#include "demo/Scenes.h"
#include "demo/Steps.h"
#include "tests/harness/ChildProcess.h"
#include "tests/harness/DeviceProfile.h"
#include "tests/sim/remotekeyboard/RemoteKeyboardDevice.h"

namespace demo {
namespace {

// The ProgID the profile written below names for kToneName; the tone device opens through it.
constexpr char kToneProgId[] = "OPOS.ToneIndicator.RemoteKeyboardService.Tone.1";
constexpr char kToneName[] = "DemoRemoteServiceTone";
constexpr wchar_t kPortServer[] = L"RemoteKeyboardPort.exe";
// The numbers passed beside each property name to Set and Number.
constexpr long kOutputId = 5, kAsyncMode = 14001, kTone1Pitch = 14002, kTone1Duration = 14004;
// ToneFrames filters the unit's frames by this device byte and kToneCommand, and WaitForCommand
// waits on the same pair.
constexpr uint8_t kBuzzerUnit = 4;
constexpr uint8_t kToneCommand = 0x06;

// The program's path is quoted so that a path holding spaces stays one argument; the return value
// is the server's exit code.
DWORD RunPortServer(const wchar_t* option) {
    return harness::RunAndWait(L"\"" + harness::BesideThisProgram(kPortServer) + L"\" " + option);
}

// The tone frames the unit's buzzer took, in order: whether each switched it on, and its bytes.
std::vector<std::string> ToneFrames(sim::RemoteKeyboardDevice& unit) {
    return unit.With([](rkbdsim::RemoteKeyboardUnit& u, uint32_t) {
        std::vector<std::string> shown;
        for (const rkbdsim::HostFrame& frame : u.frames()) {
            // The size test comes first, so device() and command() are only asked of frames of at
            // least 7 bytes.
            if (frame.bytes.size() < 7 || frame.device() != kBuzzerUnit || frame.command() != kToneCommand) {
                continue;
            }
            // A tone frame with data whose first byte is not 0 sounds the buzzer; any other stops it.
            const bool on = frame.bytes.size() > 7 && frame.bytes[5] != 0;
            shown.push_back(std::string("the buzzer took a tone frame: ") + (on ? "on" : "off") + ", " +
                            HexBytes(frame.bytes));
        }
        return shown;
    });
}

}  // namespace

void SoundRemoteTone(Session& session) {
    Transcript& log = session.Log();
    log.BeginStep(step::kRemoteTone);
    // Registration comes before any simulator is served; if it fails, the step ends with nothing
    // else set up.
    const DWORD registered = RunPortServer(L"/RegServer");
    log.Call("installer", "RemoteKeyboardPort.exe /RegServer", static_cast<long>(registered), 0);
    if (!log.Expect(registered == 0, "RemoteKeyboardPort is registered")) return;

    const std::string pipe = DemoPipe("remotetone");
    sim::RemoteKeyboardDevice unit(rkbdsim::UnitConfig::Full(13, 1, 1, 1, 1));
    unit.ServeOnPipe(pipe);
    log.Happening("sim unit", "the remote keyboard unit, with its buzzer, answers on " + pipe);
    {
        harness::DeviceProfile profile("ToneIndicator", kToneName, kToneProgId);
        profile.SetString("Port", pipe);
        DemoDevice tone(session, "remote tone");
        if (log.Expect(tone.Ready("ToneIndicator", kToneName),
                       "the tone indicator opens, is claimed and enabled")) {
            tone.Set("Tone1Pitch", kTone1Pitch, Labelled("", 1000, "Hz"));
            tone.Set("Tone1Duration", kTone1Duration, Milliseconds(200));
            // AsyncMode is still unset here, so Sound returns only after the one cycle has played.
            log.Expect(tone.Call(L"Sound", Labelled("", 1, "cycle"), Labelled("", 0, "ms between")) == 0,
                       "a synchronous Sound plays to its end");
            log.Expect(unit.WaitForCommand(kBuzzerUnit, kToneCommand, 1, kPatienceMs),
                       "the unit's buzzer was switched on and off");
            // From here Sound returns at once and completion comes as an OutputCompleteEvent.
            tone.Set("AsyncMode", kAsyncMode, 1);
            log.Expect(tone.Call(L"Sound", Labelled("", 2, "cycles"), Labelled("", 100, "ms between")) == 0,
                       "an asynchronous Sound is accepted");
            // OutputID is read after the asynchronous Sound, so the awaited event is the one for
            // that call.
            const long outputId = tone.Number("OutputID", kOutputId);
            log.Expect(session.Await([&] {
                return tone.Saw({harness::RecordedEvent::Kind::OutputComplete, outputId});
            }),
                       "its OutputCompleteEvent carries OutputID " + std::to_string(outputId));
            // The frames are listed only after completion, so those of both Sounds appear, in the
            // order the buzzer took them.
            for (const std::string& frame : ToneFrames(unit)) log.DeviceView("sim unit", frame);
        }
    }
    log.DeviceView("sim unit", unit.Refusals().empty() ? "took every frame the port server sent"
                                                       : "refused: " + unit.Refusals());
    // The exit code of unregistering is not checked.
    RunPortServer(L"/UnregServer");
}

}  // namespace demo
