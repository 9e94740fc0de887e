// The elements every tester shares, as steps over a window (FormView) and a hosted control object
// (ControlObject): the status line, the result and description boxes, the prompts, the plain method,
// the health check, property reads and writes, the event display, the loop test, binary conversion,
// the placeholder and exit. A tester's handlers call these with its row of the value table; what a
// tester does otherwise it does in its own handler.
//
// The device's state lives in the control object: no element checks it, and every result code is
// shown, never acted upon.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "forms/core/ControlObject.h"
#include "forms/core/FormView.h"
#include "forms/core/TesterTables.h"

namespace forms {

// The status line control.
inline constexpr const char* kStatusLine = "txtStatus";

// How a property read shows its value.
enum class PropertyKind { Number, Bool, Text, Claimed };

// "<Method> <Device> OK", or "<Method> <Device> Failed: " and the code.
std::string MethodStatusText(const std::string& method, const std::string& device, int32_t result);

class TesterFrame {
  public:
    TesterFrame(const ProgramEntry& program, const TesterValues& values, FormView& view,
                ControlObject& device);

    // The status line after a call of `method` (worded as its button words it).
    void WriteStatus(const std::string& method, int32_t result);
    // ResultCode and ResultCodeExtended into the result boxes, where the tester has them.
    void FillResultBoxes();
    // The description boxes the tester fills after Open, then the result boxes and the state box.
    void FillDescriptionBoxes();

    // Device-name prompt: asks for the name (the default on an empty answer) and opens it.
    void Open();
    // Claim prompt: asks for the time-out (0 on an empty answer) and claims.
    void Claim();
    // A method without arguments: called, then the status line and the result boxes. Close also
    // does what the tester does to its description boxes after Close.
    void PlainMethod(const std::string& method);
    void CheckHealth();
    void ReadProperty(const std::string& property, PropertyKind kind);
    void WriteProperty(const std::string& property, bool value);
    // Writes the negation of a Boolean property, then shows it as WriteProperty does.
    void ToggleProperty(const std::string& property);
    void RunLoopTest();
    void SetBinaryConversion();
    void Placeholder(const std::string& text);
    void Exit();

    // One event handler's steps, each taken only where given; the order is the frame's unless the
    // tester re-arms before it shows the values.
    struct EventSteps {
        bool freeze = false;                 // FreezeEvents around the handler while "FreezeEv" is checked
        std::string message;                 // the message box text; empty: none
        bool messageOnlyWhenChecked = true;  // shown only while the message-box switch is checked
        std::function<void()> showValues;
        std::string rearmBox;                      // the re-arm check box; empty: none
        std::vector<std::string> rearmProperties;  // set TRUE in this order
        bool rearmBeforeValues = false;
    };
    void DisplayEvent(const EventSteps& steps);

    // The loop test's round structure: runs `round(n)` for n = 1, 2, ... while rounds remain and it
    // answers true. A count outside 16 bits is refused in the status line.
    void RunRounds(const std::function<bool(int32_t)>& round);

    const TesterValues& Values() const { return values_; }
    const ProgramEntry& Program() const { return program_; }
    FormView& View() { return view_; }
    ControlObject& Device() { return device_; }

  private:
    std::string DeviceWordFor(const std::string& method) const;
    // The answer of a numeric dialog: `fallback` when empty; nullopt, with the refusal in the
    // status line, when it is no whole number.
    std::optional<int32_t> NumberAnswer(const std::string& answer, int32_t fallback);
    int32_t HealthLevel();
    // A number argument, by reference where the tester's values say so.
    Argument Number(int32_t& value) const;
    void WriteHealthStatus(int32_t level, int32_t result);

    const ProgramEntry& program_;
    const TesterValues& values_;
    FormView& view_;
    ControlObject& device_;
};

}  // namespace forms
