// The terminal family's power supply unit control object: the common properties, the unit's own
// (EventMask, PSaveMode, PowerStatus and the three warning settings), the methods Claim, Release,
// SoftPowerOff and SoftDump, and the events the unit raises. Its dispatch identifiers are the ones
// the power tester binds; there is only this one edition.
#pragma once

#include "control/engine/core/MemberTable.h"

namespace control {

const ClassTable& PowerTable();

}  // namespace control
