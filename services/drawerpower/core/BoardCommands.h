// The commands the host writes to the Tarn board, and the escape request that asks the port owner to
// switch a modem line instead of writing. Each is the exact bytes handed to SendBoardRequest.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace drawerpower {

constexpr uint8_t kEsc = 0x1B;

using BoardCommand = std::array<uint8_t, 3>;

// Command bytes (the byte after ESC).
constexpr uint8_t kCmdDelayedPowerOff = 0x01;
constexpr uint8_t kCmdBatteryBackup = 0x02;
constexpr uint8_t kCmdInterruptMask = 0x04;
constexpr uint8_t kCmdSoftwareReset = 0x06;
constexpr uint8_t kCmdExecuteMode = 0x07;
constexpr uint8_t kCmdASBMode = 0x08;
constexpr uint8_t kCmdOpenDrawer = 0x09;
constexpr uint8_t kCmdFirmwareQuery = 0x0A;
constexpr uint8_t kCmdStatusQuery = 0x0B;
constexpr uint8_t kCmdFanMode = 0x0E;

// Battery-backup setting byte.
constexpr uint8_t kBackupOn = 0x01;
constexpr uint8_t kBackupPowerOffNow = 0x02;
constexpr uint8_t kBackupPowerSave0 = 0x04;
constexpr uint8_t kBackupPulse = 0x10;
constexpr uint8_t kBackupPowerSave1 = 0x20;
constexpr uint8_t kBackupPowerSave2 = 0x40;

// Interrupt masks.
constexpr uint8_t kMaskAll = 0x7E;
constexpr uint8_t kMaskDrawersOnly = 0x04;

// Status (ASB) modes and the fan mode of board type 3.
constexpr uint8_t kASBModeStarting = 2;
constexpr uint8_t kASBModeRunning = 1;
constexpr uint8_t kFanModeThreeFans = 3;

constexpr uint8_t kDrawerCount = 2;

// Pulses drawer 0 or 1; any other index gives nullopt, so no stray pulse reaches the board.
std::optional<BoardCommand> OpenDrawerCommand(uint8_t drawer);
BoardCommand DelayedPowerOffCommand(uint8_t tensOfSeconds);
BoardCommand BatteryBackupCommand(uint8_t setting);
BoardCommand InterruptMaskCommand(uint8_t mask);
BoardCommand ASBModeCommand(uint8_t mode);
BoardCommand FanModeCommand(uint8_t mode);
BoardCommand SoftwareResetCommand();
BoardCommand ExecuteModeCommand();
BoardCommand FirmwareQueryCommand();
BoardCommand StatusQueryCommand();

// Escape request: FF FF FF FF and the EscapeCommFunction code, little-endian. Never written.
using EscapeRequest = std::array<uint8_t, 8>;
constexpr uint32_t kEscapeSetDtr = 5;
constexpr uint32_t kEscapeClearDtr = 6;
// How long DTR stays raised for the board's hardware reset.
constexpr uint32_t kDtrResetPulseMs = 110;

EscapeRequest MakeEscapeRequest(uint32_t code);
// The code of an escape request, or nullopt when the bytes are something to write.
std::optional<uint32_t> EscapeCode(const uint8_t* bytes, size_t length);

}  // namespace drawerpower
