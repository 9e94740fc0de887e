// The emulated port for names of the form \\.\pipe\...: a device simulator in another process (or
// thread) serves the pipe; see docs/serial-pipe-transport.md for what travels on it.
#pragma once

#include "platform/serial/FramedSerialPort.h"

namespace platform {

// True for "\\.\pipe\..." in any letter case.
bool IsPipePortName(const std::string& name);

class PipeSerialPort final : public FramedSerialPort {
  public:
    // How long Open waits for a pipe whose server is still between two connections.
    static constexpr DWORD kBusyWaitMs = 1000;

    PipeSerialPort() = default;

  protected:
    std::unique_ptr<ByteChannel> Connect(const std::string& name, DWORD* error) override;
};

}  // namespace platform
