// The scanner service object in this process, its port a named pipe served by the simulated
// handheld scanner, driven by the stand-in control object as an application drives it.
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/wine/Measures.h"
#include "bench/wine/ServiceBench.h"
#include "framework/service/core/CommonProperties.h"
#include "platform/com/ComPtr.h"
#include "platform/serial/PortSetup.h"
#include "platform/serial/SerialPortFactory.h"
#include "services/scanner/Scanner.h"
#include "tests/harness/DeviceProfile.h"
#include "tests/harness/MessagePump.h"
#include "tests/harness/StandInControlObject.h"
#include "tests/sim/pipe/PipeEndpoint.h"
#include "tests/sim/scanner/ScannerSimulator.h"

namespace bench {
namespace {

using namespace opos::property;

constexpr char kProgId[] = "OPOS.SCANNER.ScannerService.QUILMARK.1";
constexpr long kDecodeData = 10001;
constexpr DWORD kPatienceMs = 10000;  // only reached when something is broken
constexpr int kThroughputLabels = 1000;
constexpr LONG kLabelsAhead = 64;
constexpr int kLatencySamples = 200;
constexpr int kWarmUp = 10;

// The handheld scanner (the profile's default type) claimed and enabled, with its data events
// time-stamped as the control object receives them.
class ScannerAtTill {
  public:
    explicit ScannerAtTill(bool trace)
        : deviceName_(Unique("ScnBench")),
          pipe_("\\\\.\\pipe\\" + Unique("tallyra-bench-scanner-")),
          powerFail_(Unique("tallyra-bench-powerfail-")),
          simulator_(1),
          endpoint_(pipe_, simulator_),
          profile_("Scanner", deviceName_, kProgId) {
        profile_.SetString("Port", pipe_).SetString("Trace_Enable", trace ? "TRUE" : "FALSE");
        co_.Events().SetHandler([this](const harness::RecordedEvent& event) {
            if (event.kind != harness::RecordedEvent::Kind::Data) return;
            arrivals_.push_back(Now());
            if (onArrival_) onArrival_();
        });
    }
    ~ScannerAtTill() { co_.Close(); }

    bool Start() {
        ServiceEnvironment environment;
        // A power-fail event of its own: the machine-wide one belongs to the installed devices.
        environment.powerFailEvent = [this] {
            return platform::UniqueHandle(::CreateEventA(nullptr, TRUE, FALSE, powerFail_.c_str()));
        };
        auto scanner = platform::ComPtr<CScanner>::Adopt(new CScanner(environment));
        if (const long rc = co_.OpenWith(static_cast<IDispatch*>(scanner.Get()), "Scanner", deviceName_))
            return Failed("OpenService", rc);
        if (const long rc = co_.CallLong(L"Claim", {1000})) return Failed("Claim", rc);
        Set(kDecodeData, 1);
        Set(kDeviceEnabled, 1);
        if (const long rc = co_.GetPropertyNumber(kResultCode)) return Failed("DeviceEnabled", rc);
        if (!harness::PumpUntil([&] { return simulator_.Enabled(); }, kPatienceMs))
            return Failed("the scanner's enable command", -1);
        return true;
    }

    // Each label waits for DataEventEnabled, as an application re-arms it in its handler.
    bool Deliver(size_t count) {
        while (arrivals_.size() < count) {
            const size_t before = arrivals_.size();
            Set(kDataEventEnabled, 1);
            if (!harness::PumpUntil([&] { return arrivals_.size() > before; }, kPatienceMs)) return false;
        }
        return true;
    }

    static bool Failed(const char* step, long resultCode) {
        std::printf("wine scanner: %s failed (%ld)\n", step, resultCode);
        return false;
    }
    void Set(long index, long value) { co_.Call(L"SetPropertyNumber", {index, value}); }
    void OnArrival(std::function<void()> onArrival) { onArrival_ = std::move(onArrival); }
    sim::ScannerSimulator& Simulator() { return simulator_; }
    const std::vector<double>& Arrivals() const { return arrivals_; }

