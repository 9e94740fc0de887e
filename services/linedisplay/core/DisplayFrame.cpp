#include "services/linedisplay/core/DisplayFrame.h"

#include <algorithm>
#include <cstring>

namespace linedisplay {

namespace {

Frame FrameTemplate(uint8_t mode, uint8_t command, size_t length) {
    Frame frame(length, 0);
    frame[0] = kStx;
    frame[kOffLength] = static_cast<uint8_t>(length);
    frame[kOffMode] = mode;
    frame[kOffCommand] = command;
    return frame;
}

}  // namespace

Frame BuildFrame(uint8_t command, bool twoRowFlag, int32_t row, const uint8_t* data, size_t dataLength) {
    if (data == nullptr || dataLength < 1 || dataLength > kMaxRowData) {
        return {};
    }
    Frame frame = FrameTemplate(kModeRow, command, dataLength + kRowFrameOverhead);
    // PARAM is one byte: its low eight bits, computed unsigned so that no row number overflows.
    const uint32_t param = static_cast<uint32_t>(row);
    frame[kOffParam] = static_cast<uint8_t>(twoRowFlag ? param * 16u : param);
    std::memcpy(frame.data() + kOffParam + 1, data, dataLength);
    return frame;
}

Frame BuildBlankFrame() {
    return FrameTemplate(kModePlain, kCmdBlank, 6);
}

Frame BuildResponseModeFrame(bool on) {
    Frame frame = FrameTemplate(kModeRow, kCmdResponseMode, 7);
    frame[kOffParam] = on ? 1 : 0;
    return frame;
}

Frame BuildDeviceInformationFrame() {
    return FrameTemplate(kModePlain, kCmdDeviceInformation, 6);
}

Frame BuildUserCharacterFrame(const uint8_t* data, size_t length) {
    if (data == nullptr || length < 2) {
        return {};
    }
    const size_t count = data[1];
    if (count < 1 || count > kMaxUserCharacters || length != 2 + kPatternBytes * count) {
        return {};
    }
    // No PARAM: the data start at offset 5, so LEN is the data length + 6.
    Frame frame = FrameTemplate(kModePlain, kCmdUserCharacters, length + 6);
    std::memcpy(frame.data() + kOffParam, data, length);
    return frame;
}

uint8_t CheckByte(const uint8_t* bytes, size_t length) {
    uint8_t sum = 0;
    for (size_t i = 0; i < length; ++i) {
        sum = static_cast<uint8_t>(sum + bytes[i]);
    }
    return static_cast<uint8_t>(0x100 - sum);
}

void StampFrame(Frame& frame, uint8_t sequence) {
    if (frame.size() < kMinFrameLength) {
        return;
    }
    frame[kOffLength] = static_cast<uint8_t>(frame.size());
    frame[kOffSequence] = sequence;
    frame.back() = CheckByte(frame.data(), frame.size() - 1);
}

uint8_t SequenceCounter::Next() {
    std::lock_guard<std::mutex> lock(mutex_);
    const uint8_t value = next_;
    next_ = static_cast<uint8_t>(value + 1);
    if (next_ == 0) {
        next_ = 1;
    }
    return value;
}

uint8_t SequenceCounter::Peek() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return next_;
}

void SequenceCounter::Reset(uint8_t next) {
    std::lock_guard<std::mutex> lock(mutex_);
    next_ = next == 0 ? 1 : next;
}

Reply::Reply() {
    std::memset(bytes, 0x20, sizeof bytes);
}

bool ReplyAnswers(const Reply& reply, uint8_t sequence) {
    // A blank-filled buffer must not pass for an answer: the status byte has to have arrived.
    return reply.length > kOffReplyStatus && reply.bytes[kOffSequence] == sequence;
}

std::string DeviceInformationText(const Reply& reply) {
    const size_t declared = reply.bytes[kOffLength];
    if (declared <= 6) {
        return kNoDeviceInformation;
    }
    // The check byte is the last byte of the shorter of what the reply declares and what came.
    const size_t end = std::min({declared, reply.length, kReplyCapacity});
    constexpr size_t kTextStart = 5;
    if (end < kTextStart + 2) {
        return kNoDeviceInformation;
    }
    return std::string(reinterpret_cast<const char*>(reply.bytes) + kTextStart, end - 1 - kTextStart);
}

}  // namespace linedisplay
