// The keylock's data section, one copy for every process that loads the library: the hook procedure
// writes what the keyboard reported into it, and every keylock instance reads it. The hook runs on
// foreign threads and takes no lock, so each word is an atomic of its own; the firmware answer parser
// is touched only by the hook while firmware mode is on, and by the asking method once it is off.
//
// The section must be constant-initialised: a library whose loading ran a constructor over it would
// reset it for every process.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "services/wedge/channel/core/FirmwareAnswer.h"

namespace keylock {

// Key positions as the keyboard reports them and as KeyPosition holds them.
constexpr uint32_t kPositionLocked = 1;
constexpr uint32_t kPositionNormal = 2;
constexpr uint32_t kPositionSupervisor = 3;
constexpr uint32_t kPositionFourth = 4;
constexpr uint32_t kPositionCount = 4;

// The application's keys that a firmware query took while it waited, to be typed again in their
// order once the query is over. Written by the hook while firmware mode is on; drained by the
// asking method after it switched the mode off.
class KeptKeys {
  public:
    static constexpr size_t kCapacity = 64;

    // False, and the key not kept, when full.
    bool Push(const wedge::KeyEvent& key);
    size_t Size() const;
    // Copies the kept keys (oldest first) into out, at most outCapacity; empties the store. Returns
    // how many were copied.
    size_t Drain(wedge::KeyEvent* out, size_t outCapacity);

  private:
    std::array<wedge::KeyEvent, kCapacity> keys_{};
    std::atomic<uint32_t> count_{0};
};

// The position threads of the machine's instances that wait for the hook owner's word, each by a
// named wake event of its own: an auto-reset event keeps a word that comes while its thread is busy,
// where one event pulsed for all would be lost to it. Changed under the position mutex.
class WakeList {
  public:
    static constexpr size_t kCapacity = 32;

    // Enters the thread; its slot, or -1 when every slot is taken.
    int Add(uint32_t threadId);
    void Remove(int slot);
    // The thread of slot i; 0 when the slot is free.
    uint32_t At(size_t i) const { return i < kCapacity ? threads_[i].load() : 0; }

  private:
    std::array<std::atomic<uint32_t>, kCapacity> threads_{};
};

struct KeylockSection {
    std::atomic<uint32_t> lastKeyWParam{0};  // of the last position key, for the trace
    std::atomic<uint32_t> lastKeyLParam{0};
    std::atomic<uint64_t> hookHandle{0};  // 0: no hook installed
    std::atomic<uint32_t> keyPosition{kPositionNormal};
    std::atomic<uint32_t> firmwareMajor{0};    // also the library's cache of the keyboard type
    std::atomic<uint32_t> firmwareMinor{0};    // and of the firmware version
    std::atomic<uint32_t> firmwareMode{0};     // 1 while a firmware query waits for the answer
    std::atomic<uint32_t> firmwareAnswer{0};   // 1 when both numbers arrived
    std::atomic<uint32_t> positionRequest{0};  // 1 while a position query waits
    std::atomic<uint32_t> positionAnswer{0};   // a position key arrived while a query waited
    std::atomic<uint32_t> lowLevel{0};         // the installed hook is the low-level one
    wedge::FirmwareAnswerParser parser;
    KeptKeys keptKeys;
    WakeList waiting;
};

static_assert(std::atomic<uint32_t>::is_always_lock_free, "shared between processes");
static_assert(std::atomic<uint64_t>::is_always_lock_free, "shared between processes");
// The 32-bit and the 64-bit library each have a section of their own, but the same layout: no field
// takes its width from the build.
static_assert(sizeof(KeylockSection) == 616 && offsetof(KeylockSection, parser) == 48 &&
                  offsetof(KeylockSection, keptKeys) == 288 && offsetof(KeylockSection, waiting) == 484,
              "one layout in both builds");

}  // namespace keylock
