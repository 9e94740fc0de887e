// The keyboard firmware block: the keyboard type and firmware version that the wedge libraries share
// machine-wide, so that the keyboard is asked once. It lives in an 8-byte page-file mapping, read and
// written only under its mutex: dword 0 the keyboard type, dword 1 the firmware version,
// little-endian, 0 meaning unknown.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace wedge {

constexpr char kFirmwareBlockName[] = "Tallyra Keyboard FW Version";
constexpr char kFirmwareBlockMutexName[] = "Shared Keylock FW Version";
constexpr size_t kFirmwareBlockSize = 8;

struct KeyboardFirmware {
    uint32_t keyboardType = 0;
    uint32_t firmwareVersion = 0;
    // Both values learned; a block or an answer with a 0 in it tells nothing.
    bool Known() const { return keyboardType != 0 && firmwareVersion != 0; }
    bool operator==(const KeyboardFirmware& o) const {
        return keyboardType == o.keyboardType && firmwareVersion == o.firmwareVersion;
    }
};

// The one object the 32-bit and the 64-bit libraries share on purpose: both read it byte by byte.
static_assert(sizeof(KeyboardFirmware) == kFirmwareBlockSize, "two dwords in both builds");

// The block in a mapped view of `viewSize` bytes; nullopt when there is no view or it is shorter
// than the block.
std::optional<KeyboardFirmware> ReadFirmwareBlock(const uint8_t* view, size_t viewSize);

// Writes the block into the view; false, and nothing written, when the view cannot hold it.
bool WriteFirmwareBlock(uint8_t* view, size_t viewSize, const KeyboardFirmware& firmware);

}  // namespace wedge
