// The device end on an in-process line: the host's ports come from Factory() (or from
// platform::InProcessSerialPortFactory with Line()), with no pipe between.
#pragma once

#include <memory>

#include "platform/serial/InProcessLine.h"
#include "platform/serial/SerialPort.h"
#include "tests/sim/pipe/DeviceEndpoint.h"

namespace sim {

class InProcessEndpoint final : public DeviceEndpoint {
  public:
    explicit InProcessEndpoint(SimulatedDevice& device, uint8_t modemStatus = kCts | kDsr);

    std::shared_ptr<platform::InProcessLine> Line() const { return line_; }
    // Opens ports on this line under any name.
    platform::SerialPortFactory Factory() const;

  private:
    InProcessEndpoint(std::shared_ptr<platform::InProcessLine> line, SimulatedDevice& device,
                      uint8_t modemStatus);

    std::shared_ptr<platform::InProcessLine> line_;
};

}  // namespace sim
