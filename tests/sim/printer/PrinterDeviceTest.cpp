// The simulated printer on an in-process serial line: the protocol engine talks to it through a
// host port; DTR and the power lines reach the other side.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/core/ResultCodes.h"
#include "platform/core/Clock.h"
#include "services/printer/core/ProtocolEngine.h"
#include "tests/sim/pipe/HostLine.h"
#include "tests/sim/pipe/InProcessEndpoint.h"
#include "tests/sim/printer/PrinterDevice.h"

namespace {

using namespace printer;

constexpr DWORD kPatienceMs = 5000;  // only reached when a test fails

// Collects completed jobs and output-complete ids for the tests to check; all other engine events
// are ignored.
class Results final : public EngineEvents {
  public:
    std::vector<JobResult> jobs;
    std::vector<int32_t> outputComplete;
    void OnJobCompleted(const JobResult& r) override { jobs.push_back(r); }
    void OnOutputComplete(int32_t id) override { outputComplete.push_back(id); }
    void OnErrorEvent(int32_t, int32_t, int32_t, int32_t) override {}
    void OnStatusUpdate(int32_t) override {}
    void OnLog(const LogEntry&, const Request*, const Answer*) override {}
    void OnStateError() override {}
};

// Plays the host side itself: a port from the in-process endpoint set to the printer's line, 20 ms
// reads, and bounded loops that drive the protocol engine or watch the modem lines.
class PrinterDeviceTest : public testing::Test {
  protected:
    void SetUp() override {
        // The factory opens this line under any name, so the port name is arbitrary.
        port = endpoint.Factory()("COM5");
        ASSERT_TRUE(port);
        ASSERT_TRUE(sim::SetHostLine(*port, "19200,N,8,1"));  // the printer's line, as Claim sets it
        // Reads return what has come, or after 20 ms with nothing.
        COMMTIMEOUTS t = {MAXDWORD, MAXDWORD, 20, 0, 0};
        ASSERT_TRUE(port->SetCommTimeouts(&t));
    }
    std::vector<uint8_t> Read() {
        uint8_t buffer[256];
        DWORD got = 0;
        // A failed read gives an empty result, the same as a read that timed out.
        if (!port->ReadFile(buffer, sizeof buffer, &got, nullptr)) return {};
        return std::vector<uint8_t>(buffer, buffer + got);
    }
    DWORD ModemStatus() {
        DWORD status = 0;
        // If the call fails, the status stays 0, which reads as all lines off.
        port->GetCommModemStatus(&status);
        return status;
    }
    // Bounded wait until the host sees the modem lines in `mask` as `wanted`.
    bool WaitForModem(DWORD mask, DWORD wanted) {
        const DWORD start = GetTickCount();
        while ((ModemStatus() & mask) != wanted) {
            if (GetTickCount() - start > kPatienceMs) return false;
            const std::vector<uint8_t> more = Read();  // keeps what came with the frames
            arrived.insert(arrived.end(), more.begin(), more.end());
        }
        return true;
    }

    // Writes what the engine has to send and feeds it the answers until done() holds; bounded.
    bool Drive(ProtocolEngine& engine, const std::function<bool()>& done) {
        // Each pass first checks done(). It then writes everything the engine has queued, reads
        // for up to 20 ms, and passes what came to the engine before polling it. Failing the bound
        // returns false.
        const DWORD start = GetTickCount();
        while (!done()) {
            if (GetTickCount() - start > kPatienceMs) return false;
            while (auto bytes = engine.NextWrite()) {
                DWORD written = 0;
                const BOOL ok =
                    port->WriteFile(bytes->data(), static_cast<DWORD>(bytes->size()), &written, nullptr);
                // A short write is reported to the engine as a failure.
                engine.WriteDone(ok && written == bytes->size() ? WriteResult::kDone : WriteResult::kFailed);
            }
            const std::vector<uint8_t> in = Read();  // waits up to 20 ms for an answer
            engine.OnBytes(in.data(), in.size());
            engine.Poll();
        }
        return true;
    }

