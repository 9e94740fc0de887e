// The keyboard answers kFirmwareRequest by typing: Alt pressed, the keyboard type in numeric-keypad
// digits, Alt released, Alt pressed, the firmware version in keypad digits, Alt released. Whatever
// the user types meanwhile arrives among those keys. The parser sees every key event while the answer
// is awaited and settles each one as the device's (to be eaten) or the application's.
//
// A key cannot always be settled at once: an Alt press may begin a number of the answer or be the
// user's. From it until the number is complete, or proves not to be one, every event is held, then
// the held events are settled together. Keys are settled in the order they arrived, each exactly
// once; the caller eats what is held and posts the application's keys again in their order (see
// SettledKeys::PassOn), so that the user's typing is neither lost nor reordered.
//
// A digit counts once whether the keyboard sends it as a press, as a release alone, or as a press
// and its release. Inside a number, a key that is neither Alt nor a keypad digit is the user's and
// leaves the number intact. A number without digits (the user tapping Alt), one beyond 32 bits, or
// one still open after kMaxHeld events is not the keyboard's: all its events are the application's.
//
// The parser is of fixed size, trivially copyable and all zero when fresh, so it can live in a data
// section that the hook's processes share.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <type_traits>

#include "services/wedge/channel/core/FirmwareBlock.h"

namespace wedge {

enum class KeyOwner : uint8_t { kDevice, kApplication };

// One key event as a keyboard hook sees it.
struct KeyEvent {
    uint8_t scanCode = 0;  // set-1 scan code, 7 bits
    uint8_t virtualKey = 0;
    bool released = false;
    bool operator==(const KeyEvent& o) const {
        return scanCode == o.scanCode && virtualKey == o.virtualKey && released == o.released;
    }
};

struct SettledKey {
    KeyEvent key;
    KeyOwner owner = KeyOwner::kApplication;
};

// The keys one call settled, oldest first.
class SettledKeys {
  public:
    static constexpr size_t kCapacity = 65;  // every held key and the one just fed

    size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    const SettledKey& operator[](size_t i) const { return keys_[i]; }
    const SettledKey* begin() const { return keys_.data(); }
    const SettledKey* end() const { return keys_.data() + count_; }

    // The fed key goes on to the application unchanged: it is the only key settled, and the
    // application's. Otherwise the caller eats the fed key and posts the application's keys settled
    // here again, in order, so that none of them overtakes an earlier one.
    bool PassOn() const { return passOn_; }

  private:
    friend class FirmwareAnswerParser;
    // Ignored when full; the parser never settles more than kCapacity keys in one call.
    void Add(const KeyEvent& key, KeyOwner owner);

    std::array<SettledKey, kCapacity> keys_{};
    size_t count_ = 0;
    bool passOn_ = false;
};

class FirmwareAnswerParser {
  public:
    // The most events one number may hold: ten digits as presses and releases, the Alts, some
    // repeats of the held Alt and the user's keys fit well within it.
    static constexpr size_t kMaxHeld = SettledKeys::kCapacity - 1;

    // Takes the next key event. The event is among the keys settled now unless it is held.
    SettledKeys Feed(const KeyEvent& key);

    // The wait is over (answered or timed out): every held key is the application's.
    SettledKeys Finish();

    // Both numbers have arrived; every later key is the application's.
    bool Complete() const { return stage_ == Stage::kComplete; }
    // The keyboard type and firmware version once complete (either may be 0, which tells nothing).
    std::optional<KeyboardFirmware> Answer() const;
    size_t HeldCount() const { return heldCount_; }

  private:
    enum class Stage : uint8_t { kType, kVersion, kComplete };

    void Hold(const KeyEvent& key, bool answerKey);
    // False when the digit makes the number too long for 32 bits.
    bool TakeDigit(const KeyEvent& key);
    void EndNumber(SettledKeys& settled);
    // Settles every held key, the answer's keys as the device's when `answered`, and closes the number.
    void SettleHeld(SettledKeys& settled, bool answered);

    Stage stage_ = Stage::kType;
    KeyboardFirmware answer_;
    bool inNumber_ = false;
    uint32_t value_ = 0;
    uint32_t digits_ = 0;
    uint16_t digitsDown_ = 0;  // keypad digits counted on their press, whose release does not count
    std::array<KeyEvent, kMaxHeld> held_{};
    uint64_t heldAnswerKeys_ = 0;  // bit i: held_[i] belongs to the number
    uint32_t heldCount_ = 0;
};

static_assert(FirmwareAnswerParser::kMaxHeld <= 64, "one bit per held key");
static_assert(std::is_trivially_copyable<FirmwareAnswerParser>::value, "kept in shared sections");

}  // namespace wedge
