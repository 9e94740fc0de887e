// The POS printer service object end to end: a stand-in control object calls it by name, the device
// profile (with its Journal and Receipt subkeys) is in the registry, and the simulated thermal
// printer hangs on the line. What was printed is read back from the packets the printer took. Every
// wait is bounded and ends on the simulator's or the control object's state.
#include "services/printer/Printer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "framework/events/core/ClaimRules.h"
#include "framework/service/core/CommonProperties.h"
#include "platform/com/ComPtr.h"
#include "platform/win32/Strings.h"
#include "tests/harness/CapturedEventLog.h"
#include "tests/harness/ChildProcess.h"
#include "tests/harness/DeviceProfile.h"
#include "tests/harness/MessagePump.h"
#include "tests/harness/StandInControlObject.h"
#include "tests/harness/TempFile.h"
#include "tests/harness/UniqueName.h"
#include "tests/sim/pipe/InProcessEndpoint.h"
#include "tests/sim/pipe/PipeEndpoint.h"
#include "tests/sim/printer/PrinterDevice.h"

namespace printer {
namespace {

namespace prop = opos::property;
using harness::RecordedEvent;
using printersim::PrinterSimulator;

constexpr char kProgId[] = "OPOS.POSPrinter.PrinterService.Thermal.1";
constexpr DWORD kPatienceMs = 10000;  // only reached when a test fails

enum : long {
    kAsyncMode = 8001,
    kCoverOpen = 8003,
    kFlagWhenIdle = 8005,
    kJrnEmpty = 8006,
    kRecEmpty = 8014,
    kRecLineChars = 8016,
    kSlpEmpty = 8024,
    kRecLineCharsList = 1008003,
};

using harness::TempFile;
using harness::UniqueName;

// The text lines a station printed, from the print packets the printer took, in order; the
// in-band mode codes are left out.
std::vector<std::string> PrintedLines(const PrinterSimulator& p, uint8_t command) {
    std::vector<std::string> lines;
    std::string line;
    for (const auto& r : p.received()) {
        if (r.raw || r.command != command || r.bytes.size() < 5) continue;
        const size_t end = std::min<size_t>(r.bytes.size() - 1, 4 + r.bytes[3]);
        for (size_t i = 4; i < end; ++i) {
            const uint8_t b = r.bytes[i];
            if (b == 0x0D || b == 0x0A) {
                lines.push_back(line);
                line.clear();
            } else if (b >= 0x20) {
                line += static_cast<char>(b);
            }
        }
    }
    return lines;
}

int Commands(const PrinterSimulator& p, uint8_t command) {
    return static_cast<int>(std::count_if(p.received().begin(), p.received().end(),
                                          [&](const printersim::Received& r) { return !r.raw && r.command == command; }));
}

class PrinterServiceTest : public testing::Test {
  protected:
    explicit PrinterServiceTest(printersim::Kind kind = printersim::Kind::kThermal)
        : device_sim_(kind),
          device_(UniqueName("PtrTest")),
          powerFailName_(UniqueName("PtrPowerFail")),
          profile_("POSPrinter", device_, kProgId) {
        profile_.SetString("Port", "COM7")
            .SetString("Model", "Thermal")
            .SetString("Present_Journal", "TRUE")
            .SetString("Present_Receipt", "TRUE")
            .SetString("Concurrent_Jrn_Rec", "TRUE")
            .SetString("Sensor_CoverOpen", "TRUE")
            .SetString("EventLog", "Verbose1")
            .SetDword("VerboseLimit", 2)
            .SetString("Statistics", "Memory")
            .SetString("Journal\\Line_Chars_List", "30,40")
            .SetDword("Journal\\Line_Chars", 40)
            .SetString("Journal\\Sensor_Paper_Empty", "TRUE")
            .SetString("Receipt\\Line_Chars_List", "30,40")
            .SetDword("Receipt\\Line_Chars", 40)
            .SetString("Receipt\\Sensor_Paper_Empty", "TRUE")
            .SetString("Receipt\\Print_PaperCut", "TRUE");
        powerFail_.Reset(::CreateEventA(nullptr, TRUE, FALSE, powerFailName_.c_str()));
    }
    ~PrinterServiceTest() override { co_.Close(); }

    long Open() {
        ServiceEnvironment services;
        services.eventLog = log_.Factory();
        const platform::SerialPortFactory lineFactory = endpoint_.Factory();
        // A line whose DTR is off before Claim: the printer needs no settle time.
        services.serialPorts = [this, lineFactory](const std::string& name) {
            if (portMissing_) return std::unique_ptr<platform::SerialPort>();
            std::unique_ptr<platform::SerialPort> port = lineFactory(name);
            DCB dcb = {};
            dcb.DCBlength = sizeof(dcb);
            if (port && port->GetCommState(&dcb)) {
                dcb.fDtrControl = DTR_CONTROL_DISABLE;
                port->SetCommState(&dcb);
            }
            return port;
        };
        // A power-fail event of this test's own: the machine-wide one would fail other tests' claims.
        services.powerFailEvent = [this] {
            return platform::UniqueHandle(::CreateEventA(nullptr, TRUE, FALSE, powerFailName_.c_str()));
        };
        auto service = platform::ComPtr<CPOSPrinter>::Adopt(new CPOSPrinter(services));
        service_ = service.Get();
        return co_.OpenWith(service.Get(), "POSPrinter", device_);
    }
    void Ready() {
        ASSERT_EQ(Open(), 0);
        ASSERT_EQ(co_.CallLong(L"Claim", {1000}), 0);
        ASSERT_EQ(Set(prop::kDeviceEnabled, 1), 0);
    }
    long Set(long index, long value) {
        co_.Call(L"SetPropertyNumber", {index, value});
        return co_.GetPropertyNumber(prop::kResultCode);
    }
    long Get(long index) { return co_.GetPropertyNumber(index); }
    template <class F>
    auto Printer(F&& f) {
        return device_sim_.With(std::forward<F>(f));
    }
    std::vector<std::string> Receipt() {
        return Printer([](PrinterSimulator& p) { return PrintedLines(p, cmd::kPrintReceipt); });
    }
    std::string LastReceiptLine() {
        const std::vector<std::string> lines = Receipt();
        return lines.empty() ? std::string() : lines.back();
    }
    std::vector<RecordedEvent> EventsOf(RecordedEvent::Kind kind) {
        std::vector<RecordedEvent> all = co_.Events().Events(), some;
        std::copy_if(all.begin(), all.end(), std::back_inserter(some),
                     [&](const RecordedEvent& e) { return e.kind == kind; });
        return some;
    }
    bool WaitFor(RecordedEvent::Kind kind, size_t count) {
        return harness::PumpUntil([&] { return EventsOf(kind).size() >= count; }, kPatienceMs);
    }
    // The terminal's power fails, and the printer's with it; when it returns, the printer starts
    // afresh (its numbering from 0) and announces itself.
    void PowerFails() {
        Printer([](PrinterSimulator& p) {
            p.PowerFail();
            return 0;
        });
        ::SetEvent(powerFail_.Get());
    }
    void PowerReturns() {
        Printer([](PrinterSimulator& p) {
            p.PowerReturn(::GetTickCount());
            return 0;
        });
        ::ResetEvent(powerFail_.Get());
    }

    // The commands the printer took, in order, from the write `from` on; once it has worked through
    // every write that reached it.
    std::vector<uint8_t> CommandsFrom(size_t from) {
        const size_t writes = device_sim_.Writes();
        EXPECT_TRUE(device_sim_.WaitUntil(
            [&](const PrinterSimulator& p) { return p.received().size() >= writes; }, kPatienceMs));
        return Printer([from](PrinterSimulator& p) {
            std::vector<uint8_t> commands;
            for (size_t i = from; i < p.received().size(); ++i) commands.push_back(p.received()[i].command);
            return commands;
        });
    }
    void AnswerDelay(uint32_t ms) {
        Printer([ms](PrinterSimulator& p) {
            p.SetAnswerDelay(ms);
            return 0;
        });
    }

