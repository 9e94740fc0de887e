/*
 * Builds the exact bytes the host hands to the board. Each command is ESC, a command byte and one
 * argument byte. An escape request is four 0xFF markers followed by a 32-bit code, and EscapeCode
 * reads that code back so the sender can tell a line switch from bytes to write.
 */
#include "services/drawerpower/core/BoardCommands.h"

namespace drawerpower {

namespace {

constexpr BoardCommand Command(uint8_t command, uint8_t argument) { return {kEsc, command, argument}; }

constexpr uint8_t kEscapeMarker = 0xFF;

}  // namespace

std::optional<BoardCommand> OpenDrawerCommand(uint8_t drawer) {
    // Only drawers 0 and 1 exist (kDrawerCount is 2), so drawer 2 or any higher index gives
    // nullopt.
    if (drawer >= kDrawerCount) return std::nullopt;
    return Command(kCmdOpenDrawer, drawer);
}

BoardCommand DelayedPowerOffCommand(uint8_t tensOfSeconds) { return Command(kCmdDelayedPowerOff, tensOfSeconds); }
BoardCommand BatteryBackupCommand(uint8_t setting) { return Command(kCmdBatteryBackup, setting); }
BoardCommand InterruptMaskCommand(uint8_t mask) { return Command(kCmdInterruptMask, mask); }
BoardCommand ASBModeCommand(uint8_t mode) { return Command(kCmdASBMode, mode); }
BoardCommand FanModeCommand(uint8_t mode) { return Command(kCmdFanMode, mode); }
BoardCommand SoftwareResetCommand() { return Command(kCmdSoftwareReset, 0x03); }
BoardCommand ExecuteModeCommand() { return Command(kCmdExecuteMode, 0x02); }
BoardCommand FirmwareQueryCommand() { return Command(kCmdFirmwareQuery, 0x01); }
BoardCommand StatusQueryCommand() { return Command(kCmdStatusQuery, 0x01); }

EscapeRequest MakeEscapeRequest(uint32_t code) {
    EscapeRequest request{kEscapeMarker, kEscapeMarker, kEscapeMarker, kEscapeMarker};
    // The code goes in least significant byte first: kEscapeClearDtr (6) gives FF FF FF FF 06 00
    // 00 00.
    for (size_t i = 0; i < 4; ++i) request[4 + i] = static_cast<uint8_t>(code >> (8 * i));
    return request;
}

std::optional<uint32_t> EscapeCode(const uint8_t* bytes, size_t length) {
    // Only exactly eight bytes that begin with four markers count as a request; any other buffer,
    // including a seven-byte one, is data to write.
    if (bytes == nullptr || length != EscapeRequest().size()) return std::nullopt;
    for (size_t i = 0; i < 4; ++i)
        if (bytes[i] != kEscapeMarker) return std::nullopt;
    uint32_t code = 0;
    for (size_t i = 0; i < 4; ++i) code |= static_cast<uint32_t>(bytes[4 + i]) << (8 * i);
    return code;
}

}  // namespace drawerpower
