// Key events typed into the system's keyboard input with SendInput, as the keyboard would send
// them: the MSR's swipes, the POS keys, the keylock's positions and the firmware's answers. Every
// keyboard hook (a low-level one while its thread looks at its messages) sees them.
#pragma once

#include <cstdint>
#include <vector>

namespace kbdsim {

// One key event: the set-1 scan code and the virtual key the hooks see, press or release.
struct TypedKey {
    uint8_t scanCode = 0;
    uint8_t virtualKey = 0;
    bool release = false;
    bool extended = false;  // KEYEVENTF_EXTENDEDKEY
};

// How the keyboard sends each digit of an Alt number.
enum class DigitStyle { kPressAndRelease, kReleaseOnly, kPressOnly };

constexpr uint8_t kScanAlt = 0x38;
constexpr uint8_t kVkMenu = 0x12;

TypedKey Press(uint8_t scanCode, uint8_t virtualKey);
TypedKey Release(uint8_t scanCode, uint8_t virtualKey);

// The keypad digit d (0 to 9): its scan code and VK_NUMPAD0 + d.
TypedKey KeypadDigit(uint32_t digit, bool release);

// Alt pressed, the decimal digits of `value` on the keypad, Alt released.
std::vector<TypedKey> AltNumber(uint32_t value, DigitStyle style = DigitStyle::kPressAndRelease);

// Types the events in order with one SendInput; true when every event was taken.
bool TypeKeys(const std::vector<TypedKey>& keys);

}  // namespace kbdsim