  private:
    std::string deviceName_;
    std::string pipe_;
    std::string powerFail_;
    sim::ScannerSimulator simulator_;
    sim::PipeEndpoint endpoint_;
    harness::DeviceProfile profile_;
    harness::StandInControlObject co_;
    std::vector<double> arrivals_;
    std::function<void()> onArrival_;
};

std::string TillLabel(const sim::ScannerSimulator& simulator) {
    return *simulator.Messages().Label(sim::Symbology::kEan13, "4901234567894");
}

// The scanner reads a steady stream of labels, at most kLabelsAhead ahead of the application: enough
// that the port always has bytes to read, few enough (under 1 KB) never to overrun its input queue
// as an unpaced burst would. The application takes each label as it comes.
double LabelsPerSecond(bool trace) {
    ScannerAtTill till(trace);
    if (!till.Start()) return -1;
    const std::string label = TillLabel(till.Simulator());
    platform::UniqueHandle room(::CreateSemaphoreW(nullptr, kLabelsAhead, kLabelsAhead, nullptr));
    till.OnArrival([&] { ::ReleaseSemaphore(room.Get(), 1, nullptr); });
    const double start = Now();
    std::thread scanning([&] {
        for (int i = 0; i < kThroughputLabels; ++i) {
            if (::WaitForSingleObject(room.Get(), kPatienceMs) != WAIT_OBJECT_0) return;
            till.Simulator().Send(label);
        }
    });
    const bool delivered = till.Deliver(kThroughputLabels);
    scanning.join();
    if (!delivered) return -1;
    return kThroughputLabels / (till.Arrivals().back() - start);
}

// One label at a time: from the scanner's write to the control object's data event.
std::vector<double> Latencies(bool trace) {
    ScannerAtTill till(trace);
    std::vector<double> latencies;
    if (!till.Start()) return latencies;
    const std::string label = TillLabel(till.Simulator());
    for (int i = 0; i < kWarmUp + kLatencySamples; ++i) {
        till.Set(kDataEventEnabled, 1);
        const double sent = Now();
        till.Simulator().Send(label);
        if (!harness::PumpUntil([&] { return till.Arrivals().size() > static_cast<size_t>(i); }, kPatienceMs))
            return {};
        if (i >= kWarmUp) latencies.push_back(till.Arrivals().back() - sent);
    }
    return latencies;
}

class Silent final : public sim::SimulatedDevice {
  public:
    void OnHostData(sim::DeviceLink&, const uint8_t*, size_t) override {}
};

}  // namespace

void RunScannerBench(bool trace) {
    const char* mode = trace ? "on " : "off";
    const double rate = LabelsPerSecond(trace);
    const std::vector<double> latencies = Latencies(trace);
    if (rate < 0 || latencies.empty()) {
        std::printf("wine scanner trace %s: FAILED (no data event in time)\n", mode);
        return;
    }
    std::printf("wine scanner trace %s: %7.0f labels/s   DataEvent latency median %6.2f ms  p99 %6.2f ms\n",
                mode, rate, Percentile(latencies, 50) * 1e3, Percentile(latencies, 99) * 1e3);
}

// The scanner's port alone, set up as the scanner sets it up (default time-outs: read interval
// 10 ms, total 50 ms; end sentinel CR as the event character): from the write to the end of the
// read that follows EV_RXFLAG. What the data event takes beyond this is the service's hand-offs.
void RunPortReadBench() {
    const std::string pipe = "\\\\.\\pipe\\" + Unique("tallyra-bench-port-");
    Silent device;
    sim::PipeEndpoint endpoint(pipe, device);
    std::unique_ptr<platform::SerialPort> port = platform::OpenSerialPort(pipe);
    platform::PortSetup setup;
    setup.timeouts.ReadIntervalTimeout = 10;
    setup.timeouts.ReadTotalTimeoutConstant = 50;
    setup.lineFlags = [](DCB& dcb) { dcb.EvtChar = 0x0D; };
    setup.eventMask = EV_RXFLAG;
    if (!port || !platform::SetUpPort(*port, setup)) {
        std::printf("wine scanner port read: FAILED (port)\n");
        return;
    }
    platform::UniqueHandle readDone(::CreateEventW(nullptr, FALSE, FALSE, nullptr));
    std::atomic<double> readAt{0};
    std::thread reader([&] {
        for (int i = 0; i < kWarmUp + kLatencySamples; ++i) {
            DWORD events = 0;
            uint8_t buffer[100];
            DWORD got = 0;
            if (!port->WaitCommEvent(&events, nullptr) ||
                !port->ReadFile(buffer, sizeof(buffer), &got, nullptr))
                return;
            readAt = Now();
            ::SetEvent(readDone.Get());
        }
    });
    const std::string label = "F4901234567894\r";
    std::vector<double> latencies;
    for (int i = 0; i < kWarmUp + kLatencySamples; ++i) {
        const double sent = Now();
        endpoint.Send(label);
        if (::WaitForSingleObject(readDone.Get(), kPatienceMs) != WAIT_OBJECT_0) break;
        if (i >= kWarmUp) latencies.push_back(readAt - sent);
    }
    port->Close();
    reader.join();
    if (latencies.size() != kLatencySamples) {
        std::printf("wine scanner port read: FAILED (no read in time)\n");
        return;
    }
    std::printf(
        "wine scanner port read alone:                 read-done latency median %6.2f ms  p99 %6.2f ms\n",
        Percentile(latencies, 50) * 1e3, Percentile(latencies, 99) * 1e3);
}

}  // namespace bench
