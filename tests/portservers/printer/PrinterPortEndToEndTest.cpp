// PrinterPort.exe end to end: registered by its switches, started by COM for the SOIF client of the
// port printer service (CSOIFDriver with PrinterPort's name set), on the ESC/POS printer simulator
// served on a named pipe. The port printer service and the drawer clients are also played by POIF
// doubles, each a process of its own as the services are. The suite runs in a Wine prefix of its own.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "framework/portclient/SOIFDriver.h"
#include "platform/com/ComPtr.h"
#include "portservers/shell/core/PortNames.h"
#include "tests/harness/DeviceProfile.h"
#include "tests/harness/MessagePump.h"
#include "tests/harness/PollUntil.h"
#include "tests/harness/PortServerProgram.h"
#include "tests/harness/PortServerSuite.h"
#include "tests/harness/UniqueName.h"
#include "tests/portservers/printer/PrinterPoifDouble.h"
#include "tests/portservers/shell/PoifDouble.h"
#include "tests/sim/escpos/EscPosPrinterDevice.h"

namespace {

using escsim::EscPosPrinter;
using poifdouble::OutputResultCall;
using poifdouble::PoifDouble;

constexpr wchar_t kProgram[] = L"PrinterPort.exe";
constexpr char kProgId[] = "OPOS.PortObject.PrinterPort.SOIF.1";
constexpr wchar_t kWideProgId[] = L"OPOS.PortObject.PrinterPort.SOIF.1";
constexpr DWORD kPatienceMs = 20000;  // only reached when something hangs

TEST(PrinterPortRegistrationTest, SwitchesRegisterAndRemove) {
    EXPECT_EQ(harness::RunPortServer(kProgram, L"/RegServer"), 0u);
    EXPECT_TRUE(harness::ProgIdRegistered(L"OPOS.PortObject.PrinterPort.SOIF.1"));
    EXPECT_EQ(harness::RunPortServer(kProgram, L"/UnregServer"), 0u);
    EXPECT_FALSE(harness::ProgIdRegistered(L"OPOS.PortObject.PrinterPort.SOIF.1"));
}

class PrinterPortTest : public harness::PortServerSuite<kProgram> {
  protected:
    // Each test's clients start the port server (the next test's meet it on its way out or start a
    // new one), and the server ends with its last document. Whatever it sent, the printer took.
    void TearDown() override {
        EXPECT_TRUE(endCheck_.EndedWithLastClient(HasFailure(), kPatienceMs))
            << "the port server outlived its last client";
        EXPECT_EQ(printer_.Refusals(), "");
    }

    void SetUp() override {
        PortServerSuite::SetUp();
        if (HasFatalFailure()) return;
        pipe_ = "\\\\.\\pipe\\" + harness::UniqueName("prtport");
        printer_.ServeOnPipe(pipe_);
    }
    std::string Profile(const std::string& deviceClass) {
        const std::string name = harness::UniqueName("prte2e");
        profiles_.push_back(std::make_unique<harness::DeviceProfile>(deviceClass, name, "PortPrinter"));
        profiles_.back()->SetString("Port", pipe_).SetString("Model", "PX620PRT");
        return name;
    }

