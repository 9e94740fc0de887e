// The scanner simulator as a host port sees it, over the in-process line.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/serial/SerialPort.h"
#include "platform/win32/Handles.h"
#include "tests/sim/pipe/HostLine.h"
#include "tests/sim/pipe/InProcessEndpoint.h"
#include "tests/sim/scanner/ScannerSimulator.h"

namespace {

constexpr DWORD kPatienceMs = 5000;  // only reached when a test fails

class ScannerSimulatorTest : public testing::Test {
  protected:
    void Connect(int type) {
        // The endpoint serves the simulator: it goes first.
        port.reset();
        endpoint.reset();
        simulator = std::make_unique<sim::ScannerSimulator>(type);
        endpoint = std::make_unique<sim::InProcessEndpoint>(*simulator);
        port = endpoint->Factory()("COM4");
        ASSERT_TRUE(port);
        ASSERT_TRUE(sim::SetHostLine(*port, "9600,E,8,1"));  // the scanner's line, as Claim sets it
        COMMTIMEOUTS timeouts = {};
        timeouts.ReadTotalTimeoutConstant = kPatienceMs;
        ASSERT_TRUE(port->SetCommTimeouts(&timeouts));
    }
    void Write(const std::string& bytes) {
        DWORD written = 0;
        ASSERT_TRUE(port->WriteFile(bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
        ASSERT_EQ(written, bytes.size());
    }
    std::string Read(size_t count) {
        std::string bytes(count, '\0');
        DWORD read = 0;
        if (!port->ReadFile(&bytes[0], static_cast<DWORD>(count), &read, nullptr)) return "(failed)";
        bytes.resize(read);
        return bytes;
    }

    std::unique_ptr<sim::ScannerSimulator> simulator;
    std::unique_ptr<sim::InProcessEndpoint> endpoint;
    std::unique_ptr<platform::SerialPort> port;
};

TEST_F(ScannerSimulatorTest, TakesCommandsAndAnswersTheScanningTimeRequest) {
    Connect(2);
    simulator->SetScanningTime(0x0102);
    EXPECT_FALSE(simulator->Enabled());
    Write("\x88\r");
    Write("p");  // a command written in two parts is one command
    Write("A\xE4\r");
    Write("e\r");
    ASSERT_TRUE(simulator->WaitForCommands(3, kPatienceMs));
    EXPECT_TRUE(simulator->Enabled());
    const std::vector<sim::ScannerSimulator::Bytes> expected = {
        {0x88, 0x0D}, {'p', 'A', 0xE4, 0x0D}, {'e', 0x0D}};
    EXPECT_EQ(simulator->Commands(), expected);
    EXPECT_EQ(Read(3), "\x01\x02\r");

    Write("\x86\r");
    ASSERT_TRUE(simulator->WaitForCommands(4, kPatienceMs));
    EXPECT_FALSE(simulator->Enabled());
}

TEST_F(ScannerSimulatorTest, BrelHandUsesLettersAndArdenFollowsTheLines) {
    Connect(4);
    Write("R\r");
    ASSERT_TRUE(simulator->WaitForCommands(1, kPatienceMs));
    EXPECT_TRUE(simulator->Enabled());

    Connect(6);
    ASSERT_TRUE(port->EscapeCommFunction(CLRRTS));
    ASSERT_TRUE(port->EscapeCommFunction(SETDTR));
    ASSERT_TRUE(port->EscapeCommFunction(SETRTS));
    Write("x\r");  // the lines travel before this command
    ASSERT_TRUE(simulator->WaitForCommands(1, kPatienceMs));
    EXPECT_TRUE(simulator->Enabled());
    ASSERT_TRUE(port->EscapeCommFunction(CLRDTR));
    Write("y\r");
    ASSERT_TRUE(simulator->WaitForCommands(2, kPatienceMs));
    EXPECT_FALSE(simulator->Enabled());
}

TEST_F(ScannerSimulatorTest, SendsMessagesInPiecesAndDropsCts) {
    Connect(1);
    const std::string label = *simulator->Messages().Label(sim::Symbology::kEan13, "4901234567894");
    ASSERT_TRUE(simulator->SendInPieces(label, {3, 9}));
    EXPECT_EQ(Read(label.size()), "F4901234567894\r");

    ASSERT_TRUE(port->SetCommMask(EV_CTS));
    platform::UniqueHandle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    OVERLAPPED overlapped = {};
    overlapped.hEvent = event.Get();
    DWORD mask = 0;
    if (!port->WaitCommEvent(&mask, &overlapped)) {
        ASSERT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
    }
    simulator->SetCts(false);
    ASSERT_EQ(::WaitForSingleObject(event.Get(), kPatienceMs), WAIT_OBJECT_0);
    DWORD done = 0;
    ASSERT_TRUE(port->GetOverlappedResult(&overlapped, &done, FALSE));
    EXPECT_EQ(mask, static_cast<DWORD>(EV_CTS));
    DWORD status = 0;
    ASSERT_TRUE(port->GetCommModemStatus(&status));
    EXPECT_EQ(status & MS_CTS_ON, 0u);
}

}  // namespace
