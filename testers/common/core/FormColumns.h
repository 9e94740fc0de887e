// Builds a tester's window description column by column: controls by kind, name and caption, placed
// top to bottom, so that a tester's form reads like the list of its groups.
#pragma once

#include <string>
#include <vector>

#include "forms/core/FormDescription.h"

namespace testers {

forms::ControlDescription Button(const std::string& name, const std::string& caption);
forms::ControlDescription TextBox(const std::string& name, const std::string& text = "");
forms::ControlDescription Label(const std::string& name, const std::string& caption);
forms::ControlDescription CheckBox(const std::string& name, const std::string& caption);
// A drop-down list showing `text`, with no item selected at start.
forms::ControlDescription DropDown(const std::string& name, const std::string& text,
                                   std::vector<forms::ItemEntry> items);

// Places `controls` top to bottom from (x, y), each `width` wide and as high as its kind (a control
// given a height keeps it); answers the y below the last.
int AddColumn(forms::FormDescription& form, int x, int y, int width,
              std::vector<forms::ControlDescription> controls);

}  // namespace testers
