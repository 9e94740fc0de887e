// The keylock testers (KeylockCommonTester on the common control object, KeylockTester on the
// terminal family's): the frame's buttons, KeyPosition, WaitForKeylockChange, the keyboard's buzzer
// commands sent by DirectIO once or repeated by Auto Buzzer, and the keylock's events. Window and
// handlers are portable: the program wires them to its form and gives Auto Buzzer its Sleep.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "forms/core/ControlObject.h"
#include "forms/core/FormDescription.h"
#include "forms/core/FormView.h"
#include "forms/core/TesterFrame.h"
#include "forms/core/TesterTables.h"

namespace testers::keylock {

struct KeylockEdition {
    const forms::ProgramEntry& program;
    const forms::TesterValues& values;
};
const KeylockEdition& CommonEdition();
const KeylockEdition& FamilyEdition();

// The buzzer commands of `lstCommands`, in list order: command number and entry text.
struct BuzzerCommand {
    int32_t command;
    const char* text;
};
const std::vector<BuzzerCommand>& BuzzerCommands();

forms::FormDescription Window(const KeylockEdition& edition);

// Auto Buzzer's passes and the pause before each call. The count is the number at the start of the
// status line (10 when it is empty); a negative count runs no pass and a fraction runs its whole
// part, so that counting down always ends. The interval is the number at the start of the result
// box in whole milliseconds (1000 when it is empty), held to 0..kMaxBuzzerInterval: the form does
// not respond while it pauses.
constexpr uint32_t kMaxBuzzerInterval = 60000;
constexpr int32_t kMaxBuzzerPasses = 32767;
struct BuzzerRun {
    int32_t passes = 0;
    uint32_t intervalMs = 0;
};
// nullopt for a count above kMaxBuzzerPasses, which the status line then refuses.
std::optional<BuzzerRun> AutoBuzzerRun(std::string_view statusText, std::string_view resultText);
std::string BuzzerCountRefusalText(std::string_view statusText);

// The keylock's event texts, shared with the POS keyboard tester's keylock.
std::string StatusEventText(int32_t data);
std::string DirectIOEventText(int32_t eventNumber, int32_t data, const std::string& text);

// "Keylock Wait" and WaitForKeylockChange: asks for the key position and the time-out, waits, and
// writes the outcome into the status line. A non-numeric answer is refused there without a call.
// Answers the wait's result, or nullopt when nothing was called.
std::optional<int32_t> WaitForKeylockChange(forms::FormView& view, forms::ControlObject& keylock);

class KeylockHandlers {
  public:
    using Sleep = std::function<void(uint32_t milliseconds)>;
    KeylockHandlers(const KeylockEdition& edition, forms::FormView& view, forms::ControlObject& keylock,
                    Sleep sleep);

    // The button handlers, by control name.
    std::vector<std::pair<std::string, std::function<void()>>> Buttons();
    void OnDirectIOEvent(int32_t eventNumber, int32_t data, const std::string& text);
    void OnStatusUpdate(int32_t data);

  private:
    // The command chosen in `lstCommands`; nullopt (after the message box) when none is.
    std::optional<int32_t> ChosenCommand();
    void DirectIO();
    void AutoBuzzer();

    const KeylockEdition& edition_;
    forms::FormView& view_;
    forms::ControlObject& keylock_;
    Sleep sleep_;
    forms::TesterFrame frame_;
};

}  // namespace testers::keylock
