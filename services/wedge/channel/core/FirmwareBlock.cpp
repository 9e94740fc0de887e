/*
 * Reads and writes the block's two dwords byte by byte in little-endian order, so the 32-bit and
 * 64-bit libraries agree on its bytes whatever the view's alignment.
 */
#include "services/wedge/channel/core/FirmwareBlock.h"

namespace wedge {
namespace {

uint32_t ReadDword(const uint8_t* at) {
    // Example: the bytes 05 00 00 00 give 5.
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
           static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
}

void WriteDword(uint8_t* at, uint32_t value) {
    for (size_t i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

std::optional<KeyboardFirmware> ReadFirmwareBlock(const uint8_t* view, size_t viewSize) {
    if (view == nullptr || viewSize < kFirmwareBlockSize) return std::nullopt;
    return KeyboardFirmware{ReadDword(view), ReadDword(view + 4)};
}

bool WriteFirmwareBlock(uint8_t* view, size_t viewSize, const KeyboardFirmware& firmware) {
    if (view == nullptr || viewSize < kFirmwareBlockSize) return false;
    WriteDword(view, firmware.keyboardType);
    WriteDword(view + 4, firmware.firmwareVersion);
    return true;
}

}  // namespace wedge
