// The tone indicator testers' window, the same in both editions apart from the claim words and what
// Open does on failure: the form description and the handlers bound to it by control name.
#pragma once

#include <memory>

#include "forms/core/FormDescription.h"
#include "testers/common/TesterMain.h"
#include "testers/tone/core/ToneTesterRules.h"

namespace testers::tone {

forms::FormDescription ToneTesterDescription(Edition edition);
std::unique_ptr<Tester> MakeToneTester(Edition edition);

}  // namespace testers::tone
