/*
 * Tests the joining of magnetic stripe track frames: Take collects frames by track number,
 * TrackMask shows the tracks held, and Flush returns the joined frame and empties the joiner. A
 * repeated track flushes and starts again, track 4 alone goes at once unless the unit is of type
 * 128, and frames that are no track change nothing.
 */
#include "portservers/remotekeyboard/core/MsrTrackJoiner.h"

#include <gtest/gtest.h>

namespace rkbd {
namespace {

using Frame = MsrTrackJoiner::Frame;

// A track frame of length L from the unit: header, track number, data filled from seed, check byte.
Frame TrackFrame(uint8_t track, uint8_t length, uint8_t seed) {
    // The length byte sits at 1 and the track number at 5 only when there is room for it, so
    // shorter frames can still be built.
    Frame f(length);
    f[0] = 0x02;
    f[1] = length;
    f[2] = 3;
    f[3] = 0x11;
    f[4] = 0x40;
    if (length > 5) f[5] = track;
    // The fixed 0xCC last byte lets a test see whose check byte a joined frame keeps.
    for (size_t i = 6; i + 1 < f.size(); ++i) f[i] = static_cast<uint8_t>(seed + i);
    f.back() = 0xCC;
    return f;
}

std::optional<Frame> Take(MsrTrackJoiner& joiner, const Frame& f, bool type128 = false) {
    return joiner.Take(f.data(), f.size(), type128);
}

TEST(MsrTrackJoinerTest, TwoTracksBecomeOneFrameWithTheExactBytes) {
    MsrTrackJoiner joiner;
    const Frame track1 = TrackFrame(1, 20, 0x30);
    const Frame track2 = TrackFrame(2, 15, 0x60);
    EXPECT_FALSE(Take(joiner, track1));
    EXPECT_FALSE(Take(joiner, track2));
    EXPECT_EQ(joiner.TrackMask(), 3);

    const std::optional<Frame> joined = joiner.Flush();
    ASSERT_TRUE(joined);
    // Expected: the first frame less its check byte (19 bytes), the second's bytes 5 to 13 (9
    // bytes), its check byte, and a length byte of 20 + 15 - 6 = 29.
    Frame want(track1.begin(), track1.begin() + 19);
    want.insert(want.end(), track2.begin() + 5, track2.begin() + 14);  // track byte and 8 data bytes
    want.push_back(track2.back());
    want[1] = 29;
    EXPECT_EQ(*joined, want);
    EXPECT_EQ(joined->size(), 29u);
    EXPECT_FALSE(joiner.Collecting());
    EXPECT_FALSE(joiner.Flush());
}

TEST(MsrTrackJoinerTest, JoinedLengthByteKeepsItsLowBits) {
    MsrTrackJoiner joiner;
    for (uint8_t track = 1; track <= 3; ++track) EXPECT_FALSE(Take(joiner, TrackFrame(track, 117, track)));
    const std::optional<Frame> joined = joiner.Flush();
    ASSERT_TRUE(joined);
    // Each added track brings its length less 6: 117 + 111 + 111 = 339 bytes, a size the one
    // length byte cannot hold, so it keeps 339 mod 256 = 83.
    EXPECT_EQ(joined->size(), 117u + 2 * 111);
    EXPECT_EQ((*joined)[1], static_cast<uint8_t>(117 + 2 * 111));
}

TEST(MsrTrackJoinerTest, RepeatedTrackFlushesAndStartsAgain) {
    MsrTrackJoiner joiner;
    const Frame first = TrackFrame(1, 20, 1);
    const Frame second = TrackFrame(2, 12, 2);
    const Frame repeat = TrackFrame(1, 18, 3);
    Take(joiner, first);
    Take(joiner, second);
    const std::optional<Frame> out = Take(joiner, repeat);
    ASSERT_TRUE(out);
    // Tracks 1 and 2 go out joined (20 + 12 - 6 = 26); the repeat starts a new collection, shown
    // by mask bit 1.
    EXPECT_EQ(out->size(), 20u + 6);
    EXPECT_EQ((*out)[1], 26);
    EXPECT_EQ(joiner.TrackMask(), 1);
    EXPECT_EQ(joiner.Flush(), repeat);
}

TEST(MsrTrackJoinerTest, TrackFourAloneDependsOnTheUnitType) {
    struct Case {
        bool type128;
        bool collectingFirst;
        bool deliveredAtOnce;
    };
    const Case cases[] = {
        {false, false, true},  // type 12: alone, at once
        {true, false, false},  // type 128: waits for the time-out
        {false, true, false},  // joined to a swipe already collected
        {true, true, false},
    };
    const Frame track4 = TrackFrame(4, 30, 9);
    for (const Case& c : cases) {
        MsrTrackJoiner joiner;
        if (c.collectingFirst) Take(joiner, TrackFrame(2, 15, 1), c.type128);
        const std::optional<Frame> out = Take(joiner, track4, c.type128);
        EXPECT_EQ(out.has_value(), c.deliveredAtOnce) << c.type128 << c.collectingFirst;
        if (c.deliveredAtOnce) {
            EXPECT_EQ(*out, track4);
            EXPECT_FALSE(joiner.Collecting());
        } else {
            // Track 4 counts as bit 8 of the mask, as track 1 counts as 1 and track 2 as 2.
            EXPECT_EQ(joiner.TrackMask() & 8, 8);
        }
    }
}

TEST(MsrTrackJoinerTest, ClearDropsWhatIsCollected) {
    MsrTrackJoiner joiner;
    Take(joiner, TrackFrame(1, 20, 1));
    joiner.Clear();
    EXPECT_FALSE(joiner.Collecting());
    EXPECT_FALSE(joiner.Flush());
    const Frame next = TrackFrame(1, 10, 4);
    EXPECT_FALSE(Take(joiner, next));  // track 1 again is no repeat after the clear
    EXPECT_EQ(joiner.Flush(), next);
}

TEST(MsrTrackJoinerTest, FramesThatAreNoTrackAreIgnored) {
    Frame lengthDisagrees = TrackFrame(1, 20, 0);
    lengthDisagrees[1] = 40;
    // Rejected: tracks 0, 5 and 255, a frame of length 6 with no data byte, five-byte and empty
    // frames, and a length byte unlike the frame's size.
    const Frame cases[] = {
        TrackFrame(0, 20, 0), TrackFrame(5, 20, 0),    TrackFrame(255, 20, 0),
        TrackFrame(1, 6, 0),  Frame{0x02, 5, 3, 0, 0}, Frame{},
        lengthDisagrees,
    };
    for (const Frame& f : cases) {
        MsrTrackJoiner joiner;
        EXPECT_FALSE(Take(joiner, f));
        EXPECT_FALSE(joiner.Collecting());
        // Nor do they disturb a collection.
        const Frame track2 = TrackFrame(2, 12, 7);
        Take(joiner, track2);
        EXPECT_FALSE(Take(joiner, f));
        EXPECT_EQ(joiner.Flush(), track2);
    }
    MsrTrackJoiner joiner;
    EXPECT_FALSE(joiner.Take(nullptr, 20, false));
    // Seven bytes, a single data byte, is the shortest frame taken.
    const Frame shortest = TrackFrame(3, 7, 0);
    EXPECT_FALSE(Take(joiner, shortest));
    EXPECT_EQ(joiner.Flush(), shortest);
}

}  // namespace
}  // namespace rkbd
