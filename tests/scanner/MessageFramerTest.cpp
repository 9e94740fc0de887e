#include "services/scanner/core/MessageFramer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/scanner/core/Labels.h"

namespace scanner {
namespace {

std::vector<uint8_t> FramedBytes(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

// Feeds the stream in reads cut at the given positions and collects the labels, as the read thread
// does with each block.
std::vector<std::string> LabelsOverReads(MessageFramer& framer, const std::string& stream,
                                         const std::vector<size_t>& cuts) {
    std::vector<std::string> labels;
    size_t from = 0;
    std::vector<size_t> ends = cuts;
    ends.push_back(stream.size());
    for (size_t end : ends) {
        const std::vector<uint8_t> block =
            framer.TakeRead(reinterpret_cast<const uint8_t*>(stream.data()) + from, end - from);
        for (const std::string& label : CutLabels(block, framer.Sentinel())) labels.push_back(label);
        from = end;
    }
    return labels;
}

// Every way of cutting a stream into two or three reads gives the same labels, and nothing stays
// behind once the last end byte has arrived.
TEST(MessageFramerTest, SameLabelsOverEverySplit) {
    const std::string stream =
        "A012345678905\rFF49123456\r\rMCODE\x8D"
        "F4901234567894\r";
    const std::vector<std::string> expected = {"A012345678905", "FF49123456", "MCODE", "F4901234567894"};
    for (size_t i = 0; i <= stream.size(); ++i) {
        for (size_t j = i; j <= stream.size(); ++j) {
            MessageFramer framer(kCr);
            SCOPED_TRACE("cuts at " + std::to_string(i) + " and " + std::to_string(j));
            EXPECT_EQ(LabelsOverReads(framer, stream, {i, j}), expected);
            EXPECT_EQ(framer.TailLength(), 0u);
        }
    }
}

TEST(MessageFramerTest, KeepsTheUnfinishedMessageForTheNextRead) {
    MessageFramer framer(kCr);
    const std::vector<uint8_t> first = FramedBytes("A123\rFF45");
    EXPECT_EQ(framer.TakeRead(first.data(), first.size()), FramedBytes("A123\r"));
    EXPECT_EQ(framer.TailLength(), 4u);
    EXPECT_EQ(framer.ReadRoom(), 100u);
    const std::vector<uint8_t> second = FramedBytes("67\r");
    EXPECT_EQ(framer.TakeRead(second.data(), second.size()), FramedBytes("FF4567\r"));
    EXPECT_EQ(framer.TailLength(), 0u);
}

// A byte whose low 7 bits equal the sentinel ends a label, and the label behind it is not lost.
TEST(MessageFramerTest, TopBitSentinelEndsALabelAndTheNextOneSurvives) {
    MessageFramer framer(kCr);
    const std::vector<uint8_t> read = FramedBytes(
        "AB\x8D"
        "CD\r");
    const std::vector<uint8_t> block = framer.TakeRead(read.data(), read.size());
    EXPECT_EQ(CutLabels(block, kCr), (std::vector<std::string>{"AB", "CD"}));

    // Ending with the top-bit form: the read is whole, no tail.
    const std::vector<uint8_t> again = FramedBytes("EF\x8D");
    EXPECT_EQ(CutLabels(framer.TakeRead(again.data(), again.size()), kCr), (std::vector<std::string>{"EF"}));
    EXPECT_EQ(framer.TailLength(), 0u);
}

TEST(MessageFramerTest, SentinelWithTopBitSetMatchesBothForms) {
    EXPECT_TRUE(IsEndByte(0x8D, 0x8D));
    EXPECT_TRUE(IsEndByte(0x0D, 0x8D));
    EXPECT_TRUE(IsEndByte(0x03, 0x03));
    EXPECT_FALSE(IsEndByte(0x0D, 0x03));
    MessageFramer framer(0x03);
    const std::vector<uint8_t> read = FramedBytes(
        "A1\x03"
        "B2\x83"
        "C3");
    EXPECT_EQ(CutLabels(framer.TakeRead(read.data(), read.size()), 0x03),
              (std::vector<std::string>{"A1", "B2"}));
    EXPECT_EQ(framer.TailLength(), 2u);
}

TEST(MessageFramerTest, EmptyLabelsGiveNothingAndDoNotStopTheRest) {
    EXPECT_EQ(CutLabels(FramedBytes("\r\rA1\r\r\rB2\r"), kCr), (std::vector<std::string>{"A1", "B2"}));
    EXPECT_TRUE(CutLabels(FramedBytes("\r"), kCr).empty());
    EXPECT_TRUE(CutLabels(FramedBytes(""), kCr).empty());
}

// 200 bytes without an end byte are dropped; the buffer never holds more.
TEST(MessageFramerTest, DropsTwoHundredBytesWithoutSentinel) {
    MessageFramer framer(kCr);
    const std::vector<uint8_t> noise(100, 'x');
    EXPECT_EQ(framer.ReadRoom(), 100u);
    EXPECT_TRUE(framer.TakeRead(noise.data(), noise.size()).empty());
    EXPECT_EQ(framer.TailLength(), 100u);
    EXPECT_EQ(framer.ReadRoom(), 100u);
    EXPECT_TRUE(framer.TakeRead(noise.data(), noise.size()).empty());
    EXPECT_EQ(framer.TailLength(), 0u);

    // A label after the dropped bytes comes through whole.
    const std::vector<uint8_t> label = FramedBytes("A123\r");
    EXPECT_EQ(framer.TakeRead(label.data(), label.size()), label);
}

TEST(MessageFramerTest, RoomShrinksAsTheTailGrows) {
    MessageFramer framer(kCr);
    const std::vector<uint8_t> part(80, 'x');
    framer.TakeRead(part.data(), part.size());
    framer.TakeRead(part.data(), part.size());
    EXPECT_EQ(framer.TailLength(), 160u);
    EXPECT_EQ(framer.ReadRoom(), 40u);
    // Filling the room exactly without an end byte drops the 200 bytes.
    const std::vector<uint8_t> rest(40, 'y');
    EXPECT_TRUE(framer.TakeRead(rest.data(), rest.size()).empty());
    EXPECT_EQ(framer.TailLength(), 0u);
}

// A caller that reads more than the room gets the bytes handled as successive reads: still bounded.
TEST(MessageFramerTest, OversizedReadIsHandledInRoomSizedPieces) {
    MessageFramer framer(kCr);
    std::string stream(250, 'x');
    stream += "\rA1\r";
    const std::vector<uint8_t> read = FramedBytes(stream);
    const std::vector<uint8_t> block = framer.TakeRead(read.data(), read.size());
    // The first 200 bytes went as overflow; the 50 after them end at the first CR.
    EXPECT_EQ(CutLabels(block, kCr), (std::vector<std::string>{std::string(50, 'x'), "A1"}));
    EXPECT_TRUE(framer.TakeRead(nullptr, 5).empty());
}

TEST(MessageFramerTest, DropTailForgetsTheUnfinishedMessage) {
    MessageFramer framer(kCr);
    const std::vector<uint8_t> read = FramedBytes("A1\rB2");
    framer.TakeRead(read.data(), read.size());
    framer.DropTail();
    const std::vector<uint8_t> next = FramedBytes("C3\r");
    EXPECT_EQ(framer.TakeRead(next.data(), next.size()), next);
}

TEST(MessageKindsTest, ScanningTimeAnswerIsTwoBytesAndTheSentinel) {
    EXPECT_EQ(ScanningTimeAnswer(FramedBytes("\x01\x02\r"), kCr), 258u);
    EXPECT_EQ(ScanningTimeAnswer({0xFF, 0xFF, kCr}, kCr), 65535u);
    EXPECT_EQ(ScanningTimeAnswer(FramedBytes("\x01\x02\x03\r"), kCr), std::nullopt);
    EXPECT_EQ(ScanningTimeAnswer(FramedBytes("\x01\r"), kCr), std::nullopt);
}

TEST(MessageKindsTest, IdentificationSetsTheModelVariant) {
    EXPECT_EQ(IdentifyMessage(FramedBytes("[T2906xxxxxxN]\r"))->modelVariant, 1);
    EXPECT_EQ(IdentifyMessage(FramedBytes("[t2906xxxxxxp]\r"))->modelVariant, 2);
    EXPECT_EQ(IdentifyMessage(FramedBytes("[T2906xxxxxxQ]\r"))->modelVariant, 0);
    EXPECT_EQ(IdentifyMessage(FramedBytes("[T2906\r"))->modelVariant, 0);  // shorter than 14 bytes
    EXPECT_EQ(IdentifyMessage(FramedBytes("[163q5 ready\r"))->modelVariant, 0);
    EXPECT_FALSE(IdentifyMessage(FramedBytes("[T290\r")).has_value());
    EXPECT_FALSE(IdentifyMessage(FramedBytes("A[T2906\r")).has_value());
}

TEST(MessageKindsTest, StatusMessagesOfType2CountAndLog) {
    struct Case {
        std::string message;
        std::optional<size_t> counter;
        uint32_t eventId;
        int32_t extended;
    };
    const Case cases[] = {
        {"[0]\r", 1, kEventMotorAlarm, 320}, {"[2]\r", 2, kEventLaserAlarm, 321},
        {"[3]\r", 3, kEventRomError, 322},   {"[4]\r", 4, kEventRamError, 323},
        {"[f]\r", 5, kEventAsicError, 324},  {"[W]\r", std::nullopt, kEventDualBarcodeSettingError, 325},
        {"[9]\r", std::nullopt, 0, 0},       {"[\r", std::nullopt, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_TRUE(IsStatusMessage(FramedBytes(c.message)));
        const StatusReport report = ReadStatusMessage(ScannerType::kKvTabletop, FramedBytes(c.message));
        EXPECT_EQ(report.counter, c.counter);
        EXPECT_EQ(report.eventId, c.eventId);
        EXPECT_EQ(report.extended, c.extended);
        EXPECT_EQ(report.resendDualBarcode, c.extended == 325);
    }
    // Other types: an error event with extended 0, nothing counted.
    const StatusReport other = ReadStatusMessage(ScannerType::kKvHandheld, FramedBytes("[0]\r"));
    EXPECT_FALSE(other.counter.has_value());
    EXPECT_EQ(other.eventId, 0u);
    EXPECT_EQ(other.extended, 0);
    EXPECT_FALSE(IsStatusMessage(FramedBytes("[0]xxx\r")));  // 7 bytes: a label
    EXPECT_FALSE(IsStatusMessage(FramedBytes("A[0]\r")));
}

}  // namespace
}  // namespace scanner
