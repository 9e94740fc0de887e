#include "portservers/remotekeyboard/core/ToneCtrl.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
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

}  // namespace
}  // namespace rkbd
