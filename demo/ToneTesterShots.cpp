// The tone indicator testers against the remote keyboard unit's buzzer through
// RemoteKeyboardService.dll and RemoteKeyboardPort.exe: opened, claimed and enabled, a tone set and
// sounded asynchronously, its completion in the event log, then the picture.
#include <string>

#include "demo/TesterShots.h"
#include "testers/tone/core/ToneTesterRules.h"
#include "tests/harness/PortServerProgram.h"
#include "tests/harness/UnitOnPipe.h"
#include "tests/sim/remotekeyboard/RemoteKeyboardDevice.h"

namespace demo {
namespace {

// The profile below maps the tester's default device name to this ProgId, so Open with the default
// name reaches the remote keyboard service.
constexpr char kToneProgId[] = "OPOS.ToneIndicator.RemoteKeyboardService.Tone.1";
constexpr uint8_t kBuzzerUnit = 4;
constexpr uint8_t kToneCommand = 0x06;
constexpr DWORD kPatienceMs = 8000;  // only reached when a step does not happen

// Each call builds its own launch, so the tester runs against a simulated unit and profile set up
// for it alone.
void ShowToneTester(TesterShow& show, const std::wstring& program, testers::tone::Edition edition) {
    Transcript& log = show.Log();
    harness::TesterLaunch launch({L"RemoteKeyboardService.dll"});
    launch.Keep<harness::PortServerRegistration>(L"RemoteKeyboardPort.exe");
    auto& unit = launch.Keep<harness::UnitOnPipe<sim::RemoteKeyboardDevice>>(
        "demo-tonetester", rkbdsim::UnitConfig::Full(13, 2, 1, 4, 1));
    // Port points the service at the simulated unit's pipe, so this needs the unit created first.
    launch.Profile("ToneIndicator", "DefaultToneIndicator", kToneProgId).SetString("Port", unit.Pipe());
    log.Happening("sim unit", "a remote keyboard unit with a buzzer answers on " + unit.Pipe());

    // The two editions differ here only in their window title and the name of the claim button.
    const bool common = edition == testers::tone::Edition::Common;
    const std::string title = common ? "Quon OPOS CCO ToneIndicator Tester" : "ToneTester";
    show.Show(launch, program, title, [&](harness::FormDriver& form) {
        // Cancelling Open's input prompt keeps the default device name; a return value of 0 means
        // success.
        log.Expect(form.Click("CmdOpen") && form.CancelInput() && form.WaitForText("TxtReturnValue", "0"),
                   "Open with the default name answers 0");
        // AnswerInput gives the claim timeout; Settle lets the form update before Claimed is read.
        log.Expect(form.Click(common ? "CmdClaimDevice" : "CmdClaim") && form.AnswerInput("1000") &&
                       form.Settle() && form.Checked("ChkClaimed"),
                   "claimed with 1000 ms: Claimed is checked");
        log.Expect(form.Click("ChkDeviceEnabled") && form.Checked("ChkDeviceEnabled"),
                   "DeviceEnabled is checked");
        // Each property's names are built by prefix, e.g. Tone1Pitch gives the box TxtTone1Pitch
        // and the button CmdTone1Pitch; reading the box back confirms the value stayed after
        // setting.
        for (const auto& [property, value] : {std::pair<const char*, const char*>{"Tone1Pitch", "1000"},
                                              std::pair<const char*, const char*>{"Tone1Duration", "100"}}) {
            const std::string box = std::string("Txt") + property;
            log.Expect(
                form.Type(box, value) && form.Click(std::string("Cmd") + property) && form.Text(box) == value,
                std::string(property) + " set to " + value);
        }
        // AsyncMode is set before Sound so the completion arrives as an event; the match includes
        // the CRLF line breaks as the event box holds them.
        log.Expect(form.Click("ChkAsyncMode") && form.Click("CmdSound") &&
                       form.WaitForText("TxtEvent", "OutputCompleteEvent\r\n:OutputID=2\r\n", kPatienceMs),
                   "an asynchronous Sound: the unit plays it and the log shows its OutputCompleteEvent");
        // Checked on the simulated unit itself, independent of what the form shows, within the
        // same patience.
        log.Expect(unit->WaitForCommand(kBuzzerUnit, kToneCommand, 2, kPatienceMs),
                   "the unit turned the buzzer on and off");
    });
}

}  // namespace

void ShowToneTesters(TesterShow& show) {
    // One transcript step covers both editions, the Common one first.
    show.Log().BeginStep("the tone indicator testers");
    ShowToneTester(show, L"ToneCommonTester.exe", testers::tone::Edition::Common);
    ShowToneTester(show, L"ToneTester.exe", testers::tone::Edition::Family);
}

}  // namespace demo
