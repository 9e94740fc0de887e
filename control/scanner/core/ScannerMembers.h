// The Scanner control object's members: 24 properties, 12 methods, four events, and the 12
// service-object names it resolves at Open. Two editions share them and differ only in the words
// for claiming: the common control object says ClaimDevice and ReleaseDevice, the terminal family's
// own says Claim and Release.
#pragma once

#include "control/engine/core/MemberTable.h"

namespace control {

const ClassTable& ScannerTable();        // ClaimDevice / ReleaseDevice
const ClassTable& FamilyScannerTable();  // Claim / Release

}  // namespace control
