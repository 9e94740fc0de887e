// The port printer end to end where the printer line recovers: a printer switched off and on again
// too fast to see, an application killed with receipts queued or with an error unanswered, and a
// receipt that printed just before the paper ran out. The service object in the test's process (or
// in a killed claim holder's), the real PrinterPort.exe, the ESC/POS printer simulator on a pipe.
#include <map>

#include "tests/portprinter/PortPrinterFixture.h"

namespace {

using namespace pptest;

class PortPrinterLineRecoveryTest : public PortPrinterServiceTest {
  protected:
    std::string Printed() {
        return printer_.With([](EscPosPrinter& p, uint32_t) { return p.printed(); });
    }
    static size_t Occurrences(const std::string& text, const std::string& what) {
        size_t count = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
        return count;
    }
    // A claim holder with five asynchronous receipts queued ("Dead 1" to "Dead 5"), killed once
    // `until` holds.
    void KillAHolderWithFiveReceipts(const std::string& name, const std::function<bool()>& until) {
        const std::unique_ptr<harness::ChildProcess> holder =
            harness::StartClaimHolder("POSPrinter", name, "print-five", kPatienceMs);
        ASSERT_TRUE(holder) << "the holder did not print";
        ASSERT_TRUE(harness::PumpUntil(until, kPatienceMs));
        harness::ServerHeldByKilledClient(L"PrinterPort.exe");
        holder->Kill();
    }
};

// Switched off and at once on again: CTS is back before PrinterPort looks, and the printer starts
// with its status reporting off and its own font, code table and spacing. PrinterPort still takes it
// for restarted: the printer reports its status again, the service sets it up again, and the next
// receipt prints after that set-up.
TEST_F(PortPrinterLineRecoveryTest, APowerCycleTooShortToSeeStillSetsThePrinterUpAgain) {
    harness::StandInControlObject co;
    Enable(co, Profile());
    ASSERT_TRUE(WaitForStatusUpdate(co, 26));
    const size_t setUps = Taken(kLeftMargin);
    const size_t commandsBefore =
        printer_.With([](EscPosPrinter& p, uint32_t) { return p.commands().size(); });
    Printer([](EscPosPrinter& p, uint32_t now) {
        p.SetResetTime(0);
        p.PowerOff(now);
        p.PowerOn(now);
    });
    ASSERT_TRUE(printer_.WaitForCommand(kLeftMargin, setUps + 1, 2 * kPatienceMs))
        << "the printer was not set up again";
    EXPECT_TRUE(printer_.WaitForStatusBack(kPatienceMs));
    std::vector<long> answers;
    ASSERT_TRUE(harness::PumpUntil(
        [&] {
            answers.push_back(co.CallLong(L"PrintNormal", {2, "\x1b|cAAfter the restart\n"}));
            return answers.back() != OPOS_E_OFFLINE;
        },
        kPatienceMs));
    EXPECT_EQ(answers.back(), 0) << ::testing::PrintToString(answers);
    EXPECT_TRUE(printer_.WaitForPrinted("After the restart", kPatienceMs));
    const std::vector<std::vector<uint8_t>> after = printer_.With([&](EscPosPrinter& p, uint32_t) {
        std::vector<std::vector<uint8_t>> taken;
        for (size_t i = commandsBefore; i < p.commands().size(); ++i) taken.push_back(p.commands()[i].bytes);
        return taken;
    });
    const auto centred = std::find(after.begin(), after.end(), Bytes({0x1B, 0x61, 0x01}));
    ASSERT_NE(centred, after.end());
    EXPECT_NE(std::find(after.begin(), centred, kLeftMargin), centred) << "no set-up before the receipt";
    // Its status reports come again: paper near end reaches the application.
    Printer([](EscPosPrinter& p, uint32_t now) { p.SetPaperNearEnd(true, now); });
    EXPECT_TRUE(WaitForStatusUpdate(co, 25)) << ::testing::PrintToString(StatusUpdates(co));
    EXPECT_EQ(co.Close(), 0);
}

// An application killed while it held the printer with receipts queued: the next one claims the
// printer and prints; nothing of the dead one's prints after the next one's first receipt, and the
// next one's receipts print once each, in order.
TEST_F(PortPrinterLineRecoveryTest, AKilledTillsQueuedReceiptsNeverPrintInTheNextOnes) {
    const std::string name = Profile("PX620");
    Printer([](EscPosPrinter& p, uint32_t) { p.SetPrintDelay(1500); });
    ASSERT_NO_FATAL_FAILURE(
        KillAHolderWithFiveReceipts(name, [&] { return Printed().find("Dead 1\n") != std::string::npos; }));
    Printer([](EscPosPrinter& p, uint32_t) { p.SetPrintDelay(EscPosPrinter::kDefaultPrintDelayMs); });

    harness::StandInControlObject co;
    ASSERT_NO_FATAL_FAILURE(Enable(co, name));
    EXPECT_EQ(PrintBounded(co, "B first\n"), 0);
    ASSERT_EQ(Set(co, kAsyncMode, 1), 0);
    const std::vector<std::string> receipts = {"B 1\n", "B 2\n", "B 3\n", "B 4\n", "B 5\n"};
    for (const std::string& receipt : receipts) EXPECT_EQ(co.CallLong(L"PrintNormal", {2, receipt}), 0);
    ASSERT_TRUE(WaitForEventsOf(co, RecordedEvent::Kind::OutputComplete, receipts.size()));
    EXPECT_TRUE(printer_.WaitForPrinted("B 5\n", kPatienceMs));

    const std::string printed = Printed();
    const size_t first = printed.find("B first\n");
    ASSERT_NE(first, std::string::npos) << printed;
    EXPECT_EQ(printed.find("Dead", first), std::string::npos) << printed;
    size_t at = first;
    for (const std::string& receipt : receipts) {
        EXPECT_EQ(Occurrences(printed, receipt), 1u) << receipt << printed;
        const size_t next = printed.find(receipt, at);
        EXPECT_NE(next, std::string::npos) << receipt << " in order: " << printed;
        if (next != std::string::npos) at = next;
    }
    for (const char* dead : {"Dead 1\n", "Dead 2\n", "Dead 3\n", "Dead 4\n", "Dead 5\n"})
        EXPECT_LE(Occurrences(printed, dead), 1u) << printed;
    EXPECT_TRUE(EventsOf(co, RecordedEvent::Kind::Error).empty());
    EXPECT_EQ(co.Close(), 0);
}

// An application whose receipt failed on paper end, killed without answering its ErrorEvent: once
// the paper is in, the next application's enable sets the printer up and its synchronous receipt
// prints at once; the dead one's failure holds nothing up.
TEST_F(PortPrinterLineRecoveryTest, AKilledTillsUnansweredErrorDoesNotHoldUpTheNext) {
    const std::string name = Profile("PX620");
    platform::UniqueHandle unanswered(
        ::CreateEventA(nullptr, TRUE, FALSE, ("Tallyra_ErrorUnanswered_" + name).c_str()));
    ASSERT_TRUE(unanswered.Valid());
    Printer([](EscPosPrinter& p, uint32_t) { p.SetPrintDelay(1500); });
    ASSERT_NO_FATAL_FAILURE(KillAHolderWithFiveReceipts(name, [&] {
        if (Printed().find("Dead 1\n") != std::string::npos)
            Printer([](EscPosPrinter& p, uint32_t now) { p.SetPaperEnd(true, now); });
        return ::WaitForSingleObject(unanswered.Get(), 0) == WAIT_OBJECT_0;
    }));
    Printer([](EscPosPrinter& p, uint32_t now) {
        p.SetPrintDelay(EscPosPrinter::kDefaultPrintDelayMs);
        p.SetPaperEnd(false, now);
    });

    harness::StandInControlObject co;
    ASSERT_NO_FATAL_FAILURE(Enable(co, name)) << "the set-up did not reach the printer";
    EXPECT_EQ(PrintBounded(co, "Next receipt\n"), 0);
    EXPECT_TRUE(printer_.WaitForPrinted("Next receipt\n", kPatienceMs));
    EXPECT_EQ(Printed().find("Dead 3"), std::string::npos) << Printed();
    // Its asynchronous receipts complete, and the device is idle again after them.
    ASSERT_EQ(Set(co, kAsyncMode, 1), 0);
    for (const char* text : {"Next async 1\n", "Next async 2\n", "Next async 3\n"})
        EXPECT_EQ(co.CallLong(L"PrintNormal", {2, text}), 0);
    ASSERT_TRUE(WaitForEventsOf(co, RecordedEvent::Kind::OutputComplete, 3));
    EXPECT_TRUE(harness::PumpUntil([&] { return co.GetPropertyNumber(prop::kState) == 2; }, kPatienceMs));
    EXPECT_EQ(co.Close(), 0);
}

// A PX620 whose paper ends after a receipt's text is on the paper and before the printer confirmed
// it: the printer's confirmation, which comes after the paper end, says the receipt printed. It
// completes (its OutputCompleteEvent), the next one fails with paper end, and neither Retry prints
// the confirmed receipt again nor Clear reports it as failed.
TEST_F(PortPrinterLineRecoveryTest, AReceiptPrintedJustBeforeThePaperRanOutCompletesOnce) {
    struct Row {
        const char* name;
        long response;
        size_t completed;  // receipts that complete, from the first
    };
    for (const Row& row : {Row{"retry", 11, 5}, Row{"clear", 12, 2}}) {
        SCOPED_TRACE(row.name);
        harness::StandInControlObject co;
        Enable(co, Profile("PX620"));
        ASSERT_TRUE(WaitForStatusUpdate(co, 26));
        const std::string before = Printed();
        Printer([](EscPosPrinter& p, uint32_t) { p.SetPrintDelay(3000); });
        ASSERT_EQ(Set(co, kAsyncMode, 1), 0);
        // The cashier loads the paper while the application looks at the ErrorEvent.
        co.Events().SetHandler([&](const RecordedEvent& e) {
            if (e.kind == RecordedEvent::Kind::Error)
                Printer([](EscPosPrinter& p, uint32_t now) { p.SetPaperEnd(false, now); });
        });
        co.Events().SetErrorResponse(row.response);
        const std::string tag = std::string(row.name) + " receipt ";
        std::vector<long> ids;
        for (int i = 1; i <= 5; ++i) {
            ASSERT_EQ(co.CallLong(L"PrintNormal", {2, tag + std::to_string(i) + "\n"}), 0);
            ids.push_back(co.GetPropertyNumber(prop::kOutputId));
        }
        ASSERT_TRUE(harness::PumpUntil(
            [&] { return Printed().find(tag + "2\n", before.size()) != std::string::npos; }, kPatienceMs));
        Printer([](EscPosPrinter& p, uint32_t now) { p.SetPaperEnd(true, now); });
        ASSERT_TRUE(WaitForEventsOf(co, RecordedEvent::Kind::Error, 1));
        ASSERT_TRUE(WaitForEventsOf(co, RecordedEvent::Kind::OutputComplete, row.completed));
        // A synchronous receipt behind them all: once it has printed, nothing of theirs is to come.
        Printer([](EscPosPrinter& p, uint32_t) { p.SetPrintDelay(EscPosPrinter::kDefaultPrintDelayMs); });
        ASSERT_EQ(Set(co, kAsyncMode, 0), 0);
        // A synchronous print is checked against the paper as the service last heard of it, and the
        // printer was offline: the first print after that may answer 108.
        ASSERT_TRUE(WaitForStatusUpdate(co, 26)) << ::testing::PrintToString(StatusUpdates(co));
        long last = OPOS_E_OFFLINE;
        EXPECT_TRUE(harness::PumpUntil(
            [&] { return (last = PrintBounded(co, "Last of all\n")) != OPOS_E_OFFLINE; }, kPatienceMs));
        EXPECT_EQ(last, 0);
        ASSERT_TRUE(printer_.WaitForPrinted("Last of all\n", kPatienceMs));

        const std::vector<RecordedEvent> errors = EventsOf(co, RecordedEvent::Kind::Error);
        for (const RecordedEvent& error : errors) {
            EXPECT_EQ(error.values[0], 114);
            EXPECT_EQ(error.values[1], 203);
        }
        std::map<long, int> completions;
        for (const RecordedEvent& e : EventsOf(co, RecordedEvent::Kind::OutputComplete))
            ++completions[e.values[0]];
        std::map<long, int> expected;
        for (size_t i = 0; i < row.completed; ++i) expected[ids[i]] = 1;
        EXPECT_EQ(completions, expected) << "each completed receipt reported once";
        const std::string printed = Printed().substr(before.size());
        for (int i = 1; i <= 5; ++i) {
            const size_t times = static_cast<size_t>(i) <= row.completed ? 1u : 0u;
            EXPECT_EQ(Occurrences(printed, tag + std::to_string(i) + "\n"), times) << i << ": " << printed;
        }
        co.Events().SetHandler(nullptr);
        EXPECT_EQ(co.Close(), 0);
    }
}

}  // namespace
