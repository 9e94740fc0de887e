// Places a tester's controls on its window in rows from the top left: groups of buttons under a
// label, lists, check boxes and text boxes, each as wide as asked. Only the places come from here;
// names, captions and items are the tester's.
//
//   forms::FormDescription form;  // name, title, width, hosted objects
//   testers::RowLayout layout(form);
//   layout.Group("lblCommonMethods", "Common Methods");
//   layout.Button("Open", "Open ");
//   layout.List("cboInput", "Internal", forms::HealthLevelItems());
//   layout.NextRow();
//   ...
//   form.height = layout.Bottom() + 50;
#pragma once

#include <vector>

#include "forms/core/FormDescription.h"
#include "forms/core/TesterTables.h"

namespace testers {

class RowLayout {
  public:
    static constexpr int kMargin = 12;
    static constexpr int kRowHeight = 30;
    static constexpr int kButtonWidth = 118;

    explicit RowLayout(forms::FormDescription& form) : form_(form) {}

    // A control at the next place of the row.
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
    void Button(const char* name, const char* caption) {
        Add(forms::ControlKind::Button, name, caption, kButtonWidth);
    }
    // A drop-down list showing `shown` with no item selected.
    void List(const char* name, const char* shown, const std::vector<forms::ListItem>& items) {
        forms::ControlDescription& list =
            Add(forms::ControlKind::DropDownList, name, shown, kButtonWidth, 120);
        for (const forms::ListItem& item : items) list.items.push_back({item.text, item.data});
    }
    // A group's label on a row of its own; its controls follow on the next row.
    void Group(const char* name, const char* caption) {
        NextRow(8);
        Add(forms::ControlKind::Label, name, caption, 300, 18);
        NextRow(-4);
    }
    void NextRow(int gap = 0) {
        x_ = kMargin;
        y_ += kRowHeight + gap;
    }
    // The bottom of the current row.
    int Bottom() const { return y_ + kRowHeight; }

  private:
    forms::FormDescription& form_;
    int x_ = kMargin;
    int y_ = -kRowHeight;
};

}  // namespace testers