    // Declared before the endpoint, which holds a reference to it. Members are destroyed in
    // reverse order: port, then endpoint, then device, so the line is torn down before the device
    // goes.
    sim::PrinterDevice device;
    sim::InProcessEndpoint endpoint{device};
    std::unique_ptr<platform::SerialPort> port;
    std::vector<uint8_t> arrived;  // data read while waiting for the modem lines
};

TEST_F(PrinterDeviceTest, EngineRequestsAreAnsweredOverTheLine) {
    Results results;
    ProtocolEngine engine(EngineConfig{}, platform::SystemClock(), results);
    device.With([](printersim::PrinterSimulator& p) {
        // A 30 ms delay is longer than the 20 ms read wait, so some answers come from the device's
        // pump rather than from the endpoint's thread.
        p.SetAnswerDelay(30);  // some answers go out from the pump
        return 0;
    });
    const auto queue = [&](char type, std::vector<uint8_t> packet, bool last) {
        Request r;
        r.station = 2;
        r.packet = std::move(packet);
        r.type = type;
        r.last = last;
        r.outputId = 4;
        r.job = engine.NewJob();
        engine.Queue(std::move(r));
    };
    const uint8_t text[] = {'H', 'i', 0x0A};
    // Five requests in all: one reset, three receipt prints sharing output id 4 (only the third
    // marked last), and one synchronous health probe.
    queue(rtype::kReset, MakeCommand(cmd::kReset), true);
    for (int i = 0; i < 3; ++i)
        queue(rtype::kAsync, MakeDataPacket(cmd::kPrintReceipt, text, sizeof text), i == 2);
    queue(rtype::kSync, MakeCommand(cmd::kHealthProbe), true);

    // Drive stops once at least two jobs have completed and an output-complete event has arrived.
    ASSERT_TRUE(Drive(engine, [&] { return results.jobs.size() >= 2 && !results.outputComplete.empty(); }));
    for (const JobResult& r : results.jobs) EXPECT_EQ(r.resultCode, OPOS_SUCCESS) << r.type;
    // The three prints share one output id, and exactly one completion is expected for it.
    EXPECT_EQ(results.outputComplete, std::vector<int32_t>{4});
    device.With([](printersim::PrinterSimulator& p) {
        // Five writes, five requests.
        EXPECT_EQ(p.received().size(), 5u);  // one request per write
        EXPECT_EQ(p.checkErrors(), 0);
        EXPECT_EQ(p.sequenceErrors(), 0);
        EXPECT_EQ(p.resets(), 1);
        // Each of the three "Hi\n" packets prints one line.
        EXPECT_EQ(p.linesPrinted(), 3);
        return 0;
    });
}

// Builds a data packet for a station; all other fields keep their defaults, and the caller's queue
// sets the job.
Request Text(uint8_t command, int32_t station, const std::string& text) {
    Request r;
    r.station = station;
    r.packet = MakeDataPacket(command, reinterpret_cast<const uint8_t*>(text.data()), text.size());
    return r;
}

// A test on another thread than the device's sees what each station printed as it is printed, and
// sets the sensors the printer answers with.
TEST_F(PrinterDeviceTest, PrintedOutputAndSensorsAreSharedWithTheTest) {
    using printersim::Station;
    Results results;
    ProtocolEngine engine(EngineConfig{}, platform::SystemClock(), results);
    device.With([](printersim::PrinterSimulator& p) {
        p.SetAnswerDelay(30);  // printed by the device's pump, while nobody drives the engine
        return 0;
    });
    const auto queue = [&](Request r) {
        r.job = engine.NewJob();
        const uint64_t job = r.job;
        engine.Queue(std::move(r));
        return job;
    };
    queue(Text(cmd::kPrintReceipt, 2,
               "\x1E"
               "Total\x1E\r  12.00\n"));
    queue(Text(cmd::kPrintJournal, 1, "Copy\n"));
    Request cut;
    cut.station = 2;
    cut.packet = MakeCommand(cmd::kCut);
    queue(cut);
    // All three requests are written without reading any answers. The printing is then observed
    // from this thread through the device's lock, not through the engine.
    while (auto bytes = engine.NextWrite()) {
        DWORD written = 0;
        ASSERT_TRUE(port->WriteFile(bytes->data(), static_cast<DWORD>(bytes->size()), &written, nullptr));
        engine.WriteDone(WriteResult::kDone);
    }
    ASSERT_TRUE(device.WaitForLines(Station::kJournal, 1, kPatienceMs));
    ASSERT_TRUE(device.WaitUntil(
        [](const printersim::PrinterSimulator& p) { return !p.printed(Station::kReceipt).cuts.empty(); },
        kPatienceMs));
    const printersim::Paper receipt = device.Printed(Station::kReceipt);
    EXPECT_EQ(receipt.lines, (std::vector<std::string>{"Total", "  12.00"}));
    EXPECT_EQ(receipt.cuts, std::vector<size_t>{2});
    EXPECT_EQ(device.Printed(Station::kJournal).lines, std::vector<std::string>{"Copy"});
    // Only now are the piled-up answers fed to the engine, until all three jobs have completed.
    ASSERT_TRUE(Drive(engine, [&] { return results.jobs.size() == 3; }));

    struct Case {
        const char* name;
        std::function<void(bool)> set;
        int32_t extended;
    };
    // Each case pairs a sensor setter with the extended code the refused print is expected to end
    // with.
    const Case cases[] = {
        {"ReceiptEmpty", [&](bool on) { device.SetPaperEmpty(Station::kReceipt, on); }, 203},
        {"CoverOpen", [&](bool on) { device.SetCoverOpen(on); }, 201},
    };
    // The sensor is set, a print is queued, the refusal is checked, and the sensor is cleared
    // again. Clearing it before the next case keeps the cases apart.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.set(true);
        const uint64_t refused = queue(Text(cmd::kPrintReceipt, 2, "Lost\n"));
        ASSERT_TRUE(Drive(engine, [&] { return results.jobs.back().job == refused; }));
        EXPECT_EQ(results.jobs.back().resultCode, OPOS_E_EXTENDED);
        EXPECT_EQ(results.jobs.back().extended, c.extended);
        c.set(false);
    }
    // With both sensors clear, printing succeeds again. Neither "Lost" line is on the paper, so
    // the expected lines are only the earlier two plus "Next".
    const uint64_t printed = queue(Text(cmd::kPrintReceipt, 2, "Next\n"));
    ASSERT_TRUE(Drive(engine, [&] { return results.jobs.back().job == printed; }));
    EXPECT_EQ(results.jobs.back().resultCode, OPOS_SUCCESS);
    EXPECT_EQ(device.Printed(Station::kReceipt).lines,
              (std::vector<std::string>{"Total", "  12.00", "Next"}));
}

