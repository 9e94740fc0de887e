// Binds a tester's button handlers, given by control name, to the clicks of its form.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "forms/Form.h"

namespace testers {

using ButtonHandlers = std::vector<std::pair<std::string, std::function<void()>>>;

inline void BindButtons(forms::Form& form, ButtonHandlers buttons) {
    for (auto& [control, handler] : buttons) form.OnClick(control, std::move(handler));
}

}  // namespace testers
