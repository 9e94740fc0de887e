// The keylock testers' program: their window built from its description, the handlers bound to its
// buttons and to the keylock's events, Auto Buzzer pausing with the system's Sleep.
#pragma once

#include <memory>

#include "testers/common/TesterMain.h"
#include "testers/keylock/core/KeylockTester.h"

namespace testers::keylock {

std::unique_ptr<Tester> MakeKeylockTester(const KeylockEdition& edition);

}  // namespace testers::keylock
