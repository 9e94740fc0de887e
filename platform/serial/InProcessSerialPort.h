// The emulated port connected to an InProcessLine, for tests that put a simulator in the same
// process as the device class, without a pipe.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "platform/serial/FramedSerialPort.h"
#include "platform/serial/InProcessLine.h"

namespace platform {

class InProcessSerialPort final : public FramedSerialPort {
  public:
    // Open connects to `line` whatever the name.
    explicit InProcessSerialPort(std::shared_ptr<InProcessLine> line);

  protected:
    std::unique_ptr<ByteChannel> Connect(const std::string& name, DWORD* error) override;

  private:
    std::shared_ptr<InProcessLine> line_;
};

// A factory whose ports reach the line given for their name; other names are missing ports.
SerialPortFactory InProcessSerialPortFactory(std::map<std::string, std::shared_ptr<InProcessLine>> lines);

}  // namespace platform
