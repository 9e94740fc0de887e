#include "portservers/remotekeyboard/core/ToneCtrl.h"
#include "portservers/remotekeyboard/core/ToneQueue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <tuple>
#include <ostream>
#include <string>
#include <vector>

namespace rkbd {
namespace {

// A buzzer frame the player sent: when, and on (with its pitch) or off.
struct Edge {
    uint64_t at;
    bool on;
    int32_t hz;
    bool operator==(const Edge& other) const { return at == other.at && on == other.on && hz == other.hz; }
};

std::ostream& operator<<(std::ostream& out, const Edge& edge) {
    return out << (edge.on ? "on " : "off ") << edge.hz << " at " << edge.at;
}

// The line's remembered tone frequency, which off frames carry.
constexpr int32_t kOffHz = 1200;

Edge On(uint64_t at, int32_t hz) {
    return {at, true, hz};
}
Edge Off(uint64_t at) {
    return {at, false, kOffHz};
}

struct RecordingOutput final : ToneOutput {
    int32_t SendTone(int32_t on, int32_t hz, int32_t, int32_t, int32_t clientId) override {
        if (calls++ == failAt) return failWith;
        edges.push_back({now, on != 0, hz});
        clientIds.push_back(clientId);
        return 0;
    }
    int32_t ToneFrequency() override { return kOffHz; }

