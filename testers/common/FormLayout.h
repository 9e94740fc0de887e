// Places a tester window's controls in rows from its top left, each after the one before: the
// testers' windows are descriptions, and this is how they lay them out.
#pragma once

#include <climits>
#include <string>
#include <vector>

#include "forms/core/FormDescription.h"
#include "forms/core/TesterTables.h"

namespace testers {

class FormLayout {
  public:
    struct Metrics {
        int rowHeight = 30;
        int controlHeight = 26;
        int buttonWidth = 118;
        int right = INT_MAX;  // a control that would pass it goes on the next row
    };

    explicit FormLayout(forms::FormDescription& form) : FormLayout(form, Metrics{}) {}
    FormLayout(forms::FormDescription& form, Metrics metrics)
        : form_(form), metrics_(metrics), y_(-metrics.rowHeight) {}

    // `height` 0: the metrics' control height.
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
        form_.controls.push_back(control);
        return form_.controls.back();
    }
    void Button(const std::string& name, const std::string& caption) {
        Add(forms::ControlKind::Button, name, caption, metrics_.buttonWidth);
    }
    void List(const std::string& name, const std::string& shown, const std::vector<forms::ListItem>& items) {
        forms::ControlDescription& list =
            Add(forms::ControlKind::DropDownList, name, shown, metrics_.buttonWidth, 120);
        for (const forms::ListItem& item : items) list.items.push_back({item.text, item.data});
    }
    // A group's label on a row of its own.
    void Group(const std::string& name, const std::string& caption) {
        NextRow(8);
        Add(forms::ControlKind::Label, name, caption, 300, 18);
        NextRow(-4);
    }
    void NextRow(int gap = 0) {
        x_ = kLeft;
        y_ += metrics_.rowHeight + gap;
    }
    int Bottom() const { return y_ + metrics_.rowHeight; }

  private:
    static constexpr int kLeft = 12;
    static constexpr int kGap = 8;

    forms::FormDescription& form_;
    Metrics metrics_;
    int x_ = kLeft;
    int y_;
};

}  // namespace testers
