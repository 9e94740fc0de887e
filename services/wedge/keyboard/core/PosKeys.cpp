#include "services/wedge/keyboard/core/PosKeys.h"

#include <algorithm>

#include "services/wedge/channel/core/ReaderKeys.h"

namespace wedge {
namespace {

// The section is plain memory shared between processes; its fields are reached through the
// compiler's atomic operations rather than std::atomic members, which would not be trivially
// copyable.
uint32_t Load(const uint32_t& field) {
    return __atomic_load_n(&field, __ATOMIC_ACQUIRE);
}
void Store(uint32_t& field, uint32_t value) {
    __atomic_store_n(&field, value, __ATOMIC_RELEASE);
}
bool Exchange(uint32_t& field, uint32_t& expected, uint32_t desired) {
    return __atomic_compare_exchange_n(&field, &expected, desired, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
}

constexpr uint32_t kReleaseFlag = 0x8000;   // transition state: the key goes up
constexpr uint32_t kPreviousFlag = 0x4000;  // previous key state: it was down
constexpr uint32_t kBreakBit = 0x80;
constexpr uint32_t kFullValueMark = 0xE000;

// A key of LowLevelKeyState: extended keys from 256.
size_t KeyIndex(uint32_t scanCode, bool extended) {
    return (scanCode & 0xFF) | (extended ? 0x100u : 0u);
}

uint32_t NextPosition(uint32_t position) {
    return (position + 1) % kKeyRingSize;
}

}  // namespace

bool KeyRing::Push(uint32_t value) {
    uint32_t reserved = Load(count);
    do {
        if (reserved >= kKeyRingSize) return false;
    } while (!Exchange(count, reserved, reserved + 1));
    // The reservation leaves at most kKeyRingSize entries between the taker and this one, so the
    // slot at the write position has been taken already.
    uint32_t at = Load(writePosition);
    while (!Exchange(writePosition, at, NextPosition(at))) {
    }
    Entry& entry = entries[at % kKeyRingSize];
    Store(entry.value, value);
    Store(entry.published, 1);
    return true;
}

std::optional<uint32_t> KeyRing::Take() {
    while (Load(count) != 0) {
        uint32_t at = Load(readPosition) % kKeyRingSize;
        Entry& entry = entries[at];
        // Reserved but not yet written: it is taken next time, and so is everything behind it.
        if (Load(entry.published) == 0) return std::nullopt;
        const uint32_t value = Load(entry.value);
        // Two claimants' threads in two processes may take at once; the read position decides.
        if (!Exchange(readPosition, at, NextPosition(at))) continue;
        Store(entry.published, 0);
        __atomic_fetch_sub(&count, 1, __ATOMIC_RELEASE);
        return value;
    }
    return std::nullopt;
}

size_t KeyRing::Drain() {
    size_t dropped = 0;
    while (Take()) ++dropped;
    return dropped;
}

uint32_t KeyRing::Count() const {
    return Load(count);
}

uint32_t PosKeyValue(int32_t dataFormat, const PosKey& key) {
    const uint32_t code = static_cast<uint32_t>(key.keyCode);
    if (dataFormat == kKeyDataCodeOnly) return code;
    return (code << 16) | kFullValueMark | (key.breakCode & 0xFF);
}

void LowLevelKeyState::SetDown(uint32_t scanCode, bool extended) {
    down_[KeyIndex(scanCode, extended)] = true;
}

HookKeyEvent LowLevelKeyState::Translate(uint32_t virtualKey, uint32_t scanCode, bool extended,
                                         bool released) {
    const size_t key = KeyIndex(scanCode, extended);
    const bool wasDown = down_[key];
    down_[key] = !released;
    uint32_t flags = scanCode & 0xFF;
    if (extended) flags |= 0x0100;
    if (wasDown) flags |= kPreviousFlag;
    if (released) flags |= kReleaseFlag;
    return HookKeyEvent{virtualKey, (flags << 16) | 1u};
}

std::optional<size_t> FindPosKey(const PosKeyboardShared& shared, const HookKeyEvent& event) {
    const uint32_t flags = event.keyData >> 16;
    if ((flags & kReleaseFlag) == 0 || (flags & kPreviousFlag) != 0) return std::nullopt;
    // The card reader's keys are lone releases too: its hexadecimal letters, and its header, whose
    // scan code is the Q key's.
    const auto virtualKey = static_cast<uint8_t>(event.virtualKey & 0xFF);
    const auto scanCode = static_cast<uint8_t>(flags & 0x7F);
    if (IsReaderHexLetter(virtualKey) || IsReaderHeader(scanCode, virtualKey)) return std::nullopt;
    const uint32_t breakCode = scanCode | kBreakBit;
    const size_t searched = std::min<size_t>(Load(shared.keyCount), kPosKeyTableSize);
    for (size_t i = 0; i < searched; ++i) {
        if ((shared.keys[i].breakCode & 0xFF) == breakCode) return i;
    }
    return std::nullopt;
}

bool FilterPosKey(PosKeyboardShared& shared, const HookKeyEvent& event, PosKeySink* claimant) {
    const std::optional<size_t> index = FindPosKey(shared, event);
    if (!index) return false;
    const uint32_t value = PosKeyValue(static_cast<int32_t>(Load(shared.dataFormat)), shared.keys[*index]);
    if (Load(shared.focusIndependent) != 0) {
        return Load(shared.enabled) != 0 && shared.ring.Push(value);
    }
    if (claimant == nullptr || !claimant->DeviceEnabled()) return false;
    claimant->QueueKey(value);
    return true;
}

}  // namespace wedge
