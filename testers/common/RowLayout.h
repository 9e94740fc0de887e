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

#include <climits>
#include <string>
#include <vector>

#include "forms/core/FormDescription.h"
#include "forms/core/TesterTables.h"

namespace testers {

class RowLayout {
  public:
    struct Metrics {
        int rowHeight = 30;
        int controlHeight = 26;
        int buttonWidth = 118;
        int right = INT_MAX;  // a control that would pass it goes on the next row
    };

    explicit RowLayout(forms::FormDescription& form) : RowLayout(form, Metrics{}) {}
    RowLayout(forms::FormDescription& form, Metrics metrics)
        : form_(form), metrics_(metrics), y_(-metrics.rowHeight) {}

    // A control at the next place of the row. `height` 0: the metrics' control height.
    forms::ControlDescription& Add(forms::ControlKind kind, const std::string& name,
                                   const std::string& caption, int width, int height = 0) {
        if (x_ > kLeft && x_ + width > metrics_.right) NextRow();
        forms::ControlDescription control;
        control.kind = kind;
        control.name = name;
        control.caption = caption;
        control.x = x_;
        control.y = y_;
        control.width = width;
        control.height = height != 0 ? height : metrics_.controlHeight;
        x_ += width + kGap;
        startedRow_ = false;
        form_.controls.push_back(control);
        return form_.controls.back();
    }
    // `width` 0: the metrics' button width.
    void Button(const std::string& name, const std::string& caption, int width = 0) {
        Add(forms::ControlKind::Button, name, caption, width != 0 ? width : metrics_.buttonWidth);
    }
    // A drop-down list showing `shown` with no item selected.
    void List(const std::string& name, const std::string& shown, const std::vector<forms::ListItem>& items) {
        forms::ControlDescription& list =
            Add(forms::ControlKind::DropDownList, name, shown, metrics_.buttonWidth, 120);
        for (const forms::ListItem& item : items) list.items.push_back({item.text, item.data});
    }
    // A group's label on a line of its own; its controls follow right below it.
    void Group(const std::string& name, const std::string& caption) {
        NextRow(kGroupGap);
        Add(forms::ControlKind::Label, name, caption, 300, kLabelHeight);
        x_ = kLeft;
        y_ += kLabelHeight + 2;
        startedRow_ = true;
    }
    // From the row begun now on, rows are `rowHeight` high with controls `controlHeight` high (rows
    // of buttons whose captions take two lines, say). Called before the row's first control.
    void SetRowHeight(int rowHeight, int controlHeight) {
        metrics_.rowHeight = rowHeight;
        metrics_.controlHeight = controlHeight;
    }
    // A label and its box on the rest of the row.
    void LabelledBox(const std::string& label, const std::string& caption, const std::string& box,
                     const std::string& text, int boxWidth) {
        Add(forms::ControlKind::Label, label, caption, 110, 20);
        Add(forms::ControlKind::TextBox, box, text, boxWidth, 22);
    }
    // Leaves `width` free on the row.
    void Skip(int width) { x_ += width + kGap; }
    // Goes down by `height` more than a row.
    void Down(int height) { y_ += height; }
    void NextRow(int gap = 0) {
        x_ = kLeft;
        // A group's label has already moved below itself: its first row starts there.
        if (!startedRow_) y_ += metrics_.rowHeight;
        y_ += gap;
        startedRow_ = false;
    }
    // The bottom of the current row.
    int Bottom() const { return y_ + metrics_.rowHeight; }

  private:
    static constexpr int kLeft = 12;
    static constexpr int kGap = 8;
    static constexpr int kGroupGap = 4;
    static constexpr int kLabelHeight = 16;

    forms::FormDescription& form_;
    Metrics metrics_;
    bool startedRow_ = false;  // y_ is already the next row's (after a group's label)
    int x_ = kLeft;
    int y_;
};

}  // namespace testers
