// Wire format of the pipe transport between an emulated port and a device simulator: frames of
// type (1 byte), payload length (2 bytes, little-endian), payload. See docs/serial-pipe-transport.md.
// Portable: no Windows header, and no length from the peer is trusted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

enum PipeFrameType : uint8_t {
    kFrameData = 0x44,      // 'D' serial bytes, either direction
    kFrameModem = 0x4D,     // 'M' modem status byte, device to host
    kFrameLines = 0x4C,     // 'L' output lines byte, host to device
    kFrameSettings = 0x53,  // 'S' line settings text, host to device
};

// Bits of an 'L' frame.
constexpr uint8_t kLineDtr = 0x01;
constexpr uint8_t kLineRts = 0x02;

constexpr size_t kFrameHeaderSize = 3;
constexpr size_t kMaxFramePayload = 0xFFFF;
// Longest settings text kept; a longer 'S' frame is skipped.
constexpr size_t kMaxSettingsText = 64;

// Appends one frame; a payload above kMaxFramePayload is cut to that size.
void AppendFrame(std::vector<uint8_t>& out, uint8_t type, const uint8_t* payload, size_t size);
// Appends `size` data bytes as 'D' frames of at most `perFrame` bytes each (perFrame >= 1).
void AppendDataFrames(std::vector<uint8_t>& out, const uint8_t* data, size_t size, size_t perFrame);

// Receives what a FrameDecoder finds; a type a side does not expect is left to the default (ignored).
class FrameSink {
  public:
    virtual ~FrameSink() = default;
    // Data bytes of 'D' frames, possibly a frame's payload in several chunks.
    virtual void OnData(const uint8_t* data, size_t size) {}
    virtual void OnModemStatus(uint8_t status) {}
    virtual void OnLines(uint8_t lines) {}
    virtual void OnSettings(const std::string& text) {}
};

// Splits a byte stream into frames, whatever the chunks it arrives in. 'M' and 'L' frames whose
// payload is not exactly one byte, over-long 'S' frames and unknown types are skipped by their length.
class FrameDecoder {
  public:
    void Feed(const uint8_t* bytes, size_t size, FrameSink& sink);

  private:
    void FinishFrame(FrameSink& sink);

    uint8_t header_[kFrameHeaderSize] = {};
    size_t headerFill_ = 0;
    size_t remaining_ = 0;  // payload bytes still to come for the current frame
    bool inPayload_ = false;
    std::string small_;  // payload of an M, L or S frame, bounded by kMaxSettingsText
    bool smallOverflow_ = false;
};

}  // namespace platform
