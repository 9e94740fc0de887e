/*
 * Runs inside both hooks for every key. A release of a position key stores the position, the key's
 * parameters and, when a query waits, the answer flag. While firmware mode is on, every other key
 * goes to the answer parser; the application's keys that the parser holds are kept, and the
 * numbers are stored once the answer is complete. A key that is eaten returns true.
 */
#include "services/wedge/keylock/core/KeylockKeyFilter.h"

namespace keylock {
namespace {

constexpr uint8_t kPositionVk = 0xFF;
constexpr uint8_t kFirstPositionScan = 2;
constexpr uint8_t kLastPositionScan = 5;

bool IsRelease(uint32_t upMask, uint32_t flags) {
    // The plain hook needs the previous-down bit clear as well; the low-level hook only tests its
    // up bit.
    if (upMask == kPlainHookUpMask) {
        // Released now, and not down before: the keyboard sends the position as a lone release.
        return (flags & kPlainHookUpMask) != 0 && (flags & kPlainHookPreviousDown) == 0;
    }
    return (flags & upMask) != 0;
}

bool TakeFirmwareKey(KeylockSection& section, const wedge::KeyEvent& key) {
    const wedge::SettledKeys settled = section.parser.Feed(key);
    // PassOn means the parser does not want this key, so it returns false and the key goes
    // through.
    if (settled.PassOn()) return false;
    for (const wedge::SettledKey& one : settled) {
        // Push fails when the store is full, and that application key is then lost.
        if (one.owner == wedge::KeyOwner::kApplication) section.keptKeys.Push(one.key);
    }
    // The check on firmwareAnswer stores only the first complete answer.
    if (section.parser.Complete() && section.firmwareAnswer.load() == 0) {
        if (const auto answer = section.parser.Answer()) {
            section.firmwareMajor = answer->keyboardType;
            section.firmwareMinor = answer->firmwareVersion;
            // The flag is set after both numbers, which the thread's readers rely on.
            section.firmwareAnswer = 1;
        }
    }
    return true;
}

}  // namespace

bool KeylockKeyFilter(KeylockSection& section, uint32_t upMask, uint32_t wParam, uint32_t lParam, uint32_t flags,
                      uint8_t scan, uint8_t vk) {
    if (vk == kPositionVk && scan >= kFirstPositionScan && scan <= kLastPositionScan && IsRelease(upMask, flags)) {
        if (section.positionRequest.load() == 1) section.positionAnswer = 1;
        section.lastKeyWParam = wParam;
        section.lastKeyLParam = lParam;
        // For example, scan 2 gives 1 (locked) and scan 5 gives 4.
        section.keyPosition = static_cast<uint32_t>(scan - 1);
        return true;
    }
    if (section.firmwareMode.load() == 1) {
        wedge::KeyEvent key;
        key.scanCode = static_cast<uint8_t>(scan & 0x7F);
        key.virtualKey = vk;
        // Here a release is just the up bit, for either hook, with no previous-down test.
        key.released = (flags & upMask) != 0;
        return TakeFirmwareKey(section, key);
    }
    return false;
}

}  // namespace keylock
