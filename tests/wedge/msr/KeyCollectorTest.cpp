#include "services/wedge/msr/core/KeyCollector.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "tests/sim/msr/SwipeKeys.h"

namespace msr {
namespace {

using Bytes = std::vector<uint8_t>;
using sim::SwipeKey;

constexpr uint8_t kScanAlt = 0x38;
constexpr uint32_t kUp = 0x80;  // LLKHF_UP

HookKey Release(SwipeKey key) {
    return LowLevelKey(key.virtualKey, key.scanCode, kUp);
}
HookKey Press(SwipeKey key) {
    return LowLevelKey(key.virtualKey, key.scanCode, 0);
}

// A fresh section, as the library loads it, and the keys fed to it.
class KeyCollectorTest : public testing::Test {
  protected:
    KeyCollectorTest() : section_(std::make_unique<HookSection>()) {
        *section_ = HookSection{};
        section_->keyboardType = 5;
    }

    // Feeds every key and answers how many the filter ate.
    size_t Type(const std::vector<HookKey>& keys) {
        size_t eaten = 0;
        for (const HookKey& key : keys) eaten += CollectMsrKey(*section_, key, ++tick_).eat ? 1 : 0;
        return eaten;
    }
    size_t Swipe(const Bytes& block, SwipeKey header = sim::kHeaderType5) {
        std::vector<HookKey> keys;
        for (const SwipeKey& key : sim::SwipeKeystrokes(block, header)) keys.push_back(Release(key));
        return Type(keys);
    }
    Bytes Take() {
        uint8_t out[kBlockCapacity];
        const size_t n = TakeReadyBlock(*section_, out, sizeof out);
        return Bytes(out, out + n);
    }

