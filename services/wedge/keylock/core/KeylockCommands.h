// The keylock's own DirectIO commands: which commands go where, the firmware version's number, and
// the profile value that times its waits. (The statistics commands 110 to 115 are the service-object
// base's; the firmware's sources are the keyboard channel's resolution.)
#pragma once

#include <cstdint>
#include <optional>

#include "services/wedge/channel/core/FirmwareBlock.h"

namespace keylock {

constexpr int32_t kCommandFirmwareVersion = 1;
constexpr int32_t kCommandKeyPosition = 16;

// DirectIO 1 answers the firmware version; 2 to 16 send the keylock command of that number to the
// keyboard; anything else is refused.
struct DirectIORoute {
    enum class Kind { kFirmwareVersion, kKeyboardCommand, kIllegal };
    Kind kind = Kind::kIllegal;
    uint8_t commandByte = 0;  // for kKeyboardCommand
};
DirectIORoute RouteDirectIO(int32_t command);

// DirectIO 1's number, type × 1000 + version; nullopt when either is 0 or the number does not fit
// in an OPOS long (the keyboard's digits are not trusted to be small).
std::optional<int32_t> FirmwareVersionNumber(const wedge::KeyboardFirmware& firmware);

// A position query waits at most this many passes of 100 ms for the keyboard.
constexpr uint32_t kPositionQueryPasses = 50;
constexpr uint32_t kPositionQueryPassMs = 100;

// PeekInterval as read (GetLong gives 0 for a missing value): 101..5000 ms, else 300.
uint32_t PeekIntervalFromProfile(int32_t value);

}  // namespace keylock
