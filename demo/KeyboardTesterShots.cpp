// The keylock and POS keyboard testers against KeylockService.dll and KeyboardService.dll, the
// keyboard played by the keyboard double: a key turn in the keylock testers, a POS key in the POS
// keyboard testers, then the pictures.
#include <string>

#include "demo/TesterShots.h"
#include "testers/keyboard/core/KeyboardTester.h"
#include "testers/keylock/core/KeylockTester.h"
#include "tests/sim/keyboard/KeyTyper.h"
#include "tests/sim/keyboard/KeyboardFirmwareDouble.h"

namespace demo {
namespace {

constexpr char kKeyboardProgId[] = "OPOS.POSKeyboard.keyboardservice.kvkbd.1";
constexpr char kKeylockProgId[] = "OPOS.Keylock.keylockservice.kvkbd.1";
constexpr DWORD kPatienceMs = 8000;  // only reached when a step does not happen
// The command byte handled as the position query: whenever the double receives it, it types the
// keys set by SetReaction.
constexpr uint8_t kPositionQuery = 0x01;

// The key turned to a position: the release of the key 0xFF with scan code position + 1.
kbdsim::TypedKey PositionKey(uint32_t position) {
    // For example position 3 gives scan code 4 with key 0xFF, and position 2 gives scan code 3.
    return kbdsim::Release(static_cast<uint8_t>(position + 1), 0xFF);
}

// The keyboard double, answering that the key stands at Normal; kept by the launch.
kbdsim::KeyboardFirmwareDouble& Keyboard(harness::TesterLaunch& launch, Transcript& log) {
    // The keylock profile is written in every launch that takes the keyboard double, so the POS
    // keyboard tester's Keylock Open also finds DefaultKeylock.
    launch.Profile("Keylock", "DefaultKeylock", kKeylockProgId).SetString("Statistics", "Memory");
    auto& keyboard = launch.Keep<kbdsim::KeyboardFirmwareDouble>();
    // Position 2 is the one logged as Normal; it stays the answer until TurnKey changes it.
    keyboard.SetReaction(kPositionQuery, {PositionKey(2)});
    // A double that fails to start is only logged; the form waits that follow then fail on their
    // own.
    log.Happening("keyboard double", keyboard.Started() ? "the keyboard answers, its key at Normal"
                                                        : "did not start: " + keyboard.Failure());
    return keyboard;
}

// Turns the key to Supervisor; the tester's status event shows its message box first.
bool TurnKey(kbdsim::KeyboardFirmwareDouble& keyboard, harness::FormDriver& form, Transcript& log) {
    log.Happening("keyboard double", "the key turns to Supervisor (3)");
    // The reaction changes before the key is typed, so a position query sent after the turn is
    // answered with Supervisor, not Normal.
    keyboard.SetReaction(kPositionQuery, {PositionKey(3)});
    // The tester's status event first shows a message box, which CloseMessage dismisses before the
    // status text is awaited.
    return kbdsim::TypeKeys({PositionKey(3)}) && form.CloseMessage() &&
           form.WaitForText("txtStatus", "KeyLock Status Event = 3", kPatienceMs);
}

void ShowKeylockTester(TesterShow& show, const std::wstring& program,
                       const testers::keylock::KeylockEdition& edition) {
    Transcript& log = show.Log();
    harness::TesterLaunch launch({L"KeylockService.dll"});
    kbdsim::KeyboardFirmwareDouble& keyboard = Keyboard(launch, log);
    show.Show(launch, program, edition.program.title, [&](harness::FormDriver& form) {
        log.Expect(
            form.Click("Open") && form.CancelInput() && form.WaitForText("txtStatus", "Open Keylock OK"),
            "Open with the default name: Open Keylock OK");
        log.Expect(form.Click("DeviceEnabled") && form.WaitForText("txtStatus", "True"),
                   "Enable Device: True");
        log.Expect(TurnKey(keyboard, form, log), "the tester shows KeyLock Status Event = 3");
        // Entry 6 of the command list is only selected, not run.
        log.Expect(form.Select("lstCommands", 6), "Single 100Ms Beep (600Hz) chosen");
    });
}

void ShowKeyboardTester(TesterShow& show, const std::wstring& program,
                        const testers::keyboard::KeyboardEdition& edition) {
    Transcript& log = show.Log();
    // Both libraries are registered because this tester also opens a keylock through cmdKLOpen.
    harness::TesterLaunch launch({L"KeyboardService.dll", L"KeylockService.dll"});
    launch.Profile("POSKeyboard", "DefaultPOSKeyboard", kKeyboardProgId)
        .SetString("Focus_Independent", "TRUE")
        .SetString("POSKeyDataFormat", "New");
    kbdsim::KeyboardFirmwareDouble& keyboard = Keyboard(launch, log);
    const std::string claim = edition.values.claimMethod;
    show.Show(launch, program, edition.program.title, [&](harness::FormDriver& form) {
        log.Expect(
            form.Click("Open") && form.CancelInput() && form.WaitForText("txtStatus", "Open POSKeyboard OK"),
            "Open with the default name: Open POSKeyboard OK");
        log.Expect(form.Click(claim) && form.AnswerInput("1000") &&
                       form.WaitForText("txtStatus", claim + " POSKeyboard OK"),
                   "claimed with 1000 ms: " + claim + " POSKeyboard OK");
        log.Expect(form.Click("DeviceEnabled") && form.WaitForText("txtStatus", "True"),
                   "Enable Device: True");
        log.Expect(form.Click("DataEventEnabled") && form.WaitForText("txtStatus", "True"),
                   "Enable Data Event: True");
        log.Happening("keyboard double", "the POS key G (key code 2007) is pressed");
        // 0x7D7 is 2007 in decimal, the G key's code; the low word 0xE0A2 is 0xE0 with the break
        // code 0xA2, which is scan code 0x22 with bit 0x80 set.
        const std::string shown = "POSKey Data = 0x 7D7:2007, 0xE0A2";
        // The key is sent as a release of scan code 0x22 alone, with no press before it.
        log.Expect(kbdsim::TypeKeys({kbdsim::Release(0x22, 'G')}) && form.CloseMessage() &&
                       form.WaitForText("txtKeyData", shown, kPatienceMs),
                   "the tester shows \"" + shown + "\"");
        log.Expect(form.Click("cmdKLOpen") && form.WaitForText("txtStatus", "Open Keylock OK"),
                   "Keylock Open: Open Keylock OK");
        // The same turn as in the keylock testers, run here through the keylock opened from the
        // POS keyboard tester.
        log.Expect(TurnKey(keyboard, form, log), "the tester shows KeyLock Status Event = 3");
    });
}

}  // namespace

// The common edition runs first, then the family edition, both under one step, each with its own
// launch and keyboard double.
void ShowKeylockTesters(TesterShow& show) {
    show.Log().BeginStep("the keylock testers");
    ShowKeylockTester(show, L"KeylockCommonTester.exe", testers::keylock::CommonEdition());
    ShowKeylockTester(show, L"KeylockTester.exe", testers::keylock::FamilyEdition());
}

// The common edition runs first, then the family edition, both under one step.
void ShowKeyboardTesters(TesterShow& show) {
    show.Log().BeginStep("the POS keyboard testers");
    ShowKeyboardTester(show, L"KeyboardCommonTester.exe", testers::keyboard::CommonEdition());
    ShowKeyboardTester(show, L"KeyboardTester.exe", testers::keyboard::FamilyEdition());
}

}  // namespace demo
