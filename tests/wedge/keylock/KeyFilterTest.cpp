/*
 * Tests KeylockKeyFilter, which sees each key from the keylock's plain or low-level hook and
 * decides whether to eat it. Releases of key 0xFF with scan codes 2 to 5 set the shared key
 * position. During a firmware query, the Alt-and-keypad numbers are parsed and eaten, and user
 * keys typed inside them are kept. Each filter test starts from a fresh KeylockSection, and the
 * section's bounded stores KeptKeys and WakeList are tested on their own at the end.
 */
#include <gtest/gtest.h>

#include <vector>

#include "services/wedge/keylock/core/KeylockKeyFilter.h"

namespace keylock {
namespace {

// The section is constant-initialised, so a library that loads it in a new process does not reset it.
[[maybe_unused]] constexpr KeylockSection kFresh{};

enum class Hook { kPlain, kLowLevel };

// One key event as the hook of that kind passes it to the filter.
bool Feed(KeylockSection& section, Hook hook, uint8_t vk, uint8_t scan, bool released, bool wasDown = false) {
    // The plain hook gets the lParam layout of a keyboard message, with the up and previous-down
    // flags in its high word, and the filter is passed that word as its flags.
    if (hook == Hook::kPlain) {
        uint32_t flags = scan;
        if (released) flags |= kPlainHookUpMask;
        if (wasDown) flags |= kPlainHookPreviousDown;
        const uint32_t lParam = (flags << 16) | 1;
        return KeylockKeyFilter(section, kPlainHookUpMask, vk, lParam, lParam >> 16, scan, vk);
    }
    // The low-level hook has no previous-down flag, so wasDown is dropped; wParam is the key-down
    // (0x100) or key-up (0x101) message, and 0x1234 is a marker the trace test looks for.
    const uint32_t flags = released ? kLowLevelHookUpMask : 0;
    return KeylockKeyFilter(section, kLowLevelHookUpMask, released ? 0x101 : 0x100, 0x1234, flags, scan, vk);
}

struct PositionCase {
    const char* name;
    uint8_t vk;
    uint8_t scan;
    bool released;
    bool wasDown;
    bool eaten;
    uint32_t position;  // the shared position afterwards (2 before)
};

TEST(KeylockKeyFilter, PositionKeys) {
    const PositionCase cases[] = {
        {"scan 2 locked", 0xFF, 2, true, false, true, 1},
        {"scan 3 normal", 0xFF, 3, true, false, true, 2},
        {"scan 4 supervisor", 0xFF, 4, true, false, true, 3},
        {"scan 5 fourth", 0xFF, 5, true, false, true, 4},
        {"press passes", 0xFF, 4, false, false, false, 2},
        {"scan 1 passes", 0xFF, 1, true, false, false, 2},
        {"scan 6 passes", 0xFF, 6, true, false, false, 2},
        {"another key passes", 0x41, 4, true, false, false, 2},
    };
    // Every case runs through both hooks. The position becomes scan minus 1 only for a release of
    // vk 0xFF with scan 2 to 5, so scan 4 gives 3.
    for (Hook hook : {Hook::kPlain, Hook::kLowLevel}) {
        for (const PositionCase& c : cases) {
            KeylockSection section;
            EXPECT_EQ(Feed(section, hook, c.vk, c.scan, c.released, c.wasDown), c.eaten) << c.name;
            EXPECT_EQ(section.keyPosition.load(), c.position) << c.name;
        }
    }
}

TEST(KeylockKeyFilter, PlainHookReleaseOfAKeyHeldDownIsNotAPosition) {
    KeylockSection section;
    // Only the plain hook reports the previous-down bit, and a release with that bit set is a key
    // that was held down, not a turn of the lock.
    EXPECT_FALSE(Feed(section, Hook::kPlain, 0xFF, 4, true, true));
    EXPECT_EQ(section.keyPosition.load(), kPositionNormal);
}

TEST(KeylockKeyFilter, PositionKeyAnswersAWaitingQueryAndIsKeptForTheTrace) {
    KeylockSection section;
    Feed(section, Hook::kLowLevel, 0xFF, 2, true);
    // No query was waiting, so the position is stored but not reported as an answer.
    EXPECT_EQ(section.positionAnswer.load(), 0u);
    section.positionRequest = 1;
    Feed(section, Hook::kLowLevel, 0xFF, 5, true);
    EXPECT_EQ(section.positionAnswer.load(), 1u);
    EXPECT_EQ(section.keyPosition.load(), kPositionFourth);
    // The last eaten key's wParam and lParam are kept exactly as the low-level hook passed them.
    EXPECT_EQ(section.lastKeyWParam.load(), 0x101u);
    EXPECT_EQ(section.lastKeyLParam.load(), 0x1234u);
}

constexpr uint8_t kVkAlt = 0x12;
constexpr uint8_t kScanAlt = 0x38;
// Keypad digit virtual keys start at 0x60, so Pad(3) is 0x63.
uint8_t Pad(int digit) {
    return static_cast<uint8_t>(0x60 + digit);
}

struct Key {
    uint8_t vk;
    uint8_t scan;
    bool released;
};
constexpr Key AltDown{kVkAlt, kScanAlt, false};
constexpr Key AltUp{kVkAlt, kScanAlt, true};
Key PadDown(int digit) {
    return {Pad(digit), static_cast<uint8_t>(0x47 + digit), false};
}
Key PadUp(int digit) {
    return {Pad(digit), static_cast<uint8_t>(0x47 + digit), true};
}

TEST(KeylockKeyFilter, FirmwareAnswerIsTakenAndEaten) {
    for (Hook hook : {Hook::kPlain, Hook::kLowLevel}) {
        KeylockSection section;
        section.firmwareMode = 1;
        // The first number, Alt held over 1, gives the major of 1. The second, Alt held over 2 and
        // 3, gives the minor of 23, which shows digits count on their press even without a
        // release.
        const std::vector<Key> answer = {AltDown, PadDown(1), PadUp(1), AltUp, AltDown, PadDown(2), PadDown(3), AltUp};
        for (const Key& key : answer) {
            EXPECT_TRUE(Feed(section, hook, key.vk, key.scan, key.released));
        }
        EXPECT_EQ(section.firmwareAnswer.load(), 1u);
        EXPECT_EQ(section.firmwareMajor.load(), 1u);  // a digit's press and release count once
        EXPECT_EQ(section.firmwareMinor.load(), 23u);
        // No user key came between the answer's keys, so nothing is kept.
        EXPECT_EQ(section.keptKeys.Size(), 0u);
    }
}

TEST(KeylockKeyFilter, ApplicationKeysDuringTheFirmwareQueryAreKeptOrPassed) {
    KeylockSection section;
    section.firmwareMode = 1;
    // Outside a number the user's key goes straight on.
    EXPECT_FALSE(Feed(section, Hook::kLowLevel, 'A', 0x1E, false));
    // Inside one it is taken with the answer's keys and kept for typing again.
    EXPECT_TRUE(Feed(section, Hook::kLowLevel, kVkAlt, kScanAlt, false));
    EXPECT_TRUE(Feed(section, Hook::kLowLevel, Pad(4), 0x4B, false));
    EXPECT_TRUE(Feed(section, Hook::kLowLevel, 'B', 0x30, false));
    EXPECT_TRUE(Feed(section, Hook::kLowLevel, kVkAlt, kScanAlt, true));
    ASSERT_EQ(section.keptKeys.Size(), 1u);
    wedge::KeyEvent kept[4];
    ASSERT_EQ(section.keptKeys.Drain(kept, 4), 1u);
    EXPECT_EQ(kept[0].virtualKey, 'B');
    EXPECT_EQ(section.keptKeys.Size(), 0u);
    EXPECT_EQ(section.firmwareAnswer.load(), 0u);  // one number only so far
}

TEST(KeylockKeyFilter, OutsideFirmwareModeOtherKeysPass) {
    KeylockSection section;
    for (const Key& key : {AltDown, PadDown(1), AltUp}) {
        // With firmwareMode off, Alt and keypad digits belong to the user and are neither eaten
        // nor parsed.
        EXPECT_FALSE(Feed(section, Hook::kLowLevel, key.vk, key.scan, key.released));
    }
    EXPECT_EQ(section.firmwareMajor.load(), 0u);
}

TEST(KeptKeys, BoundedAndDrainedInOrder) {
    KeptKeys keys;
    for (size_t i = 0; i < KeptKeys::kCapacity; ++i) {
        // The store fills to capacity, and the next Push fails rather than overwriting the oldest
        // entry.
        EXPECT_TRUE(keys.Push({static_cast<uint8_t>(i), static_cast<uint8_t>(i), false}));
    }
    EXPECT_FALSE(keys.Push({1, 1, true}));
    wedge::KeyEvent out[3];
    ASSERT_EQ(keys.Drain(out, 3), 3u);  // never beyond the caller's room
    EXPECT_EQ(out[2].virtualKey, 2);
    EXPECT_EQ(keys.Size(), 0u);
    // An empty store returns 0 even when given a null buffer.
    EXPECT_EQ(keys.Drain(nullptr, 5), 0u);
}

TEST(WakeList, SlotsAreTakenAndFreed) {
    WakeList list;
    // Thread ids fill slots in order, with id t landing in slot t - 1, and -1 signals that no slot
    // is free.
    for (uint32_t t = 1; t <= WakeList::kCapacity; ++t) EXPECT_EQ(list.Add(t), static_cast<int>(t - 1));
    EXPECT_EQ(list.Add(99), -1) << "full";
    list.Remove(5);
    EXPECT_EQ(list.At(5), 0u);
    // The slot freed by Remove is the one handed out again.
    EXPECT_EQ(list.Add(99), 5);
    EXPECT_EQ(list.At(5), 99u);
    // Zero marks a free slot, so it is refused as a thread id.
    EXPECT_EQ(list.Add(0), -1) << "no thread";
    // Out-of-range indices are ignored by Remove and read as 0 by At.
    list.Remove(-1);
    list.Remove(WakeList::kCapacity);
    EXPECT_EQ(list.At(WakeList::kCapacity), 0u);
}

}  // namespace
}  // namespace keylock
