// The POSPrinter control object's members: 111 properties, 27 methods, four events, and the 27
// service-object names it resolves at Open.
#pragma once

#include "control/engine/core/MemberTable.h"

namespace control {

const ClassTable& PosPrinterTable();

}  // namespace control
