// The scale tester's window: the form description and the handlers bound to it by control name.
#pragma once

#include <memory>

#include "forms/core/FormDescription.h"
#include "testers/common/TesterMain.h"

namespace testers::scale {

forms::FormDescription ScaleTesterDescription();
std::unique_ptr<Tester> MakeScaleTester();

}  // namespace testers::scale
