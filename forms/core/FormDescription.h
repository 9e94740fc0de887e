// A window as data: its controls by kind, name, caption and place, and the control objects it
// hosts. The Win32 form is built from it; handlers are bound to the controls by name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace forms {

enum class ControlKind { Button, TextBox, MultiLineTextBox, Label, CheckBox, DropDownList, ListBox };

struct ItemEntry {
    std::string text;
    int32_t data = 0;
};

struct ControlDescription {
    ControlKind kind = ControlKind::Button;
    std::string name;
    std::string caption;  // caption, label text, or a text box's or list's initial text
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    std::vector<ItemEntry> items;  // lists
    std::optional<int> selected;   // lists: the item selected at start; none: only the caption shows
    bool checked = false;          // check boxes
};

// A control of `kind` at its place, without items.
inline ControlDescription PlacedControl(ControlKind kind, const std::string& name, const std::string& caption,
                                        int x, int y, int width, int height) {
    ControlDescription control;
    control.kind = kind;
    control.name = name;
    control.caption = caption;
    control.x = x;
    control.y = y;
    control.width = width;
    control.height = height;
    return control;
}

struct HostedDescription {
    std::string name;
    std::string progId;
};

struct FormDescription {
    std::string name;
    std::string title;
    int width = 0;
    int height = 0;
    std::vector<ControlDescription> controls;
    std::vector<HostedDescription> hosted;
};

}  // namespace forms
