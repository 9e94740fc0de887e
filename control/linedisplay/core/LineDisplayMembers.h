// The LineDisplay control object's members (the common control object's edition, ClaimDevice and
// ReleaseDevice): the common properties, the display's own properties with the indices the line
// display service objects answer, its methods, and the two events a line display raises.
#pragma once

#include "control/engine/core/MemberTable.h"

namespace control {

const ClassTable& LineDisplayTable();

}  // namespace control
