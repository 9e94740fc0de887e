// The simulated remote keyboard unit as a host sees it: on a named pipe it raises CTS and
// acknowledges a reset; on an in-process line it follows the host's manual clock, drops CTS and sends
// keys once the host has enabled the keyboard.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/core/Clock.h"
#include "platform/serial/SerialPortFactory.h"
#include "tests/harness/UniqueName.h"
#include "tests/sim/pipe/TestHost.h"
#include "tests/sim/remotekeyboard/RemoteKeyboardDevice.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr DWORD kPatienceMs = sim::TestHost::kPatienceMs;
const Bytes kReset = {0x02, 0x06, 0x00, 0x01, 0x00, 0xF7};
const Bytes kResetAck = {0x02, 0x06, 0x00, 0x00, 0x00, 0xF8};
const Bytes kKeyboardOn = {0x02, 0x07, 0x01, 0x01, 0x01, 0x01, 0xF3};
const Bytes kKeyboardOnAnswer = {0x02, 0x06, 0x01, 0x01, 0x00, 0xF6};

// A host on one port of the unit's line.
class Host : public sim::TestHost {
  public:
    using TestHost::TestHost;
    bool Ready() { return TestHost::Ready(sim::RemoteKeyboardDevice::kLineSettings); }
    bool Cts() { return Modem(MS_CTS_ON) == MS_CTS_ON; }
    bool WaitForCts(bool on) { return WaitForModem(MS_CTS_ON, on ? MS_CTS_ON : 0); }
};

TEST(RemoteKeyboardDeviceTest, OnAPipeRaisesCtsAndAcknowledgesAReset) {
    sim::RemoteKeyboardDevice device;
    const std::string pipe = "\\\\.\\pipe\\" + harness::UniqueName("rkbdunit");
    device.ServeOnPipe(pipe);
    Host host(platform::OpenSerialPort(pipe));
    ASSERT_TRUE(host.Ready());
    EXPECT_TRUE(host.Cts());

    ASSERT_TRUE(host.Write(kReset));
    EXPECT_EQ(host.Read(kResetAck.size()), kResetAck);
    ASSERT_TRUE(device.WaitForFrames(1, kPatienceMs));
    EXPECT_EQ(device.With([](rkbdsim::RemoteKeyboardUnit& unit, uint32_t) { return unit.resets(); }), 1);
    EXPECT_EQ(device.Refusals(), "");
}

TEST(RemoteKeyboardDeviceTest, InProcessFollowsTheHostsClock) {
    platform::ManualClock clock(0xFFFFFF00u);  // the unit's times wrap as the tick count does
    sim::RemoteKeyboardDevice device(rkbdsim::UnitConfig{}, &clock);
    device.With([](rkbdsim::RemoteKeyboardUnit& unit, uint32_t) {
        unit.SetResetAck(rkbdsim::ResetAck::kCtsOnly);
        unit.SetResetTime(500);
    });
    device.ServeInProcess();
    Host host(device.Factory()("COM7"));
    ASSERT_TRUE(host.Ready());
    ASSERT_TRUE(host.Cts());

    ASSERT_TRUE(host.Write(kReset));
    ASSERT_TRUE(host.WaitForCts(false)) << "the unit drops CTS while it resets";
    clock.Advance(499);
    EXPECT_TRUE(host.ReadOnce().empty());
    EXPECT_FALSE(host.Cts());
    clock.Advance(1);
    EXPECT_TRUE(
        device.WaitUntil([](const rkbdsim::RemoteKeyboardUnit& unit) { return unit.Cts(); }, kPatienceMs))
        << "the pump raises CTS once the manual clock has passed, and wakes the waiters";
    ASSERT_TRUE(host.WaitForCts(true));

    EXPECT_FALSE(device.PressKey(2, 3)) << "the keyboard is not enabled yet";
    ASSERT_TRUE(host.Write(kKeyboardOn));
    EXPECT_EQ(host.Read(kKeyboardOnAnswer.size()), kKeyboardOnAnswer);
    ASSERT_TRUE(device.WaitForEnabled(rkbdsim::kKeyboard, true, kPatienceMs));
    EXPECT_TRUE(device.PressKey(2, 3));
    EXPECT_EQ(host.Read(9), (Bytes{0x02, 0x09, 0x01, 0x00, 0x00, 0x02, 0x03, 0x00, 0xEF}));

    device.With([](rkbdsim::RemoteKeyboardUnit& unit, uint32_t now) { unit.SetCts(false, now); });
    EXPECT_TRUE(host.WaitForCts(false));
    EXPECT_EQ(device.Refusals(), "");
}

}  // namespace
