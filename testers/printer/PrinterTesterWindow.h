// The printer testers' window: the form of an edition, each button bound to the tester's handler
// and the hosted printer's four events to its event handlers, all on the window's thread.
#pragma once

#include <memory>

#include "testers/common/TesterMain.h"
#include "testers/printer/core/PrinterTester.h"

namespace testers::printer {

std::unique_ptr<Tester> MakePrinterTester(const PrinterEdition& edition);

}  // namespace testers::printer
