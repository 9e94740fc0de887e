// The scanner's serial line against the simulated scanner over the in-process line: labels however
// the bytes are cut into reads, status and identification messages, commands, CTS, and stopping.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "framework/core/ResultCodes.h"
#include "platform/win32/Handles.h"
#include "services/scanner/ScannerLine.h"
#include "tests/harness/Observations.h"
#include "tests/sim/pipe/InProcessEndpoint.h"
#include "tests/sim/scanner/ScannerSimulator.h"

namespace {

constexpr DWORD kLinePatienceMs = 5000;  // only reached when a test fails

using Bytes = std::vector<uint8_t>;

Bytes ToBytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// Records what the line reports; every wait is bounded.
class RecordingSink final : public scanner::LineSink, public harness::Observations {
  public:
    RecordingSink() : Observations(std::chrono::milliseconds(kLinePatienceMs)) {}

    struct Status {
        Bytes message;
        scanner::StatusReport report;
    };

    std::atomic<bool> enabled{true};
    std::atomic<bool> autoDisable{false};  // the first label disables the device, as AutoDisable does
    std::atomic<bool> reportsPower{true};  // a power failure reaches the application (PowerNotify)
    std::atomic<bool> marked{false};       // the device is marked off after a power failure

    bool DeviceEnabled() const override {
        const bool on = enabled;
        if (!on) Record([&] { ++refusals; });
        return on;
    }
    void OnLabel(const scanner::ScanLabel& label) override {
        if (autoDisable) enabled = false;
        Record([&] { labels.push_back(label); });
    }
    void OnStatusMessage(const Bytes& message, const scanner::StatusReport& report) override {
        Record([&] { statuses.push_back({message, report}); });
    }
    void OnIdentified(const scanner::Identification& identification) override {
        Record([&] { identifications.push_back(identification.modelVariant); });
    }
    void OnScanningTime(uint32_t seconds) override {
        Record([&] { scanningTimes.push_back(seconds); });
    }
    void OnCtsChanged(bool on) override {
        Record([&] { cts.push_back(on); });
    }
    void OnLineError(scanner::LineErrorLocus locus) override {
        Record([&] { errors.push_back(locus); });
    }
    bool OnPowerFailure(uint32_t /*recoveriesAtWait*/) override {
        marked = true;
        Record([&] { power.push_back(false); });
        return reportsPower;
    }
    void OnPowerRestored() override {
        marked = false;
        Record([&] { power.push_back(true); });
    }
    bool PowerOffMarked() const override { return marked; }
    void OnWaiting() override {
        Record([&] { states.push_back('W'); });
    }
    void OnReading() override {
        Record([&] { states.push_back('R'); });
    }

    std::vector<scanner::ScanLabel> labels;
    std::vector<Status> statuses;
    std::vector<int32_t> identifications;
    std::vector<uint32_t> scanningTimes;
    std::vector<bool> cts;
    std::vector<scanner::LineErrorLocus> errors;
    std::vector<bool> power;   // false: failed, true: back
    std::string states;        // 'W' waiting for input, 'R' reading
    mutable int refusals = 0;  // DeviceEnabled() answered false
};

// A clock that moves on by `step` every time it is read: every timed send looks slow.
class SteppingClock final : public platform::Clock {
  public:
    explicit SteppingClock(uint32_t step) : step_(step) {}
    uint32_t TickCount() const override { return now_ += step_; }
    void Sleep(uint32_t milliseconds) const override { now_ += milliseconds; }
    uint32_t WaitSlice(uint32_t remaining) const override { return remaining < 1 ? remaining : 1; }

  private:
    const uint32_t step_;
    mutable std::atomic<uint32_t> now_{0};
};

// The tags of the trace records written, in order.
class TagRecorder final : public ITraceWriter {
  public:
    void Write(int32_t, const char* tag, int, int32_t, int32_t, int32_t) override { Add(tag); }
    void WriteString(int32_t, const char* tag, const char*, int, int32_t, int32_t, int32_t) override {
        Add(tag);
    }
    int32_t FileSave() override { return 0; }
    std::vector<std::string> Tags() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return tags_;
    }

  private:
    void Add(const char* tag) {
        std::lock_guard<std::mutex> lock(mutex_);
        tags_.emplace_back(tag);
    }
    mutable std::mutex mutex_;
    std::vector<std::string> tags_;
};

