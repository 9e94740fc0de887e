// The hand-over of finished blocks between the hook and the receive thread, raced on two threads as
// back-to-back swipes race a busy receiver. Each swipe carries its number; the receiver must see
// whole blocks in rising order, and once both sides stop, nothing may be left stuck between them: a
// hand-over that sticks eats every later swipe for as long as the library stays loaded. Several
// pairs of threads race at once, each pair on a section of its own, for a fixed time.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "services/wedge/msr/core/KeyCollector.h"
#include "tests/sim/msr/SwipeKeys.h"

namespace msr {
namespace {

constexpr uint32_t kKeyUp = 0x80;  // LLKHF_UP
constexpr auto kBudget = std::chrono::milliseconds(1500);
constexpr int kPairs = 3;
// A swipe that starts while a block is pending is thrown away. So many of them in a row, with the
// receiver taking all the time, means the hand-over has stuck.
constexpr uint32_t kStuckAfter = 100000;

// Short swipes, so that hand-overs come as fast as they can: two bytes of the swipe's number.
std::vector<HookKey> SwipeOf(uint32_t number) {
    const std::vector<uint8_t> block = {static_cast<uint8_t>(number >> 8), static_cast<uint8_t>(number)};
    std::vector<HookKey> keys;
    for (const sim::SwipeKey& key : sim::SwipeKeystrokes(block, sim::kHeaderOld)) {
        keys.push_back(LowLevelKey(key.virtualKey, key.scanCode, kKeyUp));
    }
    return keys;
}

uint16_t NumberOf(const uint8_t* block) {
    return static_cast<uint16_t>(block[0] << 8 | block[1]);
}

// Later in the (wrapping) numbering: blocks are lost while one waits, never reordered.
bool After(uint16_t number, uint16_t last) {
    const uint16_t ahead = static_cast<uint16_t>(number - last);
    return ahead != 0 && ahead < 0x8000;
}

// One hook and one receiver on a section; what went wrong, or empty.
std::string Race(std::chrono::steady_clock::time_point deadline) {
    auto section = std::make_unique<HookSection>();
    *section = HookSection{};
    std::atomic<bool> stop{false};
    std::atomic<bool> torn{false};

    std::thread receiver([&] {
        uint8_t block[kBlockCapacity];
        uint16_t last = 0;
        while (!stop.load()) {
            const size_t n = TakeReadyBlock(*section, block, sizeof block);
            if (n == 0) continue;
            const uint16_t number = NumberOf(block);
            if (n != 3 || block[2] != 0x0D || !After(number, last)) torn = true;
            last = number;
        }
    });
    uint32_t swiped = 0;
    uint32_t tick = 0;
    uint32_t thrownAway = 0;
    while (std::chrono::steady_clock::now() < deadline && !torn.load() && thrownAway < kStuckAfter) {
        thrownAway = PendingLength(*section) != 0 ? thrownAway + 1 : 0;
        for (const HookKey& key : SwipeOf(++swiped)) CollectMsrKey(*section, key, ++tick);
    }
    stop = true;
    receiver.join();
    if (torn.load()) return "a block came torn or out of order";

    // Both sides at rest: the receiver takes what waits, and the next swipe is delivered.
    uint8_t block[kBlockCapacity];
    while (TakeReadyBlock(*section, block, sizeof block) != 0) {
    }
    if (ReadyLength(*section) != 0 || PendingLength(*section) != 0) {
        return "a block stuck after " + std::to_string(swiped) + " swipes";
    }
    for (const HookKey& key : SwipeOf(++swiped)) CollectMsrKey(*section, key, ++tick);
    if (TakeReadyBlock(*section, block, sizeof block) != 3 ||
        NumberOf(block) != static_cast<uint16_t>(swiped)) {
        return "the swipe after the race was not delivered";
    }
    return {};
}

TEST(HandOverStressTest, BlocksRacingTheReceiverNeverStickOrTear) {
    const auto deadline = std::chrono::steady_clock::now() + kBudget;
    std::string faults[kPairs];
    std::vector<std::thread> pairs;
    for (std::string& fault : faults) pairs.emplace_back([&fault, deadline] { fault = Race(deadline); });
    for (std::thread& pair : pairs) pair.join();
    for (const std::string& fault : faults) EXPECT_EQ(fault, "");
}

}  // namespace
}  // namespace msr