    sim::PrinterDevice device_sim_;
    std::string device_;
    std::string powerFailName_;
    harness::DeviceProfile profile_;
    platform::UniqueHandle powerFail_;
    harness::CapturedEventLog log_;
    sim::InProcessEndpoint endpoint_{device_sim_};
    harness::StandInControlObject co_;
    CPOSPrinter* service_ = nullptr;  // the control object's, for calls from a second thread
    bool portMissing_ = false;
};

TEST_F(PrinterServiceTest, SynchronousLinesReachTheirStations) {
    Ready();
    EXPECT_EQ(co_.CallLong(L"PrintNormal", {2, "Receipt line one\nline two\n"}), 0);
    EXPECT_EQ(co_.CallLong(L"PrintNormal", {1, "Journal entry\n"}), 0);
    EXPECT_EQ(Receipt(), (std::vector<std::string>{"Receipt line one", "line two"}));
    EXPECT_EQ(Printer([](PrinterSimulator& p) { return PrintedLines(p, cmd::kPrintJournal); }),
              std::vector<std::string>{"Journal entry"});
    EXPECT_EQ(Get(prop::kState), 2);
    EXPECT_EQ(Printer([](PrinterSimulator& p) { return p.sequenceErrors() + p.checkErrors(); }), 0);
    EXPECT_EQ(co_.CallLong(L"PrintNormal", {4, "no slip\n"}), 106);
    EXPECT_EQ(co_.CallLong(L"PrintNormal", {2, ""}), 106);
}

TEST_F(PrinterServiceTest, AsynchronousJobsCompleteWithTheirOutputIds) {
    Ready();
    ASSERT_EQ(Set(kAsyncMode, 1), 0);
    ASSERT_EQ(co_.CallLong(L"PrintNormal", {2, "first\n"}), 0);
    const long first = Get(prop::kOutputId);
    ASSERT_EQ(co_.CallLong(L"PrintNormal", {2, "second\n"}), 0);
    const long second = Get(prop::kOutputId);
    EXPECT_EQ(second, first + 1);
    ASSERT_TRUE(WaitFor(RecordedEvent::Kind::OutputComplete, 2));
    const auto done = EventsOf(RecordedEvent::Kind::OutputComplete);
    EXPECT_EQ(done[0].values[0], first);
    EXPECT_EQ(done[1].values[0], second);
    EXPECT_EQ(Receipt(), (std::vector<std::string>{"first", "second"}));
    EXPECT_TRUE(harness::PumpUntil([&] { return Get(prop::kState) == 2; }, kPatienceMs));
}

TEST_F(PrinterServiceTest, ATransactionIsOneJobWithOneCompletion) {
    Ready();
    ASSERT_EQ(Set(kAsyncMode, 1), 0);
    ASSERT_EQ(co_.CallLong(L"TransactionPrint", {2, 11}), 0);
    ASSERT_EQ(co_.CallLong(L"PrintNormal", {2, "item 1\n"}), 0);
    ASSERT_EQ(co_.CallLong(L"PrintNormal", {2, "item 2\n"}), 0);
    ASSERT_EQ(co_.CallLong(L"CutPaper", {100}), 0);
    EXPECT_TRUE(Receipt().empty()) << "nothing leaves before the transaction ends";
    ASSERT_EQ(co_.CallLong(L"TransactionPrint", {2, 12}), 0);
    const long id = Get(prop::kOutputId);
    ASSERT_TRUE(WaitFor(RecordedEvent::Kind::OutputComplete, 1));
    harness::PumpPending();
    const auto done = EventsOf(RecordedEvent::Kind::OutputComplete);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].values[0], id);
    EXPECT_EQ(Receipt(), (std::vector<std::string>{"item 1", "item 2"}));
    EXPECT_EQ(Printer([](PrinterSimulator& p) { return Commands(p, cmd::kCut); }), 1);
}

TEST_F(PrinterServiceTest, PaperOutFailsASynchronousPrintAndIsLogged) {
    Ready();
    Printer([](PrinterSimulator& p) {
        p.sensors().recEmpty = true;
        return 0;
    });
    EXPECT_EQ(co_.CallLong(L"PrintNormal", {2, "lost\n"}), 114);
    EXPECT_EQ(Get(prop::kResultCodeExtended), 203);
    EXPECT_TRUE(harness::PumpUntil([&] { return Get(kRecEmpty) == 1; }, kPatienceMs));
    // The entry is written once the communication thread has handed the answer on.
    const auto logged = [&] {
        const auto entries = log_.Entries();
        return std::count_if(entries.begin(), entries.end(), [](const auto& e) { return e.eventId == 0x400000CB; });
    };
    EXPECT_TRUE(harness::PumpUntil([&] { return logged() > 0; }, kPatienceMs));
    EXPECT_EQ(logged(), 1);
    // The application is told at once while the paper stays out, and prints again once it is back.
    EXPECT_EQ(co_.CallLong(L"PrintNormal", {2, "again\n"}), 114);
    Printer([](PrinterSimulator& p) {
        p.sensors().recEmpty = false;
        return 0;
    });
    ASSERT_TRUE(harness::PumpUntil([&] { return co_.CallLong(L"CheckHealth", {1}) == 0; }, kPatienceMs));
    EXPECT_EQ(co_.CallLong(L"PrintNormal", {2, "back\n"}), 0);
    EXPECT_EQ(LastReceiptLine(), "back");
}

struct ErrorAnswer {
    const char* name;
    long response;
    bool reprinted;
};

class ErrorResponses : public PrinterServiceTest, public testing::WithParamInterface<ErrorAnswer> {};

// An asynchronous job that fails raises an ErrorEvent; retry prints it again once the paper is
// back, clear drops it (no OutputCompleteEvent) and prints what was queued behind it.
TEST_P(ErrorResponses, DecideWhatHappensToTheFailedJob) {
    const ErrorAnswer& c = GetParam();
    Ready();
    ASSERT_EQ(Set(kAsyncMode, 1), 0);
    co_.Events().SetErrorResponse(c.response);
    co_.Events().SetHandler([&](const RecordedEvent& e) {
        if (e.kind != RecordedEvent::Kind::Error) return;
        Printer([](PrinterSimulator& p) {
            p.sensors().recEmpty = false;  // the operator puts paper in
            return 0;
        });
    });
    Printer([](PrinterSimulator& p) {
        p.sensors().recEmpty = true;
        return 0;
    });
    ASSERT_EQ(co_.CallLong(L"PrintNormal", {2, "failed job\n"}), 0);
    const long failed = Get(prop::kOutputId);
    ASSERT_TRUE(WaitFor(RecordedEvent::Kind::Error, 1));
    const RecordedEvent error = EventsOf(RecordedEvent::Kind::Error)[0];
    EXPECT_EQ(error.values[0], 114);
    EXPECT_EQ(error.values[1], 203);
    ASSERT_EQ(co_.CallLong(L"PrintNormal", {2, "next job\n"}), 0);
    const long next = Get(prop::kOutputId);
    ASSERT_TRUE(harness::PumpUntil(
        [&] {
            const auto done = EventsOf(RecordedEvent::Kind::OutputComplete);
            return std::any_of(done.begin(), done.end(), [&](const RecordedEvent& e) { return e.values[0] == next; });
        },
        kPatienceMs));
    const auto done = EventsOf(RecordedEvent::Kind::OutputComplete);
    const bool failedCompleted =
        std::any_of(done.begin(), done.end(), [&](const RecordedEvent& e) { return e.values[0] == failed; });
    EXPECT_EQ(failedCompleted, c.reprinted);
    // The printer took the failed job's line once and refused it; a retry sends it again.
    const std::vector<std::string> lines = Receipt();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "failed job"), c.reprinted ? 2 : 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "next job"), 1);
}

// A synchronous job waiting behind an asynchronous one that fails is refused with 113, and its caller
// finds the device in error.
TEST_F(PrinterServiceTest, ASynchronousJobBehindAFailedAsynchronousOneIsBusy) {
    Ready();
    co_.Events().SetHandler([&](const RecordedEvent& e) {
        if (e.kind == RecordedEvent::Kind::Error) device_sim_.SetPaperEmpty(printersim::Station::kReceipt, false);
    });
    ASSERT_EQ(Set(kAsyncMode, 1), 0);
    Printer([](PrinterSimulator& p) {
        p.SetAnswerDelay(300);  // the asynchronous job is still out when the synchronous one comes
        return 0;
    });
    device_sim_.SetPaperEmpty(printersim::Station::kReceipt, true);
    ASSERT_EQ(co_.CallLong(L"PrintNormal", {2, "async\n"}), 0);
    ASSERT_EQ(Set(kAsyncMode, 0), 0);
    EXPECT_EQ(co_.CallLong(L"PrintNormal", {2, "sync\n"}), 113);
    EXPECT_EQ(Get(prop::kState), 4);
    Printer([](PrinterSimulator& p) {
        p.SetAnswerDelay(0);
        return 0;
    });
    ASSERT_TRUE(WaitFor(RecordedEvent::Kind::OutputComplete, 1));  // retried once the paper is back
    EXPECT_TRUE(harness::PumpUntil([&] { return Get(prop::kState) == 2; }, kPatienceMs));
}

