// Opening a port by its name: \\.\pipe\... names reach a device simulator through the pipe
// transport, every other name is a port of the system.
#pragma once

#include <memory>
#include <string>

#include "platform/serial/SerialPort.h"

namespace platform {

// Null on failure, with the reason in GetLastError().
std::unique_ptr<SerialPort> OpenSerialPort(const std::string& name);

// OpenSerialPort as a factory, what a device class uses unless a test gives it another.
SerialPortFactory DefaultSerialPortFactory();

}  // namespace platform
