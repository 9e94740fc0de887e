/*
 * Send takes each frame through one exchange. It numbers and stamps the frame, drops it while the
 * display is blanked unless the frame is exempt, writes it, and reads one reply when the reply
 * rule and response mode ask for one. The helpers only choose a builder, the blank exemption and
 * the rule. LastReply hands out the last reply read, which is kept under replyMutex_.
 */
#include "services/linedisplay/core/FrameWriter.h"

#include <algorithm>
#include <utility>

namespace linedisplay {

Exchange FrameWriter::Send(Frame frame, bool evenWhenBlank, ReplyRule rule) {
    Exchange exchange;
    if (frame.size() < kMinFrameLength) {
        exchange.written = 111;  // refused by its builder: nothing to number or send
        return exchange;
    }
    // The number is taken before the blank check, so a dropped frame still uses one.
    exchange.sequence = sequence_->Next();
    StampFrame(frame, exchange.sequence);
    if (!evenWhenBlank && blank_) {
        // Dropped: no reply can come, so none is waited for.
        return exchange;
    }
    exchange.written = line_.Write(frame.data(), frame.size());
    exchange.sent = exchange.written == 0;
    const bool wantReply =
        rule == ReplyRule::kAlways || (rule == ReplyRule::kInResponseMode && responseMode_);
    if (!exchange.sent || !wantReply) {
        return exchange;
    }
    exchange.replyRead = true;
    const int32_t read = line_.Read(exchange.reply.bytes, kReplyCapacity);
    // A negative read leaves length 0, so ReplyAnswers fails on the blank-filled buffer.
    exchange.reply.length = read > 0 ? std::min(static_cast<size_t>(read), kReplyCapacity) : 0;
    // The result is 111 when the read failed or the reply does not echo this frame's number.
    exchange.replyResult = read >= 0 && ReplyAnswers(exchange.reply, exchange.sequence) ? 0 : 111;
    {
        std::lock_guard<std::mutex> lock(replyMutex_);
        lastReply_ = exchange.reply;
    }
    return exchange;
}

Exchange FrameWriter::SendResponseMode(bool on) {
    return Send(BuildResponseModeFrame(on), false, ReplyRule::kAlways);
}

DeviceInformation FrameWriter::ReadDeviceInformation() {
    DeviceInformation information;
    information.exchange = Send(BuildDeviceInformationFrame(), true, ReplyRule::kAlways);
    if (information.exchange.Result() == 0) information.text = DeviceInformationText(information.exchange.reply);
    return information;
}

Exchange FrameWriter::SendUserCharacters(const uint8_t* data, size_t length) {
    return Send(BuildUserCharacterFrame(data, length), false, ReplyRule::kAlways);
}

Exchange FrameWriter::SendBlank() {
    return Send(BuildBlankFrame(), true, ReplyRule::kInResponseMode);
}

Reply FrameWriter::LastReply() const {
    std::lock_guard<std::mutex> lock(replyMutex_);
    return lastReply_;
}

}  // namespace linedisplay