// The setters that change the printer's format send it at once, and only when the printer may be
// talked to: 107 while the power is off, 113 while an asynchronous error waits for its answer.
TEST_F(PrinterServiceTest, FormatSettersTalkToThePrinterUnderTheirGuard) {
    Ready();
    const auto formats = [&] { return Printer([](PrinterSimulator& p) { return Commands(p, cmd::kStationFormat); }); };
    const int before = formats();
    EXPECT_EQ(Set(kRecLineChars, 30), 0);
    EXPECT_EQ(formats(), before + 1);
    EXPECT_EQ(Get(kRecLineChars), 30);

    PowerFails();
    EXPECT_EQ(Set(kRecLineChars, 40), 107);
    EXPECT_EQ(Get(kRecLineChars), 30);
    PowerReturns();
    ASSERT_TRUE(harness::PumpUntil([&] { return co_.CallLong(L"CheckHealth", {1}) == 0; }, kPatienceMs));

    // The ErrorEvent stays queued while events are frozen, and with it the error.
    ASSERT_EQ(Set(prop::kFreezeEvents, 1), 0);
    ASSERT_EQ(Set(kAsyncMode, 1), 0);
    device_sim_.SetPaperEmpty(printersim::Station::kReceipt, true);
    ASSERT_EQ(co_.CallLong(L"PrintNormal", {2, "parked\n"}), 0);
    ASSERT_TRUE(harness::PumpUntil([&] { return Get(prop::kState) == 4; }, kPatienceMs));
    EXPECT_EQ(Set(kRecLineChars, 40), 113);
    co_.Events().SetHandler([&](const RecordedEvent& e) {
        if (e.kind == RecordedEvent::Kind::Error) device_sim_.SetPaperEmpty(printersim::Station::kReceipt, false);
    });
    ASSERT_EQ(Set(prop::kFreezeEvents, 0), 0);
    ASSERT_TRUE(WaitFor(RecordedEvent::Kind::OutputComplete, 1));
    EXPECT_TRUE(harness::PumpUntil([&] { return Set(kRecLineChars, 40) == 0; }, kPatienceMs));
}

INSTANTIATE_TEST_SUITE_P(PrinterServiceTest, ErrorResponses,
                         testing::Values(ErrorAnswer{"Retry", 11, true}, ErrorAnswer{"Clear", 12, false},
                                         // Continue-input means nothing for output: held output
                                         // must not stay stuck, so it retries.
                                         ErrorAnswer{"ContinueInput", 13, true}),
                         [](const testing::TestParamInfo<ErrorAnswer>& info) { return info.param.name; });

TEST_F(PrinterServiceTest, PowerFailureAndReturnAreReportedAndGateThePrinter) {
    ASSERT_EQ(Open(), 0);
    ASSERT_EQ(co_.CallLong(L"Claim", {1000}), 0);
    ASSERT_EQ(Set(prop::kPowerNotify, 1), 0);
    ASSERT_EQ(Set(prop::kDeviceEnabled, 1), 0);
    EXPECT_EQ(Get(prop::kPowerState), 2001);
    ASSERT_TRUE(WaitFor(RecordedEvent::Kind::StatusUpdate, 1));  // enabling reports the printer online

    PowerFails();
    EXPECT_EQ(co_.CallLong(L"PrintNormal", {2, "dark\n"}), 107);
    ASSERT_TRUE(WaitFor(RecordedEvent::Kind::StatusUpdate, 2));
    EXPECT_EQ(EventsOf(RecordedEvent::Kind::StatusUpdate)[1].values[0], 2004);
    EXPECT_EQ(Get(prop::kPowerState), 2004);

    PowerReturns();
    // The printer gets its start-up window before it is talked to again.
    EXPECT_EQ(co_.CallLong(L"PrintNormal", {2, "too soon\n"}), 107);
    ASSERT_TRUE(WaitFor(RecordedEvent::Kind::StatusUpdate, 3));
    EXPECT_EQ(EventsOf(RecordedEvent::Kind::StatusUpdate)[2].values[0], 2001);
    EXPECT_EQ(co_.CallLong(L"PrintNormal", {2, "light\n"}), 0);
    EXPECT_EQ(LastReceiptLine(), "light");
}

TEST_F(PrinterServiceTest, ClearOutputDropsQueuedJobsWithoutCompletions) {
    Ready();
    ASSERT_EQ(Set(kAsyncMode, 1), 0);
    Printer([](PrinterSimulator& p) {
        p.SetSilent(true);  // nothing is answered: the jobs stay queued
        return 0;
    });
    ASSERT_EQ(co_.CallLong(L"PrintNormal", {2, "one\n"}), 0);
    ASSERT_EQ(co_.CallLong(L"PrintNormal", {2, "two\n"}), 0);
    EXPECT_EQ(co_.CallLong(L"CheckHealth", {1}), 113);  // output pending
    EXPECT_EQ(co_.CallLong(L"CheckHealth", {2}), 113);
    Printer([](PrinterSimulator& p) {
        p.SetSilent(false);
        return 0;
    });
    EXPECT_EQ(co_.CallLong(L"ClearOutput"), 0);
    EXPECT_EQ(Get(prop::kState), 2);
    harness::PumpPending();
    EXPECT_TRUE(EventsOf(RecordedEvent::Kind::OutputComplete).empty());
    EXPECT_EQ(co_.CallLong(L"CheckHealth", {1}), 0);
    EXPECT_EQ(co_.GetPropertyString(prop::kCheckHealthText), "Internal HCheck: Successful");
}

TEST_F(PrinterServiceTest, FlagWhenIdleReportsTheEndOfOutputOnce) {
    Ready();
    ASSERT_EQ(Set(kAsyncMode, 1), 0);
    ASSERT_EQ(Set(kFlagWhenIdle, 1), 0);  // idle already: reported at once
    ASSERT_TRUE(WaitFor(RecordedEvent::Kind::StatusUpdate, 1));
    EXPECT_EQ(Get(kFlagWhenIdle), 0);
    ASSERT_EQ(co_.CallLong(L"PrintNormal", {2, "busy\n"}), 0);
    ASSERT_EQ(Set(kFlagWhenIdle, 1), 0);
    ASSERT_TRUE(WaitFor(RecordedEvent::Kind::StatusUpdate, 2));
    const auto updates = EventsOf(RecordedEvent::Kind::StatusUpdate);
    EXPECT_EQ(updates[0].values[0], 1001);
    EXPECT_EQ(updates[1].values[0], 1001);
    EXPECT_EQ(Get(kFlagWhenIdle), 0);
}

TEST_F(PrinterServiceTest, PrintedLinesAndErrorsMoveTheStatistics) {
    Ready();
    ASSERT_EQ(co_.CallLong(L"PrintNormal", {2, "a\nb\nc\n"}), 0);
    ASSERT_EQ(co_.CallLong(L"CutPaper", {100}), 0);
    CKvRAS reader;
    const std::vector<std::string> counters(20, std::string(28, 'x'));
    std::vector<const char*> names;
    for (const std::string& name : counters) names.push_back(name.c_str());
    // The block is the service's: a second opener shares it by device name.
    ASSERT_EQ(reader.Open("POSPrinter", device_.c_str(), "reader", "COM7", "PrinterService", nullptr,
                          static_cast<long>(names.size()), names.data(),
                          "PrinterService"),
              0);
    EXPECT_TRUE(harness::PumpUntil([&] { return reader.GetCounter(0) == 3; }, kPatienceMs));
    EXPECT_EQ(reader.GetCounter(3), 1u);
    reader.Close();
}

struct NarrowCase {
    const char* name;
    bool narrowFont;
    const char* list;
    long lineChars;
    const char* listAfter;
    long lineCharsAfter;
    // Print modes with the narrow bit over two enables: the probe, and once the printer is known to
    // have the font, the mode itself when the columns use it.
    int narrowModes;
};

class NarrowFontProbe : public PrinterServiceTest, public testing::WithParamInterface<NarrowCase> {};