TEST_F(PrinterDeviceTest, DtrPulseAndPowerLinesCrossTheLine) {
    // Setting DTR and then clearing it is one pulse: the device counts each change from set to
    // clear.
    ASSERT_TRUE(port->EscapeCommFunction(SETDTR));
    ASSERT_TRUE(port->EscapeCommFunction(CLRDTR));
    EXPECT_TRUE(device.WaitForDtrPulses(1, kPatienceMs));
    EXPECT_FALSE(device.Dtr());

    // The endpoint starts with CTS and DSR on, because that is InProcessEndpoint's default modem
    // status.
    ASSERT_TRUE(WaitForModem(MS_CTS_ON | MS_DSR_ON, MS_CTS_ON | MS_DSR_ON));
    device.PowerFail(endpoint);
    EXPECT_TRUE(WaitForModem(MS_CTS_ON | MS_DSR_ON, 0));

    device.PowerReturn(endpoint);
    EXPECT_TRUE(WaitForModem(MS_CTS_ON | MS_DSR_ON, MS_CTS_ON | MS_DSR_ON));
    // The printer announces itself.
    std::vector<uint8_t> in = arrived;
    const DWORD start = GetTickCount();
    // Reads until two bytes have arrived, bounded by kPatienceMs.
    while (in.size() < 2 && GetTickCount() - start < kPatienceMs) {
        const std::vector<uint8_t> more = Read();
        in.insert(in.end(), more.begin(), more.end());
    }
    ASSERT_EQ(in.size(), 2u);
    // Only the bits under 0x70 of the first byte are compared with kInitialised.
    EXPECT_EQ(in[0] & 0x70, answer::kInitialised);
}

}  // namespace
