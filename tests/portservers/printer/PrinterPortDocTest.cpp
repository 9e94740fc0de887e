// The PrinterPort document in-process: documents of a port server made in this test, on the ESC/POS
// printer simulator behind an in-process line, with free-threaded callback objects, a private
// power-fail event and one manual clock for the line, the printer and the documents.
#include <windows.h>

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/core/ResultCodes.h"
#include "platform/com/ComPtr.h"
#include "platform/com/Variant.h"
#include "platform/core/Clock.h"
#include "portservers/printer/PrinterPortDoc.h"
#include "portservers/printer/PrinterPortServer.h"
#include "tests/harness/DeviceProfile.h"
#include "tests/harness/LineFixtures.h"
#include "tests/harness/UniqueName.h"
#include "tests/portservers/printer/PrinterPoifDouble.h"
#include "tests/sim/escpos/EscPosPrinterDevice.h"

namespace {

using escsim::EscPosPrinter;
using harness::IsSet;
using prtdoctest::PrinterPoifDouble;

constexpr DWORD kBoundMs = 10000;  // only reached when a test fails
constexpr long kPrinter = 1, kDrawer1 = 3, kDrawer2 = 4;
constexpr long kWholeText = LONG_MIN;  // Write's count: the text's length

struct Result {
    long answer = 0;
    long flags = 0, result = 0, extended = 0, sequence = 0, station = 0;
};

class PrinterPortDocTest : public ::testing::Test {
  protected:
    PrinterPortDocTest() : powerFail_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
        port_ = harness::UniqueName("PRTDOC_COM");
        device_ = std::make_unique<sim::EscPosPrinterDevice>(&clock_);
        device_->ServeInProcess();
        ServiceEnvironment environment;
        environment.serialPorts = device_->Factory();
        environment.clock = &clock_;
        environment.powerFailEvent = harness::CopiesOf(powerFail_.Get());
        server_ = std::make_unique<CPrinterPortServer>(environment);
    }
    ~PrinterPortDocTest() override {
        bindings_.clear();  // the documents close and leave the line before the printer goes
        server_.reset();
    }

    struct Binding {
        platform::ComPtr<CPrinterPortDoc> document;
        platform::ComPtr<PrinterPoifDouble> poif;
    };
    Binding& NewBinding() {
        auto b = std::make_unique<Binding>();
        b->document = platform::ComPtr<CPrinterPortDoc>::Adopt(new CPrinterPortDoc(*server_));
        b->poif = platform::ComPtr<PrinterPoifDouble>::Adopt(new PrinterPoifDouble());
        bindings_.push_back(std::move(b));
        return *bindings_.back();
    }
    // `model` empty: the profile names none (as a cash drawer's need not).
    std::string Profile(const std::string& model = "PX620PRT") {
        const std::string name = harness::UniqueName("prtdoc");
        profiles_.push_back(std::make_unique<harness::DeviceProfile>("POSPrinter", name, "PortPrinter"));
        profiles_.back()
            ->SetString("Port", port_)
            .SetString("Port_Initialize_String", sim::EscPosPrinterDevice::kLineSettings)
            .SetString("Trace_Enable", "FALSE");
        if (!model.empty()) profiles_.back()->SetString("Model", model);
        return name;
    }
    long Open(Binding& b, long unit, const std::string& model = "PX620PRT") {
        return b.document->OpenService("POSPrinter", Profile(model), b.poif.Get(), unit, 0);
    }
    // Opened, claimed and enabled, with the printer online and idle.
    Binding& Enabled(long unit, const std::string& model = "PX620PRT") {
        Binding& b = NewBinding();
        EXPECT_EQ(Open(b, unit, model), OPOS_SUCCESS);
        EXPECT_EQ(b.document->Claim(), OPOS_SUCCESS);
        EXPECT_EQ(b.document->SetPropertyNumber(3, 1), OPOS_SUCCESS);
        // Online (the status block's offline bit clear) and no longer busy with its start.
        platform::UniqueHandle busy(::CreateEventA(nullptr, TRUE, FALSE, ("OlePosPO_Busy_" + port_).c_str()));
        EXPECT_TRUE(AdvanceUntil([&] {
            return (b.document->GetPropertyNumber(105) & 0x20) != 0 &&
                   (b.document->GetPropertyNumber(8102) & 0x08) == 0 && !IsSet(busy.Get());
        }));
        return b;
    }