// The first enable asks a thermal printer once whether it has the narrow font that 32, 42 and 48
// columns need; without it those counts leave the list, whose text then says what it holds.
TEST_P(NarrowFontProbe, DecidesTheColumnCountsOnce) {
    const NarrowCase& c = GetParam();
    profile_.SetString("Receipt\\Line_Chars_List", c.list).SetDword("Receipt\\Line_Chars", c.lineChars);
    Printer([&](PrinterSimulator& p) {
        p.SetNarrowFont(c.narrowFont);
        return 0;
    });
    Ready();
    EXPECT_EQ(co_.GetPropertyString(kRecLineCharsList), c.listAfter);
    EXPECT_EQ(Get(kRecLineChars), c.lineCharsAfter);
    ASSERT_EQ(Set(prop::kDeviceEnabled, 0), 0);
    ASSERT_EQ(Set(prop::kDeviceEnabled, 1), 0);  // decided: not asked again
    const int probes = Printer([](PrinterSimulator& p) {
        return static_cast<int>(std::count_if(p.received().begin(), p.received().end(), [](const auto& r) {
            return !r.raw && r.command == cmd::kPrintMode && r.bytes.size() > 3 && (r.bytes[3] & kModeNarrowFont);
        }));
    });
    EXPECT_EQ(probes, c.narrowModes);
}

INSTANTIATE_TEST_SUITE_P(
    PrinterServiceTest, NarrowFontProbe,
    testing::Values(NarrowCase{"Missing", false, "30,40,42", 42, "30,40", 40, 1},
                    NarrowCase{"OnlyNarrowCounts", false, "32,42", 42, "30,40,45", 40, 1},
                    NarrowCase{"Present", true, "30,40,42", 42, "30,40,42", 42, 2},
                    NarrowCase{"NotNeeded", false, "30,40", 40, "30,40", 40, 0}),
    [](const testing::TestParamInfo<NarrowCase>& info) { return info.param.name; });

// The printer's own counters (indexes 15..19) are read at the first enable; a value the application
// changes is written back to the printer, a zero by writing 1 and clearing the counter after.
TEST_F(PrinterServiceTest, ThePrintersOwnCountersAreMirroredAndWrittenBack) {
    Ready();
    CKvRAS reader;
    const std::vector<std::string> counters(20, std::string(28, 'x'));
    std::vector<const char*> names;
    for (const std::string& name : counters) names.push_back(name.c_str());
    ASSERT_EQ(reader.Open("POSPrinter", device_.c_str(), "reader", "COM7", "PrinterService", nullptr,
                          static_cast<long>(names.size()), names.data(), "PrinterService"),
              0);
    const std::vector<uint32_t> inPrinter = {1200, 340, 0, 15, 5000};
    for (size_t i = 0; i < inPrinter.size(); ++i) EXPECT_EQ(reader.GetCounter(15 + static_cast<long>(i)), inPrinter[i]);

    std::string line = "HWReceiptCutCount";
    line.resize(28, ' ');
    char value[16];
    std::snprintf(value, sizeof value, "%10u", 0u);
    const std::wstring report = platform::WideFromAnsi(line + value + "\r\n");
    long data = 1;
    BSTR text = ::SysAllocString(report.c_str());
    EXPECT_EQ(co_.CallLong(L"DirectIO", {114, &data, &text}), 0);
    ::SysFreeString(text);
    EXPECT_EQ(Printer([](PrinterSimulator& p) { return p.counterWrites() * 10 + p.counterClears(); }), 11);
    EXPECT_EQ(Printer([](PrinterSimulator& p) { return p.counter(3); }), 0u);
    EXPECT_EQ(Printer([](PrinterSimulator& p) { return p.counter(0); }), 1200u);
    EXPECT_EQ(reader.GetCounter(18), 0u);
    EXPECT_EQ(reader.GetCounter(19), 5000u) << "the power-on time stays the printer's";
    // Nothing is left to write at Release.
    EXPECT_EQ(co_.CallLong(L"Release"), 0);
    EXPECT_EQ(Printer([](PrinterSimulator& p) { return p.counterWrites(); }), 1);

    // Changed while the printer is not claimed, a counter reaches it at the next Release.
    std::snprintf(value, sizeof value, "%10u", 777u);
    const std::wstring later = platform::WideFromAnsi(line + value + "\r\n");
    text = ::SysAllocString(later.c_str());
    EXPECT_EQ(co_.CallLong(L"DirectIO", {114, &data, &text}), 0);
    ::SysFreeString(text);
    EXPECT_EQ(Printer([](PrinterSimulator& p) { return p.counterWrites(); }), 1);
    ASSERT_EQ(co_.CallLong(L"Claim", {1000}), 0);
    EXPECT_EQ(co_.CallLong(L"Release"), 0);
    EXPECT_EQ(Printer([](PrinterSimulator& p) { return p.counterWrites(); }), 2);
    EXPECT_EQ(Printer([](PrinterSimulator& p) { return p.counter(3); }), 777u);
    reader.Close();
}

TEST_F(PrinterServiceTest, ABarCodeGoesAsOnePacketTheReceiptDraws) {
    profile_.SetDword("Receipt\\Line_Width", 432).SetString("Receipt\\Print_Barcode", "TRUE");
    Ready();
    EXPECT_EQ(co_.CallLong(L"PrintBarCode", {2, "12345670", 103, 40, 201, -2, -11}), 0);
    const std::vector<uint8_t> packet = Printer([](PrinterSimulator& p) {
        for (const auto& r : p.received()) {
            if (!r.raw && r.command == cmd::kBarCode) return r.bytes;
        }
        return std::vector<uint8_t>{};
    });
    ASSERT_EQ(packet.size(), 16u);
    EXPECT_EQ(std::vector<uint8_t>(packet.begin() + 2, packet.begin() + 7),
              (std::vector<uint8_t>{0x99, 11, 0x32, (432 - 201) / 2, 40}));
    EXPECT_EQ(co_.CallLong(L"PrintBarCode", {1, "12345670", 103, 40, 201, -2, -11}), 106);  // journal
    EXPECT_EQ(co_.CallLong(L"PrintBarCode", {2, "12345670", 103, 40, 201, -2, -12}), 106);  // text above
}

struct DirectIOResult {
    long answer;
    long data;
};

DirectIOResult CallDirectIO(harness::StandInControlObject& co, long command, long data, const std::string& text = "") {
    const std::wstring wide = platform::WideFromAnsi(text);
    BSTR bstr = ::SysAllocString(wide.c_str());
    const long answer = co.CallLong(L"DirectIO", {command, &data, &bstr});
    ::SysFreeString(bstr);
    return {answer, data};
}

// A dot-impact printer with journal, receipt and slip: the slip is inserted and removed through
// the slip jaw while the slip sensor reports it.
class SlipTest : public PrinterServiceTest {
  protected:
    SlipTest() : PrinterServiceTest(printersim::Kind::kDotImpact) {
        profile_.SetString("Model", "BrelDot")
            .SetString("Present_Slip", "TRUE")
            .SetString("Slip\\Line_Chars_List", "45")
            .SetDword("Slip\\Line_Chars", 45)
            .SetString("Slip\\Sensor_Paper_Empty", "TRUE");
        SetSlip(0);
    }
    void SetSlip(int bits) {
        Printer([bits](PrinterSimulator& p) {
            p.sensors().slip = bits;
            return 0;
        });
    }
    int Sent(uint8_t command) {
        return Printer([command](PrinterSimulator& p) { return Commands(p, command); });
    }
    // Runs `action` on another thread once the printer has taken `command`.
    std::thread After(uint8_t command, std::function<void()> action) {
        return std::thread([this, command, action] {
            if (device_sim_.WaitUntil([command](const PrinterSimulator& p) { return Commands(p, command) > 0; },
                                      kPatienceMs)) {
                action();
            }
        });
    }
};

TEST_F(SlipTest, ASlipArrivesWhileInsertionWaits) {
    Ready();
    std::thread operator_ = After(cmd::kSlipOpen, [&] { SetSlip(3); });
    EXPECT_EQ(co_.CallLong(L"BeginInsertion", {-1}), 0);
    operator_.join();
    EXPECT_EQ(co_.CallLong(L"EndInsertion"), 0);
    EXPECT_EQ(Sent(cmd::kSlipClose), 1);
    // With the slip in, removal opens the jaw and waits for the slip to be taken.
    std::thread taker = After(cmd::kSlipRelease, [&] { SetSlip(0); });
    EXPECT_EQ(co_.CallLong(L"BeginRemoval", {-1}), 0);
    taker.join();
    EXPECT_EQ(co_.CallLong(L"EndRemoval"), 0);
    EXPECT_EQ(co_.CallLong(L"EndRemoval"), 106);  // no removal under way
}

