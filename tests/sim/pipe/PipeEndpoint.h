// The device end on a named pipe: creates the pipe (duplex, byte mode, one instance) at once, so
// a host can open "\\.\pipe\<name>" as soon as the constructor returns, and serves each connection
// on the endpoint's thread.
#pragma once

#include <string>

#include "tests/sim/pipe/DeviceEndpoint.h"

namespace sim {

class PipeEndpoint final : public DeviceEndpoint {
  public:
    // Throws std::system_error when the pipe cannot be created (for instance when it exists).
    PipeEndpoint(const std::string& pipeName, SimulatedDevice& device, uint8_t modemStatus = kCts | kDsr);
};

}  // namespace sim
