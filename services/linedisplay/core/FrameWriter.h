// Numbers and sends display frames and reads the display's replies. The line itself (CTS waits,
// power-fail poll, overlapped I/O) is behind FrameLine; the policy lives here: frames dropped while
// the display is blanked, replies read only after frames that went out, and the reply status kept
// with the exchange instead of in the caller's ResultCodeExtended.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "services/linedisplay/core/DisplayFrame.h"

namespace linedisplay {

// The serial line as the writer sees it. Each call is one hold of the port.
class FrameLine {
  public:
    virtual ~FrameLine() = default;
    // Sends a whole frame: 0; 107 when CTS stays off or the power fails; 111 when the write fails.
    virtual int32_t Write(const uint8_t* frame, size_t length) = 0;
    // Reads at most `capacity` bytes within the line time-outs; the number read (0 when none came),
    // or -1 when the read itself failed.
    virtual int32_t Read(uint8_t* buffer, size_t capacity) = 0;
};

enum class ReplyRule {
    kNever,
    kInResponseMode,  // after row, descriptor and blank frames
    kAlways,          // after device information and user characters
};

// What became of one frame.
struct Exchange {
    uint8_t sequence = 0;
    bool sent = false;    // false: dropped while blank, or refused by the line
    int32_t written = 0;  // the line's answer (0 for a dropped frame)
    bool replyRead = false;
    int32_t replyResult = 0;  // 0 or 111 when a reply was read
    Reply reply;
    // The answer of the whole exchange: the write's, else the reply's.
    int32_t Result() const { return written != 0 ? written : replyResult; }
    // The display's status for ResultCodeExtended (0x20 when no reply came).
    uint8_t Status() const { return reply.Status(); }
};

// One device-information request: the text, and the exchange it came from (its status byte is
// the caller's ResultCodeExtended).
struct DeviceInformation {
    std::string text = kNoDeviceInformation;
    Exchange exchange;
};

class FrameWriter {
  public:
    // `sequence` numbers the frames; null gives the writer a counter of its own. The counter lives
    // with the service object, not with one claim: a writer made later goes on where the last one
    // stopped.
    explicit FrameWriter(FrameLine& line, std::shared_ptr<SequenceCounter> sequence = nullptr)
        : line_(line), sequence_(sequence ? std::move(sequence) : std::make_shared<SequenceCounter>()) {}
    FrameWriter(const FrameWriter&) = delete;
    FrameWriter& operator=(const FrameWriter&) = delete;

    // Profile ResponseMode: replies are read after row, descriptor and blank frames.
    void SetResponseMode(bool on) { responseMode_ = on; }
    bool ResponseMode() const { return responseMode_; }
    // DeviceBrightness 0: every frame but those sent evenWhenBlank is dropped (its number is used).
    void SetBlank(bool blank) { blank_ = blank; }
    bool Blank() const { return blank_; }

    // Numbers, stamps and sends the frame, then reads a reply as `rule` says, but only when the
    // frame went out. An empty frame (refused by its builder) is neither numbered nor sent.
    Exchange Send(Frame frame, bool evenWhenBlank, ReplyRule rule);

    // Command 03; the reply is read and its answer left to the caller.
    Exchange SendResponseMode(bool on);
    // Command 07, sent even when blank; "N/A" when there is no usable answer.
    DeviceInformation ReadDeviceInformation();
    std::string GetDeviceInformation() { return ReadDeviceInformation().text; }
    Exchange SendUserCharacters(const uint8_t* data, size_t length);
    Exchange SendBlank();

    SequenceCounter& Sequence() { return *sequence_; }
    // The last reply read (blanks until one is read).
    Reply LastReply() const;

  private:
    FrameLine& line_;
    const std::shared_ptr<SequenceCounter> sequence_;
    std::atomic<bool> responseMode_{false};
    std::atomic<bool> blank_{false};
    mutable std::mutex replyMutex_;
    Reply lastReply_;
};

}  // namespace linedisplay
