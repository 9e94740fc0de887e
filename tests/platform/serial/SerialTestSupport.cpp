/*
 * Builds the line a serial test opens its port on. The pipe transport gets a per-test pipe name, a
 * pipe endpoint and the platform's default factory. The in-process transport gets a fixed port
 * name and an endpoint that supplies its own factory. OpenFirstPort opens through whichever
 * factory the line holds.
 */
#include "tests/platform/serial/SerialTestSupport.h"

#include <gtest/gtest.h>

#include "platform/serial/SerialPortFactory.h"
#include "tests/sim/pipe/InProcessEndpoint.h"
#include "tests/sim/pipe/PipeEndpoint.h"

namespace serial_test {

std::string UniquePipeName() {
    // The process id separates test processes; the suite and test name appended below separate
    // tests within one process.
    std::string name = "\\\\.\\pipe\\tallyra-serial-test-" + std::to_string(::GetCurrentProcessId()) + "-";
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    for (const char c : std::string(test->test_suite_name()) + "." + test->name()) {
        name += c == '\\' ? '_' : c;
    }
    return name;
}

Line MakeLine(Transport transport, sim::SimulatedDevice& device, uint8_t modemStatus) {
    Line line;
    if (transport == Transport::kPipe) {
        line.portName = UniquePipeName();
        line.endpoint = std::make_unique<sim::PipeEndpoint>(line.portName, device, modemStatus);
        line.factory = platform::DefaultSerialPortFactory();
    } else {
        line.portName = "COM6";
        auto endpoint = std::make_unique<sim::InProcessEndpoint>(device, modemStatus);
        // The factory is read before the move, because endpoint is null once moved into
        // line.endpoint.
        line.factory = endpoint->Factory();
        line.endpoint = std::move(endpoint);
    }
    return line;
}

std::unique_ptr<platform::SerialPort> OpenFirstPort(const Line& line, const RecordingDevice& device) {
    std::unique_ptr<platform::SerialPort> port = line.factory(line.portName);
    if (port) {
        // A failed open returns null at once, without the wait.
        EXPECT_TRUE(device.WaitForFrames(1)) << "no output lines from the open";
    }
    return port;
}

}  // namespace serial_test
