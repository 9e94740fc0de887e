/*
 * Pins the frame codec byte for byte. It covers the check byte, the output of each frame builder
 * once stamped, the inputs the builders refuse, the sequence counter's wrap, and how a reply read
 * from the line is judged. Stamped frames are also checked to add up to 0 modulo 256, the same
 * rule DisplayDeviceModel applies.
 */
#include "services/linedisplay/core/DisplayFrame.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <string>
#include <vector>

namespace linedisplay {
namespace {

using Bytes = std::vector<uint8_t>;

// Takes the frame by value so each case stamps its own copy. The expected bytes show that stamping
// writes SEQ and the check byte.
Bytes Stamped(Frame frame, uint8_t sequence) {
    StampFrame(frame, sequence);
    return frame;
}

TEST(DisplayFrame, CheckByteMakesTheFrameAddUpToZero) {
    const Bytes head{0x02, 0x06, 0x00, 0x01, 0x07};
    // 02 + 06 + 00 + 01 + 07 is 0x10, and 0x100 - 0x10 is 0xF0.
    EXPECT_EQ(CheckByte(head.data(), head.size()), 0xF0);
    EXPECT_EQ(Stamped(BuildDeviceInformationFrame(), 1), (Bytes{0x02, 0x06, 0x00, 0x01, 0x07, 0xF0}));
}

struct TemplateCase {
    const char* name;
    Frame frame;
    Bytes expected;  // stamped with SEQ 0x10
};

class FrameTemplates : public testing::TestWithParam<TemplateCase> {};

TEST_P(FrameTemplates, AreByteExact) {
    const Bytes frame = Stamped(GetParam().frame, 0x10);
    EXPECT_EQ(frame, GetParam().expected);
    // Whatever the template, the stamped frame must sum to 0 modulo 256.
    EXPECT_EQ(std::accumulate(frame.begin(), frame.end(), 0) % 256, 0);
}

const uint8_t kRow[] = {'A', 'B'};
// First code 0x20, count 1, then 8 pattern bytes; the frame adds 6 bytes around them, giving
// length 0x10.
const uint8_t kUser[] = {0x20, 1, 1, 2, 3, 4, 5, 6, 7, 8};

// Blank stamped with SEQ 0x10 sums to 0x18 before its check byte, hence 0xE8. With the two-row
// flag, PARAM holds row * 16, so row 2 gives 0x20.
INSTANTIATE_TEST_SUITE_P(
    Commands, FrameTemplates,
    testing::Values(TemplateCase{"Blank", BuildBlankFrame(), {0x02, 0x06, 0x00, 0x10, 0x00, 0xE8}},
                    TemplateCase{"ResponseModeOn",
                                 BuildResponseModeFrame(true),
                                 {0x02, 0x07, 0x05, 0x10, 0x03, 0x01, 0xDE}},
                    TemplateCase{"ResponseModeOff",
                                 BuildResponseModeFrame(false),
                                 {0x02, 0x07, 0x05, 0x10, 0x03, 0x00, 0xDF}},
                    TemplateCase{"Characters",
                                 BuildFrame(kCmdCharacters, false, 1, kRow, 2),
                                 {0x02, 0x09, 0x05, 0x10, 0x05, 0x01, 'A', 'B', 0x57}},
                    TemplateCase{"TwoRowFlag",
                                 BuildFrame(kCmdAttributes, true, 2, kRow, 1),
                                 {0x02, 0x08, 0x05, 0x10, 0x08, 0x20, 'A', 0x78}},
                    // Only the low byte of row * 16 fits PARAM, however large the row number.
                    TemplateCase{"TwoRowFlagLargeRowKeepsTheLowByte",
                                 BuildFrame(kCmdAttributes, true, 0x08000002, kRow, 1),
                                 {0x02, 0x08, 0x05, 0x10, 0x08, 0x20, 'A', 0x78}},
                    TemplateCase{"UserCharacters",
                                 BuildUserCharacterFrame(kUser, sizeof kUser),
                                 {0x02, 0x10, 0x00, 0x10, 0x09, 0x20, 1, 1, 2, 3, 4, 5, 6, 7, 8, 0x90}}),
    [](const testing::TestParamInfo<TemplateCase>& info) { return info.param.name; });

TEST(DisplayFrame, RowDataLengthIsBounded) {
    const Bytes data(118, 'x');
    // Zero bytes, 118 bytes, and a null pointer with a nonzero length are all refused with an
    // empty frame.
    EXPECT_TRUE(BuildFrame(kCmdCharacters, false, 1, data.data(), 0).empty());
    EXPECT_TRUE(BuildFrame(kCmdCharacters, false, 1, data.data(), 118).empty());
    EXPECT_TRUE(BuildFrame(kCmdCharacters, false, 1, nullptr, 5).empty());
    // 117 data bytes plus 7 framing bytes make 124, the longest frame; one data byte gives 8.
    EXPECT_EQ(BuildFrame(kCmdCharacters, false, 1, data.data(), 117).size(), 124u);
    EXPECT_EQ(BuildFrame(kCmdCharacters, false, 1, data.data(), 1).size(), 8u);
}

TEST(DisplayFrame, UserCharacterDataMustMatchItsCount) {
    // The count byte is at index 1. Fourteen characters need 2 + 8 * 14 = 114 bytes, and the frame
    // is 6 bytes longer.
    Bytes data(2 + 8 * 14, 0);
    data[1] = 14;
    EXPECT_EQ(BuildUserCharacterFrame(data.data(), data.size()).size(), data.size() + 6);
    // A count that does not match the bytes supplied is refused, whether it is too high or too
    // low.
    data[1] = 15;
    EXPECT_TRUE(BuildUserCharacterFrame(data.data(), data.size()).empty());
    data[1] = 13;
    EXPECT_TRUE(BuildUserCharacterFrame(data.data(), data.size()).empty());
    // Count 0 with no patterns is refused as well.
    data[1] = 0;
    EXPECT_TRUE(BuildUserCharacterFrame(data.data(), 2).empty());
}

TEST(SequenceCounter, StartsAtOneAndWrapsPast255ToOne) {
    SequenceCounter counter;
    std::vector<int> seen;
    // 256 draws cover one whole cycle plus one: 1..255, then back to 1, with no 0.
    for (int i = 0; i < 256; ++i) {
        seen.push_back(counter.Next());
    }
    EXPECT_EQ(seen.front(), 1);
    EXPECT_EQ(seen[254], 255);
    EXPECT_EQ(seen[255], 1);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 0), 0);
    // Reset(0) does not make 0 the next number.
    counter.Reset(0);
    EXPECT_EQ(counter.Next(), 1);
}

