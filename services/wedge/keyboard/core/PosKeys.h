// The POS keys as every process that loads the keyboard library sees them: the key table the hook
// matches against, the ring it fills in focus-independent mode, and the rule that turns a key event
// into a key value. The POS keys arrive as key releases that were never pressed; only their break
// code (set-1 scan code + 0x80) tells them apart.
//
// PosKeyboardShared is of fixed size, trivially copyable and constant-initialised, so that it can
// live in a data section shared by every process. Its ring is filled by the hook from any thread of
// any process without a lock, and emptied by the claiming objects' key receive threads.
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <type_traits>

#include "services/wedge/keyboard/core/KeyLayout.h"

namespace wedge {

constexpr size_t kPosKeyTableSize = 64;
constexpr uint32_t kDefaultPosKeyCount = 38;  // letters and F1 to F12
constexpr uint32_t kDesktopPosKeyCount = 50;  // and the punctuation keys
constexpr size_t kKeyRingSize = 32;

// The two forms of POSKeyData.
constexpr int32_t kKeyDataFull = 1001;      // key code << 16 | 0xE000 | break code
constexpr int32_t kKeyDataCodeOnly = 1002;  // the key code alone

// The ring of keys waiting for the key receive thread. Several hooks may push and several threads
// take at once. An entry is published by its own flag after its value is stored, so the taker never reads
// a value before it is written, and a slot is free again only once taken.
class KeyRing {
  public:
    struct Entry {
        uint32_t value;
        uint32_t published;  // 1 while the entry holds a key not yet taken
    };

    // False, nothing stored, when kKeyRingSize keys are waiting.
    bool Push(uint32_t value);
    // The oldest key, or nullopt when none is waiting (or the oldest is not yet written).
    std::optional<uint32_t> Take();
    // Takes and drops every key waiting; how many.
    size_t Drain();
    uint32_t Count() const;

    // Plain members, so that the shared section is constant-initialised and trivially copyable.
    uint32_t readPosition;
    uint32_t writePosition;
    uint32_t count;  // reserved by pushers, released by the taker: 0 to kKeyRingSize
    std::array<Entry, kKeyRingSize> entries;
};

struct PosKeyboardShared {
    uint64_t hookHandle;  // the installed hook and its process, 0 when none
    uint32_t enabled;     // the claiming object's DeviceEnabled
    uint32_t focusIndependent;
    uint32_t keyCount;  // how many entries of keys the hook searches
    std::array<PosKey, kPosKeyTableSize> keys;
    KeyRing ring;
    uint32_t dataFormat;  // kKeyDataFull or kKeyDataCodeOnly
};

static_assert(std::is_trivially_copyable<PosKeyboardShared>::value, "kept in a shared section");
// The 32-bit and the 64-bit library each have a section of their own, but the same layout: no field
// takes its width from the build.
static_assert(sizeof(PosKeyboardShared) == 808 && offsetof(PosKeyboardShared, ring) == 532 &&
                  offsetof(PosKeyboardShared, dataFormat) == 800,
              "one layout in both builds");

// The state of a library loaded for the first time: the US layout's letters, F1 to F12 and
// punctuation with the key codes 2001 to 2050, 38 keys searched, the full data format. Constant,
// so that the shared section is filled by the linker and never again by a process that loads it.
constexpr PosKeyboardShared InitialPosKeyboardShared() {
    constexpr uint8_t kBreakCodes[] = {
        0x9E, 0xB0, 0xAE, 0xA0, 0x92, 0xA1, 0xA2, 0xA3, 0x97, 0xA4, 0xA5, 0xA6, 0xB2,  // A to M
        0xB1, 0x98, 0x99, 0x90, 0x93, 0x9F, 0x94, 0x96, 0xAF, 0x91, 0xAD, 0x95, 0xAC,  // N to Z
        0xBB, 0xBC, 0xBD, 0xBE, 0xBF, 0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xD7, 0xD8,        // F1 to F12
        0x8F, 0xA8, 0xB3, 0xB4, 0xB5, 0x8D, 0x8C, 0x9A, 0x9B, 0xA7, 0xAB, 0xA9,  // Tab ' , . / = - [ ] ; \ `
    };
    PosKeyboardShared shared{};
    shared.keyCount = kDefaultPosKeyCount;
    for (size_t i = 0; i < sizeof(kBreakCodes); ++i) {
        shared.keys[i] = PosKey{kBreakCodes[i], kFirstLayoutCode + static_cast<int32_t>(i)};
    }
    shared.dataFormat = kKeyDataFull;
    return shared;
}

// The POSKeyData value of a key in the data format.
uint32_t PosKeyValue(int32_t dataFormat, const PosKey& key);

// A keyboard hook's view of one key event: the virtual key (wParam) and the key data (lParam).
struct HookKeyEvent {
    uint32_t virtualKey = 0;
    uint32_t keyData = 0;
};

// A low-level keyboard hook sees every key event of the machine in order, but without the previous
// key state that tells a lone release from an ordinary one. This keeps that state per key and gives
// each event as a keyboard hook would see it.
class LowLevelKeyState {
  public:
    HookKeyEvent Translate(uint32_t virtualKey, uint32_t scanCode, bool extended, bool released);
    // A key that is down already when the hook goes in: its release is an ordinary one.
    void SetDown(uint32_t scanCode, bool extended);

  private:
    std::bitset<512> down_;  // by scan code, extended keys from 256
};

// The entry of the key table a key event is, if it is a POS key: a release never preceded by a
// press, not one of the card reader's keys (its hexadecimal digits A to F, its header), whose break
// code is among the first keyCount entries (at most the table's size). Its index, or nullopt.
std::optional<size_t> FindPosKey(const PosKeyboardShared& shared, const HookKeyEvent& event);

// Where the hook hands a key in focus-dependent mode: the claiming object of this process.
class PosKeySink {
  public:
    virtual bool DeviceEnabled() const = 0;
    virtual void QueueKey(uint32_t value) = 0;

  protected:
    ~PosKeySink() = default;
};

// What the hook does with one key event: true to eat it, false to pass it on. Focus-independent,
// a POS key is pushed into the ring while a claiming object is enabled and the ring has room;
// focus-dependent, it goes to `claimant` (null in every process but the claiming one) while that
// object is enabled. No allocation, no lock.
bool FilterPosKey(PosKeyboardShared& shared, const HookKeyEvent& event, PosKeySink* claimant);

}  // namespace wedge