    // Moves the clock on by `ms` in 10 ms steps, each given a moment to be seen.
    void Advance(uint32_t ms) {
        for (uint32_t moved = 0; moved < ms; moved += 10) {
            clock_.Advance(10);
            ::Sleep(1);
        }
    }
    // Moves the clock on in 10 ms steps until `done` or the bound.
    bool AdvanceUntil(const std::function<bool()>& done) {
        const DWORD start = ::GetTickCount();
        while (!done()) {
            if (::GetTickCount() - start > kBoundMs) return done();
            clock_.Advance(10);
            ::Sleep(1);
        }
        return true;
    }

    long Write(Binding& b, const std::string& text, long sequence, long flags, long station = 2,
               long count = kWholeText) {
        auto bytes =
            platform::UniqueVariant::FromBytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
        return b.document->WritePort(kPrinter, count == kWholeText ? static_cast<long>(text.size()) : count,
                                     *bytes.Get(), sequence, flags, station);
    }
    Result Fetch(Binding& b) {
        Result r;
        r.answer = b.document->GetOutputResult(&r.flags, &r.result, &r.extended, &r.sequence, &r.station);
        return r;
    }
    // The next output result, moving the clock on until one comes.
    Result NextResult(Binding& b) {
        Result r;
        AdvanceUntil([&] {
            r = Fetch(b);
            return r.answer != 199;
        });
        return r;
    }
    HANDLE OutputEvent(const char* code, long index) {
        std::string name = std::string("OlePosPO_") + code + "_" + port_ + "_" + std::to_string(index);
        events_.emplace_back(::OpenEventA(SYNCHRONIZE, FALSE, name.c_str()));
        return events_.back().Get();
    }
    template <class F>
    auto Printer(F f) {
        return device_->With([&](EscPosPrinter& printer, uint32_t now) { return f(printer, now); });
    }

    std::string Printed() {
        return Printer([](EscPosPrinter& p, uint32_t) { return p.printed(); });
    }
    bool LineEventSet(const char* prefix) {
        platform::UniqueHandle event(::CreateEventA(nullptr, TRUE, FALSE, (prefix + port_).c_str()));
        return IsSet(event.Get());
    }
    // Every output result that comes until none is left (and nothing is open), event records aside.
    std::vector<Result> ResultsUntilIdle(Binding& b) {
        std::vector<Result> results;
        AdvanceUntil([&] {
            const Result r = Fetch(b);
            if (r.answer == OPOS_SUCCESS) results.push_back(r);
            return r.answer == 199 && b.document->GetPropertyNumber(8101) == 0;
        });
        return results;
    }

    platform::ManualClock clock_{1000};
    platform::UniqueHandle powerFail_;
    std::string port_;
    std::unique_ptr<sim::EscPosPrinterDevice> device_;
    std::unique_ptr<CPrinterPortServer> server_;
    std::vector<std::unique_ptr<harness::DeviceProfile>> profiles_;
    std::vector<std::unique_ptr<Binding>> bindings_;
    std::vector<platform::UniqueHandle> events_;
};

TEST_F(PrinterPortDocTest, AnUnopenedDocumentAnswersKeptValuesAndNeverTouchesALine) {
    Binding& b = NewBinding();
    const std::pair<long, long> kept[] = {{102, 255}, {103, 0},   {105, 0},       {1104, 0},
                                          {8102, 0},  {8101, 0},  {101, 1003011}, {106, 0},
                                          {9, 1},     {14, 2000}, {501, 1},       {999, 0}};
    for (const auto& [index, value] : kept) EXPECT_EQ(b.document->GetPropertyNumber(index), value) << index;
    // Setting the drawer-2 poll interval needs the line: 101, not a crash.
    EXPECT_EQ(b.document->SetPropertyNumber(1104, 500), OPOS_E_CLOSED);
    EXPECT_EQ(b.document->SetPropertyNumber(3, 1), OPOS_E_CLOSED);
    EXPECT_EQ(b.document->SetPropertyNumber(1102, 5), OPOS_SUCCESS);
    EXPECT_EQ(b.document->GetPropertyNumber(1102), 10);
    EXPECT_EQ(b.document->SetPropertyNumber(8101, 1), OPOS_E_ILLEGAL);
    EXPECT_EQ(b.document->SetPropertyString(1000001, "x"), OPOS_E_ILLEGAL);
    EXPECT_EQ(b.document->GetPropertyString(5), "[Error]");

    long data = 0, count = 0, r = 0, s = 0;
    BSTR text = nullptr;
    const long answers[] = {b.document->Close(),
                            b.document->Claim(),
                            b.document->ReleaseDevice(),
                            b.document->CheckHealth(1),
                            b.document->ClearInput(),
                            b.document->ClearOutput(),
                            b.document->DirectIO(100, &data, &text),
                            b.document->LogicalReset(),
                            Write(b, "x", 1, 0),
                            b.document->SOErrorResponse(11, 0),
                            b.document->OpenDrawer(1),
                            b.document->ReadPort(1, &count, nullptr, &r, &s)};
    for (long answer : answers) EXPECT_EQ(answer, OPOS_E_CLOSED);
}

