// CEscpComm in-process: the printer line object on an in-process serial line to the simulated
// ESC/POS printer with two drawers, on a manual clock and a private power-fail event. Open and the
// ready timer, output written, confirmed and completed, urgent pre-emption, status failures, power
// notices, the drawers, the idle check's DLE EOT query, the reset by DTR and expiry on the clock.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "framework/core/ResultCodes.h"
#include "platform/core/Clock.h"
#include "portservers/printer/EscpComm.h"
#include "portservers/printer/core/EscpClients.h"
#include "portservers/printer/core/EscpProtocol.h"
#include "portservers/printer/core/EscpRequest.h"
#include "tests/harness/LineFixtures.h"
#include "tests/harness/PollUntil.h"
#include "tests/harness/UniqueName.h"
#include "tests/sim/escpos/EscPosPrinterDevice.h"

namespace {

using escsim::EscPosPrinter;
using harness::IsSet;

constexpr DWORD kBoundMs = 10000;  // only reached when a test fails
constexpr uint32_t kStepMs = 10;

// What the port saw: driver queue sizes and escape functions; and a port spoiled on request.
struct PortLog {
    std::mutex mutex;
    std::vector<DWORD> inQueues;
    std::vector<DWORD> escapes;
    // GetCommProperties fails, as on a driver port (LPT, USB) without serial properties.
    bool noProperties = false;
    // The next write stays pending until it is cancelled, as one the printer's flow control holds.
    bool holdNextWrite = false;
    OVERLAPPED* held = nullptr;
    OVERLAPPED* cancelled = nullptr;
    int cancels = 0;
    // The next modem-status read waits until CTS is on: a printer switched off and on again is back
    // before the line looks.
    bool nextModemReadSeesCtsBack = false;

    template <class F>
    auto With(F f) {
        std::lock_guard<std::mutex> lock(mutex);
        return f(*this);
    }
};

// The simulator's port with the calls the tests look at recorded.
class ObservedPort final : public harness::ForwardingSerialPort {
  public:
    ObservedPort(std::unique_ptr<platform::SerialPort> port, std::shared_ptr<PortLog> log)
        : ForwardingSerialPort(std::move(port)), log_(std::move(log)) {}

    BOOL SetupComm(DWORD in, DWORD out) override {
        log_->With([&](PortLog& log) { log.inQueues.push_back(in); });
        return ForwardingSerialPort::SetupComm(in, out);
    }
    BOOL EscapeCommFunction(DWORD function) override {
        log_->With([&](PortLog& log) { log.escapes.push_back(function); });
        return ForwardingSerialPort::EscapeCommFunction(function);
    }
    BOOL GetCommModemStatus(DWORD* status) override {
        if (log_->With([](PortLog& log) { return std::exchange(log.nextModemReadSeesCtsBack, false); })) {
            harness::PollUntil(
                [&] {
                    return ForwardingSerialPort::GetCommModemStatus(status) && (*status & MS_CTS_ON) != 0;
                },
                kBoundMs);
        }
        return ForwardingSerialPort::GetCommModemStatus(status);
    }
    BOOL GetCommProperties(COMMPROP* p) override {
        if (log_->With([](PortLog& log) { return log.noProperties; })) {
            ::SetLastError(ERROR_INVALID_FUNCTION);
            return FALSE;
        }
        return ForwardingSerialPort::GetCommProperties(p);
    }
    BOOL WriteFile(const void* data, DWORD toWrite, DWORD* written, OVERLAPPED* o) override {
        const bool hold = log_->With([&](PortLog& log) {
            if (!log.holdNextWrite || o == nullptr) return false;
            log.holdNextWrite = false;
            log.held = o;
            ::ResetEvent(o->hEvent);
            return true;
        });
        if (hold) {
            ::SetLastError(ERROR_IO_PENDING);
            return FALSE;
        }
        return ForwardingSerialPort::WriteFile(data, toWrite, written, o);
    }
    BOOL CancelIo() override {
        log_->With([](PortLog& log) {
            if (log.held == nullptr) return;
            log.cancelled = log.held;
            log.held = nullptr;
            ++log.cancels;
            ::SetEvent(log.cancelled->hEvent);
        });
        return ForwardingSerialPort::CancelIo();
    }
    BOOL GetOverlappedResult(OVERLAPPED* o, DWORD* n, BOOL wait) override {
        const bool aborted = log_->With([&](PortLog& log) {
            if (o == nullptr || o != log.cancelled) return false;
            log.cancelled = nullptr;
            return true;
        });
        if (aborted) {
            *n = 0;
            ::SetLastError(ERROR_OPERATION_ABORTED);
            return FALSE;
        }
        return ForwardingSerialPort::GetOverlappedResult(o, n, wait);
    }

  private:
    std::shared_ptr<PortLog> log_;
};

// A document's input list: the records the line hands back, in order, with bounded waits.
class RecordingSink final : public escp::RecordSink {
  public:
    void Take(escp::RequestPtr record) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            records_.push_back(std::move(record));
        }
        changed_.notify_all();
    }
    bool WaitForRecords(size_t count) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(kBoundMs),
                                 [&] { return records_.size() >= count; });
    }
    size_t Size() {
        std::lock_guard<std::mutex> lock(mutex_);
        return records_.size();
    }
    // A copy of record i (its fields; the data too).
    escp::Request At(size_t i) {
        std::lock_guard<std::mutex> lock(mutex_);
        return *records_.at(i);
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<escp::RequestPtr> records_;
};

