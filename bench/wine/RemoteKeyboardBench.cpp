// The remote keyboard unit's devices behind RemoteKeyboardPort.exe: the port server started by COM
// serves the simulated unit on a named pipe, and the service objects in this process bind to it, as
// an application's service objects do. Measured: key frames per second from the unit to the POS
// keyboard's data events, one key's latency from the unit's frame to its data event, and the port
// server's CPU while keys come and while every device of the unit is open and enabled at rest. At the
// line's full rate the port server's CPU is set against the floor measured beside it, what the
// platform itself costs for the same calls (BareCallFloor.h).
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/wine/BareCallFloor.h"
#include "bench/wine/Measures.h"
#include "bench/wine/ServiceBench.h"
#include "framework/service/core/CommonProperties.h"
#include "platform/com/ComPtr.h"
#include "platform/win32/Handles.h"
#include "services/remotekeyboard/Keylock.h"
#include "services/remotekeyboard/LineDisplay.h"
#include "services/remotekeyboard/Msr.h"
#include "services/remotekeyboard/PosKeyboard.h"
#include "services/remotekeyboard/ToneIndicator.h"
#include "tests/harness/DeviceProfile.h"
#include "tests/harness/MessagePump.h"
#include "tests/harness/PortServerProgram.h"
#include "tests/harness/StandInControlObject.h"
#include "tests/sim/remotekeyboard/RemoteKeyboardDevice.h"

namespace bench {
namespace {

using namespace opos::property;

constexpr wchar_t kPortServer[] = L"RemoteKeyboardPort.exe";
constexpr wchar_t kPortServerProgId[] = L"OPOS.PortObject.RemoteKeyboardPort.SOIF.1";
constexpr DWORD kPatienceMs = 10000;  // only reached when something is broken
constexpr int kThroughputFrames = 1000;
constexpr LONG kFramesAhead = 32;
constexpr int kLatencySamples = 200;
constexpr int kWarmUp = 10;
// The unit's line at its full rate: 9600 baud, 10 bits a byte, 9 bytes a key frame.
constexpr double kLineFramesPerSecond = 9600.0 / 10 / 9;
// Long enough that the CPU times, which the system counts in 10 ms steps, read to 0.1 % of a core.
constexpr double kLineRateSeconds = 10;
constexpr double kSettleSeconds = 1;
// The unit: keyboard, keylock, MSR, buzzer and both line displays.
const rkbdsim::UnitConfig kUnit = rkbdsim::UnitConfig::Full(13, 2, 1, 0, 1);
constexpr uint8_t kKeyRow = 1, kKeyColumn = 0;  // a key of the built-in layout

// One service object of the unit, made in this process on a power-fail event of its own (the
// machine-wide one belongs to the installed devices), opened, claimed where its class claims, and
// enabled.
class RemoteDevice {
  public:
    template <class Device>
    static std::unique_ptr<RemoteDevice> Make(const char* deviceClass, const std::string& pipe) {
        auto device = std::unique_ptr<RemoteDevice>(new RemoteDevice(deviceClass, pipe));
        ServiceEnvironment environment;
        const std::string powerFail = device->powerFail_;
        environment.powerFailEvent = [powerFail] {
            return platform::UniqueHandle(::CreateEventA(nullptr, TRUE, FALSE, powerFail.c_str()));
        };
        device->object_ = platform::ComPtr<IDispatch>::Adopt(
            static_cast<IDispatch*>(new Device(environment, remotekbd::kPortServerProgId)));
        return device;
    }
    ~RemoteDevice() { co_.Close(); }

    harness::DeviceProfile& Profile() { return profile_; }
    harness::StandInControlObject& Co() { return co_; }

    bool Start(bool claim) {
        if (const long rc = co_.OpenWith(object_.Get(), deviceClass_, deviceName_))
            return Failed("OpenService", rc);
        if (claim) {
            if (const long rc = co_.CallLong(L"Claim", {static_cast<long>(kPatienceMs)}))
                return Failed("Claim", rc);
        }
        co_.Call(L"SetPropertyNumber", {kDeviceEnabled, 1});
        if (const long rc = co_.GetPropertyNumber(kResultCode)) return Failed("DeviceEnabled", rc);
        return true;
    }

  private:
    RemoteDevice(const char* deviceClass, const std::string& pipe)
        : deviceClass_(deviceClass),
          deviceName_(Unique("RkBench")),
          powerFail_(Unique("tallyra-bench-rk-powerfail-")),
          profile_(deviceClass, deviceName_, "") {
        profile_.SetString("Port", pipe).SetString("Trace_Enable", "FALSE");
    }
    bool Failed(const char* step, long resultCode) const {
        std::printf("wine remote keyboard: %s %s failed (%ld)\n", deviceClass_.c_str(), step, resultCode);
        return false;
    }