TEST_F(PrinterPortDocTest, OpenServiceChecksAndNamesTheOutputResultEvents) {
    Binding& printer = NewBinding();
    EXPECT_EQ(printer.document->OpenService("POSPrinter", "NoSuchDevice", printer.poif.Get(), 1, 0),
              OPOS_E_NOEXIST);
    EXPECT_EQ(Open(printer, 5), OPOS_E_ILLEGAL);
    ASSERT_EQ(Open(printer, kPrinter), OPOS_SUCCESS);
    EXPECT_EQ(Open(printer, kPrinter), OPOS_E_ILLEGAL);
    Binding& drawer = NewBinding();
    ASSERT_EQ(Open(drawer, kDrawer1), OPOS_SUCCESS);
    EXPECT_EQ(server_->Ports().Size(), 1u);  // one line for both
    EXPECT_NE(OutputEvent("PRT", printer.document->GetPropertyNumber(106)), nullptr);
    EXPECT_NE(OutputEvent("DR1", drawer.document->GetPropertyNumber(106)), nullptr);
    EXPECT_EQ(printer.document->GetPropertyNumber(9), 2);
    EXPECT_EQ(printer.document->GetPropertyNumber(101), 1003011);
    EXPECT_EQ(printer.document->GetPropertyNumber(102), 255);
    EXPECT_EQ(printer.document->GetPropertyNumber(103), 1);

    Binding& absent = NewBinding();
    ASSERT_EQ(Open(absent, 2), OPOS_SUCCESS);
    EXPECT_EQ(absent.document->GetPropertyNumber(103), 0);
    EXPECT_EQ(absent.document->Claim(), OPOS_SUCCESS);
    EXPECT_EQ(absent.document->SetPropertyNumber(3, 1), OPOS_E_NOHARDWARE);

    EXPECT_EQ(drawer.document->Close(), OPOS_SUCCESS);
    EXPECT_EQ(drawer.document->Close(), OPOS_E_CLOSED);
    EXPECT_EQ(printer.document->Close(), OPOS_SUCCESS);
    EXPECT_EQ(absent.document->Close(), OPOS_SUCCESS);
    EXPECT_EQ(server_->Ports().Size(), 0u);  // the last client closed and released the line
    // The values read while open are kept.
    EXPECT_EQ(printer.document->GetPropertyNumber(103), 1);
}

TEST_F(PrinterPortDocTest, APrintRequestIsConfirmedAndItsResultFetchedOnce) {
    Binding& b = Enabled(kPrinter);
    HANDLE ready = OutputEvent("PRT", b.document->GetPropertyNumber(106));
    ASSERT_NE(ready, nullptr);
    EXPECT_EQ(Fetch(b).answer, 199);
    ASSERT_EQ(Write(b, "RECEIPT 1\n", 7, 0x0100, 2), OPOS_SUCCESS);
    EXPECT_TRUE(AdvanceUntil([&] { return IsSet(ready); }));
    // The event also stands for status records the enabling queued; those answer 199 and go to
    // the delivery thread, so the print result may be behind them.
    const Result r = NextResult(b);
    EXPECT_EQ(r.answer, OPOS_SUCCESS);
    EXPECT_EQ(r.flags, 0x0100);  // without the confirmation flag
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.sequence, 7);
    EXPECT_EQ(r.station, 2);
    EXPECT_TRUE(device_->WaitForPrinted("RECEIPT 1", kBoundMs));
    for (int left = 0; IsSet(ready) && left < 16; ++left) EXPECT_EQ(Fetch(b).answer, 199);
    EXPECT_FALSE(IsSet(ready));
    EXPECT_EQ(b.document->GetPropertyNumber(8101), 0);
    EXPECT_EQ(device_->Refusals(), "");
}

