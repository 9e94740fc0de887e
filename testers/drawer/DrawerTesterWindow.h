// The cash drawer testers' program: their window built from its description, the handlers bound to
// its buttons and to both drawers' events.
#pragma once

#include <memory>

#include "testers/common/TesterMain.h"
#include "testers/drawer/core/DrawerTester.h"

namespace testers::drawer {

std::unique_ptr<Tester> MakeDrawerTester(const DrawerEdition& edition);

}  // namespace testers::drawer