    std::string deviceClass_;
    std::string deviceName_;
    std::string powerFail_;
    harness::DeviceProfile profile_;
    platform::ComPtr<IDispatch> object_;
    harness::StandInControlObject co_;
};

// The unit on a pipe and its POS keyboard, claimed and enabled, with its data events time-stamped
// as the control object receives them; the other devices join on request.
class RemoteTill {
  public:
    RemoteTill() : pipe_("\\\\.\\pipe\\" + Unique("tallyra-bench-rk-")), unit_(kUnit) {
        unit_.ServeOnPipe(pipe_);
        keyboard_ = RemoteDevice::Make<remotekbd::CPOSKeyboard>("POSKeyboard", pipe_);
        keyboard_->Co().Events().SetHandler([this](const harness::RecordedEvent& event) {
            if (event.kind != harness::RecordedEvent::Kind::Data) return;
            arrivals_.push_back(Now());
            if (onArrival_) onArrival_();
        });
    }

    bool Start() {
        if (!keyboard_->Start(true)) return false;
        if (!unit_.WaitForEnabled(rkbdsim::kKeyboard, true, kPatienceMs)) {
            std::printf("wine remote keyboard: the unit's keyboard was not switched on\n");
            return false;
        }
        const std::vector<DWORD> servers = harness::ProcessesOf(kPortServer);
        if (servers.size() != 1) {
            std::printf("wine remote keyboard: %zu port servers running, not one\n", servers.size());
            return false;
        }
        server_ = servers[0];
        return true;
    }

    // The keylock (no claim), the MSR, the tone indicator and both line displays, each enabled.
    bool StartEveryOtherDevice() {
        others_.push_back(RemoteDevice::Make<remotekbd::CKeylock>("Keylock", pipe_));
        others_.push_back(RemoteDevice::Make<remotekbd::CMSR>("MSR", pipe_));
        others_.push_back(RemoteDevice::Make<remotekbd::CToneIndicator>("ToneIndicator", pipe_));
        others_.push_back(RemoteDevice::Make<remotekbd::CLineDisplay>("LineDisplay", pipe_));
        others_.back()->Profile().SetString("Model", "Other");  // the customer display
        others_.push_back(RemoteDevice::Make<remotekbd::CLineDisplay>("LineDisplay", pipe_));
        others_.back()->Profile().SetString("Model", "T410KOperator");
        for (size_t i = 0; i < others_.size(); ++i) {
            if (!others_[i]->Start(i != 0)) return false;
        }
        for (uint8_t device : {rkbdsim::kKeylock, rkbdsim::kMsr}) {
            if (!unit_.WaitForEnabled(device, true, kPatienceMs)) {
                std::printf("wine remote keyboard: the unit's device %u was not switched on\n", device);
                return false;
            }
        }
        return true;
    }

    // Each key waits for DataEventEnabled, as an application re-arms it in its handler.
    void Arm() { keyboard_->Co().Call(L"SetPropertyNumber", {kDataEventEnabled, 1}); }
    bool WaitForArrival(size_t count) {
        if (harness::PumpUntil([&] { return arrivals_.size() >= count; }, kPatienceMs)) return true;
        std::printf("wine remote keyboard: key %zu did not arrive\n", count);
        return false;
    }
    bool Deliver(size_t count) {
        while (arrivals_.size() < count) {
            Arm();
            if (!WaitForArrival(arrivals_.size() + 1)) return false;
        }
        return true;
    }

    bool PressKey() { return unit_.PressKey(kKeyRow, kKeyColumn); }
    void OnArrival(std::function<void()> onArrival) { onArrival_ = std::move(onArrival); }
    const std::vector<double>& Arrivals() const { return arrivals_; }
    DWORD Server() const { return server_; }
    std::string Refusals() const { return unit_.Refusals(); }

