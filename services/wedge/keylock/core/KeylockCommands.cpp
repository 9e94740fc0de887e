/*
 * Routes the keylock's DirectIO command numbers, builds the firmware version number from type and
 * version, and reduces the profile's PeekInterval to its accepted range.
 */
#include "services/wedge/keylock/core/KeylockCommands.h"

#include <cstdint>

#include "services/wedge/channel/core/KeyboardCommands.h"

namespace keylock {

DirectIORoute RouteDirectIO(int32_t command) {
    DirectIORoute route;
    if (command == kCommandFirmwareVersion) {
        route.kind = DirectIORoute::Kind::kFirmwareVersion;
    } else if (const std::optional<uint8_t> byte = wedge::KeylockCommandByte(command)) {
        route.kind = DirectIORoute::Kind::kKeyboardCommand;
        route.commandByte = *byte;
    }
    return route;
}

std::optional<int32_t> FirmwareVersionNumber(const wedge::KeyboardFirmware& firmware) {
    if (!firmware.Known()) return std::nullopt;
    // The sum is computed in 64 bits so that large digits cannot overflow before the check; for
    // example, type 3 and version 12 give 3012.
    const uint64_t number = uint64_t{firmware.keyboardType} * 1000 + firmware.firmwareVersion;
    if (number > static_cast<uint64_t>(INT32_MAX)) return std::nullopt;
    return static_cast<int32_t>(number);
}

uint32_t PeekIntervalFromProfile(int32_t value) {
    // For example, 100 gives 300, 101 gives 101, and a missing value, read as 0, gives 300.
    return value >= 101 && value <= 5000 ? static_cast<uint32_t>(value) : 300;
}

}  // namespace keylock
