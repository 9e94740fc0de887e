// The keyboard features the POS keyboard's DirectIO 4 to 8 switch: key click and its tone,
// auto-repeat and its rate and delay, and the keyboard option. Each command checks its value,
// changes the settings and says what the keyboard must be sent; the caller sends it and answers
// the send's result.
#pragma once

#include <cstdint>
#include <optional>

#include "services/wedge/channel/core/TypematicCode.h"

namespace wedge {

constexpr int32_t kDirectIOKeyClick = 4;
constexpr int32_t kDirectIOKeyClickTone = 5;
constexpr int32_t kDirectIOTypematicEnable = 6;
constexpr int32_t kDirectIOTypematic = 7;
constexpr int32_t kDirectIOKeyboardOption = 8;

struct KeyboardFeatureSettings {
    bool keyClick = false;
    uint8_t clickTone = 0x12;
    bool typematicEnable = false;
    int32_t typematicRate = 10;   // characters per second
    int32_t typematicDelay = 2;   // units of 250 ms
    bool keyboardOption = false;
};

// What one command asks of the keyboard.
struct FeatureCommand {
    int32_t result = 0;                     // 106 when the value is refused (nothing changed)
    std::optional<uint8_t> commandByte;     // a firmware command to send
    std::optional<TypematicPair> typematic;  // the keyboard's own typematic setting to make
};

bool IsFeatureCommand(int32_t command);

// Commands 4 to 8 with their value; any other command is refused with 106.
FeatureCommand ApplyFeatureCommand(KeyboardFeatureSettings& settings, int32_t command, int32_t value);

}  // namespace wedge