  private:
    std::string pipe_;
    sim::RemoteKeyboardDevice unit_;
    std::unique_ptr<RemoteDevice> keyboard_;
    std::vector<std::unique_ptr<RemoteDevice>> others_;
    DWORD server_ = 0;
    std::vector<double> arrivals_;
    std::function<void()> onArrival_;
};

// `frames` keys pressed on the unit, at most kFramesAhead ahead of the application, and at most
// `perSecond` a second when it is above 0; the application takes each as it comes. The port
// server's CPU over the run goes to `cpuPercent`; the answer is the keys a second (-1: failed).
double PressKeys(RemoteTill& till, int frames, double perSecond, double* cpuPercent) {
    platform::UniqueHandle room(::CreateSemaphoreW(nullptr, kFramesAhead, kFramesAhead, nullptr));
    till.OnArrival([&] { ::ReleaseSemaphore(room.Get(), 1, nullptr); });
    const size_t first = till.Arrivals().size();
    double start = 0;
    std::atomic<bool> pressed{true};
    *cpuPercent = CorePercentDuring(till.Server(), [&] {
        start = Now();
        std::thread pressing([&] {
            for (int i = 0; i < frames && pressed; ++i) {
                if (perSecond > 0) {
                    const double due = start + i / perSecond;
                    for (double left = due - Now(); left > 0; left = due - Now())
                        ::Sleep(static_cast<DWORD>(left * 1000));
                }
                pressed = ::WaitForSingleObject(room.Get(), kPatienceMs) == WAIT_OBJECT_0 && till.PressKey();
            }
        });
        if (!till.Deliver(first + frames)) pressed = false;
        pressing.join();
        return pressed.load();
    });
    till.OnArrival(nullptr);
    if (!pressed || *cpuPercent < 0) return -1;
    return frames / (till.Arrivals().back() - start);
}

// One key at a time: from the unit's frame on the line to the control object's data event.
std::vector<double> Latencies(RemoteTill& till) {
    std::vector<double> latencies;
    for (int i = 0; i < kWarmUp + kLatencySamples; ++i) {
        const size_t before = till.Arrivals().size();
        till.Arm();
        const double sent = Now();
        if (!till.PressKey() || !till.WaitForArrival(before + 1)) return {};
        if (i >= kWarmUp) latencies.push_back(till.Arrivals().back() - sent);
    }
    return latencies;
}

}  // namespace

void RunRemoteKeyboardBench(double idleSeconds) {
    const harness::PortServerRegistration registration(kPortServer);
    if (registration.Result() != 0) {
        std::printf("wine remote keyboard: FAILED (RemoteKeyboardPort.exe not registered)\n");
        return;
    }
    // One server for the whole run, so that the figures are of one process.
    const harness::RunningPortServer server(kPortServerProgId);
    RemoteTill till;
    if (!server.Running() || !till.Start()) {
        std::printf("wine remote keyboard: FAILED (could not enable the POS keyboard)\n");
        return;
    }
    double fullCpu = 0, lineCpu = 0;
    const double rate = PressKeys(till, kThroughputFrames, 0, &fullCpu);
    const std::vector<double> latencies = Latencies(till);
    const int lineFrames = static_cast<int>(kLineFramesPerSecond * kLineRateSeconds);
    const double lineRate = PressKeys(till, lineFrames, kLineFramesPerSecond, &lineCpu);
    // What the platform itself costs for as many calls: measured beside, so that the machine's load
    // weighs on both alike.
    const double floorCpu = BareCallFloorPercent(lineFrames, kLineFramesPerSecond);
    if (rate < 0 || lineRate < 0 || latencies.empty()) {
        std::printf("wine remote keyboard: FAILED (no data event in time)\n");
        return;
    }
    std::printf(
        "wine remote POS keyboard via port server: %7.0f key frames/s (port server %5.1f%% of a core)"
        "   DataEvent latency median %6.2f ms  p99 %6.2f ms\n",
        rate, fullCpu, Percentile(latencies, 50) * 1e3, Percentile(latencies, 99) * 1e3);
    std::printf(
        "wine remote keyboard line at its full rate (%.0f key frames/s, 9600 baud): port server %5.2f%% "
        "of a core\n",
        lineRate, lineCpu);
    if (floorCpu > 0) {
        std::printf(
            "  floor, as many bare POData calls from a minimal local server: %5.2f%% of a core; the port "
            "server %4.2f times the floor\n",
            floorCpu, lineCpu / floorCpu);
    }

    if (!till.StartEveryOtherDevice()) {
        std::printf("wine remote keyboard idle: FAILED (could not enable every device)\n");
        return;
    }
    IdleFor(kSettleSeconds);
    const double idleCpu = CorePercentDuring(till.Server(), [&] {
        IdleFor(idleSeconds);
        return true;
    });
    std::printf(
        "wine remote keyboard idle, all six devices enabled (%.0f s): port server %5.2f%% of a core\n",
        idleSeconds, idleCpu);
    const std::string refusals = till.Refusals();
    if (!refusals.empty()) std::printf("wine remote keyboard: the unit refused: %s\n", refusals.c_str());
}

}  // namespace bench
