// The simulated scale and scanner unit as a host sees it: on a named pipe it raises CTS, announces
// itself once the port is open and answers the scale; on an in-process line it follows the host's
// manual clock.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/Clock.h"
#include "platform/serial/SerialPortFactory.h"
#include "tests/harness/UniqueName.h"
#include "tests/sim/pipe/TestHost.h"
#include "tests/sim/scalescanner/ScaleScannerDevice.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr DWORD kPatienceMs = sim::TestHost::kPatienceMs;

Bytes Record(const std::string& text) {
    Bytes bytes(text.begin(), text.end());
    bytes.push_back(sssim::kCr);
    return bytes;
}

// A host on one port of the unit's line.
class Host : public sim::TestHost {
  public:
    using TestHost::TestHost;
    bool Ready() { return TestHost::Ready(sim::ScaleScannerDevice::kLineSettings); }
    bool Cts() { return Modem(MS_CTS_ON) == MS_CTS_ON; }
    bool WaitForCts(bool on) { return WaitForModem(MS_CTS_ON, on ? MS_CTS_ON : 0); }
};

TEST(ScaleScannerDeviceTest, OnAPipeAnswersTheScale) {
    sim::ScaleScannerDevice device;
    const std::string pipe = "\\\\.\\pipe\\" + harness::UniqueName("ssunit");
    device.ServeOnPipe(pipe);
    Host host(platform::OpenSerialPort(pipe));
    ASSERT_TRUE(host.Ready());
    EXPECT_TRUE(host.Cts());
    EXPECT_EQ(host.Read(14), Record(sssim::kIdentification));

    ASSERT_TRUE(host.Write(Record("11")));
    EXPECT_EQ(host.Read(8), Record("1101234"));
    EXPECT_EQ(device.Refusals(), "");
}

TEST(ScaleScannerDeviceTest, InProcessFollowsTheHostsClock) {
    platform::ManualClock clock(0xFFFFFF00u);  // the unit's times wrap as the tick count does
    sim::ScaleScannerDevice device(&clock);
    device.SetCts(false);
    device.ServeInProcess();
    Host host(device.Factory()("COM7"));
    ASSERT_TRUE(host.Ready());
    EXPECT_FALSE(host.Cts()) << "an absent unit";

    ASSERT_TRUE(device.WaitForLineRises(1, kPatienceMs)) << "the unit's time counts from the host's lines";
    clock.Advance(sssim::kAnnounceDelayMs - 1);
    EXPECT_TRUE(host.ReadOnce().empty());
    clock.Advance(1);
    ASSERT_TRUE(device.WaitForAnnouncements(1, kPatienceMs))
        << "the pump announces once the clock has passed";
    EXPECT_EQ(host.Read(14), Record(sssim::kIdentification));

    device.SetCts(true);
    ASSERT_TRUE(host.WaitForCts(true));
    EXPECT_FALSE(device.Scan("A012345678905")) << "the scanner is not on yet";
    ASSERT_TRUE(host.Write(Record("01")));
    EXPECT_EQ(host.Read(3), Record("00"));
    ASSERT_TRUE(device.WaitForScannerOn(true, kPatienceMs));
    EXPECT_TRUE(device.Scan("A012345678905"));
    EXPECT_EQ(host.Read(14), Record("A012345678905"));

    device.DropCts(500);
    ASSERT_TRUE(host.WaitForCts(false));
    clock.Advance(500);
    EXPECT_TRUE(host.WaitForCts(true)) << "CTS comes back on the manual clock";

    const std::vector<sssim::HostRecord> records = device.Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].command, sssim::HostCommand::kScannerOn);
    EXPECT_EQ(device.Refusals(), "");
}

}  // namespace
