// The MSR's keyboard filter. The reader in the keyboard sends a swipe as key events no ordinary
// keyboard makes: a header key, every data byte as two hexadecimal digit keys, then Enter, all as
// releases without a press. The filter runs in the keyboard hook for every key event of the
// machine, recognises such a burst, takes its events out of the input and collects the bytes into
// a block in the shared section; the receive thread takes the finished blocks. While Claim waits
// for the keyboard's firmware answer, the filter also reads that answer out of the input.
//
// Pure and lock-free: it touches only the section, allocates nothing and returns at once for
// ordinary keys.
#pragma once

#include <cstddef>
#include <cstdint>

#include "services/wedge/channel/core/FirmwareAnswer.h"
#include "services/wedge/msr/core/HookSection.h"

namespace msr {

// One key event as a hook procedure sees it.
struct HookKey {
    // The flag that marks a release in `flags`: the transition bit of the keystroke message's high
    // word (WH_KEYBOARD), or LLKHF_UP (WH_KEYBOARD_LL).
    static constexpr uint32_t kKeyboardProc = 0x8000;
    static constexpr uint32_t kLowLevel = 0x80;

    uint32_t mode = kLowLevel;
    uint32_t flags = 0;
    uint8_t scanCode = 0;  // 7 bits
    uint8_t virtualKey = 0;
    // A key of the application's that the hook itself posted again after holding it: passes as is.
    bool reposted = false;

    bool Released() const { return (flags & mode) != 0; }
    // A release of a key that was not down, as only the reader sends them. The low-level hook does
    // not tell the previous state: every release counts.
    bool BreakOnly() const;
};

// The event of a WH_KEYBOARD hook call (its wParam and lParam) and of a WH_KEYBOARD_LL one (the
// fields of its KBDLLHOOKSTRUCT).
HookKey KeyboardProcKey(uint64_t wParam, int64_t lParam);
HookKey LowLevelKey(uint32_t vkCode, uint32_t scanCode, uint32_t flags);

struct KeyVerdict {
    bool eat = false;  // the event is taken out of the input
    // When the firmware answer ate the event: the keys it settled, the application's among them to
    // be posted again in this order (the eaten event may be one of them).
    wedge::SettledKeys settled;
};

// Takes one key event; `now` is the tick count of the event's arrival.
KeyVerdict CollectMsrKey(HookSection& section, const HookKey& key, uint32_t now);

// The receive thread's side of the hand-over: copies the waiting block into `out` (at most
// `capacity` bytes, at most kBlockCapacity), frees the ready buffer and moves a pending block into
// it. Answers the bytes copied, 0 when no block waits.
size_t TakeReadyBlock(HookSection& section, uint8_t* out, size_t capacity);
// The lengths of the block waiting in the ready buffer and of the one left pending behind it.
uint32_t ReadyLength(const HookSection& section);
uint32_t PendingLength(const HookSection& section);

// Claim's firmware request: the answer is read from the input from Begin to End. End answers the
// keys still held, all of them the application's, to be posted again. End runs beside the hook
// without a lock: it ends the request first, so only a key that the hook is taking at that very
// moment (a wait that ends as a key arrives) may be lost; the parser stays within its bounds.
void BeginFirmwareRequest(HookSection& section);
wedge::SettledKeys EndFirmwareRequest(HookSection& section);
// Both numbers of the answer have arrived; the cache holds them.
bool FirmwareAnswered(const HookSection& section);

}  // namespace msr