    uint64_t now = 0;
    std::vector<Edge> edges;
    std::vector<int32_t> clientIds;
    int64_t calls = 0;
    int64_t failAt = -1;  // the frame of this call (from 0) cannot be queued
    int32_t failWith = 0;
};

struct Tone {
    int32_t pitch1, duration1, wait, pitch2, duration2, cycles, soundWait;
    int32_t volume1 = 100;
    int32_t volume2 = 100;
};

CToneCtrl Request(const Tone& t) {
    CToneCtrl request;
    request.clientId = 0x40001;
    request.tone1Pitch = t.pitch1;
    request.tone1Volume = t.volume1;
    request.tone1Duration = t.duration1;
    request.interToneWait = t.wait;
    request.tone2Pitch = t.pitch2;
    request.tone2Volume = t.volume2;
    request.tone2Duration = t.duration2;
    request.numberOfCycles = t.cycles;
    request.interSoundWait = t.soundWait;
    request.ComputeTimes();
    return request;
}

// Plays a request from `start`, looking every millisecond, until it ends or `limit` ms have passed;
// the time it ended (0 when it did not) and its result.
struct Played {
    uint64_t endedAt = 0;
    int32_t result = -1;
};
Played Play(CToneCtrl& request, RecordingOutput& output, uint64_t start, uint64_t limit) {
    TonePlayer player;
    player.Start(request);
    for (uint64_t now = start; now <= start + limit; ++now) {
        output.now = now;
        int32_t result = -1;
        if (player.Advance(request, now, output, &result)) return {now, result};
    }
    return {};
}

struct TimingCase {
    const char* name;
    Tone tone;
    std::vector<Edge> edges;  // from a start at 0
    uint64_t endsAt;
};

class ToneTimingTest : public ::testing::TestWithParam<TimingCase> {};

TEST_P(ToneTimingTest, EdgesAndEndAtTheirTimes) {
    const TimingCase& c = GetParam();
    CToneCtrl request = Request(c.tone);
    RecordingOutput output;
    const uint64_t start = 5000;
    const Played played = Play(request, output, start, 100000);

    std::vector<Edge> expected = c.edges;
    for (Edge& edge : expected) edge.at += start;
    EXPECT_EQ(output.edges, expected);
    EXPECT_EQ(played.endedAt, start + c.endsAt);
    EXPECT_EQ(played.result, 0);
    for (size_t i = 0; i < output.edges.size(); ++i) {
        EXPECT_EQ(output.clientIds[i], output.edges[i].on ? 0x40001 : kToneOffClientId) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ToneTimingTest,
    ::testing::Values(
        // Off between cycles because of the pause, and once more at the end.
        TimingCase{"ThreeCyclesWithPause",
                   {1000, 100, 0, 0, 0, 3, 50},
                   {On(0, 1000), Off(100), On(150, 1000), Off(250), On(300, 1000), Off(400), Off(400)},
                   400},
        // Nothing to play: one off frame, at once.
        TimingCase{"NoCycles", {1000, 100, 0, 0, 0, 0, 50}, {Off(0)}, 0},
        // Two tones without pauses: the buzzer stays on from the first tone to the end.
        TimingCase{"TwoTonesNoPauses",
                   {1000, 100, 0, 2000, 50, 2, 0},
                   {On(0, 1000), On(100, 2000), On(150, 1000), On(250, 2000), Off(300)},
                   300},
        // A pause between the tones switches off after each.
        TimingCase{"InterToneWait",
                   {1000, 200, 50, 2000, 100, 1, 0},
                   {On(0, 1000), Off(200), On(250, 2000), Off(350), Off(350)},
                   350},
        // 3 × 350 + 100 × 2.
        TimingCase{"CycleAndTotal",
                   {1000, 200, 50, 2000, 100, 3, 100},
                   {On(0, 1000), Off(200), On(250, 2000), Off(350), On(450, 1000), Off(650), On(700, 2000),
                    Off(800), On(900, 1000), Off(1100), On(1150, 2000), Off(1250), Off(1250)},
                   1250},
        // A silent first tone only takes its time.
        TimingCase{
            "SilentFirstTone", {0, 100, 0, 2000, 100, 2, 0}, {On(100, 2000), On(300, 2000), Off(400)}, 400},
        // Without a first tone the cycle is the second one alone.
        TimingCase{"SecondToneOnly",
                   {0, 0, 0, 2000, 100, 2, 100},
                   {On(0, 2000), Off(100), On(200, 2000), Off(300), Off(300)},
                   300}),
    [](const ::testing::TestParamInfo<TimingCase>& info) { return std::string(info.param.name); });

TEST(ToneCtrl, ModesAndOffsets) {
    struct Case {
        int32_t duration, pitch, volume, mode;
    } modes[] = {{0, 1000, 100, kToneAbsent}, {-5, 1000, 100, kToneAbsent}, {10, 0, 100, kToneSilent},
                 {10, 1000, 0, kToneSilent},  {10, -1, 100, kToneSilent},   {10, 1000, 1, kToneSounding}};
    for (const Case& c : modes) {
        EXPECT_EQ(CToneCtrl::ModeOf(c.duration, c.pitch, c.volume), c.mode) << c.duration << " " << c.pitch;
    }

    CToneCtrl fresh;
    EXPECT_EQ(fresh.tone1Volume, 100);
    EXPECT_EQ(fresh.tone2Volume, 100);
    EXPECT_EQ(fresh.result, 0);

    const CToneCtrl r = Request({1000, 200, 50, 2000, 100, 3, 100});
    EXPECT_EQ(r.tone1End, 200);
    EXPECT_EQ(r.tone2Start, 250);
    EXPECT_EQ(r.cycle, 350);
    EXPECT_EQ(r.period, 450);
    EXPECT_EQ(r.total, 1250);
    EXPECT_FALSE(r.forever);

    // Negative waits count as 0; −1 cycles plays for ever.
    const CToneCtrl endless = Request({1000, 100, -7, 0, 0, -1, -3});
    EXPECT_TRUE(endless.forever);
    EXPECT_EQ(endless.tone2Start, 100);
    EXPECT_EQ(endless.period, 100);

    // The largest parameters do not overflow the offsets.
    const int32_t max = std::numeric_limits<int32_t>::max();
    const CToneCtrl huge = Request({1000, max, max, 1000, max, max, max});
    EXPECT_GT(huge.cycle, 0);
    EXPECT_GT(huge.total, huge.cycle);
}

// Modes set by hand that say a tone sounds although no tone takes time: the request ends at once
// instead of cycling without end at one instant.
TEST(TonePlayer, RequestWithoutTimeEndsAtOnce) {
    CToneCtrl request = Request({1000, 0, 0, 0, 0, -1, 0});
    request.tone1Mode = kToneSounding;
    RecordingOutput output;
    EXPECT_EQ(Play(request, output, 5, 10).endedAt, 5u);
    EXPECT_EQ(output.edges, (std::vector<Edge>{Off(5)}));
}

TEST(TonePlayer, EndlessRequestKeepsCycling) {
    CToneCtrl request = Request({1000, 100, 0, 0, 0, -1, 100});
    RecordingOutput output;
    EXPECT_EQ(Play(request, output, 0, 10000).endedAt, 0u);
    EXPECT_EQ(request.cyclesDone, 50);
    EXPECT_EQ(output.edges.size(), 101u);
}

// A buzzer frame the line cannot take ends the request with its code; the tone is switched off.
TEST(TonePlayer, FrameThatCannotBeQueuedEndsTheRequestWithItsCode) {
    struct Case {
        int64_t failAt;
        int32_t code;
        uint64_t endsAt;
    } cases[] = {{0, 111, 0}, {1, 106, 100}, {2, 111, 150}, {6, 111, 400}};
    for (const Case& c : cases) {
        CToneCtrl request = Request({1000, 100, 0, 0, 0, 3, 50});
        RecordingOutput output;
        output.failAt = c.failAt;
        output.failWith = c.code;
        const Played played = Play(request, output, 0, 1000);
        EXPECT_EQ(played.result, c.code) << c.failAt;
        EXPECT_EQ(played.endedAt, c.endsAt) << c.failAt;
        // A failed on frame is followed by an off frame; a failed off frame is the last one.
        ASSERT_FALSE(output.edges.empty());
        EXPECT_EQ(output.edges.back().on, c.failAt == 1) << c.failAt;
    }
}

// ---- The tone queue of a buzzer that several applications share ----

constexpr int32_t kFirst = 0x40000;  // two clients of the buzzer
constexpr int32_t kSecond = 0x40001;

class ToneQueueTest : public ::testing::Test {
  protected:
    using Result = std::tuple<int32_t, int32_t, int32_t, int32_t>;  // client, output id, result, extended

    // A request of `client`: tone 1 of 100 ms, `cycles` cycles (−1 for ever).
    static std::unique_ptr<CToneCtrl> Make(int32_t client, int32_t kind, int32_t outputId,
                                           int32_t cycles = 1) {
        auto request = std::make_unique<CToneCtrl>(Request({1000, 100, 0, 0, 0, cycles, 0}));
        request->clientId = client;
        request->kind = kind;
        request->outputId = outputId;
        return request;
    }
    void Add(int32_t client, int32_t kind, int32_t outputId, int32_t cycles = 1) {
        queue_.Add(Make(client, kind, outputId, cycles), -1);
    }
    // The request at the head starts and sends its first edge.
    void Start() {
        ASSERT_TRUE(queue_.TakeNext());
        EXPECT_FALSE(queue_.Advance(output_.now));
    }
    size_t OffFrames() const {
        size_t off = 0;
        for (const Edge& edge : output_.edges) off += edge.on ? 0 : 1;
        return off;
    }

    RecordingOutput output_;
    std::vector<Result> done_;
    ToneQueue queue_{output_, [this](std::unique_ptr<CToneCtrl> r, int32_t result, int32_t extended) {
                         done_.emplace_back(r->clientId, r->outputId, result, extended);
                     }};
};

// ClearOutput of one application ends its own tone and what it queued before, not another's.
TEST_F(ToneQueueTest, ClearMarkerEndsOnlyItsOwnClientsTones) {
    Add(kFirst, kToneAsync, 1, -1);
    Start();
    Add(kSecond, kToneAsync, 2);
    Add(kFirst, kToneAsync, 3);
    Add(kSecond, kToneClear, 0);
    EXPECT_TRUE(queue_.HandleClears());
    EXPECT_EQ(done_, (std::vector<Result>{{kSecond, 2, 111, 300}, {kSecond, 0, 0, 0}}));
    EXPECT_TRUE(queue_.Playing()) << "the first application's tone sounds on";
    EXPECT_EQ(OffFrames(), 0u);

    Add(kFirst, kToneClear, 0);
    Add(kSecond, kToneAsync, 4);
    EXPECT_TRUE(queue_.HandleClears());
    EXPECT_EQ(std::vector<Result>(done_.begin() + 2, done_.end()),
              (std::vector<Result>{{kFirst, 1, 111, 300}, {kFirst, 3, 111, 300}, {kFirst, 0, 0, 0}}));
    EXPECT_FALSE(queue_.Playing());
    EXPECT_EQ(OffFrames(), 1u) << "its tone switched off";
    EXPECT_FALSE(queue_.HandleClears()) << "no marker left";
    ASSERT_TRUE(queue_.TakeNext());
    EXPECT_TRUE(queue_.HasWork(kSecond));
    EXPECT_FALSE(queue_.HasWork(kFirst));
}

// A client that leaves the line (Close, its last reference, its process gone) takes its tones with
// it, unreported: the one sounding is switched off, and a hold its failure made is released.
TEST_F(ToneQueueTest, ClientLeavingEndsItsToneAndItsHold) {
    Add(kFirst, kToneAsync, 1, -1);
    Start();
    Add(kFirst, kToneAsync, 2);
    Add(kSecond, kToneSync, 3);
    EXPECT_TRUE(queue_.EndClient(kFirst));
    EXPECT_FALSE(queue_.Playing());
    EXPECT_EQ(OffFrames(), 1u);
    EXPECT_TRUE(done_.empty());
    EXPECT_FALSE(queue_.HasWork(kFirst));
    EXPECT_FALSE(queue_.EndClient(kFirst)) << "nothing of it is left";

    // Power fails under its endless tone: 107, and the queue waits for its answer.
    Add(kFirst, kToneAsync, 4, -1);
    queue_.CancelQueued(kSecond);
    Start();
    queue_.Fault();
    EXPECT_EQ(done_, (std::vector<Result>{{kFirst, 4, 107, 0}}));
    EXPECT_TRUE(queue_.Held());
    Add(kSecond, kToneSync, 5);
    EXPECT_FALSE(queue_.TakeNext()) << "held for the failed request's answer";
    EXPECT_TRUE(queue_.HasWork(kFirst));
    // A caller that waits for its synchronous request may be killed in the wait: its client is
    // looked for as well.
    EXPECT_TRUE(queue_.HasWork(kSecond));
    // Another client's leaving keeps the hold; the failed client's releases it.
    EXPECT_FALSE(queue_.EndClient(0x40002));
    EXPECT_TRUE(queue_.Held());
    EXPECT_TRUE(queue_.EndClient(kFirst));
    EXPECT_FALSE(queue_.Held());
    EXPECT_TRUE(queue_.TakeNext()) << "the next application's tone plays";
}

// A clear marker releases the hold of its own client only; a resume releases any.
TEST_F(ToneQueueTest, HoldIsReleasedByItsClientsClearOrAResume) {
    Add(kFirst, kToneAsync, 1, -1);
    Start();
    queue_.Fault();
    Add(kSecond, kToneClear, 0);
    queue_.HandleClears();
    EXPECT_TRUE(queue_.Held());
    Add(kFirst, kToneClear, 0);
    queue_.HandleClears();
    EXPECT_FALSE(queue_.Held());

    // A synchronous request that fails holds nothing: its caller has its answer.
    Add(kFirst, kToneSync, 2);
    Start();
    queue_.Fault();
    EXPECT_FALSE(queue_.Held());
    Add(kFirst, kToneAsync, 3);
    Start();
    queue_.Fault();
    EXPECT_TRUE(queue_.Held());
    queue_.Resume();
    EXPECT_FALSE(queue_.Held());
}

// An immediate request ends every tone, whoever queued it; without one nothing changes.
TEST_F(ToneQueueTest, ImmediateRequestEndsEveryToneBeforeIt) {
    Add(kFirst, kToneAsync, 1, -1);
    Start();
    EXPECT_FALSE(queue_.HandleImmediate());
    EXPECT_TRUE(queue_.Playing());
    Add(kSecond, kToneAsync, 2);
    Add(kFirst, kToneImmediate, 3);
    Add(kSecond, kToneAsync, 4);
    EXPECT_TRUE(queue_.HandleImmediate());
    EXPECT_EQ(done_, (std::vector<Result>{{kFirst, 1, 111, 300}, {kSecond, 2, 111, 300}}));
    EXPECT_EQ(OffFrames(), 1u);
    EXPECT_FALSE(queue_.Advance(output_.now)) << "its tone on";
    output_.now = 100;
    EXPECT_TRUE(queue_.Advance(output_.now));
    EXPECT_EQ(done_.back(), (Result{kFirst, 3, 0, 0}));
    // The line closes: what is left completes with 111, a marker with 0.
    Add(kFirst, kToneClear, 0);
    queue_.Drain();
    EXPECT_EQ(std::vector<Result>(done_.end() - 2, done_.end()),
              (std::vector<Result>{{kSecond, 4, 111, 0}, {kFirst, 0, 0, 0}}));
}

// ---- A client whose application was killed, whatever its tone ----

// What the killed application had at the buzzer, the other application's synchronous tone (100 ms)
// being queued last.
struct GoneClientCase {
    const char* name;
    struct Queued {
        int32_t client, kind, cycles;
    };
    std::vector<Queued> queued;  // the first starts playing
    bool powerFails;             // under the first, before the other application's tone is queued
    size_t offFrames;            // sent by the cut
    uint64_t otherEndsAt;        // the other application's synchronous tone, from the cut at 0
};

std::ostream& operator<<(std::ostream& out, const GoneClientCase& c) {
    return out << c.name;
}

class GoneClientTest : public ToneQueueTest, public ::testing::WithParamInterface<GoneClientCase> {};

// The killed application's client is looked for while it has any tone work, synchronous as well as
// asynchronous (its caller may be killed inside the wait); once found gone, its tone goes at once,
// unreported and switched off when it sounds, its hold with it. On the clock the other
// application's synchronous tone then plays out at its own length, not after the minute the killed
// one had left.
TEST_P(GoneClientTest, ItsToneIsCutAndTheOthersPlaysAtOnce) {
    const GoneClientCase& c = GetParam();
    int32_t outputId = 1;
    for (const GoneClientCase::Queued& q : c.queued) Add(q.client, q.kind, outputId++, q.cycles);
    Start();
    if (c.powerFails) queue_.Fault();
    constexpr int32_t kOthersTone = 99;
    Add(kSecond, kToneSync, kOthersTone);

    EXPECT_TRUE(queue_.HasWork(kFirst)) << "not looked for";
    const size_t reported = done_.size(), offFrames = OffFrames();
    EXPECT_TRUE(queue_.EndClient(kFirst));
    EXPECT_EQ(done_.size(), reported) << "nobody is left to hear of it";
    EXPECT_EQ(OffFrames() - offFrames, c.offFrames);
    EXPECT_FALSE(queue_.HasWork(kFirst));
    EXPECT_FALSE(queue_.Held());

    // The output thread's rounds, one a millisecond: take the next request, send its due edges.
    uint64_t endedAt = 0;
    for (uint64_t now = 0; now <= 60000 && endedAt == 0; ++now) {
        output_.now = now;
        queue_.TakeNext();
        queue_.Advance(now);
        if (!done_.empty() && done_.back() == Result{kSecond, kOthersTone, 0, 0}) endedAt = now;
    }
    EXPECT_EQ(endedAt, c.otherEndsAt);
}

constexpr int32_t kAMinute = 600;  // cycles of the 100 ms tone

INSTANTIATE_TEST_SUITE_P(
    Table, GoneClientTest,
    ::testing::Values(
        GoneClientCase{"SynchronousSounding", {{kFirst, kToneSync, kAMinute}}, false, 1, 100},
        GoneClientCase{"ImmediateSounding", {{kFirst, kToneImmediate, kAMinute}}, false, 1, 100},
        GoneClientCase{"EndlessAsynchronous", {{kFirst, kToneAsync, -1}}, false, 1, 100},
        // Its caller waits behind another application's tone, which plays on; the round after
        // that one's end takes the next.
        GoneClientCase{
            "SynchronousQueued", {{kSecond, kToneAsync, 1}, {kFirst, kToneSync, kAMinute}}, false, 0, 201},
        // The power failed under its tone (107, the queue held for its answer), and came back.
        GoneClientCase{"FailureUnanswered", {{kFirst, kToneAsync, kAMinute}}, true, 0, 100}),
    [](const ::testing::TestParamInfo<GoneClientCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace rkbd