Reply MakeReply(const Bytes& bytes) {
    Reply reply;
    // Bytes beyond kReplyCapacity are dropped; length records how many were kept.
    reply.length = std::min(bytes.size(), kReplyCapacity);
    std::memcpy(reply.bytes, bytes.data(), reply.length);
    return reply;
}

struct InfoCase {
    const char* name;
    Bytes reply;
    std::string text;
};

class DeviceInformationReply : public testing::TestWithParam<InfoCase> {};

TEST_P(DeviceInformationReply, TextIsBoundedByWhatArrived) {
    EXPECT_EQ(DeviceInformationText(MakeReply(GetParam().reply)), GetParam().text);
}

// Length 6 means no text. Length 0, or a header cut short, gives "N/A". In the 20-byte case the
// last byte read is taken as the check byte, which leaves 14 letters.
INSTANTIATE_TEST_SUITE_P(
    Replies, DeviceInformationReply,
    testing::Values(
        InfoCase{"FourCharacters", {0x02, 0x0A, 0x00, 0x05, 0x07, 'A', 'B', 'C', 'D', 0x00}, "ABCD"},
        InfoCase{"LengthSixIsNone", {0x02, 0x06, 0x00, 0x05, 0x07, 0x00}, "N/A"},
        InfoCase{"LengthZeroIsNone", {0x02, 0x00, 0x00, 0x05, 0x07, 'A', 'B'}, "N/A"},
        // Byte 1 claims more than came: the text ends before the last byte read.
        InfoCase{"LengthAboveBytesRead", {0x02, 0x40, 0x00, 0x05, 0x07, 'A', 'B', 'C', 0x00}, "ABC"},
        InfoCase{"LengthAboveBuffer",
                 {0x02, 0xFF, 0x00, 0x05, 0x07, 'a', 'b', 'c', 'd', 'e',
                  'f',  'g',  'h',  'i',  'j',  'k', 'l', 'm', 'n', 'o'},
                 "abcdefghijklmn"},
        InfoCase{"TruncatedHeader", {0x02, 0x0A, 0x00}, "N/A"}),
    [](const testing::TestParamInfo<InfoCase>& info) { return info.param.name; });

TEST(Reply, MustHoldTheStatusByteAndEchoTheSequence) {
    // 02 06 00 07 00 sums to 0x0F, hence 0xF1. The second reply echoes SEQ 8 for frame 7 and is
    // rejected.
    EXPECT_TRUE(ReplyAnswers(MakeReply({0x02, 0x06, 0x00, 0x07, 0x00, 0xF1}), 7));
    EXPECT_FALSE(ReplyAnswers(MakeReply({0x02, 0x06, 0x00, 0x08, 0x00, 0xF0}), 7));
    // Nothing read leaves the blank-filled buffer, whose byte 3 equals SEQ 0x20: still no answer.
    EXPECT_FALSE(ReplyAnswers(Reply{}, 0x20));
    EXPECT_EQ(Reply{}.Status(), 0x20);
    // These four bytes echo SEQ 7 but stop before the status byte.
    EXPECT_FALSE(ReplyAnswers(MakeReply({0x02, 0x06, 0x00, 0x07}), 7));
}

}  // namespace
}  // namespace linedisplay
