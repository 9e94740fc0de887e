// The receive side of the remote keyboard line: the bytes read from the port, gathered in a
// 512-byte buffer and cut into frames. Bytes that do not form a frame are dropped one at a time up
// to the next 0x02; an incomplete frame at the end is kept for the next read.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace rkbd {

class Receiver {
  public:
    static constexpr size_t kCapacity = 512;
    // The most one port read takes.
    static constexpr size_t kReadChunk = 288;

    // Called once per valid frame, with the frame's L bytes.
    using FrameHandler = std::function<void(const uint8_t* frame, size_t size)>;

    // Whether a valid frame starts at bytes[0] (the caller has seen the 0x02 there), with
    // `available` bytes from it on: 1 valid, 0 not a frame, -1 incomplete.
    static int CheckFrame(const uint8_t* bytes, size_t available);

    // Appends as many of the bytes as fit (never past the capacity); gives how many it took.
    size_t Append(const uint8_t* bytes, size_t count);

    // Dispatches every valid frame in the buffer, in order; keeps an incomplete frame at the end
    // (moved to the front) and drops everything else. Fewer than 3 bytes wait for more.
    void ParseBuffer(const FrameHandler& handler);

    // Takes a read of any size: appends and parses, as often as the buffer fills. Nothing is lost,
    // since a parse leaves at most one incomplete frame (under 117 bytes) behind.
    void Receive(const uint8_t* bytes, size_t count, const FrameHandler& handler);

    void Clear() { size_ = 0; }
    size_t Size() const { return size_; }
    const uint8_t* Data() const { return buffer_.data(); }

  private:
    std::array<uint8_t, kCapacity> buffer_{};
    size_t size_ = 0;
};

}  // namespace rkbd
