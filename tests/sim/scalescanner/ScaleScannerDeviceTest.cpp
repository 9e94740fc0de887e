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

}  // namespace