    // A POIF double bound to `unit` of the printer line, claimed and enabled.
    std::unique_ptr<PoifDouble> Bind(const std::string& deviceClass, long unit) {
        auto client = std::make_unique<PoifDouble>(kWideProgId);
        EXPECT_EQ(client->Created(), S_OK);
        EXPECT_EQ(client->OpenService(deviceClass, Profile(deviceClass), unit, 0), 0);
        EXPECT_EQ(client->Call("Claim"), 0);
        EXPECT_EQ(client->SetPropertyNumber(kDeviceEnabled, 1), 0);
        return client;
    }
    // The port printer service: unit 1, fetching its output results as they come and answering a
    // failed stop-on-error transaction with `responses`; returned once the printer's start is over.
    std::unique_ptr<PoifDouble> PrinterService(const std::vector<long>& responses = {}) {
        auto service = Bind("POSPrinter", kUnitPrinter);
        EXPECT_EQ(service->ServeOutputResults("PRT", pipe_, responses), 0);
        EXPECT_TRUE(WaitReady(*service));
        return service;
    }
    // Until the printer is online, its ready line on and the line no longer busy with its start.
    bool WaitReady(PoifDouble& client) {
        return harness::PollUntil(
            [&] {
                return (client.GetPropertyNumber(kModemStatus) & 0x20) != 0 &&
                       (client.GetPropertyNumber(kStatusBlock) & kBlockOffline) == 0 &&
                       !IsSet("OlePosPO_Busy_");
            },
            kPatienceMs);
    }
    // A named event of the line, as another process sees it.
    platform::UniqueHandle LineEvent(const char* prefix) {
        return platform::UniqueHandle(
            ::OpenEventA(SYNCHRONIZE, FALSE, (prefix + portshell::PortObjectName(pipe_)).c_str()));
    }
    bool IsSet(const char* prefix) {
        const platform::UniqueHandle event = LineEvent(prefix);
        return event.Valid() && ::WaitForSingleObject(event.Get(), 0) == WAIT_OBJECT_0;
    }
    template <class F>
    auto Printer(F f) {
        return printer_.With([&](EscPosPrinter& printer, uint32_t now) { return f(printer, now); });
    }
    size_t Taken(const std::vector<uint8_t>& prefix) {
        return Printer([&](EscPosPrinter& printer, uint32_t) { return printer.Count(prefix); });
    }
    std::string Printed() {
        return Printer([](EscPosPrinter& printer, uint32_t) { return printer.printed(); });
    }
    // The output results of `sequence` the service has fetched so far.
    static std::vector<OutputResultCall> ResultsOf(const PoifDouble& service, long sequence) {
        std::vector<OutputResultCall> found;
        for (const OutputResultCall& call : service.OutputResults()) {
            if (call.answer == 0 && call.outputId == sequence) found.push_back(call);
        }
        return found;
    }
    static bool WaitForResultsOf(const PoifDouble& service, long sequence, size_t count) {
        return harness::PollUntil([&] { return ResultsOf(service, sequence).size() >= count; }, kPatienceMs);
    }
    static long Write(PoifDouble& service, const std::string& text, long sequence, long flags) {
        return service.WritePort(kUnitPrinter, static_cast<long>(text.size()),
                                 std::vector<uint8_t>(text.begin(), text.end()), sequence, flags, kReceipt);
    }

    static constexpr long kUnitPrinter = 1, kUnitDrawer1 = 3, kUnitDrawer2 = 4;
    static constexpr long kDeviceEnabled = 3, kResultCodeExtended = 7, kModemStatus = 105,
                          kOpenOutputs = 8101, kStatusBlock = 8102, kPinSelection = 1101, kPulseOn = 1102,
                          kPulseOff = 1103, kPollInterval = 1104;
    static constexpr long kBlockOffline = 0x08, kBlockCoverOpen = 0x20;
    static constexpr long kReceipt = 2;
    // Request flags: confirmed by the printer, checked at WritePort, urgent, stop on error, last of
    // its transaction.
    static constexpr long kConfirmed = 0x0100, kChecked = 0x0002, kUrgent = 0x0080, kStopOnError = 0x0014,
                          kLast = 0x8000;
    // The flags of the port printer service's printer initialisation.
    static constexpr long kInitialisation = 0x8204;

