// The MSR control object's members: the common ones, the input device's, the reader's settings and
// capabilities, the three tracks and the card fields decoded from them, ClearInput, and the four
// events of an input device. Two editions share them and differ only in the words for claiming:
// the common control object says ClaimDevice and ReleaseDevice, the terminal family's own says
// Claim and Release.
#pragma once

#include "control/engine/core/MemberTable.h"

namespace control {

const ClassTable& MsrTable();        // ClaimDevice / ReleaseDevice
const ClassTable& FamilyMsrTable();  // Claim / Release

}  // namespace control
