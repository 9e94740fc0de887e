// A simulated device hears its host only on the line settings it works on, on both transports: on
// other settings the host's bytes do not reach it, as on a terminal, and fail the test that sent
// them.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/platform/serial/SerialTestSupport.h"
#include "tests/sim/pipe/HostLine.h"

namespace serial_test {
namespace {

constexpr char kNeeded[] = "19200,N,8,1";

class DeviceLineSettingsTest : public ::testing::TestWithParam<Transport> {
  protected:
    void SetUp() override {
        line_ = MakeLine(GetParam(), device_, sim::kCts | sim::kDsr);
        port_ = OpenFirstPort(line_, device_);
        ASSERT_NE(port_, nullptr) << "open failed: " << ::GetLastError();
    }

    // Sets the line and waits until the device end has taken the settings.
    void SetLine(const char* settings) {
        const size_t frames = device_.Frames().size();
        ASSERT_TRUE(sim::SetHostLine(*port_, settings));
        ASSERT_TRUE(device_.WaitForFrames(frames + 1));
    }
    // Writes one byte, then drops and raises RTS: once the device has both line changes, the
    // endpoint has dealt with the byte before them.
    void WriteAndMark(char byte) {
        const size_t frames = device_.Frames().size();
        DWORD written = 0;
        ASSERT_TRUE(port_->WriteFile(&byte, 1, &written, nullptr));
        ASSERT_TRUE(port_->EscapeCommFunction(CLRRTS));
        ASSERT_TRUE(port_->EscapeCommFunction(SETRTS));
        ASSERT_TRUE(device_.WaitForFrames(frames + 2));
    }

    RecordingDevice device_{kNeeded};
    Line line_;
    std::unique_ptr<platform::SerialPort> port_;
};

TEST_P(DeviceLineSettingsTest, TheHostIsNotHeardBeforeItSetsTheLine) {
    // The port opens on 9600,N,8,1.
    EXPECT_NONFATAL_FAILURE_ON_ALL_THREADS(WriteAndMark('a'),
                                           "the host sent 1 bytes on a line set to 9600,N,8,1 where the "
                                           "device needs 19200,N,8,1");
    EXPECT_EQ(device_.Data(), "");

    SetLine(kNeeded);
    WriteAndMark('c');
    EXPECT_EQ(device_.Data(), "c");
}

TEST_P(DeviceLineSettingsTest, EachWrongSettingDeafensTheLine) {
    const char* const wrong[] = {"9600,N,8,1", "19200,E,8,1", "19200,N,7,1", "19200,N,8,2"};
    for (const char* settings : wrong) {
        SCOPED_TRACE(settings);
        SetLine(kNeeded);
        SetLine(settings);  // no fault while nothing is sent
        EXPECT_NONFATAL_FAILURE_ON_ALL_THREADS(
            WriteAndMark('x'), std::string("the host sent 1 bytes on a line set to ") + settings +
                                   " where the device needs " + kNeeded);
        WriteAndMark('z');  // reported once for these settings
    }
    EXPECT_EQ(device_.Data(), "");
    SetLine(kNeeded);
    WriteAndMark('w');
    EXPECT_EQ(device_.Data(), "w");
}

// A test whose profile sets the device's line otherwise tells the device.
TEST_P(DeviceLineSettingsTest, TheDeviceTakesTheSettingsItIsToldToExpect) {
    device_.ExpectLineSettings("4800,O,7,2");
    SetLine("4800,O,7,2");
    WriteAndMark('e');
    EXPECT_EQ(device_.Data(), "e");
}

// Each connection starts on the port's open settings again.
TEST_P(DeviceLineSettingsTest, AReopenedPortMustBeSetAgain) {
    SetLine(kNeeded);
    port_.reset();
    ASSERT_TRUE(line_.endpoint->WaitForDisconnect(kPatienceMs));
    const size_t frames = device_.Frames().size();
    port_ = line_.factory(line_.portName);
    ASSERT_NE(port_, nullptr);
    ASSERT_TRUE(device_.WaitForFrames(frames + 1));  // the lines as open raised them
    EXPECT_NONFATAL_FAILURE_ON_ALL_THREADS(WriteAndMark('f'), "on a line set to 9600,N,8,1");
}

INSTANTIATE_TEST_SUITE_P(Transports, DeviceLineSettingsTest,
                         ::testing::Values(Transport::kPipe, Transport::kInProcess), TransportName());

}  // namespace
}  // namespace serial_test