TEST_F(SlipTest, NoSlipWithinTheTimeOutAndASlipLeftIn) {
    Ready();
    EXPECT_EQ(co_.CallLong(L"EndInsertion"), 106);  // no insertion under way
    EXPECT_EQ(co_.CallLong(L"BeginInsertion", {200}), 112);
    // The insertion mode stays: ending it closes the jaw and reports the missing slip.
    EXPECT_EQ(co_.CallLong(L"EndInsertion"), 114);
    EXPECT_EQ(Get(prop::kResultCodeExtended), 204);

    SetSlip(3);
    // The slip sensor poll tells the service the slip is in.
    ASSERT_TRUE(harness::PumpUntil([&] { return Get(kSlpEmpty) == 0; }, kPatienceMs));
    EXPECT_EQ(co_.CallLong(L"BeginInsertion", {-1}), 0);
    EXPECT_EQ(Sent(cmd::kSlipOpen), 1) << "a slip already in needs no opening";
    EXPECT_EQ(co_.CallLong(L"EndInsertion"), 0);
    EXPECT_EQ(co_.CallLong(L"BeginRemoval", {200}), 112);
    EXPECT_EQ(co_.CallLong(L"EndRemoval"), 114);
    EXPECT_EQ(Get(prop::kResultCodeExtended), 205);
}

// The slip already in the jaw at the first enable is seen there: the slip prints, the receipt waits
// for it to be taken.
TEST_F(SlipTest, ASlipInTheJawAtTheFirstEnableIsSeen) {
    SetSlip(3);
    Ready();
    EXPECT_EQ(Get(kSlpEmpty), 0);
    EXPECT_EQ(co_.CallLong(L"PrintNormal", {4, "slip\n"}), 0);
    EXPECT_EQ(co_.CallLong(L"PrintNormal", {2, "receipt\n"}), 106);
}

// A dot-impact printer that reports its jaw open (detail bit 0x20 of a done answer) gets it closed
// when it is disabled, and after the reset of ClearOutput.
TEST_F(SlipTest, AnOpenSlipJawIsClosedWhenDisabled) {
    Ready();
    Printer([](PrinterSimulator& p) {
        p.sensors().coverOpen = true;
        return 0;
    });
    EXPECT_EQ(CallDirectIO(co_, 3, 1).answer, 0);  // a journal feed: its answer carries the bit
    EXPECT_EQ(co_.CallLong(L"ClearOutput"), 0);
    EXPECT_EQ(Sent(cmd::kSlipClose), 1);
    ASSERT_EQ(Set(prop::kDeviceEnabled, 0), 0);
    EXPECT_EQ(Sent(cmd::kSlipClose), 2);
}

// A power failure while the insertion waits is reported as such, not as a time-out.
TEST_F(SlipTest, PowerLossDuringTheWaitIsNoTimeOut) {
    Ready();
    std::thread outage = After(cmd::kSlipOpen, [&] { PowerFails(); });
    EXPECT_EQ(co_.CallLong(L"BeginInsertion", {-1}), 107);
    outage.join();
    PowerReturns();
}

// The last packet of a command the printer took: its argument byte.
int LastArgument(const PrinterSimulator& p, uint8_t command) {
    for (auto r = p.received().rbegin(); r != p.received().rend(); ++r) {
        if (!r->raw && r->command == command && r->bytes.size() > 3) return r->bytes[3];
    }
    return -1;
}

TEST_F(PrinterServiceTest, DirectIOCommandsReachThePrinter) {
    profile_.SetDword("Default_Stamp", 1).SetString("Bitmap_Shift", "TRUE").SetString("Alt_ANKFont", "TRUE");
    Ready();
    const auto argument = [&](uint8_t command) {
        return Printer([command](PrinterSimulator& p) { return LastArgument(p, command); });
    };
    struct Case {
        const char* name;
        long command, data;
        long answer;
        uint8_t sent;  // the command the printer took, 0 for none
        int argument;
    } cases[] = {
        {"receipt feed of 300 lines feeds 255", 2, 300, 0, cmd::kFeedReceipt, 255},
        {"receipt feed of 0 lines feeds 1", 2, 0, 0, cmd::kFeedReceipt, 1},
        {"journal feed", 3, 4, 0, cmd::kFeedJournal, 4},
        {"both stations", 4, 2, 0, cmd::kFeedRecJrn, 2},
        {"an invalid stamp takes the default, renumbered", 7, 99, 0, cmd::kCutStamp, 0},
        // The print mode keeps the alternative font the profile asked for.
        {"journal upside down", 8, 1, 0, cmd::kPrintMode, kModeJournalInvert | kModeAltAnkFont},
        {"no slip station", 5, 1, 106, 0, 0},
        {"a dot-impact command", 0, 0, 106, 0, 0},
        {"no such command", 13, 0, 106, 0, 0},
        {"printer reset", 101, 0, 0, cmd::kReset, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CallDirectIO(co_, c.command, c.data).answer, c.answer);
        if (c.sent != 0 && c.argument >= 0) {
            EXPECT_EQ(argument(c.sent), c.argument);
        }
        EXPECT_EQ(Get(prop::kState), 2);
    }
    // The journal turns upright again with RotatePrint.
    EXPECT_EQ(co_.CallLong(L"RotatePrint", {1, 1}), 0);
    EXPECT_EQ(argument(cmd::kPrintMode) & kModeJournalInvert, 0);

    // The raw sensor poll hands back the printer's sensor byte.
    Printer([](PrinterSimulator& p) {
        p.sensors().recNearEnd = true;
        return 0;
    });
    EXPECT_EQ(CallDirectIO(co_, 15, 0).data, 0x88);

    EXPECT_EQ(CallDirectIO(co_, 17, 1, "Courier New").answer, 0);
    EXPECT_EQ(CallDirectIO(co_, 17, 1, std::string(31, 'x')).answer, 106);
    EXPECT_EQ(CallDirectIO(co_, 17, 2, "x").answer, 106);
}

// A 24-dot character file of `count` characters in the printer's first user row.
std::vector<uint8_t> CharacterFile24(int count) {
    const size_t length = 16 + static_cast<size_t>(count) * 74;
    std::vector<uint8_t> file(length, 0);
    file[0] = static_cast<uint8_t>(length);
    file[1] = static_cast<uint8_t>(length >> 8);
    file[2] = static_cast<uint8_t>(count);
    file[3] = file[4] = 24;
    for (int i = 0; i < count; ++i) {
        file[16 + i * 74] = 0x29;
        file[17 + i * 74] = static_cast<uint8_t>(0x21 + i);
        file[18 + i * 74] = 0xFF;
    }
    return file;
}

TEST_F(PrinterServiceTest, UserCharactersAndCodeMappingsComeFromFiles) {
    Ready();
    const auto characterPackets = [&] {
        return Printer([](PrinterSimulator& p) { return p.characterPackets(); });
    };
    const TempFile characters("chars", CharacterFile24(10));
    EXPECT_EQ(CallDirectIO(co_, 12, 0, characters.Path()).answer, 0);
    EXPECT_EQ(characterPackets(), 4);  // three characters a packet
    EXPECT_EQ(Printer([](PrinterSimulator& p) { return Commands(p, 0xC4); }), 1);  // the last ends it
    EXPECT_EQ(CallDirectIO(co_, 12, 3).answer, 0);  // clears both sizes
    EXPECT_EQ(characterPackets(), 4 + 92);

    std::vector<uint8_t> damaged = CharacterFile24(10);
    damaged[4] = 16;  // the two dot sizes differ
    const TempFile bad("bad", damaged);
    EXPECT_EQ(CallDirectIO(co_, 12, 0, bad.Path()).answer, 114);
    EXPECT_EQ(Get(prop::kResultCodeExtended), 207);
    EXPECT_EQ(CallDirectIO(co_, 12, 0, bad.Path() + ".missing").answer, 109);
    EXPECT_EQ(CallDirectIO(co_, 12, 0, "").answer, 106);
    EXPECT_EQ(CallDirectIO(co_, 12, 4).answer, 106);
    EXPECT_EQ(characterPackets(), 4 + 92) << "nothing of a refused file reaches the printer";
    const auto logged = [&](DWORD id) {
        const auto entries = log_.Entries();
        return std::count_if(entries.begin(), entries.end(), [id](const auto& e) { return e.eventId == id; });
    };
    EXPECT_EQ(logged(0x400000CF), 1);  // the bad format, with the file's name
    EXPECT_EQ(logged(0x8000006D), 1);  // the missing file

    const std::string mappings = "# user characters\r\n0x8140 = 0x2921, 0x8141=10529\r\n";
    const TempFile mappingFile("map", std::vector<uint8_t>(mappings.begin(), mappings.end()));
    EXPECT_EQ(CallDirectIO(co_, 14, 2, mappingFile.Path()).answer, 0);
    EXPECT_EQ(CallDirectIO(co_, 14, 1, "0x8142=0x2923").answer, 0);
    EXPECT_EQ(CallDirectIO(co_, 14, 1, "").answer, 106);
    EXPECT_EQ(CallDirectIO(co_, 14, 2, mappingFile.Path() + ".missing").answer, 109);
    EXPECT_EQ(CallDirectIO(co_, 14, 0).answer, 0);
    EXPECT_EQ(CallDirectIO(co_, 14, 3).answer, 106);
}

