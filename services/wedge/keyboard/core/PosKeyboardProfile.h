// The POS keyboard's device profile: the values OpenService reads from the device key, and what
// they change in the key table that every process shares (key codes, key count, data format).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "framework/core/ProfileSource.h"
#include "services/wedge/keyboard/core/KeyboardFeatures.h"
#include "services/wedge/keyboard/core/PosKeys.h"

namespace wedge {

struct PosKeyboardProfile {
    bool ignoreNumlock = false;
    int32_t keyRows = 1;
    int32_t keyColumns = 256;
    int32_t maxUserTables = 16;
    // Key click and its tone, and the auto-repeat settings that DirectIO 6 and 7 send later.
    KeyboardFeatureSettings features;
    std::string model = "140KQ";
    int32_t versionBehavior = 1001;
    bool codeOnlyKeyData = false;  // POSKeyDataFormat other than "New", or Version_Behavior above 1001
    bool focusIndependent = false;
    uint32_t peekIntervalMs = 150;
    std::array<int32_t, kPosKeyTableSize> posKeys{};  // POSKey01 to POSKey64; 0 leaves the entry's code
    bool traceEnable = true;
    bool traceSeparate = false;
    bool traceTick = false;
};

PosKeyboardProfile ReadPosKeyboardProfile(const ProfileSource& key);

// The profile's share of the key table, machine-wide: its POSKeyNN codes, the key count its Model
// names (38 for "POSPC", 50 for "POSDP", exactly; any other model leaves it), and the code-only data
// format when it asks for it (the format only ever moves towards code-only).
void ApplyProfileToKeys(const PosKeyboardProfile& profile, PosKeyboardShared& shared);

}  // namespace wedge