TEST_F(PrinterPortDocTest, WritePortRefusesAShortArrayAndBadArguments) {
    Binding& b = Enabled(kPrinter);
    EXPECT_EQ(Write(b, "abc", 1, 0, 2, 4), OPOS_E_ILLEGAL);  // 4 bytes asked of a 3-byte array
    EXPECT_EQ(Write(b, "abc", 1, 0, 2, -1), OPOS_E_ILLEGAL);
    VARIANT notAnArray;
    notAnArray.vt = VT_I4;
    notAnArray.lVal = 5;
    EXPECT_EQ(b.document->WritePort(kPrinter, 1, notAnArray, 1, 0, 2), OPOS_E_ILLEGAL);
    auto bytes = platform::UniqueVariant::FromBytes(reinterpret_cast<const uint8_t*>("x"), 1);
    EXPECT_EQ(b.document->WritePort(5, 1, *bytes.Get(), 1, 0, 2), OPOS_E_ILLEGAL);
    // Nothing was queued: the next request's result is the first.
    ASSERT_EQ(Write(b, "OK\n", 9, 0x0100), OPOS_SUCCESS);
    EXPECT_EQ(NextResult(b).sequence, 9);
    EXPECT_EQ(Printed().find("abc"), std::string::npos) << Printed();
}

TEST_F(PrinterPortDocTest, ACheckedRequestAnswersThePrintersStateAtOnce) {
    Binding& b = Enabled(kPrinter);
    Printer([](EscPosPrinter& p, uint32_t now) { p.SetCoverOpen(true, now); });
    ASSERT_TRUE(AdvanceUntil([&] { return (b.document->GetPropertyNumber(8102) & 0x20) != 0; }));
    EXPECT_EQ(Write(b, "checked", 1, 0x0002), 114);
    EXPECT_EQ(b.document->GetPropertyNumber(7), 201);
    // An unchecked one is taken, and fails when the output thread comes to it.
    EXPECT_EQ(Write(b, "later", 2, 0x0000), OPOS_SUCCESS);
    const Result r = NextResult(b);
    EXPECT_EQ(r.answer, OPOS_SUCCESS);
    EXPECT_EQ(r.result, 114);
    EXPECT_EQ(r.extended, 201);
    EXPECT_EQ(r.sequence, 2);
}

TEST_F(PrinterPortDocTest, DrawerKicksCarryEachDocumentsPinAndTimes) {
    Binding& printer = Enabled(kPrinter);
    Binding& first = Enabled(kDrawer1);
    Binding& second = Enabled(kDrawer2);
    EXPECT_EQ(first.document->SetPropertyNumber(1101, 1), OPOS_SUCCESS);
    EXPECT_EQ(first.document->SetPropertyNumber(1102, 100), OPOS_SUCCESS);
    EXPECT_EQ(first.document->SetPropertyNumber(1103, 1000), OPOS_SUCCESS);
    EXPECT_EQ(second.document->SetPropertyNumber(1101, 2), OPOS_SUCCESS);
    EXPECT_EQ(first.document->OpenDrawer(0), OPOS_SUCCESS);
    EXPECT_TRUE(AdvanceUntil(
        [&] { return Printer([](EscPosPrinter& p, uint32_t) { return p.kicks().size(); }) >= 1; }));
    EXPECT_EQ(second.document->OpenDrawer(0), OPOS_SUCCESS);
    EXPECT_TRUE(AdvanceUntil(
        [&] { return Printer([](EscPosPrinter& p, uint32_t) { return p.kicks().size(); }) >= 2; }));
    const auto kicks = Printer([](EscPosPrinter& p, uint32_t) { return p.kicks(); });
    ASSERT_EQ(kicks.size(), 2u);
    EXPECT_EQ(kicks[0].drawer, 1);
    EXPECT_EQ(kicks[0].onUnits, 50);
    EXPECT_EQ(kicks[0].offUnits, 255);
    EXPECT_EQ(kicks[1].drawer, 2);
    EXPECT_EQ(kicks[1].onUnits, 10);
    EXPECT_EQ(kicks[1].offUnits, 40);

    // A kick is not counted in flight: a print request after it goes out and completes.
    ASSERT_EQ(Write(printer, "after kick", 3, 0x0100), OPOS_SUCCESS);
    const Result r = NextResult(printer);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.sequence, 3);

    EXPECT_EQ(second.document->SetPropertyNumber(3, 0), OPOS_SUCCESS);
    EXPECT_EQ(second.document->OpenDrawer(0), OPOS_E_DISABLED);
    Printer([](EscPosPrinter& p, uint32_t now) { p.SetOffline(true, now); });
    ASSERT_TRUE(AdvanceUntil([&] { return first.document->OpenDrawer(0) == 108; }));
}

