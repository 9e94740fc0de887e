// One connection of a duplex byte stream between a host port and a device end (a named pipe, or an
// in-process line). Both the emulated port and the simulator endpoints speak frames over it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

class ByteChannel {
  public:
    virtual ~ByteChannel() = default;
    // Blocks until bytes arrive and answers their count (at most `size`); 0 once the connection is
    // closed by either side or shut down. One thread reads.
    virtual size_t Read(uint8_t* buffer, size_t size) = 0;
    // Writes every byte, or answers false when the connection is gone. Any thread; writes do not
    // interleave.
    virtual bool Write(const uint8_t* data, size_t size) = 0;
    // Ends the connection from this side: a blocked Read returns 0 and later writes fail.
    virtual void Shutdown() = 0;
};

}  // namespace platform
