#include "testers/display/DisplayTesterWindow.h"

#include <optional>
#include <string>

#include "forms/core/TesterTables.h"
#include "testers/common/RowLayout.h"
#include "testers/display/core/DisplayTester.h"

namespace testers::display {

namespace {

using forms::ControlKind;

// Eight buttons a row, so that the window fits a 1024 x 768 screen; captions too wide for a button
// wrap onto a second line in the groups whose rows are high enough for two. The specific R/W
// properties' buttons are wider, six a row: their marquee captions, broken at their blanks, would
// take three lines.
constexpr int kButtonWidth = 112;
constexpr int kWideButtonWidth = 156;
constexpr int kRight = 12 + 6 * (kWideButtonWidth + 8);
constexpr int kRowHeight = 28;
constexpr int kButtonHeight = 24;
constexpr int kTallRowHeight = 36;
constexpr int kTallButtonHeight = 32;

bool HasTallRows(ButtonGroup group) {
    return group == ButtonGroup::SpecificMethods || group == ButtonGroup::SpecificRead;
}

int ButtonWidth(ButtonGroup group) {
    return group == ButtonGroup::SpecificReadWrite ? kWideButtonWidth : kButtonWidth;
}

// A label and its text box on the current row.
void Box(RowLayout& layout, const char* name, const char* label, int labelWidth, int width) {
    layout.Add(ControlKind::Label, std::string("lbl") + name, label, labelWidth, 20);
    layout.Add(ControlKind::TextBox, name, "", width, 22);
}

}  // namespace

forms::FormDescription DisplayTesterDescription() {
    const forms::ProgramEntry& program = *forms::FindProgram("DisplayCommonTester");
    forms::FormDescription form;
    form.name = program.window;
    form.title = program.title;
    form.width = kRight + 4;
    for (const forms::HostedEntry& hosted : program.hosted) form.hosted.push_back(forms::Hosted(hosted));

    RowLayout layout(form, {kRowHeight, kButtonHeight, kButtonWidth, kRight});
    std::optional<ButtonGroup> group;
    int index = 0;
    for (const Button& button : Buttons()) {
        if (group != button.group) {
            group = button.group;
            layout.Group("lblGroup" + std::to_string(index++), GroupLabel(button.group));
            if (HasTallRows(button.group)) {
                layout.SetRowHeight(kTallRowHeight, kTallButtonHeight);
            } else {
                layout.SetRowHeight(kRowHeight, kButtonHeight);
            }
        }
        layout.Button(button.control, button.caption, ButtonWidth(button.group));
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
    layout.SetRowHeight(kRowHeight, kButtonHeight);
    layout.NextRow(6);
    Box(layout, forms::kStatusLine, "Status", 50, 450);
    Box(layout, "txtResultCode", "ResultCode", 70, 80);
    Box(layout, "txtResultEX", "ResultCodeEx", 80, 80);
    layout.NextRow();
    Box(layout, "txtCODescription", "   CO Desc", 80, 550);
    Box(layout, "txtCOVersion", "CO Version", 80, 120);
    layout.NextRow();
    Box(layout, "txtSODescription", "   SO Desc", 80, 550);
    Box(layout, "txtSOVersion", "SO Version", 80, 120);
    layout.NextRow();
    Box(layout, "txtDevDescription", "  Dev Desc", 80, 550);
    Box(layout, "txtDevName", "Device Name", 80, 120);
    form.height = layout.Bottom() + 4;
    return form;
}

}  // namespace testers::display