TEST_F(PrinterPortDocTest, DirectIOResetsThePrinterOnlyWithCommand100) {
    Binding& b = Enabled(kPrinter);
    long data = 0;
    BSTR text = nullptr;
    EXPECT_EQ(b.document->DirectIO(5, &data, &text), OPOS_E_ILLEGAL);
    EXPECT_EQ(b.document->DirectIO(100, nullptr, &text), OPOS_E_ILLEGAL);
    long r = 0, s = 0, count = 9;
    EXPECT_EQ(b.document->ReadPort(1, &count, nullptr, &r, &s), OPOS_SUCCESS);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(s, 0);
    EXPECT_EQ(b.document->CheckHealth(1), OPOS_SUCCESS);
    EXPECT_EQ(b.document->GetPropertyString(1000001), "Internal HCheck: Successful");
    EXPECT_EQ(b.document->CheckHealth(2), OPOS_E_ILLEGAL);
    EXPECT_EQ(b.document->GetPropertyString(1000001), "External HCheck: Not Supported");
}

TEST_F(PrinterPortDocTest, AnUrgentRequestOvertakesWaitingOnes) {
    Binding& b = Enabled(kPrinter);
    Printer([](EscPosPrinter& p, uint32_t) { p.SetPrintDelay(3000); });
    ASSERT_EQ(Write(b, "FIRST\n", 1, 0x0100), OPOS_SUCCESS);
    // In flight, awaiting its confirmation.
    ASSERT_TRUE(AdvanceUntil([&] { return Printed().find("FIRST") != std::string::npos; }));
    ASSERT_EQ(Write(b, "SECOND\n", 2, 0x0100), OPOS_SUCCESS);
    ASSERT_EQ(Write(b, "URGENT\n", 3, 0x0080), OPOS_SUCCESS);
    std::vector<long> order;
    while (order.size() < 3) {
        const Result r = NextResult(b);
        ASSERT_EQ(r.answer, OPOS_SUCCESS);
        EXPECT_EQ(r.result, 0) << r.sequence;
        order.push_back(r.sequence);
    }
    EXPECT_EQ(order.back(), 2);
    const std::string printed = Printed();
    EXPECT_LT(printed.find("URGENT"), printed.find("SECOND")) << printed;
}

// A stop-on-error transaction (0x0014 on every record, 0x8000 on the last) that fails on its first
// record waits, with another output behind it; SOErrorResponse 11 sends the transaction again from
// that record and the other output after it; 12 drops the transaction without reporting its failure
// again, and the other output is discarded, reported with 111 / 100021, never printed.
TEST_F(PrinterPortDocTest, AStopOnErrorTransactionIsRetriedOrCleared) {
    for (const long response : {11L, 12L}) {
        SCOPED_TRACE(response);
        Binding& b = Enabled(kPrinter);
        Printer([](EscPosPrinter& p, uint32_t now) { p.SetCoverOpen(true, now); });
        ASSERT_TRUE(AdvanceUntil([&] { return (b.document->GetPropertyNumber(8102) & 0x20) != 0; }));
        const std::string tag = response == 11 ? "R" : "C";
        ASSERT_EQ(Write(b, tag + "T1\n", 5, 0x0014), OPOS_SUCCESS);
        ASSERT_EQ(Write(b, tag + "T2\n", 5, 0x0014), OPOS_SUCCESS);
        ASSERT_EQ(Write(b, tag + "T3\n", 5, 0x8014), OPOS_SUCCESS);
        ASSERT_EQ(Write(b, tag + "X\n", 6, 0x8014), OPOS_SUCCESS);
        const Result failed = NextResult(b);
        EXPECT_EQ(failed.result, 114);
        EXPECT_EQ(failed.extended, 201);
        EXPECT_EQ(failed.sequence, 5);
        // The rest waits behind the error stop.
        EXPECT_EQ(Fetch(b).answer, 199);
        EXPECT_EQ(b.document->GetPropertyNumber(8101), 4);

        Printer([](EscPosPrinter& p, uint32_t now) { p.SetCoverOpen(false, now); });
        ASSERT_TRUE(AdvanceUntil([&] { return (b.document->GetPropertyNumber(8102) & 0x20) == 0; }));
        EXPECT_EQ(b.document->SOErrorResponse(response, 0), OPOS_SUCCESS);
        const std::vector<Result> after = ResultsUntilIdle(b);
        std::vector<std::vector<long>> seen;
        for (const Result& r : after) seen.push_back({r.sequence, r.result, r.extended});
        if (response == 11) {
            EXPECT_EQ(seen, (std::vector<std::vector<long>>{{5, 0, 0}, {5, 0, 0}, {5, 0, 0}, {6, 0, 0}}));
            EXPECT_TRUE(device_->WaitForPrinted("RT1\nRT2\nRT3\nRX\n", kBoundMs));
        } else {
            EXPECT_EQ(seen, (std::vector<std::vector<long>>{{6, 111, 100021}}));
            EXPECT_EQ(Printed().find("C"), std::string::npos) << Printed();
        }
        EXPECT_EQ(b.document->Close(), OPOS_SUCCESS);
    }
}