// A bottom-up 1-bit BMP, black where (x + y) is even in the left half.
std::vector<uint8_t> Bitmap1(int32_t width, int32_t height) {
    const uint32_t stride = ((static_cast<uint32_t>(width) + 31) / 32) * 4;
    const uint32_t image = stride * static_cast<uint32_t>(height);
    std::vector<uint8_t> f(62 + image, 0);
    const auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) f[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    f[0] = 'B';
    f[1] = 'M';
    put32(2, static_cast<uint32_t>(f.size()));
    put32(10, 62);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(width));
    put32(22, static_cast<uint32_t>(height));
    f[26] = 1;   // planes
    f[28] = 1;   // bits per pixel
    put32(34, image);
    put32(58, 0x00FFFFFF);  // entry 0 black, entry 1 white
    for (uint32_t i = 0; i < image; ++i) f[62 + i] = 0xFF;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width / 2; ++x) {
            if ((x + y) % 2 == 0) f[62 + y * stride + x / 8] &= static_cast<uint8_t>(~(0x80 >> (x % 8)));
        }
    }
    return f;
}

TEST_F(PrinterServiceTest, AStoredBitmapIsDownloadedAndThenPrints) {
    profile_.SetString("Receipt\\Print_Bitmap", "TRUE").SetDword("Receipt\\Line_Width", 432);
    Ready();
    EXPECT_EQ(co_.CallLong(L"PrintNormal", {2, "\x1b|1B"}), 111) << "nothing stored yet";
    const TempFile bitmap("bmp", Bitmap1(64, 10));
    EXPECT_EQ(co_.CallLong(L"SetBitmap", {1, 2, bitmap.Path(), -11, -2}), 0);
    EXPECT_EQ(Printer([](PrinterSimulator& p) { return p.storedBitmaps(); }), 2u);
    EXPECT_EQ(co_.CallLong(L"PrintNormal", {2, "\x1b|1B"}), 0);

    EXPECT_EQ(co_.CallLong(L"SetBitmap", {3, 2, bitmap.Path(), -11, -2}), 106);  // three: 0..2
    EXPECT_EQ(co_.CallLong(L"SetBitmap", {1, 2, bitmap.Path() + ".missing", -11, -2}), 109);
    EXPECT_EQ(co_.CallLong(L"SetBitmap", {1, 2, bitmap.Path(), -11, -4}), 106);
    EXPECT_EQ(co_.CallLong(L"SetBitmap", {1, 2, bitmap.Path(), 600, -1}), 106);  // wider than the line
    std::vector<uint8_t> fourBit = Bitmap1(64, 10);
    fourBit[28] = 4;
    const TempFile unsupported("bmp4", fourBit);
    EXPECT_EQ(co_.CallLong(L"SetBitmap", {1, 2, unsupported.Path(), -11, -1}), 114);
    EXPECT_EQ(Get(prop::kResultCodeExtended), 207);
    const TempFile tooWide("wide", Bitmap1(600, 10));
    EXPECT_EQ(co_.CallLong(L"SetBitmap", {1, 2, tooWide.Path(), -11, -1}), 114);
    EXPECT_EQ(Get(prop::kResultCodeExtended), 206);
    EXPECT_EQ(co_.CallLong(L"PrintBitmap", {2, bitmap.Path(), -11, -1}), 106) << "thermal printers store only";
}

// The dot-impact printers print a bitmap file as bit-image lines, one per six-dot band.
TEST_F(SlipTest, ABitmapPrintsAsBandsOfSixDots) {
    profile_.SetString("Receipt\\Print_Bitmap", "TRUE").SetDword("Receipt\\Line_Width", 300);
    Ready();
    const TempFile bitmap("bmp", Bitmap1(64, 10));
    EXPECT_EQ(co_.CallLong(L"PrintBitmap", {2, bitmap.Path(), -11, -2}), 0);
    const std::vector<size_t> lines = Printer([](PrinterSimulator& p) {
        std::vector<size_t> sizes;
        for (const auto& r : p.received()) {
            if (r.raw) sizes.push_back(r.bytes.size());
        }
        return sizes;
    });
    // Two bands (six rows and four), each a line of the head's 400 dots (a width of 300 reads 400).
    EXPECT_EQ(lines, (std::vector<size_t>{402, 402}));
    EXPECT_EQ(co_.CallLong(L"PrintBitmap", {2, bitmap.Path(), 0, -1}), 106);  // width 0
}

// The dot-impact models print their own line format: a line a packet, bold struck twice, and one
// text on journal and receipt from one packet.
TEST_F(SlipTest, DotImpactLinesAndTwoStations) {
    profile_.SetString("Receipt\\Print_Bold", "TRUE").SetString("Journal\\Print_Bold", "TRUE");
    Ready();
    const auto lines = [&](printersim::Station station) { return device_sim_.Printed(station).lines; };
    const auto packets = [&](uint8_t command) { return Sent(command); };
    EXPECT_EQ(co_.CallLong(L"PrintNormal", {2, "Hello\n"}), 0);
    EXPECT_EQ(lines(printersim::Station::kReceipt), std::vector<std::string>{"Hello"});
    EXPECT_EQ(co_.CallLong(L"PrintNormal", {2, "\x1b|bCBold\n"}), 0);
    EXPECT_EQ(packets(cmd::kPrintReceipt), 3) << "the bold line and its overprint";

    EXPECT_EQ(co_.CallLong(L"PrintTwoNormal", {3, "Both\n", ""}), 0);
    EXPECT_EQ(packets(cmd::kPrintRecJrn), 1);
    EXPECT_EQ(lines(printersim::Station::kJournal).back(), "Both");
    EXPECT_EQ(lines(printersim::Station::kReceipt).back(), "Both");
    EXPECT_EQ(co_.CallLong(L"PrintTwoNormal", {3, "Receipt\n", "Journal\n"}), 0);
    EXPECT_EQ(lines(printersim::Station::kJournal).back(), "Journal");
    EXPECT_EQ(lines(printersim::Station::kReceipt).back(), "Receipt");
    EXPECT_EQ(co_.CallLong(L"PrintTwoNormal", {6, "x\n", ""}), 106);

    // With BinaryConversion, a second text that does not convert is refused like the first.
    ASSERT_EQ(Set(prop::kBinaryConversion, 1), 0);
    EXPECT_EQ(co_.CallLong(L"PrintTwoNormal", {3, "4142", "zz"}), 106);
    EXPECT_EQ(co_.CallLong(L"PrintTwoNormal", {3, "4142", ""}), 0);
    EXPECT_EQ(lines(printersim::Station::kReceipt).back(), "AB");
}

TEST_F(PrinterServiceTest, SidewaysTextWaitsForTheTurnBack) {
    profile_.SetDword("Receipt\\Line_Chars", 30)
        .SetString("Receipt\\Rotate_Left90", "TRUE")
        .SetString("Receipt\\Rotate_Right90", "TRUE")
        .SetDword("Receipt\\Sideways_MaxLines", 4)
        .SetDword("Receipt\\Sideways_MaxChars", 20);
    Ready();
    const auto receiptPackets = [&] { return Printer([](PrinterSimulator& p) { return Commands(p, cmd::kPrintReceipt); }); };
    EXPECT_EQ(co_.CallLong(L"RotatePrint", {2, 259}), 106);  // this receipt does not turn upside down
    ASSERT_EQ(co_.CallLong(L"RotatePrint", {2, 258}), 0);
    EXPECT_EQ(co_.CallLong(L"RotatePrint", {2, 257}), 0);  // already turned: it stays turned left
    EXPECT_EQ(co_.CallLong(L"PrintNormal", {2, "AB"}), 0);
    EXPECT_EQ(co_.CallLong(L"PrintNormal", {2, "CD\n"}), 0);
    EXPECT_EQ(receiptPackets(), 0) << "sideways text waits for the turn back";
    EXPECT_EQ(co_.CallLong(L"RotatePrint", {2, 1}), 0);
    // Two lines of two characters: one column pair, one packet of the rows side by side.
    const std::vector<uint8_t> rows = Printer([](PrinterSimulator& p) {
        for (const auto& r : p.received()) {
            if (!r.raw && r.command == cmd::kPrintReceipt) return r.bytes;
        }
        return std::vector<uint8_t>{};
    });
    ASSERT_GE(rows.size(), 9u);
    EXPECT_EQ(std::vector<uint8_t>(rows.begin() + 4, rows.begin() + 9), (std::vector<uint8_t>{0x1D, 'A', 'B', 'C', 'D'}));
    EXPECT_EQ(co_.CallLong(L"PrintNormal", {2, "upright\n"}), 0);
    EXPECT_EQ(LastReceiptLine(), "upright");
}

