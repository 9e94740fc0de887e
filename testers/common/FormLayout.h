// Places a tester's controls in rows from the top left of its window, so that a form description
// lists its controls in reading order without coordinates.
#pragma once

#include <vector>

#include "forms/core/FormDescription.h"
#include "forms/core/TesterTables.h"

namespace testers {

class FormLayout {
  public:
    explicit FormLayout(forms::FormDescription& form) : form_(form) {}

    forms::ControlDescription& Add(forms::ControlKind kind, const char* name, const char* caption, int width,
                                   int height = 26) {
        forms::ControlDescription control;
        control.kind = kind;
        control.name = name;
        control.caption = caption;
        control.x = x_;
        control.y = y_;
        control.width = width;
        control.height = height;
        x_ += width + 8;
        form_.controls.push_back(control);
        return form_.controls.back();
    }
    void Button(const char* name, const char* caption, int width = 118) {
        Add(forms::ControlKind::Button, name, caption, width);
    }
    void List(const char* name, const char* shown, const std::vector<forms::ListItem>& items) {
        forms::ControlDescription& list = Add(forms::ControlKind::DropDownList, name, shown, 118, 120);
        for (const forms::ListItem& item : items) list.items.push_back({item.text, item.data});
    }
    // A group's label on a row of its own.
    void Group(const char* name, const char* caption) {
        NextRow(8);
        Add(forms::ControlKind::Label, name, caption, 300, 18);
        NextRow(-4);
    }
    // A label and its box on the rest of the row.
    void LabelledBox(const char* label, const char* caption, const char* box, const char* text,
                     int boxWidth) {
        Add(forms::ControlKind::Label, label, caption, 110, 20);
        Add(forms::ControlKind::TextBox, box, text, boxWidth, 22);
    }
    void NextRow(int gap = 0) {
        x_ = 12;
        y_ += 30 + gap;
    }
    // Leaves `width` free on the row.
    void Skip(int width) { x_ += width + 8; }
    // Goes down by `height` more than a row.
    void Down(int height) { y_ += height; }
    int Bottom() const { return y_ + 30; }

  private:
    forms::FormDescription& form_;
    int x_ = 12;
    int y_ = -30;
};

}  // namespace testers
