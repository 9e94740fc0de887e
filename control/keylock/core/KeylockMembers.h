// The Keylock control object's members: the common properties, KeyPosition and PositionCount with
// the release 1.2 and 1.3 additions, WaitForKeylockChange, and the two events a keylock raises. Two
// editions share them and differ only in the words for claiming: the common control object says
// ClaimDevice and ReleaseDevice, the terminal family's own says Claim and Release.
#pragma once

#include "control/engine/core/MemberTable.h"

namespace control {

const ClassTable& KeylockTable();        // ClaimDevice / ReleaseDevice
const ClassTable& FamilyKeylockTable();  // Claim / Release

}  // namespace control
