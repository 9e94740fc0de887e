/*
 * Tests the POS-key layer: the initial shared keyboard table, FindPosKey's choice of which hook
 * events count as POS keys, LowLevelKeyState's tracking of each key's previous state,
 * PosKeyValue's two data formats, FilterPosKey's routing to a sink or to the shared ring, and the
 * KeyRing itself. Events are built in the layout of a keyboard hook's lParam, so the same helpers
 * drive every test. The values FilterPosKey queues or rings are checked against the PosKeyValue
 * encoding shown in its own test.
 */
#include "services/wedge/keyboard/core/PosKeys.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace wedge {
namespace {

// lParam of a key event as the keyboard hook receives it.
uint32_t KeyData(uint8_t scanCode, bool released, bool wasDown) {
    // After the shift the scan code sits in bits 16 to 23, the release flag in bit 31 and the
    // previous-down flag in bit 30, and the low word holds a repeat count of 1. Example:
    // KeyData(0x22, true, false) gives 0x80220001.
    uint32_t flags = scanCode;
    if (released) flags |= 0x8000;
    if (wasDown) flags |= 0x4000;
    return (flags << 16) | 1;
}

// A release of a key that was not down before, the only shape FindPosKey accepts as a POS key in
// the cases below.
HookKeyEvent LoneRelease(uint8_t virtualKey, uint8_t scanCode) {
    return {virtualKey, KeyData(scanCode, true, false)};
}

// Plays the process's claimant: it records each queued value in order, and a test can switch
// DeviceEnabled off.
class Claimant : public PosKeySink {
  public:
    bool DeviceEnabled() const override { return enabled; }
    void QueueKey(uint32_t value) override { queued.push_back(value); }
    bool enabled = true;
    std::vector<uint32_t> queued;
};

TEST(PosKeys, InitialTableHoldsLettersFunctionKeysAndPunctuation) {
    const PosKeyboardShared shared = InitialPosKeyboardShared();
    // Only the first 38 entries are searched by default, though the cases below show filled
    // entries up to index 49.
    EXPECT_EQ(shared.keyCount, 38u);
    EXPECT_EQ(shared.dataFormat, static_cast<uint32_t>(kKeyDataFull));
    EXPECT_EQ(shared.hookHandle, 0u);
    struct Case {
        size_t entry;
        uint32_t breakCode;
        int32_t keyCode;
    };
    // Each case pairs a table index with its break code and key code; indices 38 and 49 lie past
    // keyCount but are still filled, while 50 and 63 stay zero.
    for (const Case& c :
         {Case{0, 0x9E, 2001}, Case{6, 0xA2, 2007}, Case{25, 0xAC, 2026}, Case{26, 0xBB, 2027},
          Case{37, 0xD8, 2038}, Case{38, 0x8F, 2039}, Case{49, 0xA9, 2050}, Case{50, 0, 0}, Case{63, 0, 0}}) {
        EXPECT_EQ(shared.keys[c.entry].breakCode, c.breakCode) << c.entry;
        EXPECT_EQ(shared.keys[c.entry].keyCode, c.keyCode) << c.entry;
    }
}

TEST(PosKeys, OnlyLoneReleasesOfTableKeysOutsideTheReadersKeysArePosKeys) {
    PosKeyboardShared shared = InitialPosKeyboardShared();
    struct Case {
        const char* what;
        HookKeyEvent event;
        std::optional<size_t> entry;
    };
    const Case cases[] = {
        {"G released, never pressed", LoneRelease(0x47, 0x22), 6},
        {"G released after its press", {0x47, KeyData(0x22, true, true)}, std::nullopt},
        {"G pressed", {0x47, KeyData(0x22, false, false)}, std::nullopt},
        {"A has a table entry but is a hex digit", LoneRelease(0x41, 0x1E), std::nullopt},
        {"F likewise", LoneRelease(0x46, 0x21), std::nullopt},
        {"F1, a virtual key outside A to F", LoneRelease(0x70, 0x3B), 26},
        {"Q released alone", LoneRelease(0x51, 0x10), 16},
        {"the card reader's header on Q's scan code", LoneRelease(0xB1, 0x10), std::nullopt},
        {"and its other virtual key", LoneRelease(0xFF, 0x10), std::nullopt},
        {"the break bit in the scan code does not matter", LoneRelease(0x47, 0xA2), 6},
        {"Tab is entry 39, beyond 38 keys", LoneRelease(0x09, 0x0F), std::nullopt},
        {"a scan code in no entry", LoneRelease(0x0D, 0x1C), std::nullopt},
    };
    // The cases show that matching ignores the break bit of the scan code and demands a lone
    // release. They also show that virtual keys A to F and the two card-reader keys on Q's scan
    // code are excluded.
    for (const Case& c : cases) EXPECT_EQ(FindPosKey(shared, c.event), c.entry) << c.what;

    // Raising keyCount to kDesktopPosKeyCount brings Tab, at index 38, into the search.
    shared.keyCount = kDesktopPosKeyCount;
    EXPECT_EQ(FindPosKey(shared, LoneRelease(0x09, 0x0F)), 38u) << "Tab with 50 keys";
    shared.keyCount = 1000;  // a count past the table searches the table only
    EXPECT_EQ(FindPosKey(shared, LoneRelease(0x0D, 0x1C)), std::nullopt);
}

TEST(PosKeys, LowLevelEventsKeepThePreviousStateOfTheirKey) {
    PosKeyboardShared shared = InitialPosKeyboardShared();
    LowLevelKeyState keys;
    struct Step {
        uint32_t scanCode;
        bool extended, released;
        bool posKey;
    };
    // All steps share one LowLevelKeyState, so each step's previous-down bit comes from the
    // earlier steps with the same scan code and extended flag.
    const Step steps[] = {
        {0x22, false, true, true},    // G up, never down: a POS key
        {0x22, false, false, false},  // G down
        {0x22, false, false, false},  // G repeats
        {0x22, false, true, false},   // G up after its press
        {0x22, false, true, true},    // and up again alone
        {0x22, true, false, false},   // an extended key of the same scan code is another key
        {0x22, false, true, true},
    };
    for (const Step& s : steps) {
        // Translate builds the plain-hook lParam, taking the previous-down bit from the state it
        // keeps, and then records this event's own press or release.
        const HookKeyEvent event = keys.Translate(0x47, s.scanCode, s.extended, s.released);
        EXPECT_EQ(FindPosKey(shared, event).has_value(), s.posKey) << std::hex << event.keyData;
    }
}

// A key held when the hook goes in: its release is that of a pressed key, whatever the hook missed.
TEST(PosKeys, KeyHeldWhenTheHookWentInIsNoPosKeyWhenReleased) {
    PosKeyboardShared shared = InitialPosKeyboardShared();
    LowLevelKeyState keys;
    // SetDown marks the key as pressed, so its first release carries the previous-down bit and is
    // ordinary; that release clears the state and makes the next one lone.
    keys.SetDown(0x22, false);
    EXPECT_FALSE(FindPosKey(shared, keys.Translate(0x47, 0x22, false, true)));
    EXPECT_TRUE(FindPosKey(shared, keys.Translate(0x47, 0x22, false, true))) << "the next lone release is";
    // Marking the extended key of scan 0x22 leaves the non-extended key's state alone, so its
    // release is still lone.
    keys.SetDown(0x22, true);  // the extended key of that scan code
    EXPECT_TRUE(FindPosKey(shared, keys.Translate(0x47, 0x22, false, true)));
}

TEST(PosKeys, KeyValueInBothDataFormats) {
    const PosKey g{0xA2, 2007};
    // The full format puts the key code in the high word and 0xE0 followed by the break code in
    // the low word, so 2007 and 0xA2 give 0x07D7E0A2; the code-only format keeps just 2007.
    EXPECT_EQ(PosKeyValue(kKeyDataFull, g), (2007u << 16) | 0xE0A2u);
    EXPECT_EQ(PosKeyValue(kKeyDataCodeOnly, g), 2007u);
}

TEST(PosKeys, FocusDependentKeysGoToTheEnabledClaimantOfThisProcess) {
    PosKeyboardShared shared = InitialPosKeyboardShared();
    Claimant claimant;
    // With focusIndependent at its initial value, each POS key goes to the sink, encoded in
    // whatever data format is current when the key arrives.
    EXPECT_TRUE(FilterPosKey(shared, LoneRelease(0x47, 0x22), &claimant));
    shared.dataFormat = kKeyDataCodeOnly;
    EXPECT_TRUE(FilterPosKey(shared, LoneRelease(0x47, 0x22), &claimant));
    EXPECT_EQ(claimant.queued, (std::vector<uint32_t>{0x07D7E0A2u, 2007u}));

    // A missing sink, a disabled sink or a non-POS event each leaves the key unconsumed, and none
    // of them touches the ring.
    EXPECT_FALSE(FilterPosKey(shared, LoneRelease(0x47, 0x22), nullptr)) << "another process";
    claimant.enabled = false;
    EXPECT_FALSE(FilterPosKey(shared, LoneRelease(0x47, 0x22), &claimant)) << "disabled";
    claimant.enabled = true;
    EXPECT_FALSE(FilterPosKey(shared, {0x47, KeyData(0x22, true, true)}, &claimant)) << "an ordinary key";
    EXPECT_EQ(claimant.queued.size(), 2u);
    EXPECT_EQ(shared.ring.Count(), 0u);
}

TEST(PosKeys, FocusIndependentKeysFillTheRingWhileEnabledAndUntilFull) {
    PosKeyboardShared shared = InitialPosKeyboardShared();
    // In focus-independent mode the sink is ignored, and shared.enabled alone decides whether keys
    // enter the ring.
    shared.focusIndependent = 1;
    Claimant claimant;
    EXPECT_FALSE(FilterPosKey(shared, LoneRelease(0x47, 0x22), &claimant)) << "not enabled";
    shared.enabled = 1;
    for (size_t i = 0; i < kKeyRingSize; ++i) {
        EXPECT_TRUE(FilterPosKey(shared, LoneRelease(0x47, 0x22), nullptr)) << i;
    }
    // A full ring returns false rather than dropping a stored key or overwriting one.
    EXPECT_FALSE(FilterPosKey(shared, LoneRelease(0x47, 0x22), nullptr)) << "a full ring passes keys on";
    EXPECT_TRUE(claimant.queued.empty());
    EXPECT_EQ(shared.ring.Count(), kKeyRingSize);
    // Take returns the oldest value and frees one slot for the F1 that follows; Drain then counts
    // kKeyRingSize - 1 G values plus that F1.
    EXPECT_EQ(shared.ring.Take(), 0x07D7E0A2u);
    EXPECT_TRUE(FilterPosKey(shared, LoneRelease(0x70, 0x3B), nullptr)) << "room again";
    EXPECT_EQ(shared.ring.Drain(), kKeyRingSize);
    EXPECT_EQ(shared.ring.Count(), 0u);
}

TEST(KeyRing, KeepsOrderAcrossTheWrap) {
    // Five rounds of 20 pushes and then 20 takes check that values come out in push order round
    // after round, and that Take reports nothing once the ring is empty.
    KeyRing ring{};
    uint32_t next = 0;
    uint32_t expected = 0;
    for (int round = 0; round < 5; ++round) {
        for (int i = 0; i < 20; ++i) ASSERT_TRUE(ring.Push(next++));
        for (int i = 0; i < 20; ++i) ASSERT_EQ(ring.Take(), expected++);
        EXPECT_EQ(ring.Take(), std::nullopt);
    }
    // After 100 pushes the write position is still kept within the ring's bounds.
    EXPECT_LT(ring.writePosition, kKeyRingSize);
    EXPECT_EQ(ring.readPosition, ring.writePosition);
}

TEST(KeyRing, ReservedButUnwrittenEntryHoldsBackTheTaker) {
    KeyRing ring{};
    // Take returns nothing and leaves count at 1 rather than reading a slot that holds no value
    // yet, so count alone does not let the taker read.
    ring.count = 1;  // a hook has reserved the slot and not yet written it
    EXPECT_EQ(ring.Take(), std::nullopt);
    EXPECT_EQ(ring.Count(), 1u);
}

TEST(KeyRing, ConcurrentPushersLoseNoKeyAndTakeNoneTwice) {
    KeyRing ring{};
    constexpr uint32_t kPerThread = 2000;
    constexpr uint32_t kThreads = 4;
    std::vector<uint32_t> seen(kThreads * kPerThread, 0);
    // One taker spins on Take until all 8000 values have arrived, while four pushers race on Push;
    // each value is tallied at its own index in seen.
    std::thread taker([&] {
        size_t taken = 0;
        while (taken < seen.size()) {
            if (const std::optional<uint32_t> v = ring.Take()) {
                ++seen.at(*v);
                ++taken;
            }
        }
    });
    std::vector<std::thread> pushers;
    for (uint32_t t = 0; t < kThreads; ++t) {
        // Each thread pushes its own range, t * 2000 to t * 2000 + 1999, and yields while the ring
        // is full so that no value is skipped.
        pushers.emplace_back([&ring, t] {
            for (uint32_t i = 0; i < kPerThread; ++i) {
                while (!ring.Push(t * kPerThread + i)) std::this_thread::yield();
            }
        });
    }
    for (std::thread& p : pushers) p.join();
    taker.join();
    EXPECT_EQ(ring.Count(), 0u);
    // A tally of exactly one for every value shows that no push was lost and no slot was taken
    // twice.
    for (size_t v = 0; v < seen.size(); ++v) ASSERT_EQ(seen[v], 1u) << v;
}

}  // namespace
}  // namespace wedge
