// The scanner testers' window, the same in both editions apart from what the rules do per edition:
// the form description and the handlers bound to it by control name.
#pragma once

#include <memory>

#include "testers/common/TesterMain.h"
#include "testers/scanner/core/ScannerTesterRules.h"

namespace testers::scanner {

forms::FormDescription ScannerTesterDescription(Edition edition);
std::unique_ptr<Tester> MakeScannerTester(Edition edition);

}  // namespace testers::scanner
