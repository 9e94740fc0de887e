// The line display service object in this process, its port a named pipe served by the simulated
// 2 x 20 display, driven by the stand-in control object.
#include "services/linedisplay/LineDisplay.h"

#include <windows.h>

#include <cstdio>
#include <string>

#include "bench/wine/Measures.h"
#include "bench/wine/ServiceBench.h"
#include "framework/service/core/CommonProperties.h"
#include "platform/com/ComPtr.h"
#include "tests/harness/DeviceProfile.h"
#include "tests/harness/StandInControlObject.h"
#include "tests/sim/linedisplay/LineDisplaySimulator.h"
#include "tests/sim/pipe/PipeEndpoint.h"

namespace bench {
namespace {

constexpr char kProgId[] = "OPOS.LINEDISPLAY.LineDisplayService.vd70.1";
constexpr DWORD kPatienceMs = 10000;  // only reached when something is broken
constexpr int kTextCalls = 2000;

class DisplayAtTill {
  public:
    DisplayAtTill()
        : deviceName_(Unique("LdBench")),
          pipe_("\\\\.\\pipe\\" + Unique("tallyra-bench-ld-")),
          powerFail_(Unique("tallyra-bench-ld-powerfail-")),
          endpoint_(pipe_, display_),
          profile_("LineDisplay", deviceName_, kProgId) {
        profile_.SetString("Port", pipe_);
    }
    ~DisplayAtTill() { co_.Close(); }

    harness::DeviceProfile& Profile() { return profile_; }
    harness::StandInControlObject& Co() { return co_; }

    // Opened, claimed and enabled, the first redraw (both rows) on the display.
    bool Start() {
        ServiceEnvironment services;
        services.powerFailEvent = [this] {
            return platform::UniqueHandle(::CreateEventA(nullptr, TRUE, FALSE, powerFail_.c_str()));
        };
        auto service =
            platform::ComPtr<linedisplay::CLineDisplay>::Adopt(new linedisplay::CLineDisplay(services));
        if (co_.OpenWith(service.Get(), "LineDisplay", deviceName_) != 0) return false;
        if (co_.CallLong(L"Claim", {1000}) != 0) return false;
        co_.Call(L"SetPropertyNumber", {opos::property::kDeviceEnabled, 1});
        if (co_.GetPropertyNumber(opos::property::kResultCode) != 0) return false;
        return display_.WaitForFrames(4, kPatienceMs);
    }

  private:
    std::string deviceName_;
    std::string pipe_;
    std::string powerFail_;
    sim::LineDisplaySimulator display_{2, 20};
    sim::PipeEndpoint endpoint_;
    harness::DeviceProfile profile_;
    harness::StandInControlObject co_;
};

}  // namespace

// One row of a receipt per call, as a till shows each item (the profile's default windows).
void RunDisplayTextBench() {
    DisplayAtTill display;
    if (!display.Start()) {
        std::printf("wine linedisplay DisplayText: FAILED (could not enable)\n");
        return;
    }
    const double start = Now();
    for (int i = 0; i < kTextCalls; ++i) {
        if (display.Co().CallLong(L"DisplayText", {"ITEM 0001     $12.34", 0}) != 0) {
            std::printf("wine linedisplay DisplayText: FAILED (call %d)\n", i);
            return;
        }
    }
    std::printf("wine linedisplay: %7.0f DisplayText calls/s\n", kTextCalls / (Now() - start));
}

// Claimed and enabled with four windows allowed and no marquee running, nothing asked of it.
void RunDisplayIdleBench(double seconds) {
    DisplayAtTill display;
    display.Profile().SetDword("MaxWindows", 4);
    if (!display.Start()) {
        std::printf("wine linedisplay idle: FAILED (could not enable)\n");
        return;
    }
    const double cpuBefore = ProcessCpuSeconds();
    IdleFor(seconds);
    const double cpu = ProcessCpuSeconds() - cpuBefore;
    std::printf("wine linedisplay idle (MaxWindows 4, no marquee): %.0f ms CPU in %.0f s (%.2f %%)\n",
                cpu * 1e3, seconds, cpu / seconds * 100);
}

}  // namespace bench
