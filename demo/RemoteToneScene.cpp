// A tone sounded on the remote keyboard unit's buzzer through RemoteKeyboardService's tone
// indicator: once synchronously, then asynchronously with its OutputCompleteEvent.
#include <string>

#include "demo/Scenes.h"
#include "tests/harness/ChildProcess.h"
#include "tests/harness/DeviceProfile.h"
#include "tests/sim/remotekeyboard/RemoteKeyboardDevice.h"

namespace demo {
namespace {

constexpr char kToneProgId[] = "OPOS.ToneIndicator.RemoteKeyboardService.Tone.1";
constexpr char kToneName[] = "DemoRemoteServiceTone";
constexpr wchar_t kPortServer[] = L"RemoteKeyboardPort.exe";
constexpr long kOutputId = 5, kAsyncMode = 14001, kTone1Pitch = 14002, kTone1Duration = 14004;
constexpr uint8_t kBuzzerUnit = 4;
constexpr uint8_t kToneCommand = 0x06;

DWORD RunPortServer(const wchar_t* option) {
    return harness::RunAndWait(L"\"" + harness::BesideThisProgram(kPortServer) + L"\" " + option);
}

}  // namespace

void SoundRemoteTone(Session& session) {
    Transcript& log = session.Log();
    log.BeginStep("a tone sounded on the remote keyboard unit through RemoteKeyboardService");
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
            tone.Set("Tone1Pitch", kTone1Pitch, 1000);
            tone.Set("Tone1Duration", kTone1Duration, 200);
            log.Expect(tone.Call(L"Sound", 1L, 0L) == 0, "a synchronous Sound plays to its end");
            log.Expect(unit.WaitForCommand(kBuzzerUnit, kToneCommand, 1, kPatienceMs),
                       "the unit's buzzer was switched on and off");
            tone.Set("AsyncMode", kAsyncMode, 1);
            log.Expect(tone.Call(L"Sound", 2L, 100L) == 0, "an asynchronous Sound is accepted");
            const long outputId = tone.Number("OutputID", kOutputId);
            log.Expect(session.Await([&] {
                return tone.Saw({harness::RecordedEvent::Kind::OutputComplete, outputId});
            }),
                       "its OutputCompleteEvent carries OutputID " + std::to_string(outputId));
        }
    }
    RunPortServer(L"/UnregServer");
}

}  // namespace demo
