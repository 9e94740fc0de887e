// The CashDrawer control object's members: the common properties, the drawer's own (DrawerOpened,
// CapStatus) and its release 1.2 and 1.3 additions, the methods OpenDrawer and WaitForDrawerClose,
// and the two events a drawer raises. Two editions share them and differ only in the words for
// claiming: the common control object says ClaimDevice and ReleaseDevice, the terminal family's own
// says Claim and Release.
#pragma once

#include "control/engine/core/MemberTable.h"

namespace control {

const ClassTable& CashDrawerTable();        // ClaimDevice / ReleaseDevice
const ClassTable& FamilyCashDrawerTable();  // Claim / Release

}  // namespace control
