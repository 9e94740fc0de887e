// The remote tone indicator's portable rules: a Sound's duration and its refusal, the bound of a
// synchronous wait, OutputID, State, the meaning of output results, and the pending count shared by
// two threads.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <limits>
#include <thread>

#include "services/remotekeyboard/core/ToneRules.h"

namespace {

using remotekbd::ToneOutcome;
using remotekbd::ToneSettings;
constexpr int32_t kMaxLong = std::numeric_limits<int32_t>::max();

ToneSettings Tones(int32_t tone1Duration, int32_t interToneWait, int32_t tone2Duration) {
    ToneSettings tones;
    tones.tone1Pitch = 1000;
    tones.tone1Duration = tone1Duration;
    tones.interToneWait = interToneWait;
    tones.tone2Pitch = 2000;
    tones.tone2Duration = tone2Duration;
    return tones;
}

TEST(ToneRules, ASoundLastsItsCyclesAndThePausesBetweenThem) {
    struct Case {
        ToneSettings tones;
        int32_t cycles;
        int32_t interSoundWait;
        int64_t duration;
    } cases[] = {
        {Tones(100, 0, 0), 3, 50, 400},  // the port server completes it 400 ms after the start
        {Tones(100, 20, 30), 1, 500, 150},
        {Tones(100, 20, 30), 2, 0, 300},
        {Tones(-5, -5, 40), 2, -10, 80},  // negative times count 0
        {Tones(100, 0, 0), 0, 0, 0},
        {Tones(100, 0, 0), 0, 50, -50},
        {Tones(100, 0, 0), -2, 0, -200},
        {Tones(0, 0, 0), 5, 10, 40},  // only the pauses: nothing sounds, the port server refuses
        {Tones(kMaxLong, kMaxLong, kMaxLong), kMaxLong, kMaxLong, std::numeric_limits<int64_t>::max()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(remotekbd::SoundDurationMs(c.tones, c.cycles, c.interSoundWait), c.duration)
            << c.cycles << " cycles, " << c.interSoundWait << " between";
    }
    EXPECT_EQ(remotekbd::ImmediateDurationMs(Tones(100, 20, 30)), 150);
}

// A Sound that would last no time was reported as played; it is refused before the port server
// hears of it. A synchronous Sound without end would never answer.
TEST(ToneRules, ASoundThatLastsNoTimeOrNeverEndsSynchronouslyIsRefused) {
    struct Case {
        ToneSettings tones;
        int32_t cycles;
        int32_t interSoundWait;
        bool async;
        int32_t answer;
    } cases[] = {
        {Tones(100, 0, 0), 1, 0, false, 0},   {Tones(100, 0, 0), 0, 0, false, 106},
        {Tones(100, 0, 0), 0, 0, true, 106},  {Tones(100, 0, 0), 0, 50, true, 106},
        {Tones(100, 0, 0), -2, 0, true, 106}, {Tones(0, 0, 0), 1, 0, false, 106},
        {Tones(100, 0, 0), -1, 0, true, 0},   {Tones(100, 0, 0), -1, 0, false, 106},
        {Tones(0, 0, 0), 2, 10, false, 0},  // lasts 10 ms; whether it sounds is the port server's test
    };
    for (const Case& c : cases) {
        EXPECT_EQ(remotekbd::CheckSound(c.tones, c.cycles, c.interSoundWait, c.async), c.answer)
            << c.cycles << " cycles, async " << c.async;
    }
    EXPECT_EQ(remotekbd::CheckImmediate(Tones(0, 0, 0)), 106);
    EXPECT_EQ(remotekbd::CheckImmediate(Tones(0, 0, 1)), 0);
}

TEST(ToneRules, ASynchronousWaitIsTheDurationAndTheCommandTimeoutAndAlwaysFinite) {
    struct Case {
        int64_t duration;
        int32_t commandTimeout;
        uint32_t bound;
    } cases[] = {
        {400, 3000, 3400},
        {0, 3000, 3000},
        {-50, 3000, 3000},
        {std::numeric_limits<int64_t>::max(), 3000, 0xFFFFFFFEu},
        {0xFFFFFFFFll, 0, 0xFFFFFFFEu},
    };
    for (const Case& c : cases) EXPECT_EQ(remotekbd::SyncWaitBoundMs(c.duration, c.commandTimeout), c.bound);
}

TEST(ToneRules, OutputIdCountsUpAndSkipsZero) {
    struct Case {
        int32_t current;
        int32_t next;
    } cases[] = {{1, 2}, {2, 3}, {-1, 1}, {kMaxLong, std::numeric_limits<int32_t>::min()}, {0, 1}};
    for (const Case& c : cases) EXPECT_EQ(remotekbd::NextOutputId(c.current), c.next) << c.current;
}

TEST(ToneRules, StateIsErrorWhileAnsweredElseBusyWhilePendingOrTheBuzzerIsBusy) {
    struct Case {
        int32_t stored;
        int32_t pending;
        bool buzzerBusy;
        int32_t state;
    } cases[] = {
        {4, 0, false, 4}, {4, 2, true, 4}, {2, 0, false, 2}, {3, 0, false, 2},
        {2, 1, false, 3}, {2, 0, true, 3}, {3, 2, true, 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(remotekbd::ToneState(c.stored, c.pending, c.buzzerBusy), c.state)
            << c.stored << " " << c.pending << " " << c.buzzerBusy;
    }
}

TEST(ToneRules, OutputResultsByKindAndResult) {
    struct Case {
        int32_t kind;
        int32_t result;
        int32_t extended;
        ToneOutcome outcome;
    } cases[] = {
        {2, 0, 0, ToneOutcome::kSoundDone},
        {2, 107, 0, ToneOutcome::kSoundDone},
        {0x102, 0, 0, ToneOutcome::kSoundDone},  // only the low byte names the kind
        {8, 111, 300, ToneOutcome::kImmediateDone},
        {4, 0, 0, ToneOutcome::kAsyncCompleted},
        {4, 111, 300, ToneOutcome::kAsyncCancelled},
        {4, 111, 0, ToneOutcome::kAsyncFailed},
        {4, 107, 0, ToneOutcome::kAsyncFailed},
        {4, 0, 300, ToneOutcome::kAsyncCompleted},
        {1, 0, 0, ToneOutcome::kIgnored},
        {-1, 0, 0, ToneOutcome::kIgnored},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(remotekbd::ClassifyOutputResult(c.kind, c.result, c.extended), c.outcome)
            << c.kind << " " << c.result << " " << c.extended;
    }
}

TEST(ToneRules, TonePropertiesAreKeptAsGivenAndNamed) {
    ToneSettings tones;
    EXPECT_EQ(tones.Get(14003), 100);
    EXPECT_TRUE(tones.Set(14003, 250));  // the port server clamps its own copy, not this one
    EXPECT_EQ(tones.Get(14003), 250);
    EXPECT_TRUE(tones.Set(14008, -7));
    EXPECT_EQ(tones.interToneWait, -7);
    EXPECT_FALSE(tones.Set(14001, 1));
    EXPECT_FALSE(tones.Get(14009).has_value());
    EXPECT_STREQ(remotekbd::TonePropertyName(14007), "Tone2Duration");
    EXPECT_EQ(remotekbd::TonePropertyName(14501), nullptr);
}

// The port server may finish a tone before Sound has its answer: the tone was reserved first, so
// the count does not stay raised for good.
TEST(PendingTones, AToneFinishedBeforeTheAnswerIsBackLeavesNothingPending) {
    remotekbd::PendingTones pending;
    pending.Reserve();
    pending.Finish();  // the output thread
    EXPECT_EQ(pending.Count(), 0);
    pending.Reserve();
    pending.Withdraw();  // refused
    pending.Finish();    // a stray result never takes it below 0
    EXPECT_EQ(pending.Count(), 0);
    pending.Reserve();
    pending.Reserve();
    pending.Clear();
    EXPECT_EQ(pending.Count(), 0);
}

// The control object's thread reserves tones while the output thread finishes those accepted, as
// fast as both can: no change is lost.
TEST(PendingTones, TwoThreadsLoseNoChange) {
    constexpr int kTones = 2000000;
    remotekbd::PendingTones pending;
    std::atomic<int> accepted{0};
    std::thread output([&] {
        int finished = 0;
        while (finished < kTones) {
            if (accepted.load(std::memory_order_acquire) > finished) {
                pending.Finish();
                ++finished;
            }
        }
    });
    for (int i = 0; i < kTones; ++i) {
        pending.Reserve();
        accepted.fetch_add(1, std::memory_order_release);
    }
    output.join();
    EXPECT_EQ(pending.Count(), 0);
}

}  // namespace
