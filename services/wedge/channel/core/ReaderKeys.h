// The keys the card reader in the keyboard types, which every wedge hook must know: the MSR's to take
// them, the POS keyboard's to leave them alone. A swipe is a header key, two hexadecimal digit keys
// per byte (keypad 0-9, letters A-F) and Enter, each a release without a press; a lone release of
// the header's scan code is therefore the reader's, not the key that scan code has on the keyboard.
#pragma once

#include <cstdint>

namespace wedge {

// The header of a keyboard of type 5 or later: scan code 0x10, virtual key 0xFF or 0xB1.
constexpr uint8_t kReaderHeaderScan = 0x10;
// The header of the older readers: scan code 0x06, virtual key 0xFF.
constexpr uint8_t kReaderOldHeaderScan = 0x06;
constexpr uint8_t kReaderHeaderVirtualKey = 0xFF;
constexpr uint8_t kReaderHeaderVirtualKeyType5 = 0xB1;

constexpr bool IsReaderType5Header(uint8_t scanCode, uint8_t virtualKey) {
    return scanCode == kReaderHeaderScan &&
           (virtualKey == kReaderHeaderVirtualKey || virtualKey == kReaderHeaderVirtualKeyType5);
}

constexpr bool IsReaderOldHeader(uint8_t scanCode, uint8_t virtualKey) {
    return scanCode == kReaderOldHeaderScan && virtualKey == kReaderHeaderVirtualKey;
}

// A header key of either kind (scan code of 7 bits).
constexpr bool IsReaderHeader(uint8_t scanCode, uint8_t virtualKey) {
    return IsReaderType5Header(scanCode, virtualKey) || IsReaderOldHeader(scanCode, virtualKey);
}

// The letter keys A to F, which carry the reader's hexadecimal digits 10 to 15.
constexpr bool IsReaderHexLetter(uint8_t virtualKey) {
    return virtualKey >= 0x41 && virtualKey <= 0x46;
}

}  // namespace wedge
