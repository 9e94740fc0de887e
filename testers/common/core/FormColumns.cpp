/*
 * Makes control descriptions from a kind, name and caption, and AddColumn stacks them in a form
 * from a starting point downward, giving each its column's position and width and a height by kind
 * unless one was already set.
 */
#include "testers/common/core/FormColumns.h"

#include <utility>

namespace testers {

namespace {

constexpr int kGap = 4;

// Only kind, name and caption are set here; AddColumn fills in position, width and, when still
// zero, height.
forms::ControlDescription Make(forms::ControlKind kind, const std::string& name, const std::string& caption) {
    forms::ControlDescription control;
    control.kind = kind;
    control.name = name;
    control.caption = caption;
    return control;
}

// Default height by kind; multi-line text boxes and list boxes leave the switch and get 120, as
// does any kind not named in it.
int HeightOf(forms::ControlKind kind) {
    switch (kind) {
        case forms::ControlKind::Button:
        case forms::ControlKind::DropDownList:
            return 24;
        case forms::ControlKind::TextBox:
        case forms::ControlKind::Label:  // as high as a text box, so that a label stands beside its box
            return 22;
        case forms::ControlKind::CheckBox:
            return 20;
        case forms::ControlKind::MultiLineTextBox:
        case forms::ControlKind::ListBox:
            break;
    }
    return 120;
}

}  // namespace

forms::ControlDescription Button(const std::string& name, const std::string& caption) {
    return Make(forms::ControlKind::Button, name, caption);
}

forms::ControlDescription TextBox(const std::string& name, const std::string& text) {
    return Make(forms::ControlKind::TextBox, name, text);
}

forms::ControlDescription Label(const std::string& name, const std::string& caption) {
    return Make(forms::ControlKind::Label, name, caption);
}

forms::ControlDescription CheckBox(const std::string& name, const std::string& caption) {
    return Make(forms::ControlKind::CheckBox, name, caption);
}

forms::ControlDescription DropDown(const std::string& name, const std::string& text,
                                   std::vector<forms::ItemEntry> items) {
    forms::ControlDescription control = Make(forms::ControlKind::DropDownList, name, text);
    control.items = std::move(items);
    return control;
}

int AddColumn(forms::FormDescription& form, int x, int y, int width,
              std::vector<forms::ControlDescription> controls) {
    for (forms::ControlDescription& control : controls) {
        control.x = x;
        control.y = y;
        control.width = width;
        if (control.height == 0) control.height = HeightOf(control.kind);
        // Each control starts kGap below the one before: from y = 10, a button (24) then a text
        // box (22) go at 10 and 38, and 64 is returned.
        y += control.height + kGap;
        form.controls.push_back(std::move(control));
    }
    return y;
}

}  // namespace testers
