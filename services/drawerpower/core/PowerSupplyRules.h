// The power supply unit's own properties and commands: which values EventMask, PowerSaveMode and
// the shutdown warning times take, the PowerStatus property, and the bytes of SoftPowerOff. The
// shared board record and the link stay outside; each rule takes the values it reads.
#pragma once

#include <cstdint>
#include <optional>

#include "services/drawerpower/core/BoardCommands.h"

namespace drawerpower {

// The class's property numbers.
namespace psu_property {
constexpr int32_t kEventMask = 80001;
constexpr int32_t kPowerSaveMode = 80002;
constexpr int32_t kPowerStatus = 80003;
constexpr int32_t kWarningTimeoutPF = 80004;
constexpr int32_t kWarningTimeoutBL = 80005;
constexpr int32_t kWarningTimeoutFA = 80006;
}  // namespace psu_property

// Bits 1 to 6, 8 and 9 of the power status word; on a board with three fans any of its 11 bits.
constexpr uint32_t kDefaultEventMask = 0x37E;
constexpr uint32_t kThreeFanEventMask = 0x7FF;
constexpr int32_t kMaxPowerSaveMode = 7;

// A setter of the class: the property, the name its result is stored under, and whether it needs
// the claim besides DeviceEnabled.
struct PowerSetter {
    int32_t index;
    const char* name;
    bool needsClaim;
};
// The setter of `index`, or null for a number without one (PowerStatus among them).
const PowerSetter* FindPowerSetter(int32_t index);
// 105 not enabled, then 103 not claimed where the setter needs it; 0 to go on.
int32_t CheckPowerSetter(const PowerSetter& setter, bool enabled, bool claimed);

// 0 or 106: within the board's bits (0x37E, or 0x7FF on a board with three fans).
int32_t CheckEventMask(int32_t value, uint8_t boardType);
// 0 or 106: 0 to 7. A negative mode is refused too: its low bits would reach the board as a
// power-save setting nobody asked for.
int32_t CheckPowerSaveMode(int32_t value);
// The battery-backup setting that selects `mode` (0..7) on top of the instance's setting byte.
uint8_t PowerSaveSetting(uint8_t settingByte, int32_t mode);
// 0 or 106: a warning time is a number of seconds, never negative.
int32_t CheckWarningTimeout(int32_t value);

// PowerStatus: the reported word together with the last word any power instance derived, masked.
uint32_t PowerStatusProperty(uint32_t current, uint32_t lastShared, uint32_t eventMask);

// SoftPowerOff(delay): at once (delay 0: the setting byte with its power-off bit), or after the delay
// in tens of seconds rounded up. 106 for a negative delay, and for one above what the command's byte
// carries (2550 s): sending only its low bits would switch the terminal off early.
struct PowerOffRequest {
    int32_t result = 0;  // 0: send command
    BoardCommand command{};
};
constexpr int32_t kMaxPowerOffDelay = 2550;
PowerOffRequest SoftPowerOffRequest(int32_t delaySeconds, uint8_t settingByte);

}  // namespace drawerpower
