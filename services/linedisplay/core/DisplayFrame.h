// The display frame: STX, LEN, mode, SEQ, CMD, [PARAM], DATA, CHK, where all LEN bytes add up to 0
// modulo 256. Building, numbering and checking frames, and reading the display's replies.
// Portable: no Windows header; no length from the display is trusted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace linedisplay {

constexpr uint8_t kStx = 0x02;
constexpr uint8_t kModeRow = 0x05;    // commands 03, 05 and 08
constexpr uint8_t kModePlain = 0x00;  // commands 00, 07 and 09

enum Command : uint8_t {
    kCmdBlank = 0x00,
    kCmdResponseMode = 0x03,
    kCmdCharacters = 0x05,
    kCmdDeviceInformation = 0x07,
    kCmdAttributes = 0x08,
    kCmdUserCharacters = 0x09,
};

// Offsets in a frame.
constexpr size_t kOffLength = 1;
constexpr size_t kOffMode = 2;
constexpr size_t kOffSequence = 3;
constexpr size_t kOffCommand = 4;
constexpr size_t kOffParam = 5;

constexpr size_t kMaxRowData = 117;
// Row frames: STX, LEN, mode, SEQ, CMD, PARAM, CHK around the data.
constexpr size_t kRowFrameOverhead = 7;
constexpr size_t kMinFrameLength = 6;
constexpr size_t kMaxFrameLength = kMaxRowData + kRowFrameOverhead;
// Descriptor bitmaps travel as row 4 with three bytes.
constexpr uint8_t kDescriptorRow = 4;
constexpr size_t kDescriptorBytes = 3;
// User-defined characters: code, count, then 8 pattern bytes per character.
constexpr int32_t kMaxUserCharacters = 14;
constexpr size_t kPatternBytes = 8;

// The display's reply: at most this many bytes are read after a frame.
constexpr size_t kReplyCapacity = 20;
constexpr size_t kOffReplyStatus = 4;

using Frame = std::vector<uint8_t>;

// One row or descriptor frame (commands 05 and 08); SEQ and CHK are left 0 for the writer. PARAM is
// the low byte of row * 16 with twoRowFlag, else of row. Empty when dataLength is outside 1 to 117
// or data is null.
Frame BuildFrame(uint8_t command, bool twoRowFlag, int32_t row, const uint8_t* data, size_t dataLength);
Frame BuildBlankFrame();
Frame BuildResponseModeFrame(bool on);
Frame BuildDeviceInformationFrame();
// data = first code, count, 8 * count pattern bytes; empty when it is not 2 + 8 * count bytes with
// a count of 1 to 14.
Frame BuildUserCharacterFrame(const uint8_t* data, size_t length);

// Two's complement of the 8-bit sum of `length` bytes.
uint8_t CheckByte(const uint8_t* bytes, size_t length);
// Fills LEN, SEQ and CHK of a frame of at least kMinFrameLength bytes.
void StampFrame(Frame& frame, uint8_t sequence);

// Frame sequence numbers: 1 to 255, then 1 again; never 0. Safe to share between threads.
class SequenceCounter {
  public:
    uint8_t Next();
    // The number the next frame takes.
    uint8_t Peek() const;
    void Reset(uint8_t next);

  private:
    mutable std::mutex mutex_;
    uint8_t next_ = 1;
};

// A reply as read: the bytes the line delivered (at most kReplyCapacity) behind a buffer that starts
// as blanks, so byte 4 of a short reply reads 0x20 as the display status.
struct Reply {
    uint8_t bytes[kReplyCapacity];
    size_t length = 0;
    Reply();
    uint8_t Status() const { return bytes[kOffReplyStatus]; }
};

// A reply answers the frame numbered `sequence` when it holds at least the status byte and echoes SEQ.
bool ReplyAnswers(const Reply& reply, uint8_t sequence);
// The device-information text when the display gives none.
constexpr char kNoDeviceInformation[] = "N/A";
// The device-information text: the bytes from offset 5 to LEN - 2, where LEN is the reply's byte 1
// bounded by the bytes actually read; "N/A" when LEN is at most 6 or nothing is left.
std::string DeviceInformationText(const Reply& reply);

}  // namespace linedisplay
