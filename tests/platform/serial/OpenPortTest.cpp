// Opening ports by name: which transport a name reaches, and how a missing or silent device fails.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/serial/InProcessSerialPort.h"
#include "platform/serial/PipeSerialPort.h"
#include "platform/serial/SerialPortFactory.h"
#include "tests/platform/serial/SerialTestSupport.h"
#include "tests/sim/pipe/InProcessEndpoint.h"

namespace serial_test {
namespace {

// The pipe prefix matches in any letter case ("PIPE"), but a prefix with nothing after it is not a
// pipe name. COM and other device names go elsewhere.
TEST(OpenPortTest, PipeNamesGoToThePipeTransport) {
    const struct {
        const char* name;
        bool pipe;
    } cases[] = {
        {"\\\\.\\pipe\\printer", true}, {"\\\\.\\PIPE\\x", true}, {"\\\\.\\pipe\\", false}, {"COM6", false},
        {"\\\\.\\COM12", false},        {"\\\\.\\QLNPTR", false},
    };
    // Streaming the name shows which case failed.
    for (const auto& c : cases) EXPECT_EQ(platform::IsPipePortName(c.name), c.pipe) << c.name;
}

// A pipe nobody serves and a name with no registered in-process line must both fail as a missing
// system port does: null and ERROR_FILE_NOT_FOUND.
TEST(OpenPortTest, MissingDevicesFailLikeMissingPorts) {
    RecordingDevice device;
    auto endpoint = std::make_unique<sim::InProcessEndpoint>(device);
    const auto inProcess = platform::InProcessSerialPortFactory({{"COM6", endpoint->Line()}});
    const struct {
        const char* name;
        platform::SerialPortFactory factory;
        const char* port;
    } cases[] = {
        {"pipe nobody serves", platform::DefaultSerialPortFactory(),
         "\\\\.\\pipe\\tallyra-serial-test-nobody"},
        {"name without a line", inProcess, "COM7"},
    };
    for (const auto& c : cases) {
        ::SetLastError(0);
        // The last error was cleared just before, so this check sees the error set by this call,
        // not one left over.
        EXPECT_EQ(c.factory(c.port), nullptr) << c.name;
        EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND)) << c.name;
    }

    // COM6 opens while its endpoint lives. The port is released before the endpoint, and the
    // factory, still holding the line, must then fail as if the port were missing.
    auto port = inProcess("COM6");
    ASSERT_NE(port, nullptr);
    port.reset();
    endpoint.reset();  // the simulator is gone: its line no longer answers
    EXPECT_EQ(inProcess("COM6"), nullptr);
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

// The server end is created and accepts the connection but never sends the modem lines frame, so
// Open has to give up on its own time-out and report ERROR_SEM_TIMEOUT.
TEST(OpenPortTest, OpenGivesUpOnAPipeThatNeverReportsTheModemLines) {
    const std::string name = UniquePipeName();
    platform::UniqueHandle server(::CreateNamedPipeA(name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                                     PIPE_TYPE_BYTE, 1, 4096, 4096, 0, nullptr));
    ASSERT_TRUE(server);
    // ConnectNamedPipe runs overlapped here, so it returns at once while the client below
    // connects.
    Overlapped connected;
    ::ConnectNamedPipe(server.Get(), connected.Get());

    platform::PipeSerialPort port;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(port.Open(name));
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_SEM_TIMEOUT));
    // A three-second bound: a timed-out Open must return rather than block.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));  // bounded, not hung
    EXPECT_FALSE(port.IsOpen());
    ::CancelIoEx(server.Get(), nullptr);
}

// A name that is not a pipe name goes to the system's own open, and the system's error comes back
// unchanged.
TEST(OpenPortTest, SystemPortNamesGoToTheSystem) {
    // No such port on any machine: the system's own answer comes back.
    EXPECT_EQ(platform::OpenSerialPort("\\\\.\\COM219"), nullptr);
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

}  // namespace
}  // namespace serial_test
