/*
 * Feed runs each key event through a small state machine. Outside a number, every key is settled
 * at once as the application's, except an Alt press while the answer is incomplete, which opens a
 * number. Inside a number, events are held with a bit marking the answer's own, and TakeDigit
 * builds the value. EndNumber stores the value as the type, then as the version, and SettleHeld
 * empties the hold in arrival order.
 */
#include "services/wedge/channel/core/FirmwareAnswer.h"

#include <limits>

namespace wedge {
namespace {

constexpr uint8_t kScanAlt = 0x38;
constexpr uint8_t kVkNumpad0 = 0x60;
constexpr uint8_t kVkNumpad9 = 0x69;

bool IsAlt(const KeyEvent& key) {
    return (key.scanCode & 0x7F) == kScanAlt;
}

bool IsKeypadDigit(const KeyEvent& key) {
    return key.virtualKey >= kVkNumpad0 && key.virtualKey <= kVkNumpad9;
}

}  // namespace

void SettledKeys::Add(const KeyEvent& key, KeyOwner owner) {
    if (count_ == kCapacity) return;
    keys_[count_++] = SettledKey{key, owner};
}

SettledKeys FirmwareAnswerParser::Feed(const KeyEvent& key) {
    SettledKeys settled;
    // A full hold gives up the open number as the application's first. The fed key then has room,
    // and one call settles at most kMaxHeld plus one keys.
    if (inNumber_ && heldCount_ == kMaxHeld) SettleHeld(settled, false);
    if (!inNumber_) {
        if (Complete() || !IsAlt(key) || key.released) {
            // Passing on is allowed only when no held key was settled before this one. Otherwise
            // the fed key is eaten and posted after them.
            settled.passOn_ = settled.empty();
            settled.Add(key, KeyOwner::kApplication);
            return settled;
        }
        inNumber_ = true;
        value_ = 0;
        digits_ = 0;
        digitsDown_ = 0;
        Hold(key, true);
        return settled;
    }
    if (IsAlt(key)) {
        // A press is the held Alt repeating; the release ends the number.
        Hold(key, true);
        if (key.released) EndNumber(settled);
    } else if (IsKeypadDigit(key)) {
        Hold(key, true);
        if (!TakeDigit(key)) SettleHeld(settled, false);
    } else {
        // Held to keep its place, but with no answer bit, so it goes to the application even when
        // the number is answered.
        Hold(key, false);
    }
    return settled;
}

SettledKeys FirmwareAnswerParser::Finish() {
    SettledKeys settled;
    if (inNumber_) SettleHeld(settled, false);
    return settled;
}

std::optional<KeyboardFirmware> FirmwareAnswerParser::Answer() const {
    if (!Complete()) return std::nullopt;
    return answer_;
}

void FirmwareAnswerParser::Hold(const KeyEvent& key, bool answerKey) {
    if (answerKey) heldAnswerKeys_ |= uint64_t{1} << heldCount_;
    held_[heldCount_++] = key;
}

bool FirmwareAnswerParser::TakeDigit(const KeyEvent& key) {
    const uint32_t digit = key.virtualKey - kVkNumpad0;
    const uint16_t bit = static_cast<uint16_t>(1u << digit);
    // The release of a digit already counted on its press adds nothing. A release whose press was
    // not seen counts.
    if (key.released && (digitsDown_ & bit) != 0) {
        digitsDown_ = static_cast<uint16_t>(digitsDown_ & ~bit);
        return true;
    }
    if (!key.released) digitsDown_ = static_cast<uint16_t>(digitsDown_ | bit);
    // Refuses a digit that would take value_ * 10 + digit past 4294967295: after 429496729, digit
    // 5 fits and digit 6 does not.
    if (value_ > (std::numeric_limits<uint32_t>::max() - digit) / 10) return false;
    value_ = value_ * 10 + digit;
    ++digits_;
    return true;
}

void FirmwareAnswerParser::EndNumber(SettledKeys& settled) {
    // A number with no digits teaches nothing, so all of its held keys are the application's.
    if (digits_ == 0) {
        SettleHeld(settled, false);
        return;
    }
    if (stage_ == Stage::kType) {
        answer_.keyboardType = value_;
        stage_ = Stage::kVersion;
    } else {
        answer_.firmwareVersion = value_;
        stage_ = Stage::kComplete;
    }
    SettleHeld(settled, true);
}

void FirmwareAnswerParser::SettleHeld(SettledKeys& settled, bool answered) {
    for (size_t i = 0; i < heldCount_; ++i) {
        const bool answerKey = (heldAnswerKeys_ >> i & 1) != 0;
        settled.Add(held_[i], answered && answerKey ? KeyOwner::kDevice : KeyOwner::kApplication);
    }
    heldCount_ = 0;
    heldAnswerKeys_ = 0;
    inNumber_ = false;
}

}  // namespace wedge
