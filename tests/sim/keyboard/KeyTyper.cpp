#include "tests/sim/keyboard/KeyTyper.h"

#include <windows.h>

#include <string>

namespace kbdsim {
namespace {

// Set-1 scan codes of the keypad digits 0 to 9.
constexpr uint8_t kKeypadScan[10] = {0x52, 0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49};

}  // namespace

TypedKey Press(uint8_t scanCode, uint8_t virtualKey) {
    return TypedKey{scanCode, virtualKey, false, false};
}

TypedKey Release(uint8_t scanCode, uint8_t virtualKey) {
    return TypedKey{scanCode, virtualKey, true, false};
}

TypedKey KeypadDigit(uint32_t digit, bool release) {
    const uint32_t d = digit % 10;
    return TypedKey{kKeypadScan[d], static_cast<uint8_t>(VK_NUMPAD0 + d), release, false};
}

std::vector<TypedKey> AltNumber(uint32_t value, DigitStyle style) {
    std::vector<TypedKey> keys{Press(kScanAlt, kVkMenu)};
    for (const char c : std::to_string(value)) {
        const uint32_t digit = static_cast<uint32_t>(c - '0');
        if (style != DigitStyle::kReleaseOnly) keys.push_back(KeypadDigit(digit, false));
        if (style != DigitStyle::kPressOnly) keys.push_back(KeypadDigit(digit, true));
    }
    keys.push_back(Release(kScanAlt, kVkMenu));
    return keys;
}

bool TypeKeys(const std::vector<TypedKey>& keys) {
    std::vector<INPUT> inputs(keys.size());
    for (size_t i = 0; i < keys.size(); ++i) {
        INPUT& input = inputs[i];
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = keys[i].virtualKey;
        input.ki.wScan = keys[i].scanCode;
        input.ki.dwFlags =
            (keys[i].release ? KEYEVENTF_KEYUP : 0) | (keys[i].extended ? KEYEVENTF_EXTENDEDKEY : 0);
    }
    if (inputs.empty()) return true;
    return ::SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT)) == inputs.size();
}

}  // namespace kbdsim
