/*
 * Holds the common setter table. CheckPrecondition turns a Precondition, together with the current
 * claim and enable flags, into the code the setter answers.
 */
#include "framework/service/core/SetterRules.h"

#include "framework/core/ResultCodes.h"
#include "framework/service/core/CommonProperties.h"

namespace {

namespace prop = opos::property;

// Rows are searched in order by index through FindSetterRow. A class's own rows use the same
// SetterRow shape and the same search.
const SetterRow kCommonSetters[] = {
    {prop::kDataEventEnabled, "DataEventEnabled", Precondition::kNone},
    {prop::kDeviceEnabled, "DeviceEnabled", Precondition::kClaimed},
    {prop::kFreezeEvents, "FreezeEvents", Precondition::kNone},
    {prop::kAutoDisable, "AutoDisable", Precondition::kNone},
    {prop::kBinaryConversion, "BinaryConversion", Precondition::kNone},
    {prop::kPowerNotify, "PowerNotify", Precondition::kDisabled},
};

}  // namespace

int32_t CheckPrecondition(Precondition precondition, const SetterState& state) {
    switch (precondition) {
        case Precondition::kNone:
            return OPOS_SUCCESS;
        case Precondition::kClaimed:
            // Only this instance's claim is tested here; a claim held by another instance is not
            // checked.
            return state.claimed ? OPOS_SUCCESS : OPOS_E_NOTCLAIMED;
        case Precondition::kClaimedEnabled:
            if (!state.claimed) return OPOS_E_NOTCLAIMED;
            if (state.claimedByOther) return OPOS_E_CLAIMED;
            return state.deviceEnabled ? OPOS_SUCCESS : OPOS_E_DISABLED;
        case Precondition::kDisabled:
            return state.deviceEnabled ? OPOS_E_ILLEGAL : OPOS_SUCCESS;
    }
    // This line is reached only for a value outside the four enumerators.
    return OPOS_E_ILLEGAL;
}

// The returned pointer refers to the static table and stays valid for the life of the program.
const SetterRow* FindCommonSetter(int32_t index) {
    return FindSetterRow(kCommonSetters, index);
}

bool IsInputOnlySetter(int32_t index) {
    return index == prop::kDataEventEnabled || index == prop::kAutoDisable;
}
