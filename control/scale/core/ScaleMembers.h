// The Scale control object's members: the common ones, the input device's, the weight and the
// scale's capabilities, ReadWeight, DisplayText, ZeroScale and ClearInput, and the four events of
// an input device. The scale has the common control object's edition only: ClaimDevice and
// ReleaseDevice.
#pragma once

#include "control/engine/core/MemberTable.h"

namespace control {

const ClassTable& ScaleTable();

}  // namespace control