TEST_F(PrinterPortDocTest, APowerNoticeIsReportedAndBusiesOrdinaryRequestsUntilCleared) {
    Binding& b = Enabled(kPrinter);
    Printer([](EscPosPrinter& p, uint32_t now) { p.SendPowerNotice(0x31, now); });
    const Result notice = NextResult(b);
    EXPECT_EQ(notice.answer, 198);
    EXPECT_EQ(Write(b, "checked", 1, 0x0002), 113);
    EXPECT_EQ(Fetch(b).answer, 198);  // the notice stays until it is cleared
    // Claim, Release or DeviceEnabled of the printer clear it.
    EXPECT_EQ(b.document->SetPropertyNumber(3, 0), OPOS_SUCCESS);
    EXPECT_EQ(b.document->SetPropertyNumber(3, 1), OPOS_SUCCESS);
    EXPECT_EQ(Fetch(b).answer, 199);
    EXPECT_EQ(Write(b, "CLEARED\n", 2, 0x0102), OPOS_SUCCESS);
    EXPECT_EQ(NextResult(b).result, 0);
}

// The byte waits as an event record in the results until it is fetched; it is no open output (8101
// stays 0, so the service's idle test does not miss it).
TEST_F(PrinterPortDocTest, AByteThePrinterSendsOnItsOwnReachesTheServiceAsDirectIO) {
    Binding& b = Enabled(kPrinter);
    HANDLE ready = OutputEvent("PRT", b.document->GetPropertyNumber(106));
    ASSERT_NE(ready, nullptr);
    Printer([](EscPosPrinter& p, uint32_t now) { p.SendRaw({0x5A}, now); });
    ASSERT_TRUE(AdvanceUntil([&] { return IsSet(ready); }));
    EXPECT_EQ(b.document->GetPropertyNumber(8101), 0);
    ASSERT_TRUE(AdvanceUntil([&] {
        Fetch(b);  // moves the event record to the delivery thread
        return b.poif->WaitForDirectIO(1, 0);
    }));
    const auto received = b.poif->Received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].number, 0);
    EXPECT_EQ(received[0].data, 0x5A);
    EXPECT_EQ(received[0].text, "");
}

