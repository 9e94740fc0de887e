// PortPrinterService.dll end to end: registered as an installer registers it, created by ProgID
// through the stand-in control object, bound to the real PrinterPort.exe (started by COM), which
// serves the ESC/POS printer simulator on a named pipe. The suite runs in a Wine prefix of its own:
// the power-fail event and the line's named events it sets are its own.
#include "tests/portprinter/PortPrinterFixture.h"

namespace {

using namespace pptest;

const testing::Environment* const kLibrary =
    testing::AddGlobalTestEnvironment(new harness::LibraryRegistration(L"PortPrinterService.dll"));

TEST_F(PortPrinterServiceTest, EnablingSendsTheInitialisationAndReportsTheSensors) {
    harness::StandInControlObject co;
    EXPECT_EQ(co.Create("POSPrinter", Profile()), 0);
    EXPECT_EQ(co.GetPropertyNumber(prop::kCapPowerReporting), 2) << "before OpenService";
    co.Close();
    Enable(co, Profile());
    EXPECT_EQ(co.GetPropertyNumber(prop::kCapPowerReporting), 1);
    // The whole string, in the printer's order: Line_Chars 48 is the list's second entry (font B),
    // Line_Spacing 24 dots, neither listed character set is the system's.
    const std::vector<std::vector<uint8_t>> initialisation = {
        {0x1B, 0x3D, 0x01}, {0x1B, 0x61, 0x00}, {0x1B, 0x21, 0x01},       {0x1D, 0x42, 0x00},
        {0x1C, 0x21, 0x00}, {0x1B, 0x74, 0x00}, {0x1B, 0x52, 0x00},       {0x1C, 0x43, 0x00},
        {0x1B, 0x33, 0x30}, {0x1B, 0x7B, 0x00}, {0x1B, 0x63, 0x34, 0xFC}, {0x1D, 0x4C, 0x00, 0x00},
        {0x1D, 0x62, 0x00}};
    const std::vector<std::vector<uint8_t>> taken = printer_.With([](EscPosPrinter& p, uint32_t) {
        std::vector<std::vector<uint8_t>> all;
        for (const escsim::TakenCommand& c : p.commands()) all.push_back(c.bytes);
        return all;
    });
    auto first = std::search(taken.begin(), taken.end(), initialisation.begin(), initialisation.end());
    EXPECT_NE(first, taken.end()) << "the initialisation as one run of commands";
    EXPECT_EQ(co.GetPropertyNumber(kRecLineChars), 48);
    EXPECT_EQ(co.GetPropertyNumber(kCharacterSet), 998);
    EXPECT_EQ(co.GetPropertyNumber(kCapCharacterSet), 11);
    EXPECT_EQ(co.GetPropertyString(prop::kDeviceName), "PX-520 POSPrinter");
    // Cover closed and good paper, as the printer's status word says.
    ASSERT_TRUE(harness::PumpUntil([&] { return StatusUpdates(co).size() >= 2; }, kPatienceMs));
    EXPECT_EQ(StatusUpdates(co), (std::vector<long>{12, 26}));
    EXPECT_EQ(co.Close(), 0);
}

TEST_F(PortPrinterServiceTest, ReceiptSettingsAndDirectIOSendTheirByteStrings) {
    harness::StandInControlObject co;
    Enable(co, Profile());
    struct Case {
        long index;
        long value;
        std::vector<uint8_t> sent;
    };
    const Case cases[] = {
        {kRecLineSpacing, 30, {0x1B, 0x33, 0x3C}},
        {kCharacterSet, 932, {0x1B, 0x52, 0x08}},
        {kRecLineChars, 40, {0x1B, 0x21, 0x00}},  // 42: font A
        {kRecLetterQuality, 1, {0x1D, 0x62, 0x01}},
    };
    for (const Case& c : cases) {
        const size_t before = Taken(c.sent);
        EXPECT_EQ(Set(co, c.index, c.value), 0) << c.index;
        EXPECT_TRUE(printer_.WaitForCommand(c.sent, before + 1, kPatienceMs)) << c.index;
    }
    EXPECT_EQ(co.GetPropertyNumber(kRecLineChars), 42);
    EXPECT_EQ(co.GetPropertyNumber(kRecSidewaysMaxChars), 92);
    EXPECT_EQ(co.GetPropertyNumber(kRecLinesToPaperCut), 6);
    EXPECT_EQ(co.GetPropertyNumber(kCharacterSet), 932);
    EXPECT_EQ(Set(co, kMapMode, 2), 0);
    EXPECT_EQ(co.GetPropertyNumber(kRecLineSpacing), 212) << "30 dots in twips";
    EXPECT_EQ(Set(co, kCharacterSet, 850), 106) << "not listed";
    EXPECT_EQ(Set(co, 8008, 40), 106) << "no journal";
    co.CallLong(L"SetPropertyString", {1008001, "437"});
    EXPECT_EQ(co.GetPropertyNumber(prop::kResultCode), 106) << "no string can be set";

    // DirectIO 5: the leading hexadecimal pairs of the text.
    long data = 0;
    BSTR text = ::SysAllocString(L"1b40zz");
    const size_t resets = Taken({0x1B, 0x40});
    EXPECT_EQ(co.CallLong(L"DirectIO", {5, &data, &text}), 0);
    EXPECT_TRUE(printer_.WaitForCommand({0x1B, 0x40}, resets + 1, kPatienceMs));
    ::SysFreeString(text);
    text = ::SysAllocString(L"");
    EXPECT_EQ(co.CallLong(L"DirectIO", {3, &data, &text}), 106);
    // DirectIO 100: the printer is reset through the port server and initialised again.
    const std::vector<uint8_t> leftMargin{0x1D, 0x4C, 0x00, 0x00};
    const size_t initialisations = Taken(leftMargin);
    EXPECT_EQ(co.CallLong(L"DirectIO", {100, &data, &text}), 0);
    EXPECT_TRUE(printer_.WaitForCommand(leftMargin, initialisations + 1, kPatienceMs));
    ::SysFreeString(text);
    EXPECT_EQ(co.Close(), 0);
}

// DirectIO 100 through a port server that could not reset the printer (it keeps CTS whatever DTR
// does): the port server's 111 is the answer, even before the printer was ever set up.
TEST_F(PortPrinterServiceTest, DirectIO100AnswersAResetThatFailed) {
    harness::StandInControlObject co;
    Printer([](EscPosPrinter& p, uint32_t) { p.SetIgnoresDtr(true); });
    ASSERT_EQ(co.Open("POSPrinter", Profile()), 0);
    ASSERT_EQ(co.CallLong(L"Claim", {static_cast<long>(kPatienceMs)}), 0);
    ASSERT_TRUE(harness::PumpUntil([&] { return Taken({0x1D, 0x61, 0xFF}) > 0; }, kPatienceMs));
    long data = 0;
    BSTR text = ::SysAllocString(L"");
    EXPECT_EQ(co.CallLong(L"DirectIO", {100, &data, &text}), 111);
    ::SysFreeString(text);
    EXPECT_EQ(co.Close(), 0);
}

TEST_F(PortPrinterServiceTest, CoverAndPaperChangesBecomeStatusUpdates) {
    harness::StandInControlObject co;
    Enable(co, Profile());
    ASSERT_TRUE(WaitForStatusUpdate(co, 26));
    struct Step {
        bool cover, nearEnd, end;
        long update;
    };
    const Step steps[] = {
        {true, false, false, 11}, {false, false, false, 12}, {false, true, false, 25},
        {false, true, true, 24},  {false, false, false, 26},  // paper back: both sensors at once
    };
    for (const Step& s : steps) {
        Printer([&](EscPosPrinter& p, uint32_t now) {
            p.SetCoverOpen(s.cover, now);
            p.SetPaperNearEnd(s.nearEnd, now);
            p.SetPaperEnd(s.end, now);
        });
        EXPECT_TRUE(WaitForStatusUpdate(co, s.update))
            << s.update << " after " << testing::PrintToString(StatusUpdates(co));
    }
    EXPECT_EQ(StatusUpdates(co), (std::vector<long>{12, 26, 11, 12, 25, 24, 26}));
    EXPECT_EQ(co.Close(), 0);
}

TEST_F(PortPrinterServiceTest, LineLossAndPowerFailureAreReportedAndRefuseTheEnable) {
    harness::StandInControlObject co;
    Enable(co, Profile(), 1);
    ASSERT_TRUE(WaitForStatusUpdate(co, 2001));
    EXPECT_EQ(co.GetPropertyNumber(prop::kPowerState), 2001);
    platform::UniqueHandle notExist = LineEvent("NotExist");
    platform::UniqueHandle powerFail = OpenPowerFailEvent();
    for (HANDLE lost : {notExist.Get(), powerFail.Get()}) {
        ::SetEvent(lost);
        ASSERT_TRUE(WaitForStatusUpdate(co, 2004))
            << (lost == notExist.Get() ? "NotExist " : "power failure ")
            << testing::PrintToString(StatusUpdates(co));
        EXPECT_EQ(co.GetPropertyNumber(prop::kPowerState), 2004);
        EXPECT_EQ(co.GetPropertyNumber(prop::kState), 4);
        ::ResetEvent(lost);
        ASSERT_TRUE(WaitForStatusUpdate(co, 2001));
        // The printer is initialised again once the line is back.
        EXPECT_TRUE(WaitReady(co));
    }
    EXPECT_EQ(StatusUpdates(co), (std::vector<long>{12, 26, 2001, 2004, 2001, 2004, 2001}));

    // Disabled, a power failure refuses the enable and leaves nothing switched on.
    EXPECT_EQ(Set(co, prop::kDeviceEnabled, 0), 0);
    ::SetEvent(powerFail.Get());
    EXPECT_EQ(Set(co, prop::kDeviceEnabled, 1), 107);
    EXPECT_EQ(co.GetPropertyNumber(prop::kDeviceEnabled), 0);
    EXPECT_EQ(co.GetPropertyNumber(prop::kPowerState), 2000);
    ::ResetEvent(powerFail.Get());
    EXPECT_EQ(co.Close(), 0);
}

// The printer switched off while enabled: it reads 2004 with its StatusUpdate, CheckHealth gives the
// printer's answer, and enabling it again is refused with 107 (after the wait for the line).
TEST_F(PortPrinterServiceTest, APrinterSwitchedOffReads2004AndRefusesTheEnable) {
    harness::StandInControlObject co;
    Enable(co, Profile(), 1);
    ASSERT_TRUE(WaitForStatusUpdate(co, 2001));
    EXPECT_EQ(co.CallLong(L"CheckHealth", {1}), 0);
    Printer([](EscPosPrinter& p, uint32_t now) { p.PowerOff(now); });
    ASSERT_TRUE(WaitForStatusUpdate(co, 2004));
    EXPECT_EQ(co.GetPropertyNumber(prop::kPowerState), 2004);
    EXPECT_EQ(co.GetPropertyNumber(prop::kState), 4);
    EXPECT_EQ(co.CallLong(L"CheckHealth", {1}), 107);
    EXPECT_EQ(co.GetPropertyString(prop::kCheckHealthText), "Internal HCheck: Fail");
    EXPECT_EQ(Set(co, prop::kDeviceEnabled, 0), 0);
    EXPECT_EQ(Set(co, prop::kDeviceEnabled, 1), 107);
    EXPECT_EQ(co.GetPropertyNumber(prop::kDeviceEnabled), 0);
    EXPECT_EQ(co.GetPropertyNumber(prop::kPowerState), 2000);
    EXPECT_EQ(co.Close(), 0);
    // Meanwhile the port server asked the silent line for the printer's status: those queries, and
    // nothing else, the printer did not take.
    Printer([](EscPosPrinter& p, uint32_t) {
        for (const escsim::Refused& r : p.refused()) {
            EXPECT_EQ(r.reason, escsim::Refusal::kWhileResetting) << p.DescribeRefusals();
            EXPECT_EQ(r.bytes, kStatusQuery) << p.DescribeRefusals();
        }
        p.ClearRefusals();
    });
}

// A printer that is not ready when it is enabled (its cover open, so busy for the whole wait) is
// enabled all the same and reads 2004 with its StatusUpdate, never 2001 first; 2001 follows once it
// is ready.
TEST_F(PortPrinterServiceTest, EnablingAPrinterThatIsNotReadyReports2004) {
    harness::StandInControlObject co;
    ASSERT_EQ(co.Open("POSPrinter", Profile()), 0);
    ASSERT_EQ(co.CallLong(L"Claim", {static_cast<long>(kPatienceMs)}), 0);
    EXPECT_EQ(Set(co, prop::kPowerNotify, 1), 0);
    // The port server has set the printer up, and then heard it report itself offline.
    ASSERT_TRUE(harness::PumpUntil([&] { return Taken({0x1D, 0x61, 0xFF}) > 0; }, kPatienceMs));
    Printer([](EscPosPrinter& p, uint32_t now) { p.SetCoverOpen(true, now); });
    platform::UniqueHandle busy = LineEvent("Busy");
    ASSERT_TRUE(harness::PumpUntil([&] { return ::WaitForSingleObject(busy.Get(), 0) == WAIT_OBJECT_0; },
                                   kPatienceMs));
    EXPECT_EQ(Set(co, prop::kDeviceEnabled, 1), 0);
    ASSERT_TRUE(harness::PumpUntil([&] { return HasStatusUpdate(co, 2004); }, kPatienceMs));
    EXPECT_EQ(co.GetPropertyNumber(prop::kPowerState), 2004);
    EXPECT_FALSE(HasStatusUpdate(co, 2001)) << testing::PrintToString(StatusUpdates(co));
    Printer([](EscPosPrinter& p, uint32_t now) { p.SetCoverOpen(false, now); });
    ASSERT_TRUE(harness::PumpUntil([&] { return HasStatusUpdate(co, 2001); }, kPatienceMs));
    EXPECT_EQ(co.GetPropertyNumber(prop::kPowerState), 2001);
    EXPECT_EQ(co.Close(), 0);
}

// A printer that started again while enabled has lost its set-up, whether it says so with its
// power-on notice or was switched off and on without one: the initialisation goes out again before
// the next receipt prints.
TEST_F(PortPrinterServiceTest, APrinterThatStartedAgainIsInitialisedBeforeTheNextReceipt) {
    struct Row {
        const char* name;
        bool switchedOff;
    };
    for (const Row& row : {Row{"its power-on notice", false}, Row{"switched off and on", true}}) {
        SCOPED_TRACE(row.name);
        harness::StandInControlObject co;
        Enable(co, Profile());
        // Enabled again now that the printer is idle: the enable sets it up itself.
        EXPECT_EQ(Set(co, prop::kDeviceEnabled, 0), 0);
        EXPECT_EQ(Set(co, prop::kDeviceEnabled, 1), 0);
        ASSERT_TRUE(WaitReady(co));
        const size_t commandsBefore =
            printer_.With([](EscPosPrinter& p, uint32_t) { return p.commands().size(); });
        const size_t setUpsBefore = Taken(kLeftMargin);
        if (row.switchedOff) {
            platform::UniqueHandle notExist = LineEvent("NotExist");
            Printer([](EscPosPrinter& p, uint32_t now) { p.PowerOff(now); });
            ASSERT_TRUE(harness::PumpUntil(
                [&] { return ::WaitForSingleObject(notExist.Get(), 0) == WAIT_OBJECT_0; }, kPatienceMs));
            Printer([](EscPosPrinter& p, uint32_t now) { p.PowerOn(now); });
        } else {
            Printer([](EscPosPrinter& p, uint32_t now) { p.SendPowerNotice(0x31, now); });
        }
        // The service sets the printer up again on its own, whether or not it saw the printer gone:
        // the port server tells it once the printer is back.
        ASSERT_TRUE(printer_.WaitForCommand(kLeftMargin, setUpsBefore + 1, 2 * kPatienceMs))
            << "the printer was not set up again";
        // The port server takes no output until it has seen that set-up through; the receipt waits
        // for it rather than being refused (113). A printer that was switched off may still answer
        // busy (108) while it finishes starting.
        std::vector<long> answers;
        ASSERT_TRUE(harness::PumpUntil(
            [&] {
                answers.push_back(co.CallLong(L"PrintNormal", {2, "\x1b|cAStarted again\n"}));
                return answers.back() != OPOS_E_OFFLINE || !row.switchedOff;
            },
            kPatienceMs));
        EXPECT_EQ(answers.back(), 0) << ::testing::PrintToString(answers);
        EXPECT_TRUE(printer_.WaitForPrinted("Started again", kPatienceMs));
        const std::vector<std::vector<uint8_t>> after = printer_.With([&](EscPosPrinter& p, uint32_t) {
            std::vector<std::vector<uint8_t>> taken;
            for (size_t i = commandsBefore; i < p.commands().size(); ++i)
                taken.push_back(p.commands()[i].bytes);
            return taken;
        });
        const auto centred = std::find(after.begin(), after.end(), Bytes({0x1B, 0x61, 0x01}));
        ASSERT_NE(centred, after.end());
        EXPECT_NE(std::find(after.begin(), centred, kLeftMargin), centred)
            << "no initialisation before the receipt";
        EXPECT_EQ(co.Close(), 0);
    }
}

// The output thread wakes when the line's Busy event comes, not only at its next look at the line:
// on a clock that does not move, so that no look comes, the printer going busy is still reported.
TEST_F(PortPrinterServiceTest, ThePrinterGoingBusyIsReportedAsItComes) {
    platform::ManualClock clock(1000);
    ServiceEnvironment environment;
    environment.clock = &clock;
    auto* raw = new portprinter::CPOSPrinter(environment, portprinter::kPortServerProgId);
    platform::ComPtr<IDispatch> service(static_cast<IDispatch*>(raw));
    raw->Release();
    harness::StandInControlObject co;
    ASSERT_EQ(co.OpenWith(service.Get(), "POSPrinter", Profile()), 0);
    ASSERT_EQ(co.CallLong(L"Claim", {static_cast<long>(kPatienceMs)}), 0);
    // Enabled once the line is up: the initialisation then goes at once, without a look.
    platform::UniqueHandle busy = LineEvent("Busy");
    platform::UniqueHandle cts = LineEvent("CTS");
    ASSERT_TRUE(harness::PumpUntil(
        [&] {
            return ::WaitForSingleObject(busy.Get(), 0) != WAIT_OBJECT_0 &&
                   ::WaitForSingleObject(cts.Get(), 0) == WAIT_OBJECT_0;
        },
        kPatienceMs));
    EXPECT_EQ(Set(co, prop::kPowerNotify, 1), 0);
    ASSERT_EQ(Set(co, prop::kDeviceEnabled, 1), 0);
    ASSERT_TRUE(WaitForStatusUpdate(co, 2001));
    // The thread leaves Busy out of its waits from the wake it had for it (the line's start) until
    // it wakes with Busy clear: the second job's result wakes it so at the latest.
    ASSERT_TRUE(harness::PumpUntil([&] { return ::WaitForSingleObject(busy.Get(), 0) != WAIT_OBJECT_0; },
                                   kPatienceMs));
    EXPECT_EQ(co.CallLong(L"PrintNormal", {2, "One\n"}), 0);
    EXPECT_EQ(co.CallLong(L"PrintNormal", {2, "Two\n"}), 0);

    ::SetEvent(busy.Get());
    EXPECT_TRUE(WaitForStatusUpdate(co, 2004)) << testing::PrintToString(StatusUpdates(co));
    EXPECT_EQ(co.GetPropertyNumber(prop::kPowerState), 2004);
    ::ResetEvent(busy.Get());
    // Back at the next look, once the clock has moved on.
    EXPECT_TRUE(harness::PumpUntil(
        [&] {
            clock.Advance(100);
            return StatusUpdates(co).back() == 2001;
        },
        kPatienceMs))
        << testing::PrintToString(StatusUpdates(co));
    EXPECT_EQ(co.Close(), 0);
}

// Another application holds the printer: a claim without waiting times out, and the claim is free
// once that application has gone.
TEST_F(PortPrinterServiceTest, AClaimHeldByAnotherProcessTimesOut) {
    const std::string name = Profile();
    const std::unique_ptr<harness::ChildProcess> holder =
        harness::StartClaimHolder("POSPrinter", name, "", kPatienceMs);
    ASSERT_TRUE(holder) << "the holder did not claim";

    harness::StandInControlObject co;
    ASSERT_EQ(co.Open("POSPrinter", name), 0);
    EXPECT_EQ(co.CallLong(L"Claim", {0}), 112);
    EXPECT_EQ(co.GetPropertyNumber(prop::kClaimed), 0);
    EXPECT_EQ(Set(co, prop::kDeviceEnabled, 1), 103);
    harness::ServerHeldByKilledClient(L"PrinterPort.exe");
    holder->Kill();
    EXPECT_EQ(co.CallLong(L"Claim", {static_cast<long>(kPatienceMs)}), 0)
        << "the holder's claim went with it";
    EXPECT_EQ(Set(co, prop::kDeviceEnabled, 1), 0);
    EXPECT_EQ(co.Close(), 0);
}

// ---------------------------------------------------------------------------------------------
// Printing

TEST_F(PortPrinterServiceTest, PrintNormalPrintsSynchronouslyAndAsynchronously) {
    harness::StandInControlObject co;
    Enable(co, Profile());
    EXPECT_EQ(co.CallLong(L"PrintNormal", {2, "Synchronous line\n"}), 0);
    EXPECT_TRUE(printer_.WaitForPrinted("Synchronous line", kPatienceMs));
    EXPECT_EQ(co.GetPropertyNumber(prop::kState), 2);

    // Asynchronous: OutputIDs 2 and 3, each completed with its own number.
    EXPECT_EQ(Set(co, kAsyncMode, 1), 0);
    EXPECT_EQ(co.CallLong(L"PrintNormal", {2, "First output\n"}), 0);
    EXPECT_EQ(co.GetPropertyNumber(prop::kOutputId), 2);
    EXPECT_EQ(co.CallLong(L"PrintNormal", {2, "\x1b|bCSecond output\n"}), 0);
    EXPECT_EQ(co.GetPropertyNumber(prop::kOutputId), 3);
    ASSERT_TRUE(WaitForEventsOf(co, RecordedEvent::Kind::OutputComplete, 2));
    const std::vector<RecordedEvent> completed = EventsOf(co, RecordedEvent::Kind::OutputComplete);
    EXPECT_EQ(completed[0].values[0], 2);
    EXPECT_EQ(completed[1].values[0], 3);
    EXPECT_TRUE(printer_.WaitForPrinted("Second output", kPatienceMs));
    EXPECT_GE(Taken({0x1B, 0x45, 0x01}), 1u) << "bold";
    EXPECT_TRUE(harness::PumpUntil([&] { return co.GetPropertyNumber(prop::kState) == 2; }, kPatienceMs));
    EXPECT_EQ(co.Close(), 0);
}

TEST_F(PortPrinterServiceTest, TheOtherPrintMethodsAndTheirRefusals) {
    harness::StandInControlObject co;
    Enable(co, Profile());
    const size_t cuts = Taken({0x1D, 0x56, 0x01});
    EXPECT_EQ(co.CallLong(L"CutPaper", {50}), 0);
    EXPECT_EQ(co.CallLong(L"CutPaper", {100}), 0);
    EXPECT_TRUE(printer_.WaitForCommand({0x1D, 0x56, 0x01}, cuts + 2, kPatienceMs)) << "the same cut twice";
    EXPECT_EQ(co.CallLong(L"PrintImmediate", {2, "Immediate\n"}), 0);
    EXPECT_TRUE(printer_.WaitForPrinted("Immediate", kPatienceMs));

    struct Refusal {
        const wchar_t* method;
        long station;
        const char* data;
        long expected;
    };
    const Refusal refusals[] = {
        {L"PrintNormal", 2, "", 106},           {L"PrintNormal", 1, "journal\n", 106},
        {L"PrintImmediate", 4, "slip\n", 106},  {L"ValidateData", 2, "plain\n", 0},
        {L"ValidateData", 2, "\x1b|3uC", 106},  {L"ValidateData", 2, "\x1b|iCitalic", 111},
        {L"ValidateData", 2, "\x1b|100P", 106}, {L"ValidateData", 2, "\x1b|90P", 0},
    };
    for (const Refusal& r : refusals) {
        EXPECT_EQ(co.CallLong(r.method, {r.station, r.data}), r.expected) << r.data;
    }
    EXPECT_EQ(co.CallLong(L"PrintTwoNormal", {3, "a", "b"}), 106);
    EXPECT_EQ(co.Close(), 0);
}

TEST_F(PortPrinterServiceTest, PaperEndRefusesSynchronouslyAndRaisesErrorEventsAsynchronously) {
    harness::StandInControlObject co;
    Enable(co, Profile());
    ASSERT_TRUE(WaitForStatusUpdate(co, 26));
    Printer([](EscPosPrinter& p, uint32_t now) { p.SetPaperEnd(true, now); });
    ASSERT_TRUE(WaitForStatusUpdate(co, 24));
    EXPECT_EQ(PrintAfterLineLoss(co, "Not printed\n"), 114);
    EXPECT_EQ(co.GetPropertyNumber(prop::kResultCodeExtended), 203);
    EXPECT_EQ(co.GetPropertyNumber(kErrorLevel), 1);
    EXPECT_EQ(co.GetPropertyString(kErrorString), "");

    // Retry: a first Retry with the paper still out fails the output again with another ErrorEvent;
    // the paper comes back while the application looks at that one, and the output prints. The
    // printer tells the port server of the paper on its own time: a Retry that gets there first
    // finds the paper still out too and brings one more. Events reach the handler only while this
    // thread pumps, so the waits below pump.
    EXPECT_EQ(Set(co, kAsyncMode, 1), 0);
    long level = 0, station = 0;
    std::string text;
    int errorsSeen = 0;
    co.Events().SetHandler([&](const RecordedEvent& e) {
        if (e.kind != RecordedEvent::Kind::Error) return;
        level = co.GetPropertyNumber(kErrorLevel);
        station = co.GetPropertyNumber(kErrorStation);
        text = co.GetPropertyString(kErrorString);
        if (++errorsSeen > 1) Printer([](EscPosPrinter& p, uint32_t now) { p.SetPaperEnd(false, now); });
    });
    co.Events().SetErrorResponse(11);
    EXPECT_EQ(PrintAfterLineLoss(co, "Retried\n"), 0);
    ASSERT_TRUE(WaitForEventsOf(co, RecordedEvent::Kind::Error, 1));
    const auto printedRetried = [&] {
        return printer_.With([](EscPosPrinter& p, uint32_t) { return p.printed().find("Retried"); }) !=
               std::string::npos;
    };
    EXPECT_TRUE(harness::PumpUntil(printedRetried, kPatienceMs));
    ASSERT_TRUE(WaitForEventsOf(co, RecordedEvent::Kind::OutputComplete, 1));
    EXPECT_EQ(EventsOf(co, RecordedEvent::Kind::OutputComplete)[0].values[0],
              co.GetPropertyNumber(prop::kOutputId));
    const std::vector<RecordedEvent> retryErrors = EventsOf(co, RecordedEvent::Kind::Error);
    EXPECT_GE(retryErrors.size(), 2u) << "the Retry with the paper out fails again";
    for (const RecordedEvent& error : retryErrors) {
        EXPECT_EQ(error.values[0], 114);
        EXPECT_EQ(error.values[1], 203);
        EXPECT_EQ(error.values[2], 1) << "output";
    }
    EXPECT_EQ(level, 2);
    EXPECT_EQ(station, 2);
    EXPECT_EQ(text, "Paper End");
    EXPECT_TRUE(printer_.With([](EscPosPrinter& p, uint32_t) {
        return p.printed().find("Retried") == p.printed().rfind("Retried");
    })) << "printed once, however often retried";

    // Clear: the failed output and the two queued behind it are dropped. One ErrorEvent for the
    // failure, no OutputCompleteEvent for any of them, nothing of them printed once the paper is back.
    ASSERT_TRUE(WaitForStatusUpdate(co, 26));
    co.Events().SetHandler(nullptr);
    Printer([](EscPosPrinter& p, uint32_t now) { p.SetPaperEnd(true, now); });
    ASSERT_TRUE(WaitForStatusUpdate(co, 24));
    co.Events().SetErrorResponse(12);
    // The events wait until all three are queued, so that the answer finds them at the port server.
    EXPECT_EQ(Set(co, prop::kFreezeEvents, 1), 0);
    EXPECT_EQ(PrintAfterLineLoss(co, "Cleared A\n"), 0);
    EXPECT_EQ(co.CallLong(L"PrintNormal", {2, "Cleared B\n"}), 0);
    EXPECT_EQ(co.CallLong(L"PrintNormal", {2, "Cleared C\n"}), 0);
    EXPECT_EQ(Set(co, prop::kFreezeEvents, 0), 0);
    ASSERT_TRUE(WaitForEventsOf(co, RecordedEvent::Kind::Error, 2));
    EXPECT_TRUE(harness::PumpUntil([&] { return co.GetPropertyNumber(prop::kState) == 2; }, kPatienceMs));
    Printer([](EscPosPrinter& p, uint32_t now) { p.SetPaperEnd(false, now); });
    ASSERT_TRUE(WaitForStatusUpdate(co, 26));
    EXPECT_EQ(co.CallLong(L"PrintNormal", {2, "After the clear\n"}), 0);
    const long last = co.GetPropertyNumber(prop::kOutputId);
    EXPECT_TRUE(printer_.WaitForPrinted("After the clear", kPatienceMs));
    ASSERT_TRUE(WaitForEventsOf(co, RecordedEvent::Kind::OutputComplete, 2));
    EXPECT_TRUE(harness::PumpUntil([&] { return co.GetPropertyNumber(prop::kState) == 2; }, kPatienceMs));
    EXPECT_EQ(EventsOf(co, RecordedEvent::Kind::Error).size(), retryErrors.size() + 1)
        << "one ErrorEvent for each failure";
    const std::vector<RecordedEvent> completed = EventsOf(co, RecordedEvent::Kind::OutputComplete);
    ASSERT_EQ(completed.size(), 2u) << "none for the cleared outputs";
    EXPECT_EQ(completed[1].values[0], last);
    EXPECT_EQ(printer_.With([](EscPosPrinter& p, uint32_t) { return p.printed().find("Cleared"); }),
              std::string::npos);
    EXPECT_EQ(co.Close(), 0);
}

// Release drops the ErrorEvents only: the OutputCompleteEvent and the StatusUpdateEvents queued
// while the application held its events back reach it at its next enable. Without paper sensors the
// paper end shows only as the line going busy (2004) and as the failed output, after which the
// service, seeing nothing wrong in the status, goes back to idle: every event is queued by then.
TEST_F(PortPrinterServiceTest, ReleaseDropsOnlyTheErrorEvents) {
    harness::StandInControlObject co;
    const std::string name = Profile();
    profiles_.back()
        ->SetString("Receipt\\Sensor_Paper_Empty", "FALSE")
        .SetString("Receipt\\Sensor_Paper_NearEnd", "FALSE");
    ASSERT_EQ(co.Open("POSPrinter", name), 0);
    ASSERT_EQ(co.CallLong(L"Claim", {static_cast<long>(kPatienceMs)}), 0);
    EXPECT_EQ(Set(co, prop::kFreezeEvents, 1), 0);
    EXPECT_EQ(Set(co, prop::kPowerNotify, 1), 0);
    ASSERT_EQ(Set(co, prop::kDeviceEnabled, 1), 0);  // 12, the cover closed, and 2001
    ASSERT_TRUE(WaitReady(co));
    EXPECT_EQ(Set(co, kAsyncMode, 1), 0);
    EXPECT_EQ(co.CallLong(L"PrintNormal", {2, "Completed\n"}), 0);
    const long completed = co.GetPropertyNumber(prop::kOutputId);
    EXPECT_TRUE(printer_.WaitForPrinted("Completed", kPatienceMs));
    ASSERT_TRUE(harness::PumpUntil([&] { return co.GetPropertyNumber(prop::kState) == 2; }, kPatienceMs));

    Printer([](EscPosPrinter& p, uint32_t now) { p.SetPaperEnd(true, now); });
    ASSERT_TRUE(
        harness::PumpUntil([&] { return co.GetPropertyNumber(prop::kPowerState) == 2004; }, kPatienceMs));
    EXPECT_EQ(co.CallLong(L"PrintNormal", {2, "Failed\n"}), 0);
    ASSERT_TRUE(harness::PumpUntil([&] { return co.GetPropertyNumber(prop::kState) == 2; }, kPatienceMs));
    EXPECT_EQ(co.CallLong(L"Release"), 0);

    Printer([](EscPosPrinter& p, uint32_t now) { p.SetPaperEnd(false, now); });
    ASSERT_EQ(co.CallLong(L"Claim", {static_cast<long>(kPatienceMs)}), 0);
    EXPECT_EQ(Set(co, prop::kFreezeEvents, 0), 0);
    ASSERT_EQ(Set(co, prop::kDeviceEnabled, 1), 0);
    ASSERT_TRUE(harness::PumpUntil([&] { return StatusUpdates(co).size() >= 5; }, kPatienceMs))
        << testing::PrintToString(StatusUpdates(co));
    EXPECT_EQ(StatusUpdates(co), (std::vector<long>{12, 2001, 2004, 12, 2001}));
    const std::vector<RecordedEvent> outputs = EventsOf(co, RecordedEvent::Kind::OutputComplete);
    ASSERT_EQ(outputs.size(), 1u);
    EXPECT_EQ(outputs[0].values[0], completed);
    EXPECT_TRUE(EventsOf(co, RecordedEvent::Kind::Error).empty());
    EXPECT_EQ(printer_.With([](EscPosPrinter& p, uint32_t) { return p.printed().find("Failed"); }),
              std::string::npos);
    EXPECT_EQ(co.Close(), 0);
}

// Another application, killed while it held the printer claimed and enabled with a receipt still
// printing (the printer confirms it late): this one claims the printer, enables it and prints its own
// receipts, and gets its own answers, none of the dead one's results or events.
TEST_F(PortPrinterServiceTest, APrinterTakenOverFromAKilledApplicationAnswersForItsOwnOutput) {
    const std::string name = Profile("PX620");
    Printer([](EscPosPrinter& p, uint32_t) { p.SetPrintDelay(3000); });
    const std::unique_ptr<harness::ChildProcess> holder =
        harness::StartClaimHolder("POSPrinter", name, "print", kPatienceMs);
    ASSERT_TRUE(holder) << "the holder did not print";
    // Printed, and its confirmation still to come.
    ASSERT_TRUE(printer_.WaitForPrinted("Dead receipt\n", kPatienceMs));
    harness::ServerHeldByKilledClient(L"PrinterPort.exe");
    holder->Kill();
    Printer([](EscPosPrinter& p, uint32_t) { p.SetPrintDelay(EscPosPrinter::kDefaultPrintDelayMs); });

    harness::StandInControlObject co;
    ASSERT_NO_FATAL_FAILURE(Enable(co, name));
    EXPECT_EQ(PrintBounded(co, "Own receipt\n"), 0);
    EXPECT_TRUE(printer_.WaitForPrinted("Own receipt\n", kPatienceMs));
    ASSERT_EQ(Set(co, kAsyncMode, 1), 0);
    EXPECT_EQ(co.CallLong(L"PrintNormal", {2, "Own async receipt\n"}), 0);
    const long id = co.GetPropertyNumber(prop::kOutputId);
    ASSERT_TRUE(WaitForEventsOf(co, RecordedEvent::Kind::OutputComplete, 1));
    EXPECT_TRUE(harness::PumpUntil([&] { return co.GetPropertyNumber(prop::kState) == 2; }, kPatienceMs));
    const std::vector<RecordedEvent> completed = EventsOf(co, RecordedEvent::Kind::OutputComplete);
    ASSERT_EQ(completed.size(), 1u) << "its own completion only";
    EXPECT_EQ(completed[0].values[0], id);
    EXPECT_TRUE(EventsOf(co, RecordedEvent::Kind::Error).empty());
    EXPECT_TRUE(printer_.WaitForPrinted("Own async receipt\n", kPatienceMs));
    EXPECT_EQ(co.Close(), 0);
}

// A PX620 confirms every print job with a status answer; while that answer does not come the port
// server holds the job and a synchronous caller waits. ClearOutput from another thread ends the wait
// with 111, and the receipts after it answer for themselves.
//
// The waiting call runs on the test's thread, the apartment that holds the port server's binding;
// the other thread calls ClearOutput as an application's second thread does, straight into the
// object. That thread bounds the wait: when PrintNormal has not answered in time it clears again,
// so the test fails instead of hanging.
TEST_F(PortPrinterServiceTest, ClearOutputReleasesASynchronousPrintHeldAtThePortServer) {
    harness::StandInControlObject co;
    ASSERT_NO_FATAL_FAILURE(Enable(co, Profile("PX620")));
    // The printer confirms the job only once it has printed it, the print delay later: long enough
    // for the clear, and its answer still comes (for the job the clear took away).
    const size_t asked = Taken(kConfirmationRequest);
    Printer([](EscPosPrinter& p, uint32_t) { p.SetPrintDelay(8000); });
    // The recovery request that starts ClearOutput's clearing bytes, sent through the port server.
    const std::vector<uint8_t> bufferClear{0x10, 0x05, 0x02};
    const size_t clears = Taken(bufferClear);
    platform::UniqueHandle answered(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    bool sent = false, releasedInTime = false;
    long cleared = -1, clearedExtended = -1;
    std::thread clearer([&] {
        platform::ComApartment apartment(COINIT_MULTITHREADED);
        sent = WaitUntilHeld(asked);
        cleared = co.CallLong(L"ClearOutput");
        releasedInTime = ::WaitForSingleObject(answered.Get(), kPatienceMs) == WAIT_OBJECT_0;
        if (!releasedInTime) co.CallLong(L"ClearOutput");
        clearedExtended = co.GetPropertyNumber(prop::kResultCodeExtended);
    });
    // ResultCodeExtended is the object's, not the call's: the released call reads the clear's code at
    // once, and ClearOutput sets its own (0) only at its end, once the port server has reported its
    // clearing bytes sent.
    const long answer = co.CallLong(L"PrintNormal", {2, "Held\n"});
    const long answerExtended = co.GetPropertyNumber(prop::kResultCodeExtended);
    ::SetEvent(answered.Get());
    clearer.join();
    ASSERT_TRUE(sent) << "the job was not sent";
    EXPECT_EQ(cleared, 0);
    EXPECT_EQ(clearedExtended, 0);
    EXPECT_TRUE(releasedInTime) << "PrintNormal still waited after ClearOutput";
    // 111 with the clear's code, not the 112 of the port server giving the confirmation up.
    EXPECT_EQ(answer, 111);
    EXPECT_EQ(answerExtended, 100021);
    Printer([](EscPosPrinter& p, uint32_t) { p.SetPrintDelay(EscPosPrinter::kDefaultPrintDelayMs); });
    EXPECT_TRUE(harness::PumpUntil([&] { return Taken(bufferClear) > clears; }, kPatienceMs))
        << "ClearOutput on the other thread did not reach the port server";
    EXPECT_TRUE(harness::PumpUntil([&] { return co.GetPropertyNumber(prop::kState) == 2; }, kPatienceMs));
    // The next receipts answer for themselves, within the printer's time: whatever the port server
    // reports for the cleared job is not taken for theirs.
    for (const char* receipt : {"Next receipt\n", "And the next\n"}) {
        EXPECT_EQ(PrintBounded(co, receipt), 0) << receipt;
        EXPECT_TRUE(printer_.WaitForPrinted(receipt, kPatienceMs)) << receipt;
    }
    EXPECT_EQ(co.Close(), 0);
}

// PrinterPort ending while it holds a synchronous job: the caller is not left waiting for an answer
// that cannot come. Wine keeps a killed server's class registration until its server ends, so ctest
// runs this case alone in a prefix whose server ends with it.
TEST_F(PortPrinterServiceTest, APrinterPortKilledMidPrintAnswers111) {
    harness::StandInControlObject co;
    size_t asked = 0;
    ASSERT_NO_FATAL_FAILURE(EnableHoldingTheNextJob(co, &asked));
    const std::vector<DWORD> servers = harness::ProcessesOf(L"PrinterPort.exe");
    ASSERT_EQ(servers.size(), 1u);
    platform::UniqueHandle server(::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, servers[0]));
    ASSERT_TRUE(server.Valid());
    bool sent = false;
    std::thread killer([&] {
        sent = WaitUntilHeld(asked);
        ::TerminateProcess(server.Get(), 1);
    });
    const long answer = co.CallLong(L"PrintNormal", {2, "Held\n"});
    killer.join();
    ASSERT_TRUE(sent) << "the job was not sent";
    EXPECT_EQ(answer, 111);
    EXPECT_EQ(::WaitForSingleObject(server.Get(), kPatienceMs), WAIT_OBJECT_0);
    EXPECT_EQ(co.CallLong(L"PrintNormal", {2, "After\n"}), 111) << "no port server to print through";
    co.Close();
}

// Each close lets PrinterPort.exe end with its last document, and the open right after it meets the
// server on its way out or a new one: either way it binds. The ServerLife cases run in a prefix of
// their own, away from the rest of the suite, whose killed claim holders keep the server running
// under Wine.
TEST_F(PortPrinterServiceTest, ServerLifeCloseAndReopenRightAwayBindsEachTime) {
    harness::CloseAndReopenRightAway("POSPrinter", Profile(), L"PrinterPort.exe",
                                     [](harness::StandInControlObject&) {});
}

TEST_F(PortPrinterServiceTest, EachSymbologySendsItsBarCodeBytes) {
    harness::StandInControlObject co;
    Enable(co, Profile());
    struct Code {
        long symbology;
        const char* data;
        std::vector<uint8_t> sent;  // GS k m n and the data
    };
    const Code codes[] = {
        {101, "01234567890", {0x1D, 0x6B, 0x41, 11, '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', '0'}},
        {102, "01234567890", {0x1D, 0x6B, 0x42, 11, '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', '0'}},
        {103, "1234567", {0x1D, 0x6B, 0x44, 7, '1', '2', '3', '4', '5', '6', '7'}},
        {104,
         "490123456789",
         {0x1D, 0x6B, 0x43, 12, '4', '9', '0', '1', '2', '3', '4', '5', '6', '7', '8', '9'}},
        {106, "1234", {0x1D, 0x6B, 0x46, 4, '1', '2', '3', '4'}},
        {107, "A123B", {0x1D, 0x6B, 0x47, 5, 'A', '1', '2', '3', 'B'}},
        {108, "CODE 39", {0x1D, 0x6B, 0x45, 7, 'C', 'O', 'D', 'E', ' ', '3', '9'}},
        {109, "Ab1", {0x1D, 0x6B, 0x48, 3, 'A', 'b', '1'}},
        {110, "{C12345", {0x1D, 0x6B, 0x49, 7, '{', 'C', 12, 34, '{', 'B', '5'}},  // odd digit in set B
    };
    for (const Code& c : codes) {
        const size_t before = Taken(c.sent);
        EXPECT_EQ(co.CallLong(L"PrintBarCode", {2, c.data, c.symbology, 60, 100, -2, -13}), 0) << c.symbology;
        EXPECT_TRUE(printer_.WaitForCommand(c.sent, before + 1, kPatienceMs)) << c.symbology;
    }
    EXPECT_EQ(co.CallLong(L"PrintBarCode", {2, "123", 106L, 60, 100, -2, -13}), 106) << "ITF: odd length";
    EXPECT_EQ(co.CallLong(L"PrintBarCode", {2, "1234", 106L, 23, 100, -2, -13}), 106) << "too low";
    EXPECT_EQ(co.CallLong(L"PrintBarCode", {2, "1234", 106L, 60, 100, -2, -10}), 106) << "text position";
    EXPECT_EQ(co.Close(), 0);
}

// ---------------------------------------------------------------------------------------------
// Pictures, transactions and rotation

// The fixture's picture, 10 x 3 dots, as an application writes it, and the same with a change.
std::vector<uint8_t> PictureFile(const std::function<void(bmpfixture::BmpFile&)>& change = nullptr) {
    bmpfixture::BmpFile file;
    if (change) change(file);
    return file.Build();
}

TEST_F(PortPrinterServiceTest, PicturesFromBitmapFilesPrintAsBitImageBands) {
    harness::StandInControlObject co;
    const std::string name = Profile();
    profiles_.back()->SetString("Receipt\\Print_Bitmap", "TRUE");
    Enable(co, name);
    const harness::TempFile picture("bmp", PictureFile());
    EXPECT_EQ(Set(co, kRecLetterQuality, 1), 0);

    // As is, from the left: one band of 24 dots, 10 columns.
    EXPECT_EQ(co.CallLong(L"PrintBitmap", {2, picture.Path(), -11, -1}), 0);
    EXPECT_TRUE(printer_.WaitForCommand({0x1B, 0x2A, 0x21, 0x0A, 0x00}, 1, kPatienceMs));
    EXPECT_EQ(Taken({0x1B, 0x24, 0x00, 0x00}), 1u);
    // Stretched to 200 dots and centred on the 512-dot line.
    EXPECT_EQ(co.CallLong(L"PrintBitmap", {2, picture.Path(), 200, -2}), 0);
    EXPECT_TRUE(printer_.WaitForCommand({0x1B, 0x2A, 0x21, 0xC8, 0x00}, 3, kPatienceMs))
        << "three bands of a 200 x 60 picture";
    EXPECT_EQ(Taken({0x1B, 0x24, 0x9C, 0x00}), 3u);
    // At half resolution every dot prints twice as wide: 100 columns of 8-dot bands.
    EXPECT_EQ(Set(co, kRecLetterQuality, 0), 0);
    EXPECT_EQ(co.CallLong(L"PrintBitmap", {2, picture.Path(), 200, -1}), 0);
    EXPECT_TRUE(printer_.WaitForCommand({0x1B, 0x2A, 0x00, 0x64, 0x00}, 3, kPatienceMs));

    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        long width, alignment;
        long result, extended;
    };
    const Case cases[] = {
        {"24-bit colour", PictureFile([](bmpfixture::BmpFile& f) { f.bits = 24; }), -11, -1, 114, 207},
        {"rows stored top first", PictureFile([](bmpfixture::BmpFile& f) { f.topDown = true; }), -11, -1, 114,
         207},
        {"height beyond the rows", PictureFile([](bmpfixture::BmpFile& f) { f.height = 40; }), -11, -1, 114,
         207},
        {"pixel offset past the end", PictureFile([](bmpfixture::BmpFile& f) { f.offset = 0x10000; }), -11,
         -1, 114, 207},
        {"too wide for the line as is",
         PictureFile([](bmpfixture::BmpFile& f) { f.rows = {std::string(600, '#')}; }), -11, -1, 114, 206},
        {"width 0", PictureFile(), 0, -1, 106, 0},
        {"wider than the line", PictureFile(), 513, -1, 106, 0},
        {"no such alignment", PictureFile(), -11, -4, 106, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const harness::TempFile file("bmp", c.file);
        EXPECT_EQ(co.CallLong(L"PrintBitmap", {2, file.Path(), c.width, c.alignment}), c.result);
        EXPECT_EQ(co.GetPropertyNumber(prop::kResultCodeExtended), c.extended);
    }
    EXPECT_EQ(co.CallLong(L"PrintBitmap", {2, picture.Path() + ".missing", -11, -1}), 109);
    EXPECT_EQ(Taken({0x1B, 0x2A}), 7u) << "nothing of a refused picture was sent";
    EXPECT_EQ(co.Close(), 0);
}

TEST_F(PortPrinterServiceTest, StoredPicturesAreDefinedDeletedAndRemembered) {
    harness::StandInControlObject co;
    const std::string name = Profile("PX620");
    harness::DeviceProfile& profile = *profiles_.back();
    profile.SetString("Receipt\\Print_Bitmap", "TRUE");
    Enable(co, name);
    const harness::TempFile picture("bmp", PictureFile());

    EXPECT_EQ(co.CallLong(L"SetBitmap", {1, 2, picture.Path(), -11, -1}), 0);
    // GS 8 L with 27 parameter bytes: the 11 of the definition and 2 x 8 raster bytes.
    EXPECT_TRUE(printer_.WaitForCommand({0x1D, 0x38, 0x4C, 0x1B, 0x00, 0x00, 0x00}, 1, kPatienceMs));
    EXPECT_EQ(profile.GetString("Receipt\\Bitmap_1"), "F,000A,0003,0000,0010");
    EXPECT_EQ(co.CallLong(L"SetBitmap", {2, 2, picture.Path(), -11, -3}), 0);
    EXPECT_EQ(profile.GetString("Receipt\\Bitmap_2"), "F,000A,0003,01EC,0010");

    // Deleting answers what the printer did, and the registry follows only a delete it took.
    EXPECT_EQ(co.CallLong(L"SetBitmap", {1, 2, "", 0, -1}), 0);
    EXPECT_TRUE(
        printer_.WaitForCommand({0x1D, 0x28, 0x4C, 0x04, 0x00, 0x30, 0x42, 0x4C, 0x31}, 1, kPatienceMs));
    EXPECT_EQ(profile.GetString("Receipt\\Bitmap_1"), "");
    // A printer held by a recoverable error (its head too hot) fails the delete, and the picture and
    // its registry value stay. The port server that knows of the error refuses the delete at once.
    Printer([](EscPosPrinter& p, uint32_t now) { p.SetRecoverableError(true, now); });
    ASSERT_TRUE(harness::PumpUntil([&] { return co.CallLong(L"CheckHealth", {1}) == 111; }, kPatienceMs));
    EXPECT_EQ(co.CallLong(L"SetBitmap", {2, 2, "", 0, -1}), 111);
    EXPECT_EQ(co.GetPropertyNumber(prop::kResultCodeExtended), 100006);
    EXPECT_EQ(profile.GetString("Receipt\\Bitmap_2"), "F,000A,0003,01EC,0010");
    Printer([](EscPosPrinter& p, uint32_t now) { p.SetRecoverableError(false, now); });
    ASSERT_TRUE(harness::PumpUntil([&] { return co.CallLong(L"CheckHealth", {1}) == 0; }, kPatienceMs));
    // The error comes while the printer holds the delete: the port server fails it.
    const size_t asked = Taken(kConfirmationRequest);
    Printer([](EscPosPrinter& p, uint32_t) { p.SetStatusRequestsSilent(true); });
    bool held = false;
    std::thread heat([&] {
        held = WaitUntilHeld(asked);
        Printer([](EscPosPrinter& p, uint32_t now) { p.SetRecoverableError(true, now); });
    });
    EXPECT_EQ(co.CallLong(L"SetBitmap", {2, 2, "", 0, -1}), 111);
    heat.join();
    ASSERT_TRUE(held) << "the delete was not sent";
    EXPECT_EQ(co.GetPropertyNumber(prop::kResultCodeExtended), 100006);
    EXPECT_EQ(profile.GetString("Receipt\\Bitmap_2"), "F,000A,0003,01EC,0010");
    Printer([](EscPosPrinter& p, uint32_t now) {
        p.SetStatusRequestsSilent(false);
        p.SetRecoverableError(false, now);
    });
    ASSERT_TRUE(harness::PumpUntil([&] { return co.GetPropertyNumber(prop::kState) == 2; }, kPatienceMs));

    EXPECT_EQ(co.CallLong(L"SetBitmap", {3, 2, picture.Path(), -11, -1}), 106);
    EXPECT_EQ(co.CallLong(L"SetLogo", {3, "LOGO"}), 106);
    EXPECT_EQ(co.CallLong(L"SetLogo", {1, "LOGO"}), 0);
    EXPECT_EQ(co.Close(), 0);
}

// The pictures a PX620 keeps are read at every Claim: an application opened earlier (the next
// shift's, say) sees what the one before it stored and deleted.
TEST_F(PortPrinterServiceTest, APictureRememberedInTheRegistryCountsAtClaim) {
    harness::StandInControlObject co, next;
    const std::string name = Profile("PX620");
    harness::DeviceProfile& profile = *profiles_.back();
    // Bitmap 2 takes all but 8 bytes of the printer's picture memory.
    profile.SetString("Receipt\\Print_Bitmap", "TRUE")
        .SetString("Receipt\\Bitmap_2", " t,0100,0040,0020,fff8 ");
    ASSERT_EQ(next.Open("POSPrinter", name), 0);
    Enable(co, name);
    const harness::TempFile picture("bmp", PictureFile());
    EXPECT_EQ(co.CallLong(L"SetBitmap", {1, 2, picture.Path(), -11, -1}), 114);
    EXPECT_EQ(co.GetPropertyNumber(prop::kResultCodeExtended), 206);
    EXPECT_EQ(co.CallLong(L"SetBitmap", {2, 2, "", 0, -1}), 0);
    EXPECT_EQ(profile.GetString("Receipt\\Bitmap_2"), "");
    EXPECT_EQ(co.CallLong(L"SetBitmap", {1, 2, picture.Path(), -11, -1}), 0);
    EXPECT_EQ(co.Close(), 0);

    ASSERT_EQ(next.CallLong(L"Claim", {static_cast<long>(kPatienceMs)}), 0);
    ASSERT_EQ(Set(next, prop::kDeviceEnabled, 1), 0);
    ASSERT_TRUE(WaitReady(next));
    EXPECT_EQ(next.CallLong(L"ValidateData", {2, "\x1b|2B"}), 111) << "bitmap 2 was deleted";
    EXPECT_EQ(next.CallLong(L"PrintNormal", {2, "\x1b|1B"}), 0);
    // GS ( L: print the stored graphics L1 at half resolution.
    EXPECT_TRUE(printer_.WaitForCommand({0x1D, 0x28, 0x4C, 0x06, 0x00, 0x30, 0x45, 0x4C, 0x31, 0x02, 0x02}, 1,
                                        kPatienceMs));
    EXPECT_EQ(next.Close(), 0);
}

TEST_F(PortPrinterServiceTest, APx520KeepsItsPicturesInOneDefinition) {
    harness::StandInControlObject co;
    const std::string name = Profile();
    profiles_.back()->SetString("Receipt\\Print_Bitmap", "TRUE");
    Enable(co, name);
    const harness::TempFile picture("bmp", PictureFile());
    const std::vector<uint8_t> one{0x1C, 0x71, 0x01}, two{0x1C, 0x71, 0x02};

    EXPECT_EQ(co.CallLong(L"SetBitmap", {2, 2, picture.Path(), -11, -1}), 0);
    EXPECT_TRUE(printer_.WaitForCommand(one, 1, kPatienceMs));
    EXPECT_EQ(co.CallLong(L"SetBitmap", {1, 2, picture.Path(), -11, -1}), 0);
    EXPECT_TRUE(printer_.WaitForCommand(two, 1, kPatienceMs));
    // Deleting the first sends the second alone; deleting the last sends nothing.
    EXPECT_EQ(co.CallLong(L"SetBitmap", {1, 2, "", 0, -1}), 0);
    EXPECT_TRUE(printer_.WaitForCommand(one, 2, kPatienceMs));
    // Every initialisation defines what is stored again.
    EXPECT_EQ(Set(co, prop::kDeviceEnabled, 0), 0);
    EXPECT_EQ(Set(co, prop::kDeviceEnabled, 1), 0);
    EXPECT_TRUE(printer_.WaitForCommand(one, 3, kPatienceMs));
    EXPECT_TRUE(WaitReady(co));
    EXPECT_EQ(co.CallLong(L"SetBitmap", {2, 2, "", 0, -1}), 0);
    EXPECT_EQ(Taken({0x1C, 0x71}), 4u);
    EXPECT_EQ(co.Close(), 0);
}

TEST_F(PortPrinterServiceTest, ATransactionLeavesAsOneOutput) {
    harness::StandInControlObject co;
    const std::string name = Profile();
    profiles_.back()->SetString("Receipt\\Print_Bitmap", "TRUE");
    Enable(co, name);
    const harness::TempFile picture("bmp", PictureFile());

    // Nothing collected: nothing sent.
    EXPECT_EQ(co.CallLong(L"TransactionPrint", {2, 11}), 0);
    EXPECT_EQ(co.CallLong(L"TransactionPrint", {2, 12}), 0);
    EXPECT_EQ(Set(co, kAsyncMode, 1), 0);
    const long before = co.GetPropertyNumber(prop::kOutputId);
    EXPECT_EQ(co.CallLong(L"TransactionPrint", {2, 11}), 0);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(co.CallLong(L"PrintBitmap", {2, picture.Path(), -11, -1}), 0);
    EXPECT_EQ(co.GetPropertyNumber(prop::kOutputId), before) << "collected, not sent";
    EXPECT_EQ(Taken({0x1B, 0x2A}), 0u);
    EXPECT_EQ(co.CallLong(L"TransactionPrint", {2, 12}), 0);
    const long id = co.GetPropertyNumber(prop::kOutputId);
    EXPECT_EQ(id, before + 1);
    ASSERT_TRUE(WaitForEventsOf(co, RecordedEvent::Kind::OutputComplete, 1));
    EXPECT_TRUE(printer_.WaitForCommand({0x1B, 0x2A}, 3, kPatienceMs));
    EXPECT_TRUE(harness::PumpUntil([&] { return co.GetPropertyNumber(prop::kState) == 2; }, kPatienceMs));
    const std::vector<RecordedEvent> completed = EventsOf(co, RecordedEvent::Kind::OutputComplete);
    ASSERT_EQ(completed.size(), 1u) << "one output";
    EXPECT_EQ(completed[0].values[0], id);
    EXPECT_EQ(co.Close(), 0);
}

// A till disabled in the middle of a receipt starts the next one afresh: the enable gives up the
// transaction and the sideways rotation, and what they collected is never printed.
TEST_F(PortPrinterServiceTest, AnEnableGivesUpAnOpenTransactionAndRotation) {
    harness::StandInControlObject co;
    Enable(co, Profile());
    struct Case {
        const char* name;
        const wchar_t* method;
        long control;
    };
    const Case cases[] = {{"transaction", L"TransactionPrint", 11}, {"turned left", L"RotatePrint", 258}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(co.CallLong(c.method, {2, c.control}), 0);
        EXPECT_EQ(co.CallLong(L"PrintNormal", {2, std::string("Stale ") + c.name + "\n"}), 0);
        EXPECT_EQ(Set(co, prop::kDeviceEnabled, 0), 0);
        EXPECT_EQ(Set(co, prop::kDeviceEnabled, 1), 0);
        EXPECT_TRUE(WaitReady(co));
        EXPECT_EQ(co.CallLong(L"PrintNormal", {2, std::string("Fresh ") + c.name + "\n"}), 0);
        EXPECT_TRUE(printer_.WaitForPrinted(std::string("Fresh ") + c.name, kPatienceMs))
            << "printed at once";
    }
    // Ending them now sends nothing: the synchronous flush would have printed before answering.
    EXPECT_EQ(co.CallLong(L"TransactionPrint", {2, 12}), 0);
    EXPECT_EQ(co.CallLong(L"RotatePrint", {2, 1}), 0);
    EXPECT_EQ(printer_.With([](EscPosPrinter& p, uint32_t) { return p.printed().find("Stale"); }),
              std::string::npos);
    EXPECT_EQ(Taken({0x1B, 0x4C}), 0u) << "no sideways page";
    EXPECT_EQ(co.Close(), 0);
}

TEST_F(PortPrinterServiceTest, RotationSwitchesUpsideDownAndNeedsItsCapability) {
    harness::StandInControlObject co;
    const std::string name = Profile();
    profiles_.back()->SetString("Receipt\\Rotate_180", "TRUE");
    Enable(co, name);
    const size_t on = Taken({0x1B, 0x7B, 0x01});
    const size_t off = Taken({0x1B, 0x7B, 0x00});
    EXPECT_EQ(co.CallLong(L"RotatePrint", {2, 259}), 0);
    EXPECT_TRUE(printer_.WaitForCommand({0x1B, 0x7B, 0x01}, on + 1, kPatienceMs));
    EXPECT_EQ(co.CallLong(L"RotatePrint", {2, 1}), 0);
    EXPECT_TRUE(printer_.WaitForCommand({0x1B, 0x7B, 0x00}, off + 1, kPatienceMs));

    // Every initialisation leaves the printer as the rotation stands, whatever RotateSpecial says:
    // a reset while upside down stays upside down, an enable while upright (RotateSpecial 259 only
    // chooses how bar codes turn) prints upright.
    long data = 0;
    BSTR text = ::SysAllocString(L"");
    const std::vector<uint8_t> leftMargin{0x1D, 0x4C, 0x00, 0x00};
    EXPECT_EQ(co.CallLong(L"RotatePrint", {2, 259}), 0);
    size_t initialisations = Taken(leftMargin);
    EXPECT_EQ(co.CallLong(L"DirectIO", {100, &data, &text}), 0);
    ASSERT_TRUE(printer_.WaitForCommand(leftMargin, initialisations + 1, kPatienceMs));
    EXPECT_EQ(Taken({0x1B, 0x7B, 0x01}), on + 3) << "RotatePrint and the reset's initialisation";
    // The printer may still be offline from its reset for a moment (108).
    long upright = OPOS_E_OFFLINE;
    EXPECT_TRUE(harness::PumpUntil(
        [&] {
            return (upright = co.CallLong(L"RotatePrint", {2, 1})) != OPOS_E_OFFLINE;
        },
        kPatienceMs));
    EXPECT_EQ(upright, 0);
    EXPECT_EQ(Set(co, kRotateSpecial, 259), 0);
    EXPECT_EQ(Set(co, prop::kDeviceEnabled, 0), 0);
    initialisations = Taken(leftMargin);
    const size_t upsideDown = Taken({0x1B, 0x7B, 0x01});
    EXPECT_EQ(Set(co, prop::kDeviceEnabled, 1), 0);
    ASSERT_TRUE(printer_.WaitForCommand(leftMargin, initialisations + 1, kPatienceMs));
    EXPECT_TRUE(WaitReady(co));
    EXPECT_EQ(Taken({0x1B, 0x7B, 0x01}), upsideDown) << "the enable's initialisation";
    ::SysFreeString(text);

    EXPECT_EQ(co.CallLong(L"RotatePrint", {2, 257}), 106) << "not turned right";
    EXPECT_EQ(co.CallLong(L"RotatePrint", {2, 258}), 0);
    EXPECT_EQ(co.CallLong(L"RotatePrint", {2, 1}), 0) << "nothing was collected";
    EXPECT_EQ(Taken({0x1B, 0x4C}), 0u);
    EXPECT_EQ(co.Close(), 0);
}

TEST_F(PortPrinterServiceTest, TextPrintedSidewaysLeavesAsOnePage) {
    harness::StandInControlObject co;
    const std::string name = Profile();
    profiles_.back()->SetDword("Receipt\\Sideways_MaxLines", 20);
    Enable(co, name);
    EXPECT_EQ(co.CallLong(L"RotatePrint", {2, 258}), 0);
    EXPECT_EQ(co.CallLong(L"PrintNormal", {2, "Turned left\n"}), 0);
    EXPECT_EQ(co.CallLong(L"PrintNormal", {2, "Second line\n"}), 0);
    EXPECT_EQ(Taken({0x1B, 0x4C}), 0u) << "collected while turned";
    EXPECT_EQ(co.CallLong(L"RotatePrint", {2, 1}), 0);
    // Page mode, turned left, the lines, then the page printed.
    EXPECT_TRUE(printer_.WaitForCommand({0x1B, 0x4C}, 1, kPatienceMs));
    EXPECT_EQ(Taken({0x1B, 0x54, 0x31}), 1u);
    EXPECT_TRUE(printer_.WaitForPrinted("Second line", kPatienceMs));
    EXPECT_TRUE(printer_.WaitForCommand({0x0C}, 1, kPatienceMs));
    EXPECT_EQ(co.Close(), 0);
}

TEST_F(PortPrinterServiceTest, LogosAndStoredPicturesPrintFromTheirSequences) {
    harness::StandInControlObject co;
    const std::string name = Profile();
    profiles_.back()->SetString("Receipt\\Print_Bitmap", "TRUE");
    Enable(co, name);
    EXPECT_EQ(co.CallLong(L"SetLogo", {1, "Top of the receipt\n"}), 0);
    EXPECT_EQ(co.CallLong(L"PrintNormal", {2, "\x1b|tL"}), 0);
    EXPECT_TRUE(printer_.WaitForPrinted("Top of the receipt", kPatienceMs));
    const harness::TempFile picture("bmp", PictureFile());
    EXPECT_EQ(co.CallLong(L"SetBitmap", {1, 2, picture.Path(), -11, -1}), 0);
    EXPECT_EQ(co.CallLong(L"PrintNormal", {2, "\x1b|1B"}), 0);
    EXPECT_TRUE(printer_.WaitForCommand({0x1C, 0x70, 0x01}, 1, kPatienceMs));
    EXPECT_EQ(co.Close(), 0);
}

}  // namespace
