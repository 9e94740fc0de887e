// The MSR testers' window, the same in both editions apart from what the rules do per edition: the
// form description and the handlers bound to it by control name.
#pragma once

#include <memory>

#include "forms/core/FormDescription.h"
#include "testers/common/TesterMain.h"
#include "testers/msr/core/MsrTesterRules.h"

namespace testers::msr {

forms::FormDescription MsrTesterDescription(Edition edition);
std::unique_ptr<Tester> MakeMsrTester(Edition edition);

}  // namespace testers::msr