// ClearOutput discards this client's output: every request still waiting, and one the line holds
// for the printer's confirmation, is reported with 111 / 100021 (a synchronous caller of the service
// matches its job's report); the failure already reported is not reported again.
TEST_F(PrinterPortDocTest, ClearOutputReportsEachDiscardedOutput) {
    Binding& b = Enabled(kPrinter);
    // The printer answers the request that confirms a job only once it has printed it.
    Printer([](EscPosPrinter& p, uint32_t) { p.SetPrintDelay(3000); });
    ASSERT_EQ(Write(b, "HELD\n", 1, 0x0102), OPOS_SUCCESS);
    ASSERT_TRUE(AdvanceUntil([&] { return Printed().find("HELD") != std::string::npos; }));
    ASSERT_EQ(Write(b, "WAITING\n", 2, 0x8004), OPOS_SUCCESS);  // behind the held one
    Advance(200);
    EXPECT_EQ(Fetch(b).answer, 199) << "held for the confirmation";
    EXPECT_EQ(b.document->ClearOutput(), OPOS_SUCCESS);
    std::vector<std::vector<long>> seen;
    for (const Result& r : ResultsUntilIdle(b)) seen.push_back({r.sequence, r.result, r.extended});
    EXPECT_EQ(seen, (std::vector<std::vector<long>>{{1, 111, 100021}, {2, 111, 100021}}));

    // A failed stop-on-error output and another behind it: the failure was reported, the other is
    // discarded.
    Printer([](EscPosPrinter& p, uint32_t now) { p.SetOffline(true, now); });
    ASSERT_TRUE(AdvanceUntil([&] { return (b.document->GetPropertyNumber(8102) & 0x08) != 0; }));
    ASSERT_EQ(Write(b, "A", 3, 0x0014), OPOS_SUCCESS);
    ASSERT_EQ(Write(b, "B", 3, 0x8014), OPOS_SUCCESS);
    EXPECT_EQ(NextResult(b).result, 108);
    EXPECT_EQ(b.document->ClearOutput(), OPOS_SUCCESS);
    Printer([](EscPosPrinter& p, uint32_t now) { p.SetOffline(false, now); });
    // Online in the status block comes a moment before the line lets output through (Busy).
    ASSERT_TRUE(AdvanceUntil([&] {
        return !LineEventSet("OlePosPO_Busy_") && (b.document->GetPropertyNumber(8102) & 0x08) == 0;
    }));
    ASSERT_EQ(Write(b, "AFTER\n", 4, 0x0100), OPOS_SUCCESS);
    seen.clear();
    for (const Result& r : ResultsUntilIdle(b)) seen.push_back({r.sequence, r.result, r.extended});
    EXPECT_EQ(seen, (std::vector<std::vector<long>>{{3, 111, 100021}, {4, 0, 0}}));
    EXPECT_EQ(Printed().find("WAITING"), std::string::npos) << Printed();
    EXPECT_EQ(Printed().find("B"), std::string::npos) << Printed();
}

// The printer switched off: the line takes it for absent at once (not only during a power failure),
// the document refuses to enable it and CheckHealth says so; back on, it is there again.
TEST_F(PrinterPortDocTest, APrinterSwitchedOffIsAbsentUntilItIsBack) {
    Binding& b = Enabled(kPrinter);
    EXPECT_EQ(b.document->CheckHealth(1), OPOS_SUCCESS);
    Printer([](EscPosPrinter& p, uint32_t now) { p.SetCoverOpen(true, now); });
    ASSERT_TRUE(AdvanceUntil([&] { return (b.document->GetPropertyNumber(8102) & 0x20) != 0; }));
    EXPECT_EQ(b.document->CheckHealth(1), 114);
    EXPECT_EQ(b.document->GetPropertyNumber(7), 201);
    EXPECT_EQ(b.document->GetPropertyString(1000001), "Internal HCheck: Fail");
    Printer([](EscPosPrinter& p, uint32_t now) { p.SetCoverOpen(false, now); });
    // Its status block taken before it goes: one still on its way would make the line take the
    // printer for back before it is.
    ASSERT_TRUE(AdvanceUntil([&] { return (b.document->GetPropertyNumber(8102) & 0x20) == 0; }));

    Printer([](EscPosPrinter& p, uint32_t now) { p.PowerOff(now); });
    ASSERT_TRUE(AdvanceUntil([&] { return LineEventSet("OlePosPO_NotExist_"); }));
    EXPECT_EQ(b.document->CheckHealth(1), OPOS_E_NOHARDWARE);
    EXPECT_EQ(Write(b, "checked", 1, 0x0002), OPOS_E_NOHARDWARE);
    EXPECT_EQ(b.document->SetPropertyNumber(3, 0), OPOS_SUCCESS);
    EXPECT_EQ(b.document->SetPropertyNumber(3, 1), OPOS_E_NOHARDWARE);
    EXPECT_EQ(b.document->GetPropertyNumber(3), 0);

    Printer([](EscPosPrinter& p, uint32_t now) { p.PowerOn(now); });
    ASSERT_TRUE(AdvanceUntil([&] { return !LineEventSet("OlePosPO_NotExist_"); }));
    EXPECT_EQ(b.document->SetPropertyNumber(3, 1), OPOS_SUCCESS);
    ASSERT_TRUE(AdvanceUntil([&] {
        return b.document->CheckHealth(1) == OPOS_SUCCESS && !LineEventSet("OlePosPO_Busy_") &&
               (b.document->GetPropertyNumber(105) & 0x20) != 0;
    }));
    ASSERT_EQ(Write(b, "BACK\n", 2, 0x0102), OPOS_SUCCESS);
    EXPECT_EQ(NextResult(b).result, 0);
}

