/*
 * Turns DirectIO commands 4 to 8 into a change of KeyboardFeatureSettings plus what the keyboard
 * must be sent: one firmware command byte, a typematic pair, or nothing. Each case checks its
 * value first. A refused value returns OPOS_E_ILLEGAL with the settings untouched. Otherwise the
 * value is stored and the FeatureCommand built for the caller to send.
 */
#include "services/wedge/keyboard/core/KeyboardFeatures.h"

#include "framework/core/ResultCodes.h"
#include "services/wedge/channel/core/KeyboardCommands.h"

namespace wedge {
namespace {

constexpr int32_t kMinRate = 2;
constexpr int32_t kMaxRate = 30;
constexpr int32_t kMinDelay = 1;
constexpr int32_t kMaxDelay = 4;
constexpr uint16_t kDelayUnitMs = 250;

// Only commandByte is set: result stays 0 and typematic stays empty.
FeatureCommand Send(uint8_t byte) {
    FeatureCommand out;
    out.commandByte = byte;
    return out;
}

FeatureCommand Refused() {
    FeatureCommand out;
    out.result = OPOS_E_ILLEGAL;
    return out;
}

}  // namespace

bool IsFeatureCommand(int32_t command) {
    return command >= kDirectIOKeyClick && command <= kDirectIOKeyboardOption;
}

FeatureCommand ApplyFeatureCommand(KeyboardFeatureSettings& settings, int32_t command, int32_t value) {
    switch (command) {
        case kDirectIOKeyClick:
            settings.keyClick = value != 0;
            // Turning click on sends the stored tone byte itself rather than a separate "on" byte;
            // turning it off sends kKeyClickOff.
            return Send(settings.keyClick ? settings.clickTone : kKeyClickOff);
        case kDirectIOKeyClickTone: {
            const std::optional<uint8_t> tone = KeyClickToneByte(value);
            if (!tone) return Refused();
            settings.clickTone = *tone;
            // The new tone is stored even while click is off, but only sent while it is on.
            // Enabling click later with command 4 sends it then.
            return settings.keyClick ? Send(*tone) : FeatureCommand{};
        }
        case kDirectIOTypematicEnable:
            settings.typematicEnable = value != 0;
            return Send(settings.typematicEnable ? kTypematicOn : kTypematicOff);
        case kDirectIOTypematic: {
            // The rate in the high half, the delay in the low half.
            const int32_t rate = static_cast<int32_t>(static_cast<uint32_t>(value) >> 16);
            const int32_t delay = value & 0xFFFF;
            if (rate < kMinRate || rate > kMaxRate || delay < kMinDelay || delay > kMaxDelay)
                return Refused();
            const TypematicPair pair{static_cast<uint16_t>(delay * kDelayUnitMs),
                                     static_cast<uint16_t>(rate)};
            // The slowest setting makes the driver send the firmware's command mark, which would take
            // the next typematic setting of anyone for a command.
            if (TypematicByteFor(pair) == kCommandMark) return Refused();
            // The settings change only after every check has passed, so a refused value leaves
            // them as they were.
            settings.typematicRate = rate;
            settings.typematicDelay = delay;
            FeatureCommand out;
            out.typematic = pair;
            return out;
        }
        case kDirectIOKeyboardOption:
            settings.keyboardOption = value != 0;
            return Send(settings.keyboardOption ? kKeyboardOptionOn : kKeyboardOptionOff);
        // Numbers outside 4 to 8 are refused, matching IsFeatureCommand's range.
        default:
            return Refused();
    }
}

}  // namespace wedge
