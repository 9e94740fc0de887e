// The POS keyboard testers' program: their window built from its description, the handlers bound
// to its buttons, to the POS keyboard's events and to its keylock's status events.
#pragma once

#include <memory>

#include "testers/common/TesterMain.h"
#include "testers/keyboard/core/KeyboardTester.h"

namespace testers::keyboard {

std::unique_ptr<Tester> MakeKeyboardTester(const KeyboardEdition& edition);

}  // namespace testers::keyboard
