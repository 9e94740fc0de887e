// The ToneIndicator control object's members: the common ones, the two tones, the wait between
// them and AsyncMode, Sound, SoundImmediate and ClearOutput, and the four events of an output
// device. Two editions share them and differ only in the words for claiming: the common control
// object says ClaimDevice and ReleaseDevice, the terminal family's own says Claim and Release.
#pragma once

#include "control/engine/core/MemberTable.h"

namespace control {

const ClassTable& ToneIndicatorTable();        // ClaimDevice / ReleaseDevice
const ClassTable& FamilyToneIndicatorTable();  // Claim / Release

}  // namespace control
