// The POSKeyboard control object's members: the common properties, the input properties
// (AutoDisable, DataCount, DataEventEnabled), the keyboard's own (CapKeyUp, EventTypes, POSKeyData,
// POSKeyEventType) with the release 1.2 and 1.3 additions, ClearInput, and the four events a POS
// keyboard raises. Two editions share them and differ only in the words for claiming: the common
// control object says ClaimDevice and ReleaseDevice, the terminal family's own says Claim and
// Release.
#pragma once

#include "control/engine/core/MemberTable.h"

namespace control {

const ClassTable& PosKeyboardTable();        // ClaimDevice / ReleaseDevice
const ClassTable& FamilyPosKeyboardTable();  // Claim / Release

}  // namespace control
