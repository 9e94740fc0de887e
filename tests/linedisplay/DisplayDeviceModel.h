// The line display as its own firmware sees the line: it takes the host's bytes in any split, checks
// every frame (length, mode, check byte, sequence 1..255), keeps the character and attribute planes,
// the descriptor bitmaps, the user-character RAM and the blank state, and makes the replies (in
// response mode, to device-information and user-character frames). Portable, so that the native
// tests can drive the display engine against it; tests/sim/linedisplay puts it on a serial line.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace displaysim {

class DisplayDeviceModel {
  public:
    enum class ReplyFault {
        kNone,
        kSilent,         // frames are taken but never answered
        kWrongSequence,  // replies carry SEQ + 1
    };
    using Bytes = std::vector<uint8_t>;
    static constexpr size_t kDescriptorBytes = 3;

    DisplayDeviceModel(int32_t rows, int32_t columns);

    // Host bytes as they arrive; answers the bytes to send back (possibly none).
    Bytes Feed(const uint8_t* data, size_t size);

    int32_t Rows() const { return rows_; }
    int32_t Columns() const { return columns_; }
    std::string Text(int32_t row) const;  // row 0 is frame row 1
    Bytes Attributes(int32_t row) const;
    const std::array<uint8_t, kDescriptorBytes>& DescriptorOn() const { return descriptorOn_; }
    const std::array<uint8_t, kDescriptorBytes>& DescriptorBlink() const { return descriptorBlink_; }
    // The 8 pattern bytes of a user-defined character; empty when none was loaded.
    Bytes UserCharacter(uint8_t code) const;
    bool Blanked() const { return blanked_; }
    bool ResponseMode() const { return responseMode_; }

    // Every well-formed frame received, in order; and what was wrong with the others.
    const std::vector<Bytes>& Frames() const { return frames_; }
    void ClearFrames() { frames_.clear(); }
    const std::vector<std::string>& Errors() const { return errors_; }

    void SetReplyFault(ReplyFault fault) { fault_ = fault; }
    void SetStatus(uint8_t status) { status_ = status; }
    // The device-information text (at most 14 bytes fit a 20-byte reply).
    void SetDeviceInformation(const std::string& text);

  private:
    void Interpret(const Bytes& frame, Bytes& replies);
    bool CheckFrame(const Bytes& frame);
    void RowFrame(const Bytes& frame);
    void AppendReply(Bytes& replies, uint8_t sequence, uint8_t command, const std::string& text);

    int32_t rows_;
    int32_t columns_;
    Bytes characters_;
    Bytes attributes_;
    std::array<uint8_t, kDescriptorBytes> descriptorOn_{};
    std::array<uint8_t, kDescriptorBytes> descriptorBlink_{};
    std::map<uint8_t, Bytes> userCharacters_;
    bool blanked_ = false;
    bool responseMode_ = false;
    Bytes pending_;
    std::vector<Bytes> frames_;
    std::vector<std::string> errors_;
    ReplyFault fault_ = ReplyFault::kNone;
    uint8_t status_ = 0;
    std::string deviceInformation_ = "VFD 2x20";
};

}  // namespace displaysim
