// DisplayCommonTester: the line display tester's window, `frmMain`, built from the button table of
// its handlers, with the hosted line display and the open-file dialog of the font files.
#include <memory>
#include <optional>
#include <string>

#include "forms/core/TesterTables.h"
#include "platform/core/Clock.h"
#include "testers/common/RowLayout.h"
#include "testers/common/TesterMain.h"
#include "testers/display/core/DisplayTester.h"

namespace testers::display {

namespace {

using forms::ControlKind;

constexpr int kButtonWidth = 118;
constexpr int kButtonsPerRow = 7;
constexpr int kRight = 12 + kButtonsPerRow * (kButtonWidth + 8);

// A labelled text box, on a new row when asked.
void Box(RowLayout& layout, const char* name, const char* label, int width, bool newRow = true) {
    if (newRow) layout.NextRow();
    layout.Add(ControlKind::Label, std::string("lbl") + name, label, 100, 20);
    layout.Add(ControlKind::TextBox, name, "", width, 22);
}

forms::FormDescription Description() {
    const forms::ProgramEntry& program = *forms::FindProgram("DisplayCommonTester");
    forms::FormDescription form;
    form.name = program.window;
    form.title = program.title;
    form.width = kRight + 28;
    for (const forms::HostedEntry& hosted : program.hosted)
        form.hosted.push_back({hosted.name, hosted.progId});

    RowLayout layout(form, {28, 24, kButtonWidth, kRight});
    std::optional<ButtonGroup> group;
    int index = 0;
    for (const Button& button : Buttons()) {
        if (group != button.group) {
            group = button.group;
            layout.Group("lblGroup" + std::to_string(index++), GroupLabel(button.group));
        }
        layout.Button(button.control, button.caption);
        // The lists beside the buttons that read them.
        const std::string name = button.control;
        if (name == "CheckHealth") layout.List("HCheckInput", "Internal", forms::HealthLevelItems());
        if (name == "cmdGetBinaryConv")
            layout.List("cboBinConversion", "NONE", forms::BinaryConversionItems());
        if (name == "APPSim2") {
            layout.Add(ControlKind::TextBox, kScenarioNumberBox, "0", 40, 22);
        }
        if (name == "APPSim3") {
            layout.List(
                kDisplayTypeList, "DispAt",
                {{"Disp", 0}, {"Clear", 0}, {"Scroll", 0}, {"DispAt", 0}, {"DispAtBl", 0}, {"DispBl", 0}});
            layout.List(kMarqueeTypeList, "Left",
                        {{"None", 0}, {"Up", 0}, {"Down", 0}, {"Left", 0}, {"Right", 0}, {"Init", 0}});
        }
    }
    layout.NextRow(8);
    Box(layout, forms::kStatusLine, "Status", 660);
    Box(layout, "txtResultCode", "ResultCode", 120);
    Box(layout, "txtResultEX", "ResultCodeEx", 120, false);
    Box(layout, "txtCODescription", "   CO Desc", 420);
    Box(layout, "txtCOVersion", "CO Version", 120, false);
    Box(layout, "txtSODescription", "   SO Desc", 420);
    Box(layout, "txtSOVersion", "SO Version", 120, false);
    Box(layout, "txtDevDescription", "  Dev Desc", 420);
    Box(layout, "txtDevName", "Device Name", 120, false);
    form.height = layout.Bottom() + 50;
    return form;
}

// The common open-file dialog of the form.
class FormFontFileDialog : public FontFileDialog {
  public:
    explicit FormFontFileDialog(forms::Form& form) : form_(form) {}
    std::optional<std::string> PickFontFile() override {
        return form_.OpenFile("Open KV-VFD Font File", std::string("Font files\0*.*\0", 15));
    }

  private:
    forms::Form& form_;
};

class DisplayCommonTester : public Tester {
  public:
    DisplayCommonTester()
        : form_(Description()),
          display_(*form_.Hosted(kHostedDisplay)),
          dialog_(form_),
          tester_(form_, display_, dialog_, platform::SystemClock()) {
        for (const Button& button : Buttons()) {
            form_.OnClick(button.control, [this, &button] { button.handler(tester_); });
        }
        display_.OnEvent("DirectIOEvent",
                         [this](forms::EventArguments& args) { tester_.OnDirectIOEvent(args); });
    }
    forms::Form& Window() override { return form_; }

  private:
    forms::Form form_;
    forms::HostedControl& display_;
    FormFontFileDialog dialog_;
    DisplayTester tester_;
};

}  // namespace

}  // namespace testers::display

std::unique_ptr<testers::Tester> testers::MakeTester() {
    return std::make_unique<display::DisplayCommonTester>();
}