std::vector<uint8_t> Bytes(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

// A print-data record of a client; with `confirm`, the GS r 1 request appended and flagged.
escp::RequestPtr PrintRecord(long clientId, const std::string& text, uint32_t flags, bool confirm) {
    auto record = std::make_unique<escp::Request>();
    record->kind = escp::kKindPrintData;
    record->unit = clientId / 65536;
    record->client = clientId % 65536;
    record->flags = flags;
    record->data = Bytes(text);
    if (confirm) {
        record->data.insert(record->data.end(), escp::kConfirmRequest.begin(), escp::kConfirmRequest.end());
        record->flags |= escp::kFlagConfirmAppended;
    }
    record->remaining = static_cast<uint32_t>(record->data.size());
    return record;
}

escp::RequestPtr KickRecord(long clientId, uint8_t pin) {
    const uint8_t kick[escp::kDrawerKickSize] = {0x1B, 0x3D, 0x01, 0x1B, 0x70, pin, 0x19, 0xFA};
    return escp::MakeDrawerKick(clientId / 65536, clientId % 65536, kick);
}

class EscpCommTest : public ::testing::Test {
  protected:
    EscpCommTest()
        : powerFail_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)), log_(std::make_shared<PortLog>()) {}

    ~EscpCommTest() override {
        // The line goes before the printer it talks to.
        comm_.reset();
    }

    // The printer on an in-process line, on the test's clock, and a line object for `port`.
    void Start(long modelFlag = CEscpComm::kConfirmingModel, std::string port = {}) {
        port_ = port.empty() ? harness::UniqueName("ESCP_COM") : port;
        device_ = std::make_unique<sim::EscPosPrinterDevice>(&clock_);
        device_->ServeInProcess();
        std::shared_ptr<PortLog> log = log_;
        comm_ = std::make_unique<CEscpComm>(harness::LineEnvironment(
            device_->Factory(),
            [log](const std::string& name,
                  std::unique_ptr<platform::SerialPort> opened) -> std::unique_ptr<platform::SerialPort> {
                if (name.find("NONE") != std::string::npos) return nullptr;  // a port that is not there
                return std::make_unique<ObservedPort>(std::move(opened), log);
            },
            clock_, powerFail_.Get()));
        comm_->SetPortName(port_);
        comm_->SetInitString(sim::EscPosPrinterDevice::kLineSettings);
        comm_->SetModelFlag(modelFlag);
        ASSERT_EQ(comm_->CreateDeviceSlots(), OPOS_SUCCESS);
        busy_ = NamedEvent("OlePosPO_Busy_");
        notExist_ = NamedEvent("OlePosPO_NotExist_");
        cts_ = NamedEvent("OlePosPO_CTS_");
        prtChange_ = NamedEvent("OlePosPO_PrtChange_");
    }

    // Open, then on until the printer has taken the initialisation and its first status block
    // arrived (the printer online and idle).
    void OpenOnline() {
        ASSERT_EQ(comm_->Open(), OPOS_SUCCESS);
        ASSERT_TRUE(AdvanceUntil([&] { return IsSet(prtChange_.Get()) && !IsSet(busy_.Get()); }))
            << Refusals();
    }

    // A client of the unit, claimed and enabled.
    long AddClaimed(long unit, RecordingSink& sink) {
        long id = 0;
        EXPECT_EQ(comm_->AddClient(unit, &id, &sink), OPOS_SUCCESS);
        EXPECT_EQ(comm_->Claim(id), OPOS_SUCCESS);
        EXPECT_EQ(comm_->SetDeviceEnable(id, true), OPOS_SUCCESS);
        return id;
    }

    // Moves the clock on in 10 ms steps, each given a moment to be seen, until `done` or the bound
    // (real time, or `maxMs` of the clock).
    bool AdvanceUntil(const std::function<bool()>& done, uint32_t maxMs = 20000) {
        const DWORD start = ::GetTickCount();
        uint32_t moved = 0;
        while (!done()) {
            if (moved >= maxMs || ::GetTickCount() - start > kBoundMs) return done();
            clock_.Advance(kStepMs);
            moved += kStepMs;
            ::Sleep(1);
        }
        return true;
    }
    // Moves the clock on by `ms` in steps.
    void Advance(uint32_t ms) {
        for (uint32_t moved = 0; moved < ms; moved += kStepMs) {
            clock_.Advance(kStepMs);
            ::Sleep(1);
        }
    }

    // ResetPrinter on another thread; the clock moves on once DTR has dropped and, for a printer
    // that resets, once the line sees CTS gone (its DTR pulse is timed on the clock).
    long ResetWhileTimePasses(bool ctsDrops) {
        std::future<long> reset = std::async(std::launch::async, [&] { return comm_->ResetPrinter(); });
        const bool seen = WaitFor([&] {
            if (!ctsDrops) return !device_->Dtr();
            DWORD status = 0;
            return comm_->GetModemStatus(&status) == OPOS_SUCCESS && (status & escp::kModemCts) == 0;
        });
        EXPECT_TRUE(seen);
        AdvanceUntil(
            [&] { return reset.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; }, 1000);
        return reset.wait_for(std::chrono::milliseconds(kBoundMs)) == std::future_status::ready ? reset.get()
                                                                                                : -1;
    }
    // Bounded wait (real time) for what another thread does.
    static bool WaitFor(const std::function<bool()>& done) { return harness::PollUntil(done, kBoundMs); }

    template <class F>
    auto Printer(F f) {
        return device_->With([&](EscPosPrinter& printer, uint32_t now) { return f(printer, now); });
    }
    size_t Taken(const std::vector<uint8_t>& prefix) {
        return Printer([&](EscPosPrinter& printer, uint32_t) { return printer.Count(prefix); });
    }
    std::string Refusals() { return device_->Refusals(); }

    platform::UniqueHandle NamedEvent(const char* prefix) { return harness::PortEvent(prefix, port_); }

    // A thread that waits for a pulse of `event` (started before what pulses it).
    std::future<bool> WatchPulse(HANDLE event) {
        std::promise<void> waiting;
        std::future<void> ready = waiting.get_future();
        std::future<bool> pulsed = std::async(std::launch::async, [event, &waiting] {
            waiting.set_value();
            return ::WaitForSingleObject(event, kBoundMs) == WAIT_OBJECT_0;
        });
        ready.wait();
        return pulsed;
    }

    RecordingSink& NewSink() { return sinks_.emplace_back(); }
    // Until the first power notice among the owner's records, within a second of the clock: true
    // when it is the power-on notice.
    bool OwnerHeardOfARestart(RecordingSink& sink) {
        return AdvanceUntil(
            [&] {
                for (size_t i = 0; i < sink.Size(); ++i) {
                    if (sink.At(i).kind == escp::kKindPowerNotice)
                        return sink.At(i).value == escp::kPowerNoticeOn;
                }
                return false;
            },
            1000);
    }

    platform::ManualClock clock_{1000};
    std::deque<RecordingSink> sinks_;
    platform::UniqueHandle powerFail_;
    std::shared_ptr<PortLog> log_;
    std::string port_;
    std::unique_ptr<sim::EscPosPrinterDevice> device_;
    std::unique_ptr<CEscpComm> comm_;
    platform::UniqueHandle busy_;
    platform::UniqueHandle notExist_;
    platform::UniqueHandle cts_;
    platform::UniqueHandle prtChange_;
};