class ScannerLineTest : public testing::Test {
  protected:
    // The endpoint serves the simulator and the line uses the endpoint: built in that order.
    void Build(scanner::ScannerType type, const platform::Clock& clock = platform::SystemClock()) {
        simulator = std::make_unique<sim::ScannerSimulator>(static_cast<int>(type));
        simulator->ExpectLineSettings(initString);  // the scanner set up for this line's settings
        endpoint = std::make_unique<sim::InProcessEndpoint>(*simulator);
        scanner::LineSettings settings;
        settings.port = "COM3";
        settings.type = type;
        settings.timeouts = timeouts ? *timeouts : scanner::DefaultTimeouts(type);
        settings.initString = initString;
        settings.powerFail = powerFail.Get();
        settings.trace = trace;
        line = std::make_unique<scanner::ScannerLine>(settings, endpoint->Factory(), sink, clock);
    }
    void OpenAndStart(scanner::ScannerType type) {
        Build(type);
        ASSERT_EQ(line->Open(), OPOS_SUCCESS);
        ASSERT_TRUE(line->Start());
    }
    void TearDown() override {
        line.reset();
        endpoint.reset();
    }
    bool WaitForLabels(size_t count) {
        return sink.WaitUntil([&] { return sink.labels.size() >= count; });
    }

