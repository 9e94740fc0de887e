#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "portservers/remotekeyboard/core/RKbdFrame.h"
#include "portservers/remotekeyboard/core/RKbdReceiver.h"
#include "tests/portservers/remotekeyboard/UnitFrames.h"

namespace rkbd {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

TEST(RKbdFrame, ChecksumMakesTheFrameAddUpToZero) {
    const Bytes ack = {0x02, 0x06, 0x00, 0x00, 0x00};
    EXPECT_EQ(Checksum(ack.data(), ack.size()), 0xF8);
    const Bytes wraps = {0xFF, 0xFF, 0x03};
    EXPECT_EQ(Checksum(wraps.data(), wraps.size()), 0xFF);
    EXPECT_EQ(Checksum(nullptr, 0), 0x00);
}

TEST(RKbdFrame, BuildFrame) {
    struct Case {
        size_t length;
        uint8_t device, command, data1, data2;
        Bytes expected;
    } cases[] = {
        {6, 0, 0x00, 9, 9, {0x02, 0x06, 0x00, 0x00, 0x00, 0x00}},
        {7, 1, 0x01, 1, 9, {0x02, 0x07, 0x01, 0x00, 0x01, 0x01, 0x00}},
        {8, 3, 0x01, 1, 0x0F, {0x02, 0x08, 0x03, 0x00, 0x01, 0x01, 0x0F, 0x00}},
        {10, 4, 0x06, 4, 2, {0x02, 0x0A, 0x04, 0x00, 0x06, 0x04, 0x02, 0x00, 0x00, 0x00}},
        {5, 0, 0, 0, 0, {}},
        {126, 0, 0, 0, 0, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BuildFrame(c.length, c.device, c.command, c.data1, c.data2), c.expected) << c.length;
    }
    EXPECT_EQ(BuildFrame(125, 5, 5).size(), 125u);
}

TEST(RKbdFrame, SequenceRunsFrom1To255AndStepsBack) {
    SequenceCounter sequence;
    EXPECT_EQ(sequence.Next(), 1);
    sequence.StepBack();  // a failed write gives its number back
    EXPECT_EQ(sequence.Next(), 1);
    for (int expected = 2; expected <= 255; ++expected) ASSERT_EQ(sequence.Next(), expected);
    EXPECT_EQ(sequence.Peek(), 1);  // 0 is never used
    sequence.StepBack();
    EXPECT_EQ(sequence.Next(), 255);
    sequence.Adopt(0x42);
    EXPECT_EQ(sequence.Next(), 0x42);
    sequence.Adopt(0);
    EXPECT_EQ(sequence.Next(), 1);
    sequence.Adopt(9);
    sequence.Restart();
    EXPECT_EQ(sequence.Next(), 1);
}

TEST(RKbdFrame, StampFillsSequenceAndCheckByte) {
    SequenceCounter sequence;
    sequence.Adopt(7);
    Bytes frame = BuildFrame(7, 1, 0x01, 1);
    ASSERT_TRUE(StampFrame(frame.data(), frame.size(), sequence));
    EXPECT_EQ(frame, (Bytes{0x02, 0x07, 0x01, 0x07, 0x01, 0x01, 0xED}));
    EXPECT_EQ(sequence.Peek(), 8);
}

// A frame whose length byte is not its byte count would get its check byte elsewhere than its end
// (past the buffer when the byte is larger): it is refused untouched, and takes no number.
TEST(RKbdFrame, StampRefusesAFrameWhoseLengthByteDisagrees) {
    struct Case {
        Bytes frame;
    } cases[] = {
        {{0x02, 0x20, 0x05, 0x00, 0x05, 0x00, 0x00}},  // claims 32 bytes, holds 7
        {{0x02, 0x06, 0x05, 0x00, 0x05, 0x41, 0x00}},  // claims 6 bytes, holds 7
        {{0x02, 0x05, 0x05, 0x00, 0x00}},              // below the shortest frame
        {Bytes(126, 0x00)},                            // past the longest frame
    };
    cases[3].frame[1] = 126;
    for (Case& c : cases) {
        SequenceCounter sequence;
        const Bytes before = c.frame;
        EXPECT_FALSE(StampFrame(c.frame.data(), c.frame.size(), sequence)) << c.frame.size();
        EXPECT_EQ(c.frame, before);
        EXPECT_EQ(sequence.Peek(), 1);
    }
    SequenceCounter sequence;
    EXPECT_FALSE(StampFrame(nullptr, 6, sequence));
}

TEST(RKbdFrame, DeviceCodes) {
    const std::string expected[] = {"RKB", "KBD", "OPK", "MSR", "BUZ", "CDP", "MDP"};
    for (int32_t device = 0; device < kDeviceCount; ++device) EXPECT_EQ(DeviceCode(device), expected[device]);
    EXPECT_STREQ(DeviceCode(7), "");
    EXPECT_STREQ(DeviceCode(-1), "");
}

TEST(RKbdReceiver, CheckFrame) {
    const Bytes ack = UnitFrame(0, 0, 0);
    struct Case {
        Bytes bytes;
        int expected;
    } cases[] = {
        {ack, 1},
        {Bytes(ack.begin(), ack.end() - 1), -1},
        {{0x02}, -1},
        {{0x02, 0x06, 0x00, 0x00, 0x00, 0xF7}, 0},  // check byte off by one
        {{0x02, 0x05, 0x00, 0x00, 0xF9}, 0},        // L below 6
        {{0x02, 0x75, 0x00}, 0},                    // L = 117
        {{0x02, 0x74, 0x00}, -1},                   // L = 116: waits for the rest
    };
    for (const Case& c : cases) EXPECT_EQ(Receiver::CheckFrame(c.bytes.data(), c.bytes.size()), c.expected);
}

// Reads arrive as chunks; after each the parser runs. Expected: the frames dispatched, in order,
// and what stays buffered at the end.
TEST(RKbdReceiver, ParseBuffer) {
    const Bytes ack = UnitFrame(0, 0, 0);
    const Bytes key = UnitFrame(1, 0, 0, {0x03, 0x04, 0x00});
    Bytes badCheck = key;
    badCheck.back() ^= 0x01;
    Bytes longest = UnitFrame(3, 0, 0, Bytes(110, 0x31));
    ASSERT_EQ(longest.size(), 116u);
    const Bytes tooLong = {0x02, 0x75, 0x01, 0x00, 0x00};
    const Bytes tooShort = {0x02, 0x05, 0x01, 0x00, 0xF8};
    struct Case {
        const char* name;
        std::vector<Bytes> reads;
        std::vector<Bytes> frames;
        Bytes kept;
    } cases[] = {
        {"one frame", {ack}, {ack}, {}},
        {"two frames in one read", {Join({key, ack})}, {key, ack}, {}},
        {"junk before 0x02", {Join({{0x41, 0x00, 0xFF}, ack})}, {ack}, {}},
        {"bad check byte", {Join({badCheck, ack})}, {ack}, {}},
        {"L = 117", {Join({tooLong, key})}, {key}, {}},
        {"L below 6", {Join({tooShort, key})}, {key}, {}},
        {"longest accepted", {longest}, {longest}, {}},
        {"split frame",
         {Join({{0x55}, Bytes(key.begin(), key.begin() + 3)}), Bytes(key.begin() + 3, key.end())},
         {key},
         {}},
        {"split after its start", {Join({ack, {0x02}}), Bytes(key.begin() + 1, key.end())}, {ack, key}, {}},
        {"0x02 as last byte", {Join({ack, {0x02}})}, {ack}, {0x02}},
        {"incomplete kept, junk dropped",
         {Join({{0x11, 0x12}, Bytes(key.begin(), key.end() - 2)})},
         {},
         Bytes(key.begin(), key.end() - 2)},
        {"fewer than 3 wait", {{0x41, 0x42}}, {}, {0x41, 0x42}},
        {"junk only", {{0x41, 0x42, 0x43, 0x02, 0x75}}, {}, {}},
    };
    for (const Case& c : cases) {
        Receiver receiver;
        std::vector<Bytes> frames;
        for (const Bytes& read : c.reads) {
            receiver.Receive(read.data(), read.size(), [&](const uint8_t* frame, size_t size) {
                frames.emplace_back(frame, frame + size);
            });
        }
        EXPECT_EQ(frames, c.frames) << c.name;
        EXPECT_EQ(Bytes(receiver.Data(), receiver.Data() + receiver.Size()), c.kept) << c.name;
    }
}

// 300 bytes waiting are read as 288 and 12; every frame is dispatched once, none across the cut
// lost: the frame cut at 288 waits for the second read.
TEST(RKbdReceiver, ThreeHundredBytesIn288And12) {
    const Bytes key = UnitFrame(1, 0, 0, {0x01, 0x02, 0x00, 0x03});  // 10 bytes
    Bytes stream;
    for (int i = 0; i < 30; ++i) stream.insert(stream.end(), key.begin(), key.end());
    ASSERT_EQ(stream.size(), 300u);
    Receiver receiver;
    int frames = 0;
    auto count = [&](const uint8_t*, size_t size) {
        EXPECT_EQ(size, key.size());
        ++frames;
    };
    receiver.Receive(stream.data(), Receiver::kReadChunk, count);
    EXPECT_EQ(frames, 28);
    EXPECT_EQ(receiver.Size(), 8u);
    receiver.Receive(stream.data() + Receiver::kReadChunk, stream.size() - Receiver::kReadChunk, count);
    EXPECT_EQ(frames, 30);
    EXPECT_EQ(receiver.Size(), 0u);
}

// A short read appends what it read: the frame completes with the next read.
TEST(RKbdReceiver, ShortReadsAreKept) {
    const Bytes key = UnitFrame(1, 0, 0, {0x01, 0x02, 0x00});
    Receiver receiver;
    int frames = 0;
    for (uint8_t byte : key) receiver.Receive(&byte, 1, [&](const uint8_t*, size_t) { ++frames; });
    EXPECT_EQ(frames, 1);
}

TEST(RKbdReceiver, AppendNeverPassesTheCapacity) {
    Receiver receiver;
    const Bytes junk(600, 0x41);
    EXPECT_EQ(receiver.Append(junk.data(), junk.size()), Receiver::kCapacity);
    EXPECT_EQ(receiver.Append(junk.data(), 1), 0u);
    EXPECT_EQ(receiver.Size(), Receiver::kCapacity);
    receiver.Clear();
    EXPECT_EQ(receiver.Append(junk.data(), 10), 10u);
}

// A read larger than the buffer (the line never reads more than 288 bytes, but the receiver takes
// any count) is taken in buffer-sized steps, parsing between them: nothing is dropped.
TEST(RKbdReceiver, AReadLargerThanTheBufferLosesNothing) {
    const Bytes key = UnitFrame(1, 0, 0, {0x01, 0x02, 0x00, 0x03, 0x04});  // 11 bytes
    Bytes stream(3, 0x7F);
    for (int i = 0; i < 100; ++i) stream.insert(stream.end(), key.begin(), key.end());
    Receiver receiver;
    int frames = 0;
    receiver.Receive(stream.data(), stream.size(), [&](const uint8_t* frame, size_t size) {
        EXPECT_EQ(Bytes(frame, frame + size), key);
        ++frames;
    });
    EXPECT_EQ(frames, 100);
    EXPECT_EQ(receiver.Size(), 0u);
}

}  // namespace
}  // namespace rkbd
