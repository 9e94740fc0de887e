// The data the MSR's keyboard hook shares with the receive thread, in a section of the library that
// every process loading it shares. A swipe arrives as keyboard input in whichever process has the
// keyboard: the hook there collects its bytes here, the claiming process takes each finished block.
//
// The layout is fixed and the struct trivially copyable, all zero when the library loads; no field
// holds a pointer. The hook and the receive thread share it without a lock: a finished block is
// handed over through one word that holds the lengths of the ready and of the pending block, changed
// in one atomic step (KeyCollector.cpp), written after the bytes (release) and read before them
// (acquire), so that neither side sees a length before its block, nor one length without the other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "services/wedge/channel/core/FirmwareAnswer.h"

namespace msr {

// A block holds at most this many bytes, its closing 0x0D included.
constexpr size_t kBlockCapacity = 300;

struct HookSection {
    uint64_t hookHandle;    // the installed hook and its process (wedge::SharedHookThread); 0 when none
    uint32_t lowLevelHook;  // 1 when the installed hook is the low-level one
    // Machine-wide (the profile's Ignore_KBDType): a type-5 header is taken on any keyboard.
    uint32_t ignoreKeyboardType;

    // The block being collected.
    uint32_t collecting;
    uint32_t discard;  // the block is thrown away: a finished one still waits in collectBuffer
    uint32_t collectLength;
    uint32_t nibbleCount;
    uint32_t byteAccumulator;
    uint8_t scanWindow[5];  // the last scan codes seen, oldest first, for the keypad header
    uint8_t reserved[3];
    uint32_t headerTick;  // at the last header key
    uint32_t endTick;     // at the last finished block

    // The hand-over: a finished block in readyBuffer (its length in the low half), and one left in
    // collectBuffer while the ready one waits (its length in the high half).
    uint32_t handOver;
    uint8_t readyBuffer[kBlockCapacity];
    uint8_t collectBuffer[kBlockCapacity];

    // The firmware cache: the last keyboard type and firmware version any process learned.
    uint32_t keyboardType;
    uint32_t firmwareVersion;
    // While Claim waits for the keyboard's answer to the firmware request.
    uint32_t firmwareRequest;
    uint32_t answerComplete;
    wedge::FirmwareAnswerParser answer;
};

static_assert(std::is_trivially_copyable<HookSection>::value, "shared between processes");
static_assert(std::is_standard_layout<HookSection>::value, "one layout in every process");
// The 32-bit and the 64-bit library each have a section of their own, but the same layout: no field
// takes its width from the build.
static_assert(sizeof(HookSection) == 912 && offsetof(HookSection, handOver) == 52 &&
                  offsetof(HookSection, readyBuffer) == 56 && offsetof(HookSection, keyboardType) == 656 &&
                  offsetof(HookSection, answer) == 672,
              "one layout in both builds");

// Ordered loads and stores of the section's flags and lengths, which another thread or process
// reads without a lock.
inline uint32_t LoadAcquire(const uint32_t& field) {
    return __atomic_load_n(&field, __ATOMIC_ACQUIRE);
}
inline void StoreRelease(uint32_t& field, uint32_t value) {
    __atomic_store_n(&field, value, __ATOMIC_RELEASE);
}

}  // namespace msr
