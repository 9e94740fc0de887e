// The remote keyboard unit's frame, both directions: 0x02, total length L, device, sequence,
// command or status, data, check byte (all L bytes add up to 0 modulo 256). The host fills in the
// sequence and the check byte of every frame it writes.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace rkbd {

constexpr uint8_t kFrameStart = 0x02;
constexpr size_t kFrameHeader = 5;  // start, length, device, sequence, command
constexpr size_t kMinFrame = 6;
constexpr size_t kMaxWrittenFrame = 125;
constexpr size_t kMaxReceivedFrame = 116;

// Offsets of a frame's fields.
constexpr size_t kOffLength = 1;
constexpr size_t kOffDevice = 2;
constexpr size_t kOffSequence = 3;
constexpr size_t kOffCommand = 4;  // status in frames from the unit
constexpr size_t kOffData = 5;

enum Device : int32_t {
    kUnit = 0,
    kKeyboard = 1,
    kKeylock = 2,
    kMsr = 3,
    kBuzzer = 4,
    kCustomerDisplay = 5,
    kMainDisplay = 6,
};
constexpr int32_t kDeviceCount = 7;

// Statuses in the unit's answers.
constexpr uint8_t kStatusOk = 0x00;
constexpr uint8_t kStatusBusy = 0x96;
constexpr uint8_t kStatusResync = 0x9A;
constexpr uint8_t kStatusAbsent = 0xC8;
constexpr uint8_t kStatusAbsentToo = 0x99;

// Commands to device 0 that bring the unit up.
constexpr uint8_t kCommandReset = 0x00;
constexpr uint8_t kCommandKeyPosition = 0x04;
constexpr uint8_t kCommandStatus = 0x07;

// The three-letter code of a device ("RKB" .. "MDP"); "" outside 0..6.
const char* DeviceCode(int32_t device);

// The check byte of `count` bytes: the low byte of their negated sum.
uint8_t Checksum(const uint8_t* bytes, size_t count);

// A zero-filled frame of `length` bytes: start, length, device, sequence 0, command, data1 at
// offset 5 when length >= 7 and data2 at offset 6 when length >= 8. Empty when length is outside
// 6..125 (the caller answers 111 as for a frame that cannot be built).
std::vector<uint8_t> BuildFrame(size_t length, uint8_t device, uint8_t command, uint8_t data1 = 0,
                                uint8_t data2 = 0);

// The sequence number of written frames: 1..255, never 0. WriteFrame takes one per frame and gives
// it back when the write fails, so that the frame's retry carries the same number.
class SequenceCounter {
  public:
    // The current number; the counter moves on to the next (255 is followed by 1).
    uint8_t Next();
    // Gives the last number back: one step back, 0 becoming 255.
    void StepBack();
    // Restarts at 1 (reset acknowledged).
    void Restart() { value_ = 1; }
    // Takes the unit's number as the next one (resynchronisation); 0 is taken as 1.
    void Adopt(uint8_t next) { value_ = next == 0 ? 1 : next; }
    uint8_t Peek() const { return value_; }

  private:
    std::atomic<uint8_t> value_{1};
};

// Fills in the sequence number and check byte of a frame about to be written. Refuses (false, the
// frame untouched, no number taken) a frame whose length byte is not its byte count or whose length
// is outside 6..125: its check byte would land elsewhere than its end.
bool StampFrame(uint8_t* frame, size_t length, SequenceCounter& sequence);

}  // namespace rkbd