// ---- Open and the ready timer ------------------------------------------------------------------------

struct OpenCase {
    const char* name;
    long modelFlag;
    bool qlnPort;
    DWORD inQueue;
    bool rtsDropped;
    bool longInit;
};

class EscpCommOpenTest : public EscpCommTest, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(EscpCommOpenTest, OpenSetsThePortUpAndInitialisesThePrinterForItsModel) {
    const OpenCase& c = GetParam();
    Start(c.modelFlag, c.qlnPort ? harness::UniqueName("QLNPTR") : std::string());

    OpenOnline();

    EXPECT_TRUE(comm_->IsOpen());
    EXPECT_FALSE(IsSet(notExist_.Get()));
    EXPECT_TRUE(IsSet(cts_.Get()));  // DSR on
    log_->With([&](PortLog& log) {
        ASSERT_FALSE(log.inQueues.empty());
        EXPECT_EQ(log.inQueues.front(), c.inQueue);
        EXPECT_EQ(std::count(log.escapes.begin(), log.escapes.end(), DWORD{CLRRTS}) > 0, c.rtsDropped);
    });
    // GS ( E asks for the memory switches only in the long initialisation.
    EXPECT_EQ(Taken({0x1D, 0x28, 0x45}) > 0, c.longInit) << Refusals();
    Printer([](EscPosPrinter& printer, uint32_t) {
        EXPECT_EQ(printer.asbKinds() & 0x0F, 0x0F);
        EXPECT_EQ(printer.paperSensorsToStop(), 0xFC);
    });
    EXPECT_EQ(comm_->GetStatusBlock() & escp::kBlockOffline, 0u);
    EXPECT_EQ(comm_->GetPrinterState() & escp::kStateOffline, 0u);
    EXPECT_EQ(comm_->WaitReady(), 1);
    EXPECT_EQ(Refusals(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Models, EscpCommOpenTest,
    ::testing::Values(OpenCase{"Confirming", CEscpComm::kConfirmingModel, false, 512, true, true},
                      OpenCase{"Px520", 0, false, 512, true, false},
                      OpenCase{"QlnPort", CEscpComm::kConfirmingModel, true, 124, false, true}),
    [](const ::testing::TestParamInfo<OpenCase>& info) { return info.param.name; });

// A driver port gives no line state: the printer counts as online (block 0x10, no state bits)
// until it reports.
TEST_F(EscpCommTest, ADriverPortWithoutSerialPropertiesStartsWithThePrinterOnline) {
    log_->With([](PortLog& log) { log.noProperties = true; });
    Start();
    Printer([](EscPosPrinter& printer, uint32_t) { printer.SetSilent(true); });
    ASSERT_EQ(comm_->Open(), OPOS_SUCCESS);
    EXPECT_EQ(comm_->GetStatusBlock(), escp::kDriverPortStatusBlock);
    EXPECT_EQ(comm_->GetPrinterState(), 0u);
    EXPECT_FALSE(IsSet(notExist_.Get()));
}

// A flow-controlled write the printer holds ends once the line is in trouble, so the reader goes on
// to handle it; Close (the reader's stop) would otherwise be the only way out.
struct HeldWriteCase {
    const char* name;
    bool powerFails;  // else the printer is marked absent ("OlePosPO_NotExist_")
};

class EscpCommHeldWriteTest : public EscpCommTest, public ::testing::WithParamInterface<HeldWriteCase> {};

TEST_P(EscpCommHeldWriteTest, AHeldFlowControlledWriteEndsWhenTheLineIsInTrouble) {
    Start();
    // The reader's first write is the initialisation with flow control.
    log_->With([](PortLog& log) { log.holdNextWrite = true; });
    ASSERT_EQ(comm_->Open(), OPOS_SUCCESS);
    ASSERT_TRUE(WaitFor([&] { return log_->With([](PortLog& log) { return log.held != nullptr; }); }));
    if (GetParam().powerFails) {
        ::SetEvent(powerFail_.Get());
    } else {
        ::SetEvent(notExist_.Get());
    }
    EXPECT_TRUE(WaitFor([&] { return log_->With([](PortLog& log) { return log.cancels == 1; }); }));
    ::ResetEvent(powerFail_.Get());
}

INSTANTIATE_TEST_SUITE_P(Trouble, EscpCommHeldWriteTest,
                         ::testing::Values(HeldWriteCase{"PowerFails", true},
                                           HeldWriteCase{"PrinterAbsent", false}),
                         [](const ::testing::TestParamInfo<HeldWriteCase>& info) { return info.param.name; });

TEST_F(EscpCommTest, OpenOfAPortThatIsNotThereAnswers106AndLeavesTheLineClosed) {
    Start();
    comm_->SetPortName(harness::UniqueName("ESCP_NONE"));
    EXPECT_EQ(comm_->Open(), OPOS_E_ILLEGAL);
    EXPECT_FALSE(comm_->IsOpen());
}

// ---- Output --------------------------------------------------------------------------------------------

struct PrintCase {
    const char* name;
    long modelFlag;
    bool confirm;
};

class EscpCommPrintTest : public EscpCommTest, public ::testing::WithParamInterface<PrintCase> {};

TEST_P(EscpCommPrintTest, ARequestIsWrittenConfirmedWhereAskedAndCompleted) {
    const PrintCase& c = GetParam();
    Start(c.modelFlag);
    OpenOnline();
    RecordingSink& sink = NewSink();
    const long printer = AddClaimed(escp::kUnitPrinter, sink);
    Printer([](EscPosPrinter& printer, uint32_t) { printer.SetPrintDelay(300); });

    ASSERT_EQ(comm_->QueueRequest(PrintRecord(printer, "Receipt\n", 0x0010, c.confirm)), OPOS_SUCCESS);
    ASSERT_TRUE(device_->WaitForPrinted("Receipt\n", kBoundMs));
    if (c.confirm && c.modelFlag != 0) {
        // Kept until the printer answers its GS r 1, the print delay later.
        EXPECT_EQ(sink.Size(), 0u);
    }
    ASSERT_TRUE(AdvanceUntil([&] { return sink.Size() >= 1; }, 2000));
    const escp::Request done = sink.At(0);
    EXPECT_EQ(done.kind, escp::kKindPrintData);
    EXPECT_EQ(done.result, OPOS_SUCCESS);
    EXPECT_EQ(done.remaining, 0u);
    EXPECT_EQ(Refusals(), "");
}

INSTANTIATE_TEST_SUITE_P(Models, EscpCommPrintTest,
                         ::testing::Values(PrintCase{"Confirmed", CEscpComm::kConfirmingModel, true},
                                           PrintCase{"Unconfirmed", CEscpComm::kConfirmingModel, false},
                                           PrintCase{"Px520", 0, true}),
                         [](const ::testing::TestParamInfo<PrintCase>& info) { return info.param.name; });

TEST_F(EscpCommTest, TheCtsEventFollowsDsrAndOutputWaitsForIt) {
    Start();
    OpenOnline();
    RecordingSink& sink = NewSink();
    const long printer = AddClaimed(escp::kUnitPrinter, sink);
    // A small buffer that fills behind the confirmation request while the printer prints.
    Printer([](EscPosPrinter& printer, uint32_t) {
        printer.SetReceiveBuffer(64, 16);
        printer.SetPrintDelay(500);
    });
    escp::RequestPtr first = PrintRecord(printer, "A\n", 0x0010, true);
    const std::string filler = std::string(50, 'C') + "\n";
    first->data.insert(first->data.end(), filler.begin(), filler.end());
    first->remaining = static_cast<uint32_t>(first->data.size());

    ASSERT_EQ(comm_->QueueRequest(std::move(first)), OPOS_SUCCESS);
    ASSERT_TRUE(WaitFor([&] { return !IsSet(cts_.Get()); }));  // DSR dropped: no room
    EXPECT_TRUE(comm_->PrinterBusy());
    ASSERT_EQ(comm_->QueueRequest(PrintRecord(printer, "B\n", 0x0010, false)), OPOS_SUCCESS);

    ASSERT_TRUE(AdvanceUntil([&] { return sink.Size() >= 2; }, 3000)) << Refusals();
    EXPECT_EQ(sink.At(0).result, OPOS_SUCCESS);
    EXPECT_EQ(sink.At(1).result, OPOS_SUCCESS);
    EXPECT_TRUE(device_->WaitForPrinted("A\n" + filler + "B\n", kBoundMs));
    EXPECT_TRUE(IsSet(cts_.Get()));
    EXPECT_EQ(Refusals(), "");
}

TEST_F(EscpCommTest, AnUnansweredConfirmationExpiresWithTimeOutAfterTheCommandTimeout) {
    Start();
    OpenOnline();
    comm_->SetCommandTimeout(3000);
    RecordingSink& sink = NewSink();
    const long printer = AddClaimed(escp::kUnitPrinter, sink);
    Printer([](EscPosPrinter& printer, uint32_t) { printer.SetStatusRequestsSilent(true); });

    ASSERT_EQ(comm_->QueueRequest(PrintRecord(printer, "Lost\n", 0x0010, true)), OPOS_SUCCESS);
    ASSERT_TRUE(device_->WaitForPrinted("Lost\n", kBoundMs));
    Advance(2500);
    EXPECT_EQ(sink.Size(), 0u);
    ASSERT_TRUE(AdvanceUntil([&] { return sink.Size() >= 1; }, 2000));
    EXPECT_EQ(sink.At(0).result, OPOS_E_TIMEOUT);
}

TEST_F(EscpCommTest, AnUrgentRequestGoesOutWhileThePrinterIsOfflineAndCompletesFirst) {
    Start();
    OpenOnline();
    RecordingSink& sink = NewSink();
    const long printer = AddClaimed(escp::kUnitPrinter, sink);
    Printer([](EscPosPrinter& printer, uint32_t now) { printer.SetOffline(true, now); });
    ASSERT_TRUE(AdvanceUntil([&] { return IsSet(busy_.Get()); }, 1000));

    ASSERT_EQ(comm_->QueueRequest(PrintRecord(printer, "Later\n", 0x0010, false)), OPOS_SUCCESS);
    ASSERT_EQ(comm_->QueueRequest(PrintRecord(printer, "\x1B\x3D\x01", 0x0080, false), true), OPOS_SUCCESS);
    ASSERT_TRUE(AdvanceUntil([&] { return sink.Size() >= 1; }, 1000));
    const escp::Request urgent = sink.At(0);
    EXPECT_EQ(urgent.flags, 0x0080u);
    EXPECT_EQ(urgent.result, OPOS_SUCCESS);
    EXPECT_EQ(sink.Size(), 1u);  // the ordinary one waits for the printer

    Printer([](EscPosPrinter& printer, uint32_t now) { printer.SetOffline(false, now); });
    ASSERT_TRUE(AdvanceUntil([&] { return sink.Size() >= 2; }, 2000));
    EXPECT_EQ(sink.At(1).flags & 0x00FFu, 0x0010u);
    EXPECT_EQ(sink.At(1).result, OPOS_SUCCESS);
    EXPECT_TRUE(device_->WaitForPrinted("Later\n", kBoundMs));
}

// The printer reports a failure (the cover opened, the paper ended) after a record's text is on the
// paper and before it confirmed the record: its answer, when it comes, says the record printed, and
// it completes; a printer that says nothing leaves it failed with the status at its deadline.
TEST_F(EscpCommTest, AFailureReportedBeforeTheConfirmationLeavesTheRecordToTheAnswer) {
    struct Case {
        const char* name;
        bool answers;
        void (*fail)(EscPosPrinter& printer, uint32_t now);
        int32_t result, extended;
    };
    const Case cases[] = {
        {"cover, confirmed", true, [](EscPosPrinter& p, uint32_t now) { p.SetCoverOpen(true, now); }, 0, 0},
        {"paper end, confirmed", true, [](EscPosPrinter& p, uint32_t now) { p.SetPaperEnd(true, now); }, 0,
         0},
        {"cover, no answer", false, [](EscPosPrinter& p, uint32_t now) { p.SetCoverOpen(true, now); },
         OPOS_E_EXTENDED, escp::kExtCoverOpen},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start();
        OpenOnline();
        comm_->SetCommandTimeout(3000);
        RecordingSink& sink = NewSink();
        const long printer = AddClaimed(escp::kUnitPrinter, sink);
        Printer([&](EscPosPrinter& printer, uint32_t) {
            printer.SetPrintDelay(2000);
            printer.SetStatusRequestsSilent(!c.answers);
        });

        ASSERT_EQ(comm_->QueueRequest(PrintRecord(printer, "Checked\n", 0x0002, true)), OPOS_SUCCESS);
        ASSERT_TRUE(device_->WaitForPrinted("Checked\n", kBoundMs));
        Printer(c.fail);
        ASSERT_TRUE(AdvanceUntil([&] { return IsSet(busy_.Get()); }, 1000));
        EXPECT_EQ(sink.Size(), 0u) << "waits for the printer's answer";
        ASSERT_TRUE(AdvanceUntil([&] { return sink.Size() >= 1; }, 5000));
        EXPECT_EQ(sink.At(0).result, c.result);
        EXPECT_EQ(sink.At(0).extended, c.extended);
        EXPECT_EQ(sink.Size(), 1u);
        comm_.reset();
    }
}

TEST_F(EscpCommTest, APowerNoticeReachesThePrinterOwnerAndFailsQueuedOutputWith107) {
    Start();
    OpenOnline();
    RecordingSink& sink = NewSink();
    const long printer = AddClaimed(escp::kUnitPrinter, sink);
    Printer([](EscPosPrinter& printer, uint32_t now) { printer.SetOffline(true, now); });
    ASSERT_TRUE(AdvanceUntil([&] { return IsSet(busy_.Get()); }, 1000));
    ASSERT_EQ(comm_->QueueRequest(PrintRecord(printer, "Queued\n", 0x0010, false)), OPOS_SUCCESS);

    Printer([](EscPosPrinter& printer, uint32_t now) { printer.SendPowerNotice(0x31, now); });

    ASSERT_TRUE(AdvanceUntil([&] { return sink.Size() >= 2; }, 1000));
    const escp::Request notice = sink.At(0);
    EXPECT_EQ(notice.kind, escp::kKindPowerNotice);
    EXPECT_EQ(notice.value, escp::kPowerNoticeOn);
    EXPECT_EQ(sink.At(1).kind, escp::kKindPrintData);
    EXPECT_EQ(sink.At(1).result, OPOS_E_NOHARDWARE);
    EXPECT_EQ(comm_->GetPowerNotice().Code(), escp::kPowerNoticeOn);
}

TEST_F(EscpCommTest, PowerFailureFailsTheQueueAndThePrinterIsInitialisedAgainOnceItClears) {
    Start();
    OpenOnline();
    RecordingSink& sink = NewSink();
    const long printer = AddClaimed(escp::kUnitPrinter, sink);
    Printer([](EscPosPrinter& printer, uint32_t now) { printer.SetOffline(true, now); });
    ASSERT_TRUE(AdvanceUntil([&] { return IsSet(busy_.Get()); }, 1000));
    ASSERT_EQ(comm_->QueueRequest(PrintRecord(printer, "Queued\n", 0x0010, false)), OPOS_SUCCESS);

    ::SetEvent(powerFail_.Get());
    ASSERT_TRUE(AdvanceUntil([&] { return sink.Size() >= 1; }, 1000));
    EXPECT_EQ(sink.At(0).result, OPOS_E_NOHARDWARE);
    EXPECT_EQ(comm_->LineTrouble(), OPOS_E_NOHARDWARE);
    EXPECT_EQ(comm_->WaitReady(), 0);

    Printer([](EscPosPrinter& printer, uint32_t now) { printer.SetOffline(false, now); });
    const size_t inits = Taken({0x1D, 0x61, 0xFF});
    ::ResetEvent(powerFail_.Get());
    // 5.5 s after the power came back the printer is initialised again.
    Advance(5000);
    EXPECT_EQ(Taken({0x1D, 0x61, 0xFF}), inits);
    // The bound only allows for a reader that is slow to see the power come back: on a loaded
    // machine the clock can run on for seconds while the reader waits for a processor.
    ASSERT_TRUE(AdvanceUntil([&] { return Taken({0x1D, 0x61, 0xFF}) > inits; }, 30000)) << Refusals();
    EXPECT_EQ(comm_->LineTrouble(), OPOS_SUCCESS);
    // The printer may have lost its set-up with the power: its owner hears of the restart.
    ASSERT_TRUE(OwnerHeardOfARestart(sink));
}

// A printer switched off drops CTS: the line takes it for absent at once, as in a power failure
// (NotExist, output failed with 107), and once it is back after the ready time it is initialised
// again and present. It came back with its own settings and said nothing: the line tells its owner
// (a power-on notice, once), and holds the notice before it lets output through, so that the
// owner's next request waits for the owner's own set-up whenever the owner looks.
TEST_F(EscpCommTest, APrinterSwitchedOffIsAbsentUntilItIsBackAndInitialised) {
    Start();
    OpenOnline();
    RecordingSink& sink = NewSink();
    const long printer = AddClaimed(escp::kUnitPrinter, sink);
    Printer([](EscPosPrinter& printer, uint32_t) { printer.SetPrintDelay(5000); });
    ASSERT_EQ(comm_->QueueRequest(PrintRecord(printer, "Held\n", 0x0010, true)), OPOS_SUCCESS);
    ASSERT_TRUE(device_->WaitForPrinted("Held\n", kBoundMs));

    Printer([](EscPosPrinter& printer, uint32_t now) { printer.PowerOff(now); });
    ASSERT_TRUE(AdvanceUntil([&] { return IsSet(notExist_.Get()); }, 1000));
    EXPECT_EQ(comm_->LineTrouble(), OPOS_E_NOHARDWARE);
    ASSERT_TRUE(AdvanceUntil([&] { return sink.Size() >= 1; }, 1000));
    EXPECT_EQ(sink.At(0).result, OPOS_E_NOHARDWARE);
    EXPECT_TRUE(IsSet(busy_.Get()));

    const size_t inits = Taken({0x1D, 0x61, 0xFF});
    Printer([](EscPosPrinter& printer, uint32_t now) { printer.PowerOn(now); });
    ASSERT_TRUE(AdvanceUntil([&] { return !IsSet(notExist_.Get()); }, 10000)) << Refusals();
    EXPECT_EQ(comm_->GetPowerNotice().Code(), 0) << "nothing told before the printer is set up";
    long heldWhenReady = -1;  // the notice held when Busy was first seen clear
    ASSERT_TRUE(AdvanceUntil(
        [&] {
            if (IsSet(busy_.Get())) return false;
            if (heldWhenReady < 0) heldWhenReady = comm_->GetPowerNotice().Code();
            return Taken({0x1D, 0x61, 0xFF}) > inits;
        },
        10000))
        << Refusals();
    EXPECT_EQ(heldWhenReady, escp::kPowerNoticeOn);
    EXPECT_EQ(comm_->LineTrouble(), OPOS_SUCCESS);
    // Status blocks come again and the idle check rests: still the one notice.
    Advance(2000);
    std::vector<int32_t> notices;
    for (size_t i = 0; i < sink.Size(); ++i) {
        if (sink.At(i).kind == escp::kKindPowerNotice) notices.push_back(sink.At(i).value);
    }
    EXPECT_EQ(notices, std::vector<int32_t>{escp::kPowerNoticeOn});
}

// A printer switched off and at once on again, back before the line looked at its lines: the port's
// report of the change is enough. The printer came back with status reporting off and its own
// settings; the line takes it for restarted, sets it up again after the ready time (status back on),
// and its owner hears of the restart.
TEST_F(EscpCommTest, APowerCycleOverBeforeTheLineLooksIsARestartAllTheSame) {
    Start();
    OpenOnline();
    RecordingSink& sink = NewSink();
    AddClaimed(escp::kUnitPrinter, sink);
    const size_t inits = Taken({0x1D, 0x61, 0xFF});
    log_->With([](PortLog& log) { log.nextModemReadSeesCtsBack = true; });
    Printer([](EscPosPrinter& printer, uint32_t now) {
        printer.SetResetTime(0);
        printer.PowerOff(now);
        printer.PowerOn(now);
    });
    EXPECT_EQ(Printer([](EscPosPrinter& printer, uint32_t) { return printer.asbKinds(); }), 0)
        << "the printer starts with status reporting off";
    // Absent for the ready time, then awaited for it once more before it is set up.
    ASSERT_TRUE(AdvanceUntil([&] { return Taken({0x1D, 0x61, 0xFF}) > inits; }, 30000)) << Refusals();
    ASSERT_TRUE(device_->WaitForStatusBack(kBoundMs));
    ASSERT_TRUE(OwnerHeardOfARestart(sink));
    EXPECT_EQ(comm_->LineTrouble(), OPOS_SUCCESS);
}

// The claim passes to another client while the first one's document still hands output to the line
// (its application went away without a release): that output is refused, never printed; what it
// had written finishes; the new holder's output prints.
TEST_F(EscpCommTest, OnceTheClaimHasPassedTheFormerHoldersQueuedOutputIsRefused) {
    Start();
    OpenOnline();
    RecordingSink& deadSink = NewSink();
    RecordingSink& nextSink = NewSink();
    const long dead = AddClaimed(escp::kUnitPrinter, deadSink);
    Printer([](EscPosPrinter& printer, uint32_t) { printer.SetPrintDelay(1000); });
    ASSERT_EQ(comm_->QueueRequest(PrintRecord(dead, "Dead 1\n", 0x8004, true)), OPOS_SUCCESS);
    ASSERT_TRUE(device_->WaitForPrinted("Dead 1\n", kBoundMs));
    const long next = AddClaimed(escp::kUnitPrinter, nextSink);
    ASSERT_EQ(comm_->QueueRequest(PrintRecord(dead, "Dead 2\n", 0x8004, true)), OPOS_SUCCESS);
    ASSERT_EQ(comm_->QueueRequest(PrintRecord(next, "Next 1\n", 0x8004, true)), OPOS_SUCCESS);
    ASSERT_TRUE(AdvanceUntil([&] { return nextSink.Size() >= 1 && deadSink.Size() >= 2; }, 10000))
        << Refusals();
    // The refused one comes back at once, the written one once the printer confirmed it.
    std::vector<std::vector<long>> deadResults;
    for (size_t i = 0; i < deadSink.Size(); ++i) {
        const escp::Request r = deadSink.At(i);
        deadResults.push_back({static_cast<long>(r.data.at(5)), r.result, r.extended});
    }
    EXPECT_EQ(deadResults,
              (std::vector<std::vector<long>>{{'2', OPOS_E_FAILURE, escp::kExtPreempted}, {'1', 0, 0}}));
    EXPECT_EQ(nextSink.At(0).result, OPOS_SUCCESS);
    const std::string printed = Printer([](EscPosPrinter& printer, uint32_t) { return printer.printed(); });
    EXPECT_EQ(printed, "Dead 1\nNext 1\n");
}

// ---- Answers from the printer ------------------------------------------------------------------------

TEST_F(EscpCommTest, AnswerFramesAndStrayBytesReachOnlyTheClaimingPrinterClient) {
    Start();
    OpenOnline();
    RecordingSink& unclaimed = NewSink();
    long other = 0;
    ASSERT_EQ(comm_->AddClient(escp::kUnitPrinter, &other, &unclaimed), OPOS_SUCCESS);
    RecordingSink& owner = NewSink();
    const long printer = AddClaimed(escp::kUnitPrinter, owner);
    EXPECT_EQ(comm_->GetPrinterOwner(), printer % 65536);

    Printer([](EscPosPrinter& printer, uint32_t now) {
        printer.SendAnswerFrame({0x5F, 0x41, 0x42}, now);
        printer.SendRaw({0x7E}, now);
    });

    ASSERT_TRUE(AdvanceUntil([&] { return owner.Size() >= 2; }, 1000));
    EXPECT_EQ(owner.At(0).kind, escp::kKindData);
    EXPECT_EQ(owner.At(0).data, (std::vector<uint8_t>{0x5F, 0x41, 0x42, 0x00}));
    EXPECT_EQ(owner.At(1).kind, escp::kKindDirectIo);
    EXPECT_EQ(owner.At(1).value, 0x7E);
    EXPECT_EQ(unclaimed.Size(), 0u);
}

TEST_F(EscpCommTest, AnAnswerFrameThatNeverEndsDoesNotHoldUpTheStatusBlocksBehindIt) {
    Start();
    OpenOnline();
    // More than the receive buffer holds, without the frame's terminator.
    std::vector<uint8_t> endless(400, 0x7E);
    endless.front() = 0x5F;
    Printer([&](EscPosPrinter& printer, uint32_t now) {
        printer.SendRaw(endless, now);
        printer.SetCoverOpen(true, now);
    });
    ASSERT_TRUE(AdvanceUntil([&] { return (comm_->GetPrinterState() & escp::kStateCoverOpen) != 0; }, 2000));
}

TEST_F(EscpCommTest, AnAnswerFrameThatWantsAnAcknowledgementGetsIt) {
    Start();
    OpenOnline();
    Printer([](EscPosPrinter& printer, uint32_t now) { printer.SendAnswerFrame({0x37, 0x70, 0x41}, now); });
    ASSERT_TRUE(AdvanceUntil(
        [&] { return Printer([](EscPosPrinter& p, uint32_t) { return p.acks(); }) >= 1; }, 1000));
    EXPECT_EQ(Refusals(), "");
}

// ---- Cash drawers ----------------------------------------------------------------------------------------

TEST_F(EscpCommTest, Drawer1IsKickedAndItsChangeFollowsTheStatusBlock) {
    Start();
    OpenOnline();
    RecordingSink& sink = NewSink();
    const long drawer = AddClaimed(escp::kUnitDrawer1, sink);
    platform::UniqueHandle status = NamedEvent("OlePosPO_DR1Status_");
    platform::UniqueHandle change = NamedEvent("OlePosPO_DR1Change_");
    const bool closedLevel = IsSet(status.Get());
    std::future<bool> pulsed = WatchPulse(change.Get());

    ASSERT_EQ(comm_->QueueRequest(KickRecord(drawer, 0x00)), OPOS_SUCCESS);

    ASSERT_TRUE(device_->WaitForKicks(1, kBoundMs));
    ASSERT_TRUE(AdvanceUntil([&] { return sink.Size() >= 1; }, 1000));
    EXPECT_EQ(sink.At(0).result, OPOS_SUCCESS);
    Printer([](EscPosPrinter& printer, uint32_t) {
        ASSERT_EQ(printer.kicks().size(), 1u);
        EXPECT_EQ(printer.kicks()[0].drawer, 1);
        EXPECT_EQ(printer.kicks()[0].bytes, (std::vector<uint8_t>{0x1B, 0x70, 0x00, 0x19, 0xFA}));
    });
    EXPECT_TRUE(pulsed.get());
    ASSERT_TRUE(AdvanceUntil([&] { return IsSet(status.Get()) != closedLevel; }, 1000));
}

TEST_F(EscpCommTest, Drawer1StatusShowsTheInvertedLevelWithTheInvertedSense) {
    Start();
    comm_->SetDrawerSense(escp::kUnitDrawer1, false);
    OpenOnline();
    platform::UniqueHandle status = NamedEvent("OlePosPO_DR1Status_");
    // Drawer 1 closed: its pin reads 0, shown as 1 once the first status block is taken.
    ASSERT_TRUE(AdvanceUntil([&] { return IsSet(status.Get()); }, 1000));
    Printer([](EscPosPrinter& printer, uint32_t now) { printer.SetDrawerOpen(1, true, now); });
    ASSERT_TRUE(AdvanceUntil([&] { return !IsSet(status.Get()); }, 1000));
}

TEST_F(EscpCommTest, Drawer2IsPolledWhileAClientIsEnabledAndItsChangeIsPulsed) {
    Start();
    OpenOnline();
    RecordingSink& sink = NewSink();
    const long drawer = AddClaimed(escp::kUnitDrawer2, sink);
    platform::UniqueHandle status = NamedEvent("OlePosPO_DR2Status_");
    platform::UniqueHandle change = NamedEvent("OlePosPO_DR2Change_");
    comm_->SetPollInterval(200);
    ASSERT_TRUE(AdvanceUntil([&] { return Taken({0x1D, 0x72, 0x32}) >= 1; }, 1000));
    EXPECT_FALSE(IsSet(status.Get()));

    std::future<bool> pulsed = WatchPulse(change.Get());
    ASSERT_EQ(comm_->QueueRequest(KickRecord(drawer, 0x01)), OPOS_SUCCESS);
    ASSERT_TRUE(device_->WaitForKicks(1, kBoundMs));
    ASSERT_TRUE(AdvanceUntil([&] { return IsSet(status.Get()); }, 2000)) << Refusals();
    EXPECT_TRUE(pulsed.get());
    ASSERT_TRUE(sink.WaitForRecords(1));
    EXPECT_EQ(sink.At(0).result, OPOS_SUCCESS);

    // Without an enabled drawer-2 client the poll stops.
    ASSERT_EQ(comm_->SetDeviceEnable(drawer, false), OPOS_SUCCESS);
    Advance(300);
    const size_t queries = Taken({0x1D, 0x72, 0x32});
    Advance(1000);
    EXPECT_EQ(Taken({0x1D, 0x72, 0x32}), queries);
}

TEST_F(EscpCommTest, APrintConfirmationIsNotTakenFromTheDrawer2Answer) {
    Start();
    OpenOnline();
    RecordingSink& printerSink = NewSink();
    const long printer = AddClaimed(escp::kUnitPrinter, printerSink);
    RecordingSink& drawerSink = NewSink();
    AddClaimed(escp::kUnitDrawer2, drawerSink);
    Printer([](EscPosPrinter& printer, uint32_t) { printer.SetPrintDelay(2000); });
    comm_->SetPollInterval(100);

    ASSERT_EQ(comm_->QueueRequest(PrintRecord(printer, "Slow\n", 0x0010, true)), OPOS_SUCCESS);
    ASSERT_TRUE(device_->WaitForPrinted("Slow\n", kBoundMs));
    // Drawer-2 answers come meanwhile; the print waits for its own answer.
    Advance(1000);
    EXPECT_EQ(printerSink.Size(), 0u);
    ASSERT_TRUE(AdvanceUntil([&] { return printerSink.Size() >= 1; }, 3000));
    EXPECT_EQ(printerSink.At(0).result, OPOS_SUCCESS);
}

// ---- The idle check and the reset ----------------------------------------------------------------------

TEST_F(EscpCommTest, APrinterWithoutStatusBlocksIsAskedWithDleEotThenInitialisedAgain) {
    Start();
    // The status block that answers the initialisation is lost: the line keeps the printer offline,
    // as it starts.
    Printer([](EscPosPrinter& printer, uint32_t) { printer.SetSilent(true); });
    ASSERT_EQ(comm_->Open(), OPOS_SUCCESS);
    ASSERT_TRUE(AdvanceUntil([&] { return Taken({0x1D, 0x61, 0xFF}) >= 1; }, 1000)) << Refusals();
    Printer([](EscPosPrinter& printer, uint32_t) { printer.SetSilent(false); });
    ASSERT_NE(comm_->GetStatusBlock() & escp::kBlockOffline, 0u);

    // The idle check asks with DLE EOT 1 to 4; the answers set the printer online, block and state.
    ASSERT_TRUE(AdvanceUntil([&] { return (comm_->GetStatusBlock() & escp::kBlockOffline) == 0; }, 3000));
    EXPECT_EQ(comm_->GetPrinterState() & escp::kStateOffline, 0u);
    EXPECT_FALSE(IsSet(prtChange_.Get()));  // no status block so far
    // Still no status block: the next idle check initialises it again, which brings one.
    const size_t inits = Taken({0x1D, 0x61, 0xFF});
    ASSERT_TRUE(AdvanceUntil([&] { return IsSet(prtChange_.Get()); }, 3000));
    EXPECT_GT(Taken({0x1D, 0x61, 0xFF}), inits);
    EXPECT_EQ(Refusals(), "");
}

// The printer's owner sets up the printer it reset: the line tells it nothing when it is back.
TEST_F(EscpCommTest, ResetPrinterPulsesDtrAndTheLineWaitsForThePrinterToComeBack) {
    Start();
    OpenOnline();
    RecordingSink& sink = NewSink();
    AddClaimed(escp::kUnitPrinter, sink);

    ASSERT_EQ(ResetWhileTimePasses(true), OPOS_SUCCESS);

    EXPECT_TRUE(device_->WaitForDtrPulses(1, kBoundMs));
    EXPECT_TRUE(IsSet(busy_.Get()));
    EXPECT_NE(comm_->GetStatusBlock() & escp::kBlockOffline, 0u);
    const size_t inits = Taken({0x1D, 0x61, 0xFF});
    // Back after its reset: CTS seen once the ready timer ran out, then the printer is given another
    // ready time and initialised; its status block clears busy.
    ASSERT_TRUE(AdvanceUntil(
        [&] {
            return Taken({0x1D, 0x61, 0xFF}) > inits && !IsSet(busy_.Get());
        },
        20000))
        << Refusals();
    EXPECT_FALSE(IsSet(notExist_.Get()));
    for (size_t i = 0; i < sink.Size(); ++i) EXPECT_NE(sink.At(i).kind, escp::kKindPowerNotice) << i;
    EXPECT_EQ(comm_->GetPowerNotice().Code(), 0);
}

TEST_F(EscpCommTest, ResetPrinterOfAPrinterThatKeepsCtsAnswers111) {
    Start();
    Printer([](EscPosPrinter& printer, uint32_t) { printer.SetIgnoresDtr(true); });
    OpenOnline();
    EXPECT_EQ(ResetWhileTimePasses(false), OPOS_E_FAILURE);
    EXPECT_FALSE(IsSet(notExist_.Get()));
}

// ---- Clients -------------------------------------------------------------------------------------------

TEST_F(EscpCommTest, ClientsRegisterForUnitsOneToFourOnly) {
    Start();
    RecordingSink& sink = NewSink();
    long id = -1;
    EXPECT_EQ(comm_->AddClient(0, &id, &sink), OPOS_E_FAILURE);
    EXPECT_EQ(id, 0);
    EXPECT_EQ(comm_->AddClient(5, &id, &sink), OPOS_E_FAILURE);
    ASSERT_EQ(comm_->AddClient(escp::kUnitDisplay, &id, &sink), OPOS_SUCCESS);
    EXPECT_EQ(comm_->SetDeviceEnable(id, true), OPOS_E_ILLEGAL);  // the display slot is absent
    EXPECT_FALSE(comm_->GetSlotPresent(escp::kUnitDisplay));
    EXPECT_TRUE(comm_->GetSlotPresent(escp::kUnitPrinter));
    EXPECT_EQ(comm_->GetSlotConfiguration(escp::kUnitPrinter), 255);
    long remaining = -1;
    EXPECT_EQ(comm_->RemoveClient(id, &remaining), OPOS_SUCCESS);
    EXPECT_EQ(remaining, 0);
    EXPECT_EQ(comm_->RemoveClient(id, &remaining), OPOS_E_FAILURE);
}

TEST_F(EscpCommTest, CloseWaitsForTheLastClient) {
    Start();
    OpenOnline();
    RecordingSink& sink = NewSink();
    long id = 0;
    ASSERT_EQ(comm_->AddClient(escp::kUnitPrinter, &id, &sink), OPOS_SUCCESS);
    EXPECT_EQ(comm_->Close(), OPOS_SUCCESS);
    EXPECT_TRUE(comm_->IsOpen());
    long remaining = -1;
    ASSERT_EQ(comm_->RemoveClient(id, &remaining), OPOS_SUCCESS);
    EXPECT_EQ(comm_->Close(), OPOS_SUCCESS);
    EXPECT_FALSE(comm_->IsOpen());
    // Opens again.
    OpenOnline();
}

}  // namespace
