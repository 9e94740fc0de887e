/*
 * Supplies FramedSerialPort with channels taken from an InProcessLine. It also builds a factory
 * that maps port names to lines and opens each port it returns.
 */
#include "platform/serial/InProcessSerialPort.h"

namespace platform {

InProcessSerialPort::InProcessSerialPort(std::shared_ptr<InProcessLine> line) : line_(std::move(line)) {}

std::unique_ptr<ByteChannel> InProcessSerialPort::Connect(const std::string&, DWORD* error) {
    return line_->Connect(error);
}

SerialPortFactory InProcessSerialPortFactory(std::map<std::string, std::shared_ptr<InProcessLine>> lines) {
    return [lines = std::move(lines)](const std::string& name) -> std::unique_ptr<SerialPort> {
        const auto found = lines.find(name);
        if (found == lines.end()) {
            ::SetLastError(ERROR_FILE_NOT_FOUND);
            return nullptr;
        }
        auto port = std::make_unique<InProcessSerialPort>(found->second);
        // The error is saved before reset because destroying the port may run calls that overwrite
        // GetLastError.
        if (!port->Open(name)) {
            const DWORD error = ::GetLastError();
            port.reset();
            ::SetLastError(error);
            return nullptr;
        }
        return port;
    };
}

}  // namespace platform
