// A swipe as the card reader in the keyboard types it: a header key, each byte of the track block
// as two hexadecimal digit keys (keypad 0-9, letter keys A-F), then Enter, every one a release
// without a press. Portable, so that the native tests of the hook's filter and the keyboard double
// of the Wine tests type the same keys.
#pragma once

#include <cstdint>
#include <vector>

namespace msr {
namespace sim {

struct SwipeKey {
    uint8_t scanCode = 0;
    uint8_t virtualKey = 0;
};

// The header keys: of a keyboard of type 5 or later, and of the older readers.
constexpr SwipeKey kHeaderType5{0x10, 0xB1};
constexpr SwipeKey kHeaderOld{0x06, 0xFF};
constexpr SwipeKey kEnter{0x1C, 0x0D};

// The key that types one hex digit.
inline SwipeKey DigitKey(uint8_t digit) {
    // Set-1 scan codes of keypad 0-9 and of the letters A-F.
    static constexpr uint8_t kKeypadScan[10] = {0x52, 0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49};
    static constexpr uint8_t kLetterScan[6] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21};
    digit &= 0x0F;
    if (digit < 10) return SwipeKey{kKeypadScan[digit], static_cast<uint8_t>(0x60 + digit)};
    return SwipeKey{kLetterScan[digit - 10], static_cast<uint8_t>(0x41 + digit - 10)};
}

// The keys of one swipe carrying `block` (the track entries, without the closing 0x0D the hook adds).
inline std::vector<SwipeKey> SwipeKeystrokes(const std::vector<uint8_t>& block,
                                             SwipeKey header = kHeaderType5) {
    std::vector<SwipeKey> keys{header};
    for (uint8_t b : block) {
        keys.push_back(DigitKey(static_cast<uint8_t>(b >> 4)));
        keys.push_back(DigitKey(b));
    }
    keys.push_back(kEnter);
    return keys;
}

}  // namespace sim
}  // namespace msr
