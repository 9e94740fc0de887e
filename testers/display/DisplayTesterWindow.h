// DisplayCommonTester's window, `frmMain`: its buttons from the handlers' button table in their
// groups, the lists and the scenario number beside the buttons that read them, and the status, result
// and description boxes.
#pragma once

#include "forms/core/FormDescription.h"

namespace testers::display {

forms::FormDescription DisplayTesterDescription();

}  // namespace testers::display