TEST_F(PrinterServiceTest, ImmediateOutputLogosAndValidation) {
    Ready();
    EXPECT_EQ(co_.CallLong(L"SetLogo", {1, "TOP LOGO\n"}), 0);
    EXPECT_EQ(co_.CallLong(L"SetLogo", {2, "\x1b|tLnested\n"}), 106);
    EXPECT_EQ(co_.CallLong(L"SetLogo", {3, "x"}), 106);
    EXPECT_EQ(co_.CallLong(L"PrintNormal", {2, "\x1b|tLbody\n"}), 0);
    EXPECT_EQ(Receipt(), (std::vector<std::string>{"TOP LOGO", "body"}));
    EXPECT_EQ(co_.CallLong(L"PrintImmediate", {2, "now\n"}), 0);
    EXPECT_EQ(LastReceiptLine(), "now");
    EXPECT_EQ(co_.CallLong(L"ValidateData", {2, "plain text\n"}), 0);
    EXPECT_EQ(co_.CallLong(L"ValidateData", {4, "x"}), 106);  // no slip station
    EXPECT_EQ(co_.CallLong(L"ValidateData", {2, ""}), 106);
}

TEST_F(PrinterServiceTest, CheckHealthAndStateRules) {
    ASSERT_EQ(Open(), 0);
    EXPECT_EQ(co_.CallLong(L"ClearOutput"), 103);
    EXPECT_EQ(co_.CallLong(L"PrintNormal", {2, "x\n"}), 103);
    ASSERT_EQ(co_.CallLong(L"Claim", {1000}), 0);
    EXPECT_EQ(co_.CallLong(L"PrintNormal", {2, "x\n"}), 105);
    EXPECT_EQ(co_.CallLong(L"ClearOutput"), 0);  // disabled: purged, no reset sent
    ASSERT_EQ(Set(prop::kDeviceEnabled, 1), 0);
    EXPECT_EQ(co_.CallLong(L"CheckHealth", {2}), 106);
    EXPECT_EQ(co_.GetPropertyString(prop::kCheckHealthText), "External HCheck: Not Supported");
    EXPECT_EQ(co_.CallLong(L"Close"), 0);
    EXPECT_EQ(co_.CallLong(L"ClearOutput"), 101);
}

struct KeptSensorCase {
    const char* name;
    bool printersim::Sensors::*sensor;
    long property;
    long station;  // printed on once the sensor is clear again
};

class SensorsAcrossClaims : public PrinterServiceTest, public testing::WithParamInterface<KeptSensorCase> {};

// The sensor states live on across Release and Claim, and a change while the printer was not claimed
// shows at the next enable: paper loaded or the cover closed meanwhile is seen, and printing goes on.
TEST_P(SensorsAcrossClaims, FollowWhatThePrinterReports) {
    const KeptSensorCase& c = GetParam();
    const auto set = [&](bool on) {
        Printer([&](PrinterSimulator& p) {
            p.sensors().*c.sensor = on;
            return 0;
        });
    };
    Ready();
    set(true);
    co_.CallLong(L"CheckHealth", {1});  // its answer carries the sensor
    ASSERT_TRUE(harness::PumpUntil([&] { return Get(c.property) == 1; }, kPatienceMs));
    ASSERT_EQ(co_.CallLong(L"Release"), 0);
    set(false);
    ASSERT_EQ(co_.CallLong(L"Claim", {1000}), 0);
    ASSERT_EQ(Set(prop::kDeviceEnabled, 1), 0);
    EXPECT_EQ(Get(c.property), 0);
    EXPECT_EQ(co_.CallLong(L"PrintNormal", {c.station, "after\n"}), 0);
}

INSTANTIATE_TEST_SUITE_P(
    PrinterServiceTest, SensorsAcrossClaims,
    testing::Values(KeptSensorCase{"ReceiptPaper", &printersim::Sensors::recEmpty, kRecEmpty, 2},
                    KeptSensorCase{"JournalPaper", &printersim::Sensors::jrnEmpty, kJrnEmpty, 1},
                    KeptSensorCase{"Cover", &printersim::Sensors::coverOpen, kCoverOpen, 2}),
    [](const testing::TestParamInfo<KeptSensorCase>& info) { return info.param.name; });

struct EnablingCase {
    const char* name;
    bool printersim::Sensors::*sensor;
    long answer;  // of the enable
    long status;  // the StatusUpdateEvent it brings
};

class StatusWhileEnabling : public PrinterServiceTest, public testing::WithParamInterface<EnablingCase> {};

// DeviceEnabled is set before the printer is reset: what the reset's answer reports reaches the
// application.
TEST_P(StatusWhileEnabling, ReachesTheApplication) {
    const EnablingCase& c = GetParam();
    profile_.SetString("Receipt\\Sensor_Paper_NearEnd", "TRUE");
    Printer([&](PrinterSimulator& p) {
        p.sensors().*c.sensor = true;
        return 0;
    });
    ASSERT_EQ(Open(), 0);
    ASSERT_EQ(co_.CallLong(L"Claim", {1000}), 0);
    EXPECT_EQ(Set(prop::kDeviceEnabled, 1), c.answer);
    ASSERT_TRUE(WaitFor(RecordedEvent::Kind::StatusUpdate, 1));
    EXPECT_EQ(EventsOf(RecordedEvent::Kind::StatusUpdate)[0].values[0], c.status);
}

INSTANTIATE_TEST_SUITE_P(PrinterServiceTest, StatusWhileEnabling,
                         testing::Values(EnablingCase{"ReceiptOut", &printersim::Sensors::recEmpty, 0, 24},
                                         EnablingCase{"ReceiptNearEnd", &printersim::Sensors::recNearEnd, 0,
                                                      25},
                                         // The settings that follow the reset are refused.
                                         EnablingCase{"CoverOpen", &printersim::Sensors::coverOpen, 114, 11}),
                         [](const testing::TestParamInfo<EnablingCase>& info) { return info.param.name; });

// Release drops the output still queued: what was on its way to the printer prints, nothing behind
// it does (16 packets may be unanswered at a time).
TEST_F(PrinterServiceTest, ReleaseDropsQueuedOutput) {
    Ready();
    ASSERT_EQ(Set(kAsyncMode, 1), 0);
    AnswerDelay(200);
    const size_t from = device_sim_.Writes();
    for (int i = 0; i < 24; ++i) ASSERT_EQ(co_.CallLong(L"PrintNormal", {2, "job\n"}), 0);
    ASSERT_EQ(co_.CallLong(L"Release"), 0);
    const std::vector<uint8_t> after = CommandsFrom(from);
    EXPECT_LE(std::count(after.begin(), after.end(), cmd::kPrintReceipt), 16);
}

// The reset before an ErrorEvent is the service's own: it leaves the ResultCode of a call the
// application made meanwhile as it is.
TEST_F(PrinterServiceTest, TheResetBeforeAnErrorEventLeavesResultCodeAlone) {
    Ready();
    ASSERT_EQ(Set(kAsyncMode, 1), 0);
    co_.Events().SetErrorResponse(12);  // clear
    device_sim_.SetPaperEmpty(printersim::Station::kReceipt, true);
    AnswerDelay(500);
    const size_t writes = device_sim_.Writes();
    ASSERT_EQ(co_.CallLong(L"PrintNormal", {2, "lost\n"}), 0);
    // The refused job's packet, then the reset that comes before the ErrorEvent.
    ASSERT_TRUE(harness::PumpUntil([&] { return device_sim_.Writes() >= writes + 2; }, kPatienceMs));
    EXPECT_EQ(co_.CallLong(L"PrintNormal", {4, "no slip\n"}), 106);
    ASSERT_TRUE(WaitFor(RecordedEvent::Kind::Error, 1));
    EXPECT_EQ(Get(prop::kResultCode), 106);
}

struct EndingCase {
    const char* name;
    bool answered;  // the application has answered the ErrorEvent (retry) and the retry's reset runs
    bool close;     // Close, else Release
};

