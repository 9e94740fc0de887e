#include "services/wedge/msr/core/KeyCollector.h"

#include <algorithm>
#include <cstring>

#include "services/wedge/channel/core/ReaderKeys.h"

namespace msr {
namespace {

constexpr uint8_t kScanEnter = 0x1C;
constexpr uint32_t kHeaderKeyboardType = 5;  // the first keyboard type whose reader sends that header
constexpr uint8_t kBlockEnd = 0x0D;
// Alt, keypad 1, keypad 2, keypad 9, Alt: the header that older readers type.
constexpr uint8_t kKeypadHeader[5] = {0x38, 0x4F, 0x50, 0x49, 0x38};

// The hand-over word: the ready block's length in the low half, the pending block's in the high.
constexpr uint32_t HandOverWord(uint32_t ready, uint32_t pending) {
    return ready | pending << 16;
}
constexpr uint32_t ReadyOf(uint32_t word) {
    return word & 0xFFFF;
}
constexpr uint32_t PendingOf(uint32_t word) {
    return word >> 16;
}
// On failure `expected` holds the word as it is now.
bool ExchangeHandOver(HookSection& s, uint32_t& expected, uint32_t desired) {
    return __atomic_compare_exchange_n(&s.handOver, &expected, desired, false, __ATOMIC_ACQ_REL,
                                       __ATOMIC_ACQUIRE);
}

// The hook's side: the block of `length` bytes in the collection buffer goes to the ready buffer
// when that is free, else stays where it is, pending. The receiver owns the ready buffer while its
// length is non-zero and the collection buffer while a block is pending; the hook owns the rest.
// Whether the ready buffer is free and where the block goes is decided in one step with the
// receiver's taking: a pending length is stored only over a ready length still there.
void HandBlockOver(HookSection& s, uint32_t length) {
    uint32_t word = LoadAcquire(s.handOver);
    for (;;) {
        if (ReadyOf(word) == 0) {
            std::memcpy(s.readyBuffer, s.collectBuffer, length);
            if (ExchangeHandOver(s, word, HandOverWord(length, 0))) return;
        } else if (ExchangeHandOver(s, word, HandOverWord(ReadyOf(word), length))) {
            return;
        }
    }
}

void ResetCollection(HookSection& s) {
    s.collecting = 0;
    s.nibbleCount = 0;
    s.collectLength = 0;
    s.discard = 0;
}

void StartBlock(HookSection& s) {
    s.collecting = 1;
    s.nibbleCount = 0;
    s.collectLength = 0;
    // A finished block still waits in the collection buffer: this one has nowhere to go.
    s.discard = PendingOf(LoadAcquire(s.handOver)) != 0 ? 1 : 0;
}

// Enter closes the block: it goes to the ready buffer when that is free, else waits where it is.
void FinishBlock(HookSection& s, uint32_t now) {
    s.collecting = 0;
    if (!s.discard && s.collectLength < kBlockCapacity) {
        s.collectBuffer[s.collectLength++] = kBlockEnd;
        HandBlockOver(s, s.collectLength);
        s.endTick = now;
    }
    s.nibbleCount = 0;
    s.collectLength = 0;
    s.discard = 0;
}

// A hex digit key of a block; false when the block is full and given up.
bool TakeDigit(HookSection& s, uint8_t virtualKey) {
    if (s.collectLength >= kBlockCapacity) {
        ResetCollection(s);
        return false;
    }
    // Keypad 0-9 and the letter keys A-F.
    const uint32_t digit = virtualKey >= 0x60 ? virtualKey - 0x60u : virtualKey - 0x37u;
    s.byteAccumulator = ((s.byteAccumulator << 4) | digit) & 0xFF;
    if (++s.nibbleCount == 2) {
        s.collectBuffer[s.collectLength++] = static_cast<uint8_t>(s.byteAccumulator);
        s.nibbleCount = 0;
    }
    return true;
}

bool KeypadHeaderSeen(HookSection& s, uint8_t scanCode) {
    std::memmove(s.scanWindow, s.scanWindow + 1, sizeof s.scanWindow - 1);
    s.scanWindow[sizeof s.scanWindow - 1] = scanCode;
    return std::memcmp(s.scanWindow, kKeypadHeader, sizeof kKeypadHeader) == 0;
}

}  // namespace

bool HookKey::BreakOnly() const {
    if (mode == kKeyboardProc) return (flags & 0x8000) != 0 && (flags & 0x4000) == 0;
    return Released();
}

HookKey KeyboardProcKey(uint64_t wParam, int64_t lParam) {
    HookKey key;
    key.mode = HookKey::kKeyboardProc;
    key.flags = static_cast<uint32_t>(static_cast<uint64_t>(lParam) >> 16) & 0xFFFF;
    key.scanCode = static_cast<uint8_t>((static_cast<uint64_t>(lParam) >> 16) & 0x7F);
    key.virtualKey = static_cast<uint8_t>(wParam & 0xFF);
    return key;
}

HookKey LowLevelKey(uint32_t vkCode, uint32_t scanCode, uint32_t flags) {
    HookKey key;
    key.mode = HookKey::kLowLevel;
    key.flags = flags;
    key.scanCode = static_cast<uint8_t>(scanCode & 0x7F);
    key.virtualKey = static_cast<uint8_t>(vkCode & 0xFF);
    return key;
}

KeyVerdict CollectMsrKey(HookSection& s, const HookKey& key, uint32_t now) {
    KeyVerdict verdict;
    if (key.reposted) return verdict;
    const bool released = key.Released();

    if (LoadAcquire(s.firmwareRequest) != 0) {
        verdict.settled = s.answer.Feed(wedge::KeyEvent{key.scanCode, key.virtualKey, released});
        if (s.answer.Complete() && LoadAcquire(s.answerComplete) == 0) {
            const wedge::KeyboardFirmware firmware = *s.answer.Answer();
            s.keyboardType = firmware.keyboardType;
            s.firmwareVersion = firmware.firmwareVersion;
            StoreRelease(s.answerComplete, 1);
        }
        if (!verdict.settled.PassOn()) {
            verdict.eat = true;
            return verdict;
        }
        verdict.settled = wedge::SettledKeys{};
    }

    if (s.collecting) {
        if (released && key.scanCode == kScanEnter) {
            FinishBlock(s, now);
            verdict.eat = true;
            return verdict;
        }
        if (released) {
            verdict.eat = s.discard != 0 || TakeDigit(s, key.virtualKey);
            return verdict;
        }
        // A key pressed inside a block: no reader does that, the block is given up.
        ResetCollection(s);
    }

    if (key.BreakOnly()) {
        const bool type5Header = wedge::IsReaderType5Header(key.scanCode, key.virtualKey) &&
                                 (s.keyboardType >= kHeaderKeyboardType || s.ignoreKeyboardType != 0);
        if (type5Header || wedge::IsReaderOldHeader(key.scanCode, key.virtualKey)) {
            StartBlock(s);
            s.headerTick = now;
            verdict.eat = true;
            return verdict;
        }
    }
    // The keypad header's last key (Alt) still reaches the application.
    if (KeypadHeaderSeen(s, key.scanCode)) StartBlock(s);
    return verdict;
}

size_t TakeReadyBlock(HookSection& s, uint8_t* out, size_t capacity) {
    uint32_t word = LoadAcquire(s.handOver);
    const size_t ready = std::min<size_t>(ReadyOf(word), kBlockCapacity);
    if (ready == 0) return 0;
    const size_t n = std::min(ready, capacity);
    std::memcpy(out, s.readyBuffer, n);
    // The ready buffer stays ours until its length is cleared; the hook sets a pending length meanwhile
    // at most once, and leaves the collection buffer alone while one is set.
    for (;;) {
        const size_t pending = std::min<size_t>(PendingOf(word), kBlockCapacity);
        if (pending != 0) {
            std::memcpy(s.readyBuffer, s.collectBuffer, pending);
            std::memset(s.readyBuffer + pending, 0, sizeof s.readyBuffer - pending);
            std::memset(s.collectBuffer, 0, sizeof s.collectBuffer);
        } else {
            std::memset(s.readyBuffer, 0, sizeof s.readyBuffer);
        }
        if (ExchangeHandOver(s, word, HandOverWord(static_cast<uint32_t>(pending), 0))) return n;
    }
}

uint32_t ReadyLength(const HookSection& s) {
    return ReadyOf(LoadAcquire(s.handOver));
}
uint32_t PendingLength(const HookSection& s) {
    return PendingOf(LoadAcquire(s.handOver));
}

void BeginFirmwareRequest(HookSection& s) {
    s.answer = wedge::FirmwareAnswerParser{};
    StoreRelease(s.answerComplete, 0);
    StoreRelease(s.firmwareRequest, 1);
}

wedge::SettledKeys EndFirmwareRequest(HookSection& s) {
    StoreRelease(s.firmwareRequest, 0);
    const wedge::SettledKeys held = s.answer.Finish();
    StoreRelease(s.answerComplete, 0);
    return held;
}

bool FirmwareAnswered(const HookSection& s) {
    return LoadAcquire(s.answerComplete) != 0;
}

}  // namespace msr