    std::optional<scanner::SerialTimeouts> timeouts;
    std::string initString = "9600,E,7,1";
    CTraceChannel trace;
    // The line's own power-fail event (the service hands it the machine-wide one).
    platform::UniqueHandle powerFail{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    RecordingSink sink;
    // For the tests that drive time by hand, and for those whose every send is slow; each outlives
    // the line, whose threads read it.
    platform::ManualClock manualClock;
    SteppingClock slowClock{scanner::kSlowSendMs};
    std::unique_ptr<sim::ScannerSimulator> simulator;
    std::unique_ptr<sim::InProcessEndpoint> endpoint;
    std::unique_ptr<scanner::ScannerLine> line;
};

TEST_F(ScannerLineTest, LabelsArriveDecodedInOrderHoweverTheReadsCutThem) {
    OpenAndStart(scanner::ScannerType::kKvHandheld);
    const sim::ScannerMessages& m = simulator->Messages();
    const std::string first = *m.Label(sim::Symbology::kEan13, "4901234567894");
    const std::string second = *m.Label(sim::Symbology::kEan8, "49123456");

    // A whole label and the start of the next in one read: the rest waits for the next read.
    ASSERT_TRUE(simulator->Send(first + second.substr(0, 4)));
    ASSERT_TRUE(WaitForLabels(1));
    ASSERT_TRUE(simulator->Send(second.substr(4)));
    ASSERT_TRUE(WaitForLabels(2));

    // Pieces that cut a label anywhere, and an empty label between two.
    ASSERT_TRUE(simulator->SendInPieces(first + "\r" + second, {1, 7, first.size() + 2}));
    ASSERT_TRUE(WaitForLabels(4));

    // More labels in one go than one read takes (100 bytes): the read that ends inside a label
    // keeps its start for the next read.
    std::string many;
    for (int i = 0; i < 9; ++i) many += first;
    ASSERT_GT(many.size(), scanner::MessageFramer::kMaxRead);
    ASSERT_TRUE(simulator->Send(many));
    ASSERT_TRUE(WaitForLabels(13));

    const auto labels = sink.Copy(sink.labels);
    ASSERT_EQ(labels.size(), 13u);
    const std::vector<std::string> leading = {first, second, first, second};
    for (size_t i = 0; i < labels.size(); ++i) {
        const std::string& sent = i < leading.size() ? leading[i] : first;
        SCOPED_TRACE(i);
        EXPECT_EQ(labels[i].raw, sent.substr(0, sent.size() - 1));
        const bool isFirst = sent == first;
        EXPECT_EQ(labels[i].decoded.scanDataType,
                  isFirst ? scanner::symbology::kEan13 : scanner::symbology::kEan8);
        EXPECT_EQ(labels[i].decoded.scanDataLabel, isFirst ? "4901234567894" : "49123456");
    }
}

TEST_F(ScannerLineTest, WhileDisabledMessagesAndTheirTailAreDropped) {
    OpenAndStart(scanner::ScannerType::kKvHandheld);
    const std::string label = *simulator->Messages().Label(sim::Symbology::kEan13, "4901234567894");
    sink.enabled = false;
    ASSERT_TRUE(simulator->Send(label + "F490"));  // a label and the start of the next
    ASSERT_TRUE(sink.WaitUntil([&] { return sink.refusals > 0; }));
    sink.enabled = true;
    ASSERT_TRUE(simulator->Send(label));
    ASSERT_TRUE(WaitForLabels(1));
    const auto labels = sink.Copy(sink.labels);
    ASSERT_EQ(labels.size(), 1u);
    EXPECT_EQ(labels[0].raw, label.substr(0, label.size() - 1));  // not "F490" joined to it
}

// A label that disables the device (AutoDisable) does not take the rest of its read with it: the
// labels read with it still come, and its tail waits for the next read.
TEST_F(ScannerLineTest, ALabelThatDisablesTheDeviceKeepsTheRestOfItsRead) {
    OpenAndStart(scanner::ScannerType::kKvHandheld);
    const sim::ScannerMessages& m = simulator->Messages();
    const std::string first = *m.Label(sim::Symbology::kEan13, "4901234567894");
    const std::string second = *m.Label(sim::Symbology::kEan8, "49123456");
    sink.autoDisable = true;
    ASSERT_TRUE(simulator->Send(first + second + first.substr(0, 5)));
    ASSERT_TRUE(WaitForLabels(2));
    EXPECT_FALSE(sink.enabled);

    sink.autoDisable = false;
    sink.enabled = true;  // enabled again before the rest of the third label comes
    ASSERT_TRUE(simulator->Send(first.substr(5)));
    ASSERT_TRUE(WaitForLabels(3));
    std::vector<std::string> raw;
    for (const auto& label : sink.Copy(sink.labels)) raw.push_back(label.raw);
    const auto bare = [](const std::string& label) { return label.substr(0, label.size() - 1); };
    EXPECT_EQ(raw, (std::vector<std::string>{bare(first), bare(second), bare(first)}));
}

// Messages read together are still told apart one by one.
TEST_F(ScannerLineTest, StatusIdentificationAndDualLabelsAmongOtherMessages) {
    OpenAndStart(scanner::ScannerType::kKvTabletop);
    const sim::ScannerMessages& m = simulator->Messages();
    const std::string label = *m.Label(sim::Symbology::kEan8, "49123456");
    const std::string dual = *m.DualLabel("4901234567894", "4912345678904");
    ASSERT_TRUE(simulator->Send(label + m.Status('0') + m.KorvaneIdentification('N') + label + dual));
    ASSERT_TRUE(WaitForLabels(4));

    const auto statuses = sink.Copy(sink.statuses);
    ASSERT_EQ(statuses.size(), 1u);
    EXPECT_EQ(statuses[0].message, ToBytes(m.Status('0')));
    EXPECT_EQ(statuses[0].report.extended, 320);
    EXPECT_EQ(statuses[0].report.eventId, scanner::kEventMotorAlarm);
    EXPECT_EQ(sink.Copy(sink.identifications), std::vector<int32_t>{1});
    std::vector<std::string> decoded;
    for (const auto& got : sink.Copy(sink.labels)) decoded.push_back(got.decoded.scanDataLabel);
    EXPECT_EQ(decoded, (std::vector<std::string>{"49123456", "49123456", "4901234567894", "4912345678904"}));
}

TEST_F(ScannerLineTest, CommandsReachTheScanner) {
    Build(scanner::ScannerType::kKvTabletop, slowClock);
    ASSERT_EQ(line->Open(), OPOS_SUCCESS);
    ASSERT_TRUE(line->Start());
    const scanner::ScannerCommands commands = scanner::CommandsFor(scanner::ScannerType::kKvTabletop);

    ASSERT_TRUE(line->WriteCommand(commands.enable));
    ASSERT_TRUE(simulator->WaitForCommands(1, kLinePatienceMs));
    EXPECT_TRUE(simulator->Enabled());

    // A command sent with retries goes again while the sends stay slow, eight times at most.
    simulator->ClearCommands();
    const Bytes dual = {'C', '1', '\r'};
    EXPECT_FALSE(line->SendSteps({scanner::CommandStep{dual, 0, true}}));
    ASSERT_TRUE(simulator->WaitForCommands(scanner::kDualBarcodeSendAttempts, kLinePatienceMs));
    EXPECT_EQ(simulator->Commands(), std::vector<Bytes>(scanner::kDualBarcodeSendAttempts, dual));
}

// The scanning-time answer is taken even while disabled, and cleared on the scanner, whatever its
// value bytes are: either may look like the end byte (0x0D, or 0x8D with the top bit).
TEST_F(ScannerLineTest, TheScanningTimeAnswerIsTakenWhateverItsValueBytes) {
    OpenAndStart(scanner::ScannerType::kKvTabletop);
    const scanner::ScannerCommands commands = scanner::CommandsFor(scanner::ScannerType::kKvTabletop);
    sink.enabled = false;
    const uint16_t kSeconds[] = {0x0102, 269 /* 01 0D */, 0x0D01, 0x0D0D, 0x8D8D};
    for (size_t i = 0; i < std::size(kSeconds); ++i) {
        SCOPED_TRACE(kSeconds[i]);
        simulator->ClearCommands();
        simulator->SetScanningTime(kSeconds[i]);
        line->ExpectScanningTime();
        ASSERT_TRUE(line->WriteCommand(commands.scanningTimeRequest));
        ASSERT_TRUE(sink.WaitUntil([&] { return sink.scanningTimes.size() > i; }));
        EXPECT_EQ(sink.Copy(sink.scanningTimes).back(), kSeconds[i]);
        EXPECT_FALSE(line->ScanningTimeExpected());
        ASSERT_TRUE(simulator->WaitForCommands(2, kLinePatienceMs));
        EXPECT_EQ(simulator->Commands(),
                  (std::vector<Bytes>{commands.scanningTimeRequest, commands.scanningTimeClear}));
    }
    EXPECT_EQ(sink.Copy(sink.scanningTimes).size(), std::size(kSeconds));

    // An expectation taken back (the device enabled again) leaves a three-byte label a label.
    sink.enabled = true;
    line->ExpectScanningTime();
    line->ForgetScanningTime();
    ASSERT_TRUE(simulator->Send("A1\r"));
    ASSERT_TRUE(WaitForLabels(1));
    EXPECT_EQ(sink.Copy(sink.labels)[0].raw, "A1");
    EXPECT_EQ(sink.Copy(sink.scanningTimes).size(), std::size(kSeconds));
}

TEST_F(ScannerLineTest, CtsDropAndReturnAreReported) {
    OpenAndStart(scanner::ScannerType::kKvHandheld);
    EXPECT_TRUE(line->CtsPresent());
    simulator->SetCts(false);
    ASSERT_TRUE(sink.WaitUntil([&] { return sink.cts.size() >= 1; }));
    EXPECT_FALSE(line->CtsPresent());
    simulator->SetCts(true);
    ASSERT_TRUE(sink.WaitUntil([&] { return sink.cts.size() >= 2; }));
    EXPECT_TRUE(line->CtsPresent());
    EXPECT_EQ(sink.Copy(sink.cts), (std::vector<bool>{false, true}));
}

// A failure is reported once however long it lasts, its end once the event is clear again, and
// labels still arrive around both.
TEST_F(ScannerLineTest, PowerFailureAndItsEndAreReportedOnce) {
    OpenAndStart(scanner::ScannerType::kKvHandheld);
    const std::string label = *simulator->Messages().Label(sim::Symbology::kEan8, "49123456");
    ::SetEvent(powerFail.Get());
    ASSERT_TRUE(sink.WaitUntil([&] { return sink.power.size() >= 1; }));
    ASSERT_TRUE(simulator->Send(label));
    ASSERT_TRUE(WaitForLabels(1));
    ::ResetEvent(powerFail.Get());
    ASSERT_TRUE(sink.WaitUntil([&] { return sink.power.size() >= 2; }));
    ASSERT_TRUE(simulator->Send(label));
    ASSERT_TRUE(WaitForLabels(2));
    EXPECT_EQ(sink.Copy(sink.power), (std::vector<bool>{false, true}));
}

// Without PowerNotify nobody heard of the failure: the line does not look for its end, so the
// device stays marked off until DeviceEnabled recovers it (and restarts the scanner).
TEST_F(ScannerLineTest, AnUnreportedPowerFailureIsNotEndedByTheLine) {
    sink.reportsPower = false;
    Build(scanner::ScannerType::kKvHandheld, manualClock);
    ASSERT_EQ(line->Open(), OPOS_SUCCESS);
    ASSERT_TRUE(line->Start());
    const std::string label = *simulator->Messages().Label(sim::Symbology::kEan8, "49123456");
    ::SetEvent(powerFail.Get());
    ASSERT_TRUE(sink.WaitUntil([&] { return sink.power.size() >= 1; }));
    ::ResetEvent(powerFail.Get());
    manualClock.Advance(60000);  // far past any look the line could have planned
    for (size_t read = 1; read <= 2; ++read) {
        ASSERT_TRUE(simulator->Send(label));
        ASSERT_TRUE(WaitForLabels(read));
    }
    EXPECT_EQ(sink.Copy(sink.power), (std::vector<bool>{false}));
    EXPECT_TRUE(sink.marked);
}

TEST_F(ScannerLineTest, OpenWithoutCtsFailsAndLeavesThePortFree) {
    Build(scanner::ScannerType::kKvHandheld);
    endpoint->SetModemStatus(sim::kDsr);  // kept by the endpoint for the next connection
    EXPECT_EQ(line->Open(), OPOS_E_NOSERVICE);
    EXPECT_FALSE(line->IsOpen());
    endpoint->SetModemStatus(sim::kCts | sim::kDsr);
    EXPECT_EQ(line->Open(), OPOS_SUCCESS);  // a port left open would refuse this one
}

// A Port_Initialize_String the system cannot read fails the open rather than leave the scanner on
// line settings nobody asked for.
TEST_F(ScannerLineTest, AnUnreadableInitStringFailsTheOpenAndLeavesThePortFree) {
    initString = "9600,Q,7,1";
    Build(scanner::ScannerType::kKvHandheld);
    EXPECT_EQ(line->Open(), OPOS_E_FAILURE);
    EXPECT_FALSE(line->IsOpen());
    EXPECT_TRUE(endpoint->WaitForDisconnect(kLinePatienceMs));
}

// Stopping must cancel what the read thread waits for, not wait for the port's time-outs or fall
// back to closing the port under it (which the line does only after five seconds).
TEST_F(ScannerLineTest, CloseEndsPromptlyWhileTheThreadWaits) {
    struct Case {
        const char* name;
        bool sendFirst;  // a message arrives, so the thread is in a read that waits a minute
    };
    for (const Case& c : {Case{"comm-event wait", false}, Case{"read", true}}) {
        SCOPED_TRACE(c.name);
        timeouts = scanner::SerialTimeouts{0, 0, 60000, 0, 0};
        OpenAndStart(scanner::ScannerType::kKvHandheld);
        if (c.sendFirst) {
            ASSERT_TRUE(simulator->Send("A\r"));
        }
        platform::UniqueHandle closed(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
        std::thread closer([&] {
            line->Close();
            ::SetEvent(closed.Get());
        });
        const DWORD waited = ::WaitForSingleObject(closed.Get(), 3000);
        closer.join();
        EXPECT_EQ(waited, WAIT_OBJECT_0);
        EXPECT_FALSE(line->IsOpen());
        line.reset();
        endpoint.reset();
    }
}

// The device's State follows the read thread (waiting, reading), and the trace shows the port's
// opening, each read and write, and the thread's end.
TEST_F(ScannerLineTest, TheReadThreadReportsItsStateAndTracesTheLine) {
    TagRecorder recorder;
    trace = CTraceChannel(&recorder, 0);
    OpenAndStart(scanner::ScannerType::kKvHandheld);
    ASSERT_TRUE(sink.WaitUntil([&] { return !sink.states.empty(); }));
    ASSERT_TRUE(simulator->Send(*simulator->Messages().Label(sim::Symbology::kEan8, "49123456")));
    ASSERT_TRUE(WaitForLabels(1));
    ASSERT_TRUE(line->WriteCommand(scanner::CommandsFor(scanner::ScannerType::kKvHandheld).enable));
    // Back to waiting after the read.
    ASSERT_TRUE(sink.WaitUntil([&] {
        const size_t read = sink.states.find('R');
        return read != std::string::npos && sink.states.find('W', read) != std::string::npos;
    }));
    line->Close();

    EXPECT_EQ(sink.Copy(sink.states).front(), 'W');
    const std::vector<std::string> tags = recorder.Tags();
    auto position = [&](const char* tag) { return std::find(tags.begin(), tags.end(), tag) - tags.begin(); };
    const std::vector<std::string> opening(tags.begin(), tags.begin() + std::min<size_t>(2, tags.size()));
    EXPECT_EQ(opening, (std::vector<std::string>{"PCrt", "pCrt"}));
    EXPECT_LT(position("PRed"), position("pRed"));
    EXPECT_LT(position("PWrt"), position("pWrt"));
    EXPECT_LT(position("pWrt"), static_cast<ptrdiff_t>(tags.size()));
    EXPECT_EQ(tags.back(), "PEnd");
}

}  // namespace