    std::unique_ptr<HookSection> section_;
    uint32_t tick_ = 0;
};

TEST_F(KeyCollectorTest, SwipeBecomesOneBlockAndNoKeyReachesTheApplication) {
    const Bytes block = {0x82, 0x12, 0x0B, 0xAF, 0x3C};
    const std::vector<SwipeKey> keys = sim::SwipeKeystrokes(block);
    EXPECT_EQ(Swipe(block), keys.size());
    EXPECT_EQ(Take(), (Bytes{0x82, 0x12, 0x0B, 0xAF, 0x3C, 0x0D}));
    EXPECT_EQ(section_->headerTick, 1u);
    EXPECT_EQ(section_->endTick, keys.size());
    EXPECT_TRUE(Take().empty());
}

TEST_F(KeyCollectorTest, HeaderOfTypeFiveNeedsSuchAKeyboardOrIgnoreKeyboardType) {
    struct Case {
        uint32_t keyboardType;
        uint32_t ignore;
        SwipeKey header;
        bool taken;
    };
    const Case cases[] = {
        {5, 0, sim::kHeaderType5, true}, {3, 0, sim::kHeaderType5, false}, {3, 1, sim::kHeaderType5, true},
        {3, 0, {0x10, 0xFF}, false},     {5, 0, {0x10, 0xFF}, true},       {3, 0, sim::kHeaderOld, true},
    };
    for (const Case& c : cases) {
        *section_ = HookSection{};
        section_->keyboardType = c.keyboardType;
        section_->ignoreKeyboardType = c.ignore;
        // Break-only releases of the header, keypad 3, keypad 1, then Enter.
        const size_t eaten = Swipe({0x31}, c.header);
        EXPECT_EQ(eaten, c.taken ? 4u : 0u) << c.keyboardType << " " << int{c.header.virtualKey};
        EXPECT_EQ(Take(), c.taken ? (Bytes{0x31, 0x0D}) : Bytes{});
    }
}

TEST_F(KeyCollectorTest, PlainKeyboardProcTellsBreakOnlyFromAReleaseOfAHeldKey) {
    // lParam high word: bit 15 transition (released), bit 14 previous state (down).
    const auto keyboardProc = [](SwipeKey key, uint32_t highFlags) {
        return KeyboardProcKey(key.virtualKey,
                               static_cast<int64_t>((uint64_t{highFlags | key.scanCode} << 16) | 1));
    };
    EXPECT_FALSE(CollectMsrKey(*section_, keyboardProc(sim::kHeaderType5, 0xC000), 1).eat);
    EXPECT_TRUE(CollectMsrKey(*section_, keyboardProc(sim::kHeaderType5, 0x8000), 2).eat);
    EXPECT_TRUE(CollectMsrKey(*section_, keyboardProc(sim::DigitKey(4), 0x8000), 3).eat);
    EXPECT_TRUE(CollectMsrKey(*section_, keyboardProc(sim::DigitKey(0xB), 0x8000), 4).eat);
    EXPECT_TRUE(CollectMsrKey(*section_, keyboardProc(sim::kEnter, 0x8000), 5).eat);
    EXPECT_EQ(Take(), (Bytes{0x4B, 0x0D}));
}

TEST_F(KeyCollectorTest, KeyPressedInsideABlockAbandonsItAndReachesTheApplication) {
    EXPECT_EQ(Type({Release(sim::kHeaderType5), Release(sim::DigitKey(3))}), 2u);
    EXPECT_FALSE(CollectMsrKey(*section_, Press(sim::DigitKey(1)), 9).eat);
    EXPECT_EQ(section_->collecting, 0u);
    // The rest of the burst is ordinary input now, and no block comes of it.
    EXPECT_EQ(Type({Release(sim::DigitKey(1)), Release(sim::kEnter)}), 0u);
    EXPECT_TRUE(Take().empty());
}

TEST_F(KeyCollectorTest, KeypadHeaderStartsABlockAndItsLastAltPasses) {
    const uint8_t header[] = {kScanAlt, 0x4F, 0x50, 0x49, kScanAlt};
    for (uint8_t scan : header) {
        EXPECT_FALSE(CollectMsrKey(*section_, Press(SwipeKey{scan, 0x12}), ++tick_).eat);
    }
    EXPECT_EQ(section_->collecting, 1u);
    EXPECT_EQ(section_->headerTick, 0u);
    EXPECT_EQ(Type({Release(sim::DigitKey(0)), Release(sim::DigitKey(0xD)), Release(sim::kEnter)}), 3u);
    EXPECT_EQ(Take(), (Bytes{0x0D, 0x0D}));
}

TEST_F(KeyCollectorTest, SecondBlockWaitsAndAThirdIsThrownAway) {
    Swipe({0x01});
    Swipe({0x02});
    EXPECT_EQ(PendingLength(*section_), 2u);
    // Eaten all the same, but lost: no room for it.
    EXPECT_EQ(Swipe({0x03}), 4u);
    EXPECT_EQ(Take(), (Bytes{0x01, 0x0D}));
    EXPECT_EQ(PendingLength(*section_), 0u);
    Swipe({0x04});  // behind the promoted block, it waits again
    EXPECT_EQ(Take(), (Bytes{0x02, 0x0D}));
    EXPECT_EQ(Take(), (Bytes{0x04, 0x0D}));
    EXPECT_TRUE(Take().empty());
}

TEST_F(KeyCollectorTest, BlockBeyondTheBufferIsGivenUp) {
    // 299 data bytes and the closing byte fill the buffer exactly.
    EXPECT_EQ(Swipe(Bytes(kBlockCapacity - 1, 0x5A)), 2 + 2 * (kBlockCapacity - 1));
    EXPECT_EQ(Take().size(), kBlockCapacity);

    // With 300 data bytes there is no room for the closing byte: dropped, every key eaten.
    EXPECT_EQ(Swipe(Bytes(kBlockCapacity, 0x5A)), 2 + 2 * kBlockCapacity);
    EXPECT_TRUE(Take().empty());

    // A digit beyond 300 bytes ends the collection and reaches the application, as does the rest.
    const size_t keys = sim::SwipeKeystrokes(Bytes(kBlockCapacity + 1, 0x5A)).size();
    EXPECT_EQ(Swipe(Bytes(kBlockCapacity + 1, 0x5A)), 1 + 2 * kBlockCapacity);
    EXPECT_EQ(section_->collecting, 0u);
    EXPECT_LT(2 + 2 * kBlockCapacity, keys);
    EXPECT_TRUE(Take().empty());
}

TEST_F(KeyCollectorTest, TakeNeverCopiesMoreThanAsked) {
    Swipe({0x01, 0x02, 0x03});
    uint8_t out[2] = {};
    EXPECT_EQ(TakeReadyBlock(*section_, out, sizeof out), 2u);
    EXPECT_EQ(out[1], 0x02);
}

TEST_F(KeyCollectorTest, FirmwareAnswerIsLearnedAndTheUsersKeysAreKept) {
    section_->keyboardType = 0;
    BeginFirmwareRequest(*section_);
    const SwipeKey alt{kScanAlt, 0x12};
    const SwipeKey kp1{0x4F, 0x61}, kp5{0x4C, 0x65};
    const SwipeKey userQ{0x10, 0x51};
    // Alt, 5, Alt; the user's Q; Alt, 1, 5, Alt.
    const std::vector<HookKey> keys = {Press(alt), Release(kp5), Release(alt), Press(userQ), Release(userQ),
                                       Press(alt), Release(kp1), Release(kp5), Release(alt)};
    std::vector<uint8_t> passed;
    for (const HookKey& key : keys) {
        const KeyVerdict verdict = CollectMsrKey(*section_, key, ++tick_);
        if (!verdict.eat) passed.push_back(key.virtualKey);
        for (const wedge::SettledKey& s : verdict.settled) {
            if (verdict.eat && s.owner == wedge::KeyOwner::kApplication) passed.push_back(s.key.virtualKey);
        }
    }
    EXPECT_TRUE(FirmwareAnswered(*section_));
    EXPECT_EQ(section_->keyboardType, 5u);
    EXPECT_EQ(section_->firmwareVersion, 15u);
    EXPECT_EQ(passed, (std::vector<uint8_t>{0x51, 0x51}));

    // The user's Alt that is still held when the wait ends is handed back to be posted.
    BeginFirmwareRequest(*section_);
    EXPECT_TRUE(CollectMsrKey(*section_, Press(alt), ++tick_).eat);
    const wedge::SettledKeys held = EndFirmwareRequest(*section_);
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0].owner, wedge::KeyOwner::kApplication);
    EXPECT_FALSE(FirmwareAnswered(*section_));
    // Detection is over: Alt is ordinary input again.
    EXPECT_FALSE(CollectMsrKey(*section_, Press(alt), ++tick_).eat);
}

TEST_F(KeyCollectorTest, SwipeDuringTheFirmwareWaitIsStillCollected) {
    BeginFirmwareRequest(*section_);
    Swipe({0x42});
    EXPECT_EQ(Take(), (Bytes{0x42, 0x0D}));
}

TEST_F(KeyCollectorTest, RepostedKeysPassUntouched) {
    HookKey header = Release(sim::kHeaderType5);
    header.reposted = true;
    EXPECT_FALSE(CollectMsrKey(*section_, header, 1).eat);
    EXPECT_EQ(section_->collecting, 0u);
}

}  // namespace
}  // namespace msr
