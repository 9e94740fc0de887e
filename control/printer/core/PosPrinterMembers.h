// The POSPrinter control object's members: 111 properties, 27 methods, four events, and the 27
// service-object names it resolves at Open. PrinterControl says Claim and Release; the common
// control object (release 1.8), whose stand-in the printer tester hosts, says ClaimDevice and
// ReleaseDevice and is otherwise the same.
#pragma once

#include "control/engine/core/MemberTable.h"

namespace control {

const ClassTable& PosPrinterTable();
const ClassTable& CommonPosPrinterTable();

}  // namespace control
