// DisplayCommonTester's handlers over its window and its hosted line display: the frame elements
// with this tester's texts, the buttons for single LineDisplay methods and properties with their
// prompts and bounds, the scenario sequences, the user-defined character download and the
// DirectIO event. Every button of the window is a row of Buttons(); the form binds them by name.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "forms/core/ControlObject.h"
#include "forms/core/FormView.h"
#include "forms/core/TesterFrame.h"
#include "platform/core/Clock.h"

namespace testers::display {

// The open-file dialog of the Direct IO button, titled "Open KV-VFD Font File".
class FontFileDialog {
  public:
    virtual ~FontFileDialog() = default;
    // The file picked; nullopt when the operator cancels.
    virtual std::optional<std::string> PickFontFile() = 0;
};

// The window's own controls besides the buttons.
inline constexpr const char* kScenarioNumberBox = "txtAPPLSimNo";
inline constexpr const char* kDisplayTypeList = "DispType";
inline constexpr const char* kMarqueeTypeList = "MqType";
inline constexpr const char* kHostedDisplay = "OPOSLineDisplay1";
// The device name the scenarios open.
inline constexpr const char* kScenarioDeviceName = "DefaultLineDisplay";

// What the scenarios write to the display.
std::string LineText(int32_t line, int32_t i);  // "KV Line 1 VFD = " + i
// "ASCII Text for Line1ANSI ¢ £ ó ú ñ Ñ ª º" in code page 1252 bytes.
std::string CharacterSetText();

class DisplayTester {
  public:
    DisplayTester(forms::FormView& view, forms::ControlObject& display, FontFileDialog& dialog,
                  const platform::Clock& clock);

    // Common methods.
    void Open();
    void ClaimDevice() { frame_.Claim(); }
    void ReleaseDevice() { frame_.PlainMethod("ReleaseDevice"); }
    void CheckHealth() { frame_.CheckHealth(); }
    void Close() { frame_.PlainMethod("Close"); }
    void DirectIO();
    void Exit() { frame_.Exit(); }

    // The scenarios.
    void AppSim();
    void KvAppSim();
    void DisplayAndMarquee();
    void DisplayLoop();
    void DisplayTwoLines();

    // DirectIOEvent(EventNumber, pData, pString) of the hosted display.
    void OnDirectIOEvent(forms::EventArguments& args);

    forms::TesterFrame& Frame() { return frame_; }

    // Prompts of this tester. A bounded number prompt is asked again while its answer lies outside
    // [low, high]; an answer that is no whole number (Cancel and an empty answer among them) ends
    // the handler with the refusal in the status line and calls nothing.
    struct NumberPrompt {
        const char* text;
        int32_t low;
        int32_t high;
    };
    std::optional<int32_t> AskNumber(const NumberPrompt& prompt);

  private:
    void Status(const std::string& text);
    void StatusOf(const std::string& lead, int32_t result);
    void OpenNamed(const std::string& name);
    void ClaimAndEnable();
    void SendFontFile();

    forms::FormView& view_;
    forms::ControlObject& display_;
    FontFileDialog& dialog_;
    const platform::Clock& clock_;
    forms::TesterFrame frame_;
};

// The window's buttons: name, caption, the group it stands in, and its handler.
enum class ButtonGroup {
    CommonMethods,
    SpecificMethods,
    Scenarios,
    CommonReadWrite,
    CommonRead,
    SpecificReadWrite,
    SpecificRead,
};
struct Button {
    const char* control;
    const char* caption;
    ButtonGroup group;
    std::function<void(DisplayTester&)> handler;
};
const std::vector<Button>& Buttons();
const Button* FindButton(std::string_view control);

// The group labels, as the window shows them.
const char* GroupLabel(ButtonGroup group);

}  // namespace testers::display
