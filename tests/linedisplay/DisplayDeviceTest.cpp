// The display device a service object makes for each OpenService, against the simulated display on
// the in-process line: what it keeps of its owner's across devices.
// The device's header comes before <windows.h>, whose CreateWindow macro would rename an engine member.
#include "services/linedisplay/DisplayDevice.h"

#include <gtest/gtest.h>

#include <memory>

#include "tests/sim/linedisplay/LineDisplaySimulator.h"
#include "tests/sim/pipe/InProcessEndpoint.h"

namespace linedisplay {
namespace {

constexpr DWORD kDevicePatienceMs = 5000;  // only reached when a test fails

// The frame numbers go on across the devices of one service object: a second OpenService does not
// start them again.
TEST(DisplayDeviceTest, FramesAreNumberedOnTheOwnersCounterAcrossDevices) {
    sim::LineDisplaySimulator simulator{2, 20};
    sim::InProcessEndpoint endpoint{simulator};
    DisplayDevice::Settings settings;
    settings.line.port = "COM6";
    settings.frameSequence = std::make_shared<SequenceCounter>();
    for (int opened = 0; opened < 2; ++opened) {
        SCOPED_TRACE(opened);
        DisplayDevice device(settings, endpoint.Factory(), nullptr, platform::SystemClock());
        ASSERT_EQ(device.OpenLine(), 0);
        EXPECT_EQ(device.ReadDeviceInformation().text, "VFD 2x20");
        device.CloseLine();
        ASSERT_TRUE(endpoint.WaitForDisconnect(kDevicePatienceMs));
    }
    const auto frames = simulator.Frames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0][kOffSequence], 1);
    EXPECT_EQ(frames[1][kOffSequence], 2);
}

}  // namespace
}  // namespace linedisplay
