/*
 * Chooses the pipe class or the Win32 port class by the name, opens it, and returns the open port
 * or null with the open's own error still in GetLastError().
 */
#include "platform/serial/SerialPortFactory.h"

#include "platform/serial/PipeSerialPort.h"
#include "platform/serial/Win32SerialPort.h"

namespace platform {

std::unique_ptr<SerialPort> OpenSerialPort(const std::string& name) {
    std::unique_ptr<SerialPort> port;
    if (IsPipePortName(name)) {
        port = std::make_unique<PipeSerialPort>();
    } else {
        port = std::make_unique<Win32SerialPort>();
    }
    if (port->Open(name)) return port;
    const DWORD error = ::GetLastError();
    port.reset();  // keeps the reason: destroying the object may touch the last error
    ::SetLastError(error);
    return nullptr;
}

SerialPortFactory DefaultSerialPortFactory() {
    return &OpenSerialPort;
}

}  // namespace platform
