/*
 * Validates writes to the power supply unit's properties and builds the SoftPowerOff command,
 * returning OPOS codes. A caller finds the setter by property number, checks device state with
 * CheckPowerSetter, then checks the value with the matching Check rule. None of the rules keeps
 * state.
 */
#include "services/drawerpower/core/PowerSupplyRules.h"

#include "framework/core/ResultCodes.h"
#include "services/drawerpower/core/BoardStatus.h"

namespace drawerpower {

namespace {

// EventMask needs only DeviceEnabled, and the other four also need the claim. PowerStatus has no
// row, so FindPowerSetter returns null for it.
const PowerSetter kPowerSetters[] = {
    {psu_property::kEventMask, "EventMask", false},
    {psu_property::kPowerSaveMode, "PowerSaveMode", true},
    {psu_property::kWarningTimeoutPF, "WarningTimeoutPF", true},
    {psu_property::kWarningTimeoutBL, "WarningTimeoutBL", true},
    {psu_property::kWarningTimeoutFA, "WarningTimeoutFA", true},
};

}  // namespace

const PowerSetter* FindPowerSetter(int32_t index) {
    for (const PowerSetter& setter : kPowerSetters) {
        if (setter.index == index) return &setter;
    }
    return nullptr;
}

int32_t CheckPowerSetter(const PowerSetter& setter, bool enabled, bool claimed) {
    // Enabled is tested first, so a device that is both disabled and unclaimed reports
    // OPOS_E_DISABLED.
    if (!enabled) return OPOS_E_DISABLED;
    if (setter.needsClaim && !claimed) return OPOS_E_NOTCLAIMED;
    return OPOS_SUCCESS;
}

int32_t CheckEventMask(int32_t value, uint8_t boardType) {
    const uint32_t allowed = boardType == kBoardTypeThreeFans ? kThreeFanEventMask : kDefaultEventMask;
    // Any bit outside the board's mask refuses the value. For example, 0x080 (bit 7) is refused on
    // a default board but allowed on a three-fan board, and a negative value is refused outright.
    if (value < 0 || (static_cast<uint32_t>(value) & ~allowed) != 0) return OPOS_E_ILLEGAL;
    return OPOS_SUCCESS;
}

int32_t CheckPowerSaveMode(int32_t value) {
    return value < 0 || value > kMaxPowerSaveMode ? OPOS_E_ILLEGAL : OPOS_SUCCESS;
}

uint8_t PowerSaveSetting(uint8_t settingByte, int32_t mode) {
    uint8_t setting = settingByte;
    // Bits are only added, never cleared, so power-save bits already in settingByte stay set; mode
    // 5 adds Save0 and Save2.
    if (mode & 1) setting |= kBackupPowerSave0;
    if (mode & 2) setting |= kBackupPowerSave1;
    if (mode & 4) setting |= kBackupPowerSave2;
    return setting;
}

int32_t CheckWarningTimeout(int32_t value) {
    return value < 0 ? OPOS_E_ILLEGAL : OPOS_SUCCESS;
}

uint32_t PowerStatusProperty(uint32_t current, uint32_t lastShared, uint32_t eventMask) {
    // ORing in the shared word keeps bits that another instance derived visible even when the
    // current word lacks them; only the masked bits are reported.
    return (current | lastShared) & eventMask;
}

PowerOffRequest SoftPowerOffRequest(int32_t delaySeconds, uint8_t settingByte) {
    PowerOffRequest request;
    if (delaySeconds < 0 || delaySeconds > kMaxPowerOffDelay) {
        request.result = OPOS_E_ILLEGAL;
        return request;
    }
    if (delaySeconds == 0) {
        request.command = BatteryBackupCommand(static_cast<uint8_t>(settingByte | kBackupPowerOffNow));
    } else {
        // (delay + 9) / 10 rounds up to tens of seconds: 15 s becomes 2, and 2550 s becomes 255,
        // the largest value a byte holds.
        request.command = DelayedPowerOffCommand(static_cast<uint8_t>((delaySeconds + 9) / 10));
    }
    return request;
}

}  // namespace drawerpower