// Switched off and on while its owner looked away, the printer came back with its own settings and
// said nothing: once the line has set it up again, the owner hears 198 as from the printer itself,
// and its ordinary requests wait until its own set-up (flags 0x8204) is reported.
TEST_F(PrinterPortDocTest, APrinterThatStartedAgainUnheardIsReportedAsAPowerNotice) {
    Binding& b = Enabled(kPrinter);
    Printer([](EscPosPrinter& p, uint32_t now) { p.PowerOff(now); });
    ASSERT_TRUE(AdvanceUntil([&] { return LineEventSet("OlePosPO_NotExist_"); }));
    Printer([](EscPosPrinter& p, uint32_t now) { p.PowerOn(now); });
    EXPECT_EQ(NextResult(b).answer, 198);
    ASSERT_TRUE(AdvanceUntil([&] {
        return !LineEventSet("OlePosPO_Busy_") && (b.document->GetPropertyNumber(8102) & 0x08) == 0;
    }));
    EXPECT_EQ(Write(b, "checked", 1, 0x0002), 113);
    ASSERT_EQ(Write(b, "SET UP\n", 2, 0x8204), OPOS_SUCCESS);
    // Meanwhile the notice is answered again whenever no output result is (the printer's answers
    // to the line's set-up are no output results).
    Result setUp;
    ASSERT_TRUE(AdvanceUntil([&] {
        setUp = Fetch(b);
        return setUp.answer == OPOS_SUCCESS;
    }));
    EXPECT_EQ(setUp.flags, 0x8204);
    EXPECT_EQ(setUp.result, 0);
    ASSERT_EQ(Write(b, "AFTER\n", 3, 0x0102), OPOS_SUCCESS);
    EXPECT_EQ(NextResult(b).result, 0);
    EXPECT_LT(Printed().find("SET UP"), Printed().find("AFTER")) << Printed();
}

// A printer's settings belong to its own document: a cash drawer document on the same line whose
// profile names no model does not make the PX620's print jobs complete without its confirmation.
TEST_F(PrinterPortDocTest, ADrawerDocumentLeavesThePrintersConfirmationOn) {
    Binding& printer = Enabled(kPrinter);
    Binding& drawer = NewBinding();
    ASSERT_EQ(Open(drawer, kDrawer1, ""), OPOS_SUCCESS);
    Printer([](EscPosPrinter& p, uint32_t) { p.SetPrintDelay(3000); });
    ASSERT_EQ(Write(printer, "RECEIPT\n", 1, 0x0100), OPOS_SUCCESS);
    ASSERT_TRUE(AdvanceUntil([&] { return Printed().find("RECEIPT") != std::string::npos; }));
    Advance(200);  // written out: waiting for the printer's answer, unless nothing is waited for
    EXPECT_EQ(Fetch(printer).answer, 199) << "complete before the printer confirmed it";
    const Result r = NextResult(printer);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.sequence, 1);
}

// An application that went away still has its document, claimed, when its successor's document
// takes the printer over; releasing the old one (as COM does, some time later) leaves the printer's
// owner, and the power notice it holds, with the live one: its bytes and notices still reach it.
TEST_F(PrinterPortDocTest, ReleasingADocumentThatLostThePrinterLeavesTheLiveOne) {
    Binding& gone = Enabled(kPrinter);
    Binding& live = Enabled(kPrinter);
    Printer([](EscPosPrinter& p, uint32_t now) { p.SendPowerNotice(0x31, now); });
    EXPECT_EQ(NextResult(live).answer, 198);
    EXPECT_EQ(gone.document->ReleaseDevice(), OPOS_SUCCESS);
    EXPECT_EQ(Fetch(live).answer, 198) << "the notice stays until the live one clears it";
    EXPECT_EQ(Write(live, "checked", 1, 0x0002), 113) << "and holds its output meanwhile";
    // Enabling again clears the notice. The line forwards the printer's own bytes once it has had a
    // status block since the notice (its idle check initialises it again): until then they go.
    EXPECT_EQ(live.document->SetPropertyNumber(3, 0), OPOS_SUCCESS);
    EXPECT_EQ(live.document->SetPropertyNumber(3, 1), OPOS_SUCCESS);
    EXPECT_EQ(Fetch(live).answer, 199);
    ASSERT_TRUE(AdvanceUntil([&] {
        Printer([](EscPosPrinter& p, uint32_t now) { p.SendRaw({0x5A}, now); });
        Fetch(live);
        return live.poif->WaitForDirectIO(1, 0);
    }));
    EXPECT_EQ(gone.document->Close(), OPOS_SUCCESS);
}

}  // namespace
