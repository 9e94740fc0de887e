/*
 * Serves a device over an in-process line rather than a pipe. LineAcceptor turns the line's
 * Listen, Accept and StopListening into the acceptor the endpoint's thread drives. The endpoint
 * keeps its own share of the line, so Factory can hand the host serial ports that open this same
 * line.
 */
#include "tests/sim/pipe/InProcessEndpoint.h"

#include "platform/serial/InProcessSerialPort.h"

namespace sim {

namespace {

class LineAcceptor final : public ChannelAcceptor {
  public:
    explicit LineAcceptor(std::shared_ptr<platform::InProcessLine> line) : line_(std::move(line)) {
        // Listening starts here, before the base endpoint starts its thread and calls Accept.
        line_->Listen();
    }
    std::unique_ptr<platform::ByteChannel> Accept() override { return line_->Accept(); }
    void Stop() override { line_->StopListening(); }

  private:
    std::shared_ptr<platform::InProcessLine> line_;
};

}  // namespace

InProcessEndpoint::InProcessEndpoint(SimulatedDevice& device, uint8_t modemStatus)
    : InProcessEndpoint(std::make_shared<platform::InProcessLine>(), device, modemStatus) {}

InProcessEndpoint::InProcessEndpoint(std::shared_ptr<platform::InProcessLine> line, SimulatedDevice& device,
                                     uint8_t modemStatus)
    : DeviceEndpoint(std::make_unique<LineAcceptor>(line), device, modemStatus), line_(std::move(line)) {}

platform::SerialPortFactory InProcessEndpoint::Factory() const {
    // The lambda holds its own share of the line, so the line stays alive for as long as the
    // factory does. Whatever name the host opens, it is mapped to this one line.
    return [line = line_](const std::string& name) -> std::unique_ptr<platform::SerialPort> {
        return platform::InProcessSerialPortFactory({{name, line}})(name);
    };
}

}  // namespace sim
