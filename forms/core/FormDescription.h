// A window as data: its controls by kind, name, caption and place, and the control objects it
// hosts. The Win32 form is built from it; handlers are bound to the controls by name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace forms {

enum class ControlKind { Button, TextBox, MultiLineTextBox, Label, CheckBox, DropDownList, ListBox };

// Where a control's text stands within it.
enum class TextAlignment { Left, Center, Right };
// The scroll bars of a multi-line text box.
enum class ScrollBars { Vertical, Both };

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
    // The text's type: its size in points (0: the form's own font) and weight.
    int fontPoints = 0;
    bool bold = false;
    TextAlignment alignment = TextAlignment::Left;  // labels, text boxes; buttons centre their text
    ScrollBars scrollBars = ScrollBars::Both;       // multi-line text boxes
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

// A member of a hosted control object called by a fixed dispatch identifier.
struct MemberId {
    std::string name;
    int32_t dispid;
};

struct HostedDescription {
    std::string name;
    std::string progId;
    // The class id in braces ("{A93AB4C3-08A4-11D0-9A0F-0020AFA49D5A}"): the object is created by it,
    // so that another class registered under the same ProgID is never hosted in its place. Empty: by
    // the ProgID.
    std::string classId;
    // The members called by fixed dispatch identifiers; empty: by name, as the object resolves them.
    std::vector<MemberId> memberIds;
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
