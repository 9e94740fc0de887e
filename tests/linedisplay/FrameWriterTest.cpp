/*
 * Drives FrameWriter over ModelLine into a DisplayDeviceModel, so every frame the writer sends is
 * parsed and answered as the display would. The fixture counts the line's reads, switches CTS and
 * write failures on the line, and injects reply faults into the model. The tests cover when a
 * reply is awaited, blanking, failure codes and sequence numbering.
 */
#include "services/linedisplay/core/FrameWriter.h"

#include <gtest/gtest.h>

#include "tests/linedisplay/ModelLine.h"

namespace linedisplay {
namespace {

using displaysim::DisplayDeviceModel;
using displaysim::ModelLine;

class FrameWriterTest : public testing::Test {
  protected:
    // One 20-byte character frame for row 1, exactly the model's width, so the model accepts it.
    Frame Row(char c) {
        const std::vector<uint8_t> data(20, static_cast<uint8_t>(c));
        return BuildFrame(kCmdCharacters, false, 1, data.data(), data.size());
    }
    // Sets the writer's mode and sends the response-mode frame, which the model always answers.
    // reads is then zeroed so each test counts only its own reads.
    void ResponseMode(bool on) {
        writer.SetResponseMode(on);
        ASSERT_EQ(writer.SendResponseMode(on).Result(), 0);
        line.reads = 0;
    }

    DisplayDeviceModel model{2, 20};
    ModelLine line{model};
    FrameWriter writer{line};
};

TEST_F(FrameWriterTest, RepliesAreReadOnlyInResponseMode) {
    Exchange plain = writer.Send(Row('a'), false, ReplyRule::kInResponseMode);
    EXPECT_TRUE(plain.sent);
    // Outside response mode the model does not reply, and the writer does not wait for one.
    EXPECT_FALSE(plain.replyRead);
    EXPECT_EQ(line.reads, 0);

    ResponseMode(true);
    Exchange answered = writer.Send(Row('b'), false, ReplyRule::kInResponseMode);
    EXPECT_TRUE(answered.replyRead);
    EXPECT_EQ(answered.Result(), 0);
    EXPECT_EQ(answered.Status(), 0);
    EXPECT_EQ(model.Text(0), std::string(20, 'b'));
    EXPECT_TRUE(model.Errors().empty());
}

TEST_F(FrameWriterTest, BlankDropsFramesButUsesTheirNumbers) {
    ResponseMode(true);
    writer.SetBlank(true);
    // In blank state the frame is kept off the line and still reported as success.
    const Exchange dropped = writer.Send(Row('a'), false, ReplyRule::kInResponseMode);
    EXPECT_FALSE(dropped.sent);
    EXPECT_EQ(dropped.Result(), 0);
    // No reply can come for a frame that never went out, so none is waited for.
    EXPECT_EQ(line.reads, 0);
    EXPECT_EQ(model.Text(0), std::string(20, ' '));

    const Exchange blank = writer.SendBlank();
    EXPECT_TRUE(blank.sent);
    // The dropped frame still used up a sequence number, so the blank frame carries the next one.
    EXPECT_EQ(blank.sequence, dropped.sequence + 1);
    EXPECT_EQ(blank.Result(), 0);
    EXPECT_TRUE(model.Blanked());
    // Device information is still exchanged while the display is blank.
    EXPECT_EQ(writer.GetDeviceInformation(), "VFD 2x20");
}

TEST_F(FrameWriterTest, ReplyFaultsAnswer111WithTheStatusKeptInTheExchange) {
    ResponseMode(true);
    model.SetReplyFault(DisplayDeviceModel::ReplyFault::kWrongSequence);
    const Exchange wrong = writer.Send(Row('a'), false, ReplyRule::kInResponseMode);
    EXPECT_EQ(wrong.Result(), 111);
    // The reply with the wrong SEQ is rejected with 111, but its status byte 0 is kept.
    EXPECT_EQ(wrong.Status(), 0);

    model.SetReplyFault(DisplayDeviceModel::ReplyFault::kSilent);
    const Exchange silent = writer.Send(Row('b'), false, ReplyRule::kInResponseMode);
    EXPECT_EQ(silent.Result(), 111);
    // With no reply at all the buffer stays blank-filled, so Status reads 0x20.
    EXPECT_EQ(silent.Status(), 0x20);
    EXPECT_EQ(writer.GetDeviceInformation(), "N/A");
}

TEST_F(FrameWriterTest, LineFailuresSkipTheReply) {
    line.cts = false;
    const Exchange noCts = writer.Send(BuildDeviceInformationFrame(), true, ReplyRule::kAlways);
    // With CTS off the send fails with 107 and no read is attempted.
    EXPECT_EQ(noCts.Result(), 107);
    EXPECT_FALSE(noCts.replyRead);
    line.cts = true;
    line.failWrites = true;
    // A failed write is not followed by a read, and the text falls back to "N/A".
    EXPECT_EQ(writer.GetDeviceInformation(), "N/A");
    EXPECT_EQ(line.reads, 0);
    // A frame its builder refused is a failure, not a silent success.
    EXPECT_EQ(writer.Send(Frame{}, true, ReplyRule::kAlways).Result(), 111);
}

TEST_F(FrameWriterTest, UserCharactersAlwaysReadTheReply) {
    std::vector<uint8_t> data{0x41, 1, 1, 2, 3, 4, 5, 6, 7, 8};
    // User characters wait for the reply even outside response mode.
    const Exchange exchange = writer.SendUserCharacters(data.data(), data.size());
    EXPECT_TRUE(exchange.replyRead);
    EXPECT_EQ(exchange.Result(), 0);
    // The count byte is not stored; code 0x41 maps to the 8 pattern bytes.
    EXPECT_EQ(model.UserCharacter(0x41), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST_F(FrameWriterTest, SequenceNumbersOnTheLineWrapToOne) {
    // Reset(254) makes 254 the next number, as the first frame shows.
    writer.Sequence().Reset(254);
    for (int i = 0; i < 3; ++i) {
        writer.Send(Row('a'), false, ReplyRule::kNever);
    }
    ASSERT_EQ(model.Frames().size(), 3u);
    EXPECT_EQ(model.Frames()[0][3], 254);
    EXPECT_EQ(model.Frames()[1][3], 255);
    // 255 is followed by 1, and the model, which rejects SEQ 0, logs no error.
    EXPECT_EQ(model.Frames()[2][3], 1);
    EXPECT_TRUE(model.Errors().empty());
}

// The counter lives with its owner: a writer made later (the next OpenService) numbers on from
// where the earlier one stopped instead of starting again.
TEST_F(FrameWriterTest, AWriterMadeLaterNumbersOnFromItsOwnersCounter) {
    auto counter = std::make_shared<SequenceCounter>();
    counter->Reset(255);
    {
        FrameWriter first(line, counter);
        first.Send(Row('a'), false, ReplyRule::kNever);
    }
    FrameWriter second(line, counter);
    second.Send(Row('b'), false, ReplyRule::kNever);
    ASSERT_EQ(model.Frames().size(), 2u);
    EXPECT_EQ(model.Frames()[0][kOffSequence], 255);
    EXPECT_EQ(model.Frames()[1][kOffSequence], 1);
}

}  // namespace
}  // namespace linedisplay
