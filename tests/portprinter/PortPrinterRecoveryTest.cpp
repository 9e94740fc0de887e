// The port printer through faults, end to end against the real PrinterPort.exe: a printer that
// restarts under queued receipts, an application that prints from inside its ErrorEvent handler, a
// text too long for the printer's work buffer, the printer reset. Each receipt must come through
// once, and no call may hang. In a Wine prefix of its own.
#include "tests/portprinter/PortPrinterFixture.h"

namespace {

using namespace pptest;

class PortPrinterRecoveryTest : public PortPrinterServiceTest {
  protected:
    bool WaitForPrinterLive() {
        return harness::PumpUntil(
            [&] { return printer_.With([](EscPosPrinter& p, uint32_t) { return p.Cts(); }); }, kPatienceMs);
    }
    size_t TimesPrinted(const std::string& text) {
        return printer_.With([&](EscPosPrinter& p, uint32_t) {
            size_t count = 0;
            for (size_t at = p.printed().find(text); at != std::string::npos;
                 at = p.printed().find(text, at + 1))
                ++count;
            return count;
        });
    }
};

// Five asynchronous receipts on a PX620; the printer restarts (switched off and on, and its power-on
// notice) while the third prints. The application answers each ErrorEvent with Retry at once. The
// retried receipt waits at the port server for the printer to come back rather than failing again,
// the service sets the printer up before it, and every receipt completes once: one ErrorEvent for
// the one failure, one OutputCompleteEvent for each receipt, each receipt's end printed once (the
// third starts twice: the restart cut it).
TEST_F(PortPrinterRecoveryTest, ARestartUnderQueuedReceiptsPrintsEachOnceAfterTheSetUp) {
    struct Row {
        const char* name;
        bool offForAWhile;
    };
    int round = 0;
    for (const Row& row : {Row{"off for a while", true}, Row{"off and at once on", false}}) {
        SCOPED_TRACE(row.name);
        const std::string tag = "R" + std::to_string(++round) + " ";
        harness::StandInControlObject co;
        ASSERT_NO_FATAL_FAILURE(Enable(co, Profile("PX620")));
        Printer([](EscPosPrinter& p, uint32_t) { p.SetLineTime(150); });
        ASSERT_EQ(Set(co, kAsyncMode, 1), 0);
        co.Events().SetErrorResponse(11);
        std::vector<long> ids;
        for (int i = 1; i <= 5; ++i) {
            const std::string receipt = tag + "Receipt " + std::to_string(i) + "\nItem\nItem\n" + tag +
                                        "End " + std::to_string(i) + "\n";
            ASSERT_EQ(co.CallLong(L"PrintNormal", {2, receipt.c_str()}), 0);
            ids.push_back(co.GetPropertyNumber(prop::kOutputId));
        }
        const size_t setUps = Taken(kLeftMargin);
        ASSERT_TRUE(printer_.WaitForPrinted(tag + "Receipt 3\n", kPatienceMs));
        platform::UniqueHandle notExist = LineEvent("NotExist");
        Printer([](EscPosPrinter& p, uint32_t now) { p.PowerOff(now); });
        if (row.offForAWhile) {
            ASSERT_TRUE(harness::PumpUntil(
                [&] { return ::WaitForSingleObject(notExist.Get(), 0) == WAIT_OBJECT_0; }, kPatienceMs));
        }
        Printer([](EscPosPrinter& p, uint32_t now) { p.PowerOn(now); });
        ASSERT_TRUE(WaitForPrinterLive());
        Printer([](EscPosPrinter& p, uint32_t now) { p.SendPowerNotice(0x31, now); });

        ASSERT_TRUE(harness::PumpUntil(
            [&] { return EventsOf(co, RecordedEvent::Kind::OutputComplete).size() >= ids.size(); },
            3 * kPatienceMs))
            << EventsOf(co, RecordedEvent::Kind::Error).size() << " ErrorEvents";
        std::vector<long> completed;
        for (const RecordedEvent& e : EventsOf(co, RecordedEvent::Kind::OutputComplete))
            completed.push_back(e.values[0]);
        std::sort(completed.begin(), completed.end());
        EXPECT_EQ(completed, ids) << "each receipt reported once";
        EXPECT_LE(EventsOf(co, RecordedEvent::Kind::Error).size(), 1u) << "one failure, one ErrorEvent";
        for (int i = 1; i <= 5; ++i)
            EXPECT_EQ(TimesPrinted(tag + "End " + std::to_string(i) + "\n"), 1u) << "receipt " << i;
        EXPECT_GT(Taken(kLeftMargin), setUps) << "the printer was set up again";
        EXPECT_TRUE(harness::PumpUntil([&] { return co.GetPropertyNumber(prop::kState) == 2; }, kPatienceMs));
        Printer([](EscPosPrinter& p, uint32_t) { p.SetLineTime(0); });
        EXPECT_EQ(co.Close(), 0);
    }
}

// The paper ends under an asynchronous receipt; inside its ErrorEvent handler the cashier loads
// paper and the application prints a synchronous note before it answers. The note would wait
// behind the failed receipt, which waits for that answer: it answers busy (113) at once, and the
// receipt, retried, prints.
TEST_F(PortPrinterRecoveryTest, ASynchronousPrintInsideTheErrorHandlerAnswersBusyAtOnce) {
    harness::StandInControlObject co;
    ASSERT_NO_FATAL_FAILURE(Enable(co, Profile()));
    ASSERT_TRUE(WaitForStatusUpdate(co, 26));
    ASSERT_EQ(Set(co, kAsyncMode, 1), 0);
    long note = -1, asyncNote = -1;
    co.Events().SetHandler([&](const RecordedEvent& e) {
        if (e.kind != RecordedEvent::Kind::Error || note != -1) return;
        Printer([](EscPosPrinter& p, uint32_t now) { p.SetPaperEnd(false, now); });
        Set(co, kAsyncMode, 0);
        note = PrintBounded(co, "Synchronous note\n");
        // Asynchronous output is queued behind the failed receipt, in order.
        Set(co, kAsyncMode, 1);
        asyncNote = co.CallLong(L"PrintNormal", {2, "Asynchronous note\n"});
    });
    co.Events().SetErrorResponse(11);
    Printer([](EscPosPrinter& p, uint32_t now) { p.SetPaperEnd(true, now); });
    ASSERT_TRUE(WaitForStatusUpdate(co, 24));
    EXPECT_EQ(PrintAfterLineLoss(co, "Failed receipt\n"), 0);
    ASSERT_TRUE(WaitForEventsOf(co, RecordedEvent::Kind::Error, 1));
    EXPECT_EQ(note, OPOS_E_BUSY);
    EXPECT_EQ(asyncNote, 0);
    ASSERT_TRUE(WaitForEventsOf(co, RecordedEvent::Kind::OutputComplete, 2));
    const std::string printed = printer_.With([](EscPosPrinter& p, uint32_t) { return p.printed(); });
    EXPECT_LT(printed.find("Failed receipt"), printed.find("Asynchronous note")) << printed;
    EXPECT_EQ(printed.find("Synchronous note"), std::string::npos);
    EXPECT_EQ(co.Close(), 0);
}

// The printer's work buffer holds 64 KB of translated text: a longer text is refused (106) before
// anything of it prints, where it used to print as much as fitted and answer 0. A text that fits
// prints whole.
TEST_F(PortPrinterRecoveryTest, TextLongerThanTheWorkBufferIsRefusedBeforeAnythingPrints) {
    harness::StandInControlObject co;
    ASSERT_NO_FATAL_FAILURE(Enable(co, Profile()));
    const auto lines = [](int count) {
        std::string text;
        char line[48];
        for (int i = 0; i < count; ++i) {
            std::snprintf(line, sizeof line, "Line %04d of a long receipt..............\n", i);
            text += line;
        }
        return text;
    };
    const std::string tooLong = lines(2000);  // 84,000 bytes
    EXPECT_EQ(co.CallLong(L"ValidateData", {2, tooLong.c_str()}), OPOS_E_ILLEGAL);
    EXPECT_EQ(co.CallLong(L"PrintNormal", {2, tooLong.c_str()}), OPOS_E_ILLEGAL);
    const std::string fits = lines(1500);  // 63,000 bytes
    EXPECT_EQ(co.CallLong(L"PrintNormal", {2, fits.c_str()}), 0);
    EXPECT_TRUE(printer_.WaitForPrinted("Line 1499 of a long receipt", kPatienceMs));
    EXPECT_EQ(TimesPrinted("Line 0000 "), 1u) << "nothing of the refused text printed";
    EXPECT_EQ(co.Close(), 0);
}

// DirectIO 100 resets the printer and sets it up again before it answers: its wait for the printer's
// start outlasts the port server's hold on the line after the reset.
TEST_F(PortPrinterRecoveryTest, DirectIO100AnswersWithThePrinterSetUpAgain) {
    harness::StandInControlObject co;
    ASSERT_NO_FATAL_FAILURE(Enable(co, Profile()));
    const size_t setUps = Taken(kLeftMargin);
    long data = 0;
    BSTR text = ::SysAllocString(L"");
    EXPECT_EQ(co.CallLong(L"DirectIO", {100, &data, &text}), 0);
    ::SysFreeString(text);
    EXPECT_EQ(Taken(kLeftMargin), setUps + 1) << "the set-up went out before DirectIO answered";
    EXPECT_EQ(co.Close(), 0);
}

}  // namespace