    static harness::PortServerEndCheck endCheck_;
    sim::EscPosPrinterDevice printer_;
    std::string pipe_;
    std::vector<std::unique_ptr<harness::DeviceProfile>> profiles_;
};
harness::PortServerEndCheck PrinterPortTest::endCheck_{kProgram};

// The port printer service's path: bind unit 1, enable, write a receipt, wait for the output-result
// event, fetch the result; then kick drawer 1 through a drawer document of its own.
TEST_F(PrinterPortTest, AReceiptIsPrintedConfirmedAndADrawerKicked) {
    auto poif = platform::ComPtr<prtdoctest::PrinterPoifDouble>::Adopt(new prtdoctest::PrinterPoifDouble());
    CSOIFDriver printer;
    ASSERT_EQ(printer.Connect(kProgId, CSOIFDriver::Program::kPrinterPort), 0);
    ASSERT_EQ(printer.OpenService("POSPrinter", Profile("POSPrinter"), poif.Get(), 1, 0), 0);
    ASSERT_EQ(printer.Claim(), 0);
    ASSERT_EQ(printer.SetPropertyNumber(3, 1), 0);
    const long index = printer.GetPropertyNumber(106);
    const std::string eventName = portshell::BindingEventName("PRT", pipe_, index);
    platform::UniqueHandle ready(::OpenEventA(SYNCHRONIZE, FALSE, eventName.c_str()));
    ASSERT_TRUE(ready.Valid()) << eventName;

    // The printer is ready once its start is over: then a checked request is taken.
    ASSERT_TRUE(harness::PumpUntil(
        [&] {
            const std::string receipt = "THANK YOU\n";
            return printer.WritePort(1, static_cast<int32_t>(receipt.size()),
                                     reinterpret_cast<const uint8_t*>(receipt.data()), 21, 0x0102, 2) == 0;
        },
        kPatienceMs));
    long out[5] = {};
    ASSERT_TRUE(harness::PumpUntil(
        [&] { return printer.GetOutputResult(&out[0], &out[1], &out[2], &out[3], &out[4]) == 0; },
        kPatienceMs));
    EXPECT_EQ(out[0], 0x0102);
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(out[3], 21);
    EXPECT_EQ(out[4], 2);
    EXPECT_TRUE(printer_.WaitForPrinted("THANK YOU", kPatienceMs));

    CSOIFDriver drawer;
    ASSERT_EQ(drawer.Connect(kProgId, CSOIFDriver::Program::kPrinterPort), 0);
    ASSERT_EQ(drawer.OpenService("CashDrawer", Profile("CashDrawer"), poif.Get(), 3, 0), 0);
    ASSERT_EQ(drawer.Claim(), 0);
    ASSERT_EQ(drawer.SetPropertyNumber(3, 1), 0);
    ASSERT_EQ(drawer.SetPropertyNumber(1101, 1), 0);
    ASSERT_EQ(drawer.OpenDrawer(0), 0);
    EXPECT_TRUE(printer_.WaitForKicks(1, kPatienceMs));

    EXPECT_EQ(drawer.Disconnect(), 0);
    EXPECT_EQ(printer.Disconnect(), 0);
}

// A print request goes out with the printer's confirmation request appended, is confirmed and
// completes through the output-result event; an urgent request overtakes one that waits.
TEST_F(PrinterPortTest, PrintRequestsAreConfirmedAndCompleteAndAnUrgentOneGoesFirst) {
    auto service = PrinterService();
    Printer([](EscPosPrinter& p, uint32_t) { p.SetPrintDelay(1500); });
    ASSERT_EQ(Write(*service, "FIRST\n", 1, kConfirmed), 0);
    // In flight, awaiting its confirmation: the next two wait, the urgent one at their head.
    ASSERT_TRUE(printer_.WaitForPrinted("FIRST\n", kPatienceMs));
    ASSERT_EQ(Write(*service, "SECOND\n", 2, kConfirmed), 0);
    ASSERT_EQ(Write(*service, "URGENT\n", 3, kUrgent), 0);
    ASSERT_TRUE(service->WaitForOutputResults(3));

    const auto results = service->OutputResults();
    ASSERT_EQ(results.size(), 3u);
    for (const OutputResultCall& r : results) {
        EXPECT_EQ(r.answer, 0);
        EXPECT_EQ(r.result, 0) << r.outputId;
        EXPECT_EQ(r.extended, 0);
        EXPECT_EQ(r.station, kReceipt);
        EXPECT_EQ(r.flags, r.outputId == 3 ? kUrgent : kConfirmed);  // without the confirmation mark
    }
    EXPECT_EQ(results.back().outputId, 2);
    const std::string printed = Printed();
    EXPECT_LT(printed.find("URGENT"), printed.find("SECOND")) << printed;
    EXPECT_EQ(Taken({0x1D, 0x72, 0x31}), 2u);  // GS r 1 after each confirmed request
    EXPECT_EQ(service->GetPropertyNumber(kOpenOutputs), 0);
    // Nothing comes back by ReadPort: the printer's input reaches the service only as events.
    const poifdouble::ReadPortCall read = service->ReadPort(kUnitPrinter, 16);
    EXPECT_EQ(read.answer, 0);
    EXPECT_EQ(read.result, 0);
    EXPECT_EQ(read.count, 0);
    EXPECT_TRUE(read.bytes.empty());
}

// With the cover open a checked request fails at once with 114 and the cover-open code. A
// stop-on-error transaction that fails stops the output: SOErrorResponse 12 drops it without
// reporting its failure again and discards the output queued behind it (reported 111 / 100021);
// 11 sends it again from its first record once the cover is closed.
TEST_F(PrinterPortTest, TheCoverOpenFailsRequestsAndAFailedTransactionIsDroppedOrReplayed) {
    auto service = PrinterService({12});
    Printer([](EscPosPrinter& p, uint32_t now) { p.SetCoverOpen(true, now); });
    ASSERT_TRUE(harness::PollUntil(
        [&] { return (service->GetPropertyNumber(kStatusBlock) & kBlockCoverOpen) != 0; }, kPatienceMs));
    EXPECT_EQ(Write(*service, "checked\n", 1, kChecked), 114);
    EXPECT_EQ(service->GetPropertyNumber(kResultCodeExtended), 201);

    // Answered with 12 by the service: the rest of the transaction never goes out, and neither does
    // the output behind it. The first record waits at the printer for its confirmation (the print
    // delay) until the cover opens, so that everything behind it is queued when the next one fails.
    // It printed before the cover opened, and the printer's confirmation after it says so: it
    // completes, and the second one fails with the open cover.
    Printer([](EscPosPrinter& p, uint32_t now) {
        p.SetCoverOpen(false, now);
        p.SetPrintDelay(3000);
    });
    ASSERT_TRUE(harness::PollUntil(
        [&] { return (service->GetPropertyNumber(kStatusBlock) & kBlockCoverOpen) == 0; }, kPatienceMs));
    const long held = kStopOnError | kConfirmed;
    ASSERT_EQ(Write(*service, "C1\n", 5, held), 0);
    ASSERT_EQ(Write(*service, "C2\n", 5, held), 0);
    ASSERT_EQ(Write(*service, "C3\n", 5, held | kLast), 0);
    ASSERT_EQ(Write(*service, "CX\n", 7, held | kLast), 0);
    ASSERT_TRUE(printer_.WaitForPrinted("C1\n", kPatienceMs));
    Printer([](EscPosPrinter& p, uint32_t now) { p.SetCoverOpen(true, now); });
    // The second fails as soon as the output thread comes to it; the first completes once the
    // printer's confirmation comes, before or after.
    ASSERT_TRUE(WaitForResultsOf(*service, 5, 2));
    std::vector<std::vector<long>> transaction;
    for (const OutputResultCall& r : ResultsOf(*service, 5)) transaction.push_back({r.result, r.extended});
    std::sort(transaction.begin(), transaction.end());
    EXPECT_EQ(transaction, (std::vector<std::vector<long>>{{0, 0}, {114, 201}}));
    ASSERT_TRUE(WaitForResultsOf(*service, 7, 1));
    ASSERT_TRUE(
        harness::PollUntil([&] { return service->GetPropertyNumber(kOpenOutputs) == 0; }, kPatienceMs));
    EXPECT_EQ(ResultsOf(*service, 5).size(), 2u) << "the failure is reported once";
    EXPECT_EQ(ResultsOf(*service, 7)[0].result, 111);
    EXPECT_EQ(ResultsOf(*service, 7)[0].extended, 100021);
    ASSERT_EQ(service->ErrorResponses().size(), 1u);
    EXPECT_EQ(service->ErrorResponses()[0], std::make_pair(12L, 0L));
    Printer([](EscPosPrinter& p, uint32_t) { p.SetPrintDelay(EscPosPrinter::kDefaultPrintDelayMs); });

    // Left for the application: the failure waits until it answers 11.
    ASSERT_EQ(service->ServeOutputResults("PRT", pipe_), 0);
    ASSERT_EQ(Write(*service, "R1\n", 6, kStopOnError), 0);
    ASSERT_EQ(Write(*service, "R2\n", 6, kStopOnError), 0);
    ASSERT_EQ(Write(*service, "R3\n", 6, kStopOnError | kLast), 0);
    ASSERT_TRUE(WaitForResultsOf(*service, 6, 1));
    EXPECT_EQ(ResultsOf(*service, 6)[0].result, 114);
    EXPECT_EQ(service->GetPropertyNumber(kOpenOutputs), 3);
    Printer([](EscPosPrinter& p, uint32_t now) { p.SetCoverOpen(false, now); });
    ASSERT_TRUE(harness::PollUntil(
        [&] { return (service->GetPropertyNumber(kStatusBlock) & kBlockCoverOpen) == 0; }, kPatienceMs));
    EXPECT_EQ(service->SOErrorResponse(11), 0);
    ASSERT_TRUE(WaitForResultsOf(*service, 6, 4));
    for (size_t i = 1; i < 4; ++i) EXPECT_EQ(ResultsOf(*service, 6)[i].result, 0) << i;
    EXPECT_TRUE(printer_.WaitForPrinted("R1\nR2\nR3\n", kPatienceMs));
    for (const char* cleared : {"C2", "C3", "CX"})
        EXPECT_EQ(Printed().find(cleared), std::string::npos) << Printed();
    EXPECT_EQ(Printed().find("checked"), std::string::npos) << Printed();
}

// After the printer's power notice the service fetches 198; checked requests answer 113 and ordinary
// ones fail with 113 until a request marked 0x8204 (the service's initialisation) completes.
TEST_F(PrinterPortTest, AfterAPowerNoticeRequestsAnswer113UntilTheInitialisationCompletes) {
    auto service = PrinterService();
    Printer([](EscPosPrinter& p, uint32_t now) { p.SendPowerNotice(0x31, now); });
    ASSERT_TRUE(harness::PollUntil(
        [&] {
            const auto results = service->OutputResults();
            return std::any_of(results.begin(), results.end(),
                               [](const OutputResultCall& r) { return r.answer == 198; });
        },
        kPatienceMs));
    EXPECT_EQ(Write(*service, "checked\n", 1, kChecked), 113);
    ASSERT_EQ(Write(*service, "ordinary\n", 2, kConfirmed), 0);
    ASSERT_TRUE(WaitForResultsOf(*service, 2, 1));
    EXPECT_EQ(ResultsOf(*service, 2)[0].result, 113);
    EXPECT_EQ(ResultsOf(*service, 2)[0].extended, 0);

    ASSERT_EQ(Write(*service, "READY AGAIN\n", 3, kInitialisation), 0);
    ASSERT_TRUE(WaitForResultsOf(*service, 3, 1));
    EXPECT_EQ(ResultsOf(*service, 3)[0].result, 0);
    ASSERT_EQ(Write(*service, "AFTER\n", 4, kConfirmed), 0);
    ASSERT_TRUE(WaitForResultsOf(*service, 4, 1));
    EXPECT_EQ(ResultsOf(*service, 4)[0].result, 0);
    EXPECT_EQ(service->GetOutputResult().front(), 199);  // the notice is gone
    EXPECT_TRUE(printer_.WaitForPrinted("AFTER\n", kPatienceMs));
    EXPECT_EQ(Printed().find("ordinary"), std::string::npos) << Printed();
}

// Each drawer document kicks its own drawer with its pin and times; the drawers' state reaches the
// drawer clients through the line's named events: drawer 1 from the status blocks, drawer 2 polled.
TEST_F(PrinterPortTest, BothDrawersAreKickedAndTheirChangesReachTheDrawerClients) {
    auto first = Bind("CashDrawer", kUnitDrawer1);
    auto second = Bind("CashDrawer", kUnitDrawer2);
    ASSERT_TRUE(WaitReady(*first));
    EXPECT_EQ(second->SetPropertyNumber(kPinSelection, 2), 0);
    EXPECT_EQ(second->SetPropertyNumber(kPulseOn, 100), 0);
    EXPECT_EQ(second->SetPropertyNumber(kPulseOff, 200), 0);
    EXPECT_EQ(second->SetPropertyNumber(kPollInterval, 200), 0);
    const platform::UniqueHandle dr1Status = LineEvent("OlePosPO_DR1Status_");
    const platform::UniqueHandle dr2Status = LineEvent("OlePosPO_DR2Status_");
    const platform::UniqueHandle dr2Change = LineEvent("OlePosPO_DR2Change_");
    ASSERT_TRUE(dr1Status.Valid() && dr2Status.Valid() && dr2Change.Valid());
    auto isSet = [](const platform::UniqueHandle& event) {
        return ::WaitForSingleObject(event.Get(), 0) == WAIT_OBJECT_0;
    };
    EXPECT_FALSE(isSet(dr1Status));

    EXPECT_EQ(first->OpenDrawer(0), 0);
    ASSERT_TRUE(printer_.WaitForKicks(1, kPatienceMs));
    EXPECT_TRUE(harness::PollUntil([&] { return isSet(dr1Status); }, kPatienceMs));
    // The drawer-2 clients learn of a change by its pulse: a waiter in place before the kick sees it.
    std::promise<void> waiting;
    std::future<bool> pulsed = std::async(std::launch::async, [&] {
        waiting.set_value();
        return ::WaitForSingleObject(dr2Change.Get(), kPatienceMs) == WAIT_OBJECT_0;
    });
    waiting.get_future().wait();
    EXPECT_EQ(second->OpenDrawer(0), 0);
    ASSERT_TRUE(printer_.WaitForKicks(2, kPatienceMs));
    EXPECT_TRUE(harness::PollUntil([&] { return isSet(dr2Status); }, kPatienceMs));
    EXPECT_TRUE(pulsed.get());

    const auto kicks = Printer([](EscPosPrinter& p, uint32_t) { return p.kicks(); });
    ASSERT_EQ(kicks.size(), 2u);
    EXPECT_EQ(kicks[0].bytes, (std::vector<uint8_t>{0x1B, 0x70, 0x30, 0x0A, 0x28}));  // pin 2, 20 ms, 80 ms
    EXPECT_EQ(kicks[1].bytes, (std::vector<uint8_t>{0x1B, 0x70, 0x31, 0x32, 0x64}));  // pin 5, 100 ms, 200 ms

    Printer([](EscPosPrinter& p, uint32_t now) {
        p.SetDrawerOpen(1, false, now);
        p.SetDrawerOpen(2, false, now);
    });
    EXPECT_TRUE(harness::PollUntil([&] { return !isSet(dr1Status) && !isSet(dr2Status); }, kPatienceMs));
}

// A printer whose status blocks are lost is offline as far as the line knows: the idle check asks
// it with DLE EOT every 1.5 s while it stays offline, and so learns when it is back.
TEST_F(PrinterPortTest, AnOfflinePrinterIsAskedWithDleEotOnTheIdleCheck) {
    constexpr size_t kQuery = 12;  // DLE EOT 1 to 4
    Printer([](EscPosPrinter& p, uint32_t) { p.SetSilent(true); });
    auto service = Bind("POSPrinter", kUnitPrinter);
    ASSERT_TRUE(printer_.WaitForCommand({0x1D, 0x61, 0xFF}, 1, kPatienceMs));  // initialised, unheard
    Printer([](EscPosPrinter& p, uint32_t now) {
        p.SetOffline(true, now);
        p.SetSilent(false);
    });
    // Offline, the printer answers each query on arrival and keeps its bytes in its buffer.
    ASSERT_TRUE(harness::PollUntil(
        [&] { return Printer([](EscPosPrinter& p, uint32_t) { return p.bufferedBytes(); }) >= 2 * kQuery; },
        kPatienceMs));
    EXPECT_NE(service->GetPropertyNumber(kStatusBlock) & kBlockOffline, 0);

    // Back online with its status block lost again: the next query tells the line.
    Printer([](EscPosPrinter& p, uint32_t now) {
        p.SetSilent(true);
        p.SetOffline(false, now);
        p.SetSilent(false);
    });
    EXPECT_TRUE(WaitReady(*service));
}

// DirectIO 100 resets the printer by a DTR pulse; the line waits for it to come back, initialises
// it again, and print requests go out as before.
TEST_F(PrinterPortTest, DirectIO100ResetsThePrinterByDtr) {
    auto service = PrinterService();
    const size_t inits = Taken({0x1D, 0x61, 0xFF});
    long data = 0;
    std::string text;
    EXPECT_EQ(service->DirectIO(100, &data, &text), 0);
    EXPECT_TRUE(printer_.WaitForDtrPulses(1, kPatienceMs));
    ASSERT_TRUE(WaitReady(*service));
    EXPECT_GT(Taken({0x1D, 0x61, 0xFF}), inits);

    ASSERT_EQ(Write(*service, "AFTER RESET\n", 7, kConfirmed), 0);
    ASSERT_TRUE(WaitForResultsOf(*service, 7, 1));
    EXPECT_EQ(ResultsOf(*service, 7)[0].result, 0);
    EXPECT_TRUE(printer_.WaitForPrinted("AFTER RESET\n", kPatienceMs));
}

}  // namespace