class EndingDuringAnError : public PrinterServiceTest, public testing::WithParamInterface<EndingCase> {};

// Release or Close while an output error is being handled ends the handling: the printer is not
// reset again nor the failed job sent again, and State does not stay busy or in error.
TEST_P(EndingDuringAnError, EndsItsHandling) {
    const EndingCase& c = GetParam();
    Ready();
    ASSERT_EQ(Set(kAsyncMode, 1), 0);
    device_sim_.SetPaperEmpty(printersim::Station::kReceipt, true);
    AnswerDelay(500);
    const size_t writes = device_sim_.Writes();
    ASSERT_EQ(co_.CallLong(L"PrintNormal", {2, "failed\n"}), 0);
    // The failed packet and the reset before the ErrorEvent; after the answer, the retry's reset.
    const size_t handled = writes + (c.answered ? 3 : 2);
    ASSERT_TRUE(harness::PumpUntil([&] { return device_sim_.Writes() >= handled; }, kPatienceMs));
    EXPECT_EQ(c.close ? co_.Close() : co_.CallLong(L"Release"), 0);
    const std::vector<uint8_t> after = CommandsFrom(handled);
    EXPECT_EQ(std::count(after.begin(), after.end(), cmd::kReset), 0);
    EXPECT_EQ(std::count(after.begin(), after.end(), cmd::kPrintReceipt), 0);
    harness::PumpPending();
    EXPECT_EQ(EventsOf(RecordedEvent::Kind::Error).size(), c.answered ? 1u : 0u);
    if (!c.close) {
        EXPECT_EQ(Get(prop::kState), 2);
    }
}

INSTANTIATE_TEST_SUITE_P(PrinterServiceTest, EndingDuringAnError,
                         testing::Values(EndingCase{"ReleaseBeforeDelivery", false, false},
                                         EndingCase{"ReleaseDuringTheRetry", true, false},
                                         EndingCase{"CloseBeforeDelivery", false, true},
                                         EndingCase{"CloseDuringTheRetry", true, true}),
                         [](const testing::TestParamInfo<EndingCase>& info) { return info.param.name; });

// A reset at enabling that was cancelled (ClearOutput from another thread) fails the enable with
// 111/309; it says nothing about the line, so it is not recovered (no DTR pulse, no quiet time).
// The enable's own answer is not read back: ResultCode is the object's, and the ClearOutput running
// beside it may set it last.
TEST_F(PrinterServiceTest, ACancelledResetAtEnablingIsNotRecovered) {
    ASSERT_EQ(Open(), 0);
    ASSERT_EQ(co_.CallLong(L"Claim", {1000}), 0);
    // The line's start raises DTR once on the service's own thread; counted from after it.
    ASSERT_TRUE(device_sim_.WaitForDtrPulses(1, kPatienceMs));
    AnswerDelay(500);
    const int pulses = device_sim_.DtrPulses();
    const size_t writes = device_sim_.Writes();
    std::thread clearer([&] {
        if (device_sim_.WaitForWrites(writes + 1, kPatienceMs)) service_->ClearOutput();
    });
    co_.Call(L"SetPropertyNumber", {prop::kDeviceEnabled, 1});
    clearer.join();
    EXPECT_EQ(Get(prop::kDeviceEnabled), 0);
    EXPECT_EQ(device_sim_.DtrPulses(), pulses);
}

// The recovery of a claimed printer that is not enabled resets it, and sends no station formats or
// print mode: they come from metrics the first enable reads.
TEST_F(PrinterServiceTest, RecoveringADisabledPrinterSendsOnlyTheReset) {
    ASSERT_EQ(Open(), 0);
    ASSERT_EQ(co_.CallLong(L"Claim", {1000}), 0);
    const size_t from = device_sim_.Writes();
    EXPECT_EQ(CallDirectIO(co_, 100, 0).answer, 0);
    EXPECT_EQ(CommandsFrom(from), std::vector<uint8_t>{cmd::kReset});
}

// A claim held elsewhere (112), a power failure while waiting for it (107), a missing port (111):
// each leaves the printer unclaimed and its claim free.
TEST_F(PrinterServiceTest, FailedClaimsLeaveTheClaimFree) {
    ASSERT_EQ(Open(), 0);
    const std::string claimName = PortClaimMutexName("COM7");
    // Whether another thread, as another process would, can take the claim at once.
    const auto claimFree = [&] {
        bool free = false;
        std::thread([&] {
            const platform::UniqueHandle mutex(::CreateMutexA(nullptr, FALSE, claimName.c_str()));
            free = ::WaitForSingleObject(mutex.Get(), 0) == WAIT_OBJECT_0;
            if (free) ::ReleaseMutex(mutex.Get());
        }).join();
        return free;
    };
    {
        // The claim held by another thread, as another process holds it.
        const platform::UniqueHandle held(::CreateEventA(nullptr, TRUE, FALSE, nullptr));
        const platform::UniqueHandle done(::CreateEventA(nullptr, TRUE, FALSE, nullptr));
        std::thread holder([&] {
            const platform::UniqueHandle mutex(::CreateMutexA(nullptr, FALSE, claimName.c_str()));
            ::WaitForSingleObject(mutex.Get(), INFINITE);
            ::SetEvent(held.Get());
            ::WaitForSingleObject(done.Get(), kPatienceMs);
            ::ReleaseMutex(mutex.Get());
        });
        ASSERT_EQ(::WaitForSingleObject(held.Get(), kPatienceMs), WAIT_OBJECT_0);
        EXPECT_EQ(co_.CallLong(L"Claim", {50}), 112);
        ::SetEvent(powerFail_.Get());
        EXPECT_EQ(co_.CallLong(L"Claim", {1000}), 107);
        ::ResetEvent(powerFail_.Get());
        ::SetEvent(done.Get());
        holder.join();
    }
    EXPECT_EQ(Get(prop::kClaimed), 0);
    EXPECT_TRUE(claimFree());

    portMissing_ = true;
    EXPECT_EQ(co_.CallLong(L"Claim", {1000}), 111);
    EXPECT_EQ(Get(prop::kClaimed), 0);
    EXPECT_TRUE(claimFree());
    portMissing_ = false;
    EXPECT_EQ(co_.CallLong(L"Claim", {1000}), 0);
}

// The library as an application meets it: registered, created by ProgID from the profile, its port
// a named pipe served by the simulator.
TEST(PrinterLibraryTest, OpensByProgIdAndPrints) {
    const std::wstring library = harness::BesideThisProgram(L"PrinterService.dll");
    ASSERT_EQ(harness::RunAndWait(L"regsvr32.exe /s \"" + library + L"\""), 0u);
    const std::string device = UniqueName("PtrLib");
    const std::string pipe = "\\\\.\\pipe\\" + UniqueName("tallyra-ptr-");
    harness::DeviceProfile profile("POSPrinter", device, kProgId);
    profile.SetString("Port", pipe)
        .SetString("Present_Receipt", "TRUE")
        .SetString("Receipt\\Line_Chars_List", "40")
        .SetDword("Receipt\\Line_Chars", 40);
    sim::PrinterDevice printer;
    sim::PipeEndpoint endpoint(pipe, printer);
    harness::StandInControlObject co;
    ASSERT_EQ(co.Open("POSPrinter", device), 0);
    EXPECT_EQ(co.GetPropertyNumber(prop::kServiceObjectVersion), 1003010);
    EXPECT_EQ(co.GetPropertyString(prop::kDeviceName), "Korvane POS Printer");
    ASSERT_EQ(co.CallLong(L"Claim", {1000}), 0);
    const DWORD claimed = ::GetTickCount();
    co.Call(L"SetPropertyNumber", {prop::kDeviceEnabled, 1});
    ASSERT_EQ(co.GetPropertyNumber(prop::kResultCode), 0);
    // The line's DTR was on before the claim: the printer gets 4 seconds before it is talked to.
    EXPECT_GE(::GetTickCount() - claimed, 4000u);
    EXPECT_EQ(co.CallLong(L"PrintNormal", {2, "by ProgID\n"}), 0);
    EXPECT_EQ(printer.With([](PrinterSimulator& p) { return PrintedLines(p, cmd::kPrintReceipt); }),
              std::vector<std::string>{"by ProgID"});
    EXPECT_EQ(co.CallLong(L"Release"), 0);
    EXPECT_EQ(co.Close(), 0);
    harness::StandInControlObject missing;
    EXPECT_EQ(missing.Open("POSPrinter", "NoSuchPrinter"), 109);
}

}  // namespace
}  // namespace printer
