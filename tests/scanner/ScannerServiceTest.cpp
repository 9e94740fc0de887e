// ScannerService.dll end to end: registered with regsvr32, found through its device profile and
// created by ProgID by the stand-in control object, its port a named pipe that the simulated
// scanner serves. Every wait is bounded and ends on the awaited event.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "framework/events/ClaimMutex.h"
#include "framework/service/core/CommonProperties.h"
#include "platform/com/ComPtr.h"
#include "platform/win32/EventLog.h"
#include "platform/win32/Handles.h"
#include "platform/win32/Strings.h"
#include "services/scanner/Scanner.h"
#include "tests/harness/CapturedEventLog.h"
#include "tests/harness/ChildProcess.h"
#include "tests/harness/DeviceProfile.h"
#include "tests/harness/LibraryRegistration.h"
#include "tests/harness/MessagePump.h"
#include "tests/harness/StandInControlObject.h"
#include "tests/sim/pipe/InProcessEndpoint.h"
#include "tests/sim/pipe/PipeEndpoint.h"
#include "tests/sim/scanner/ScannerSimulator.h"

namespace {

using harness::RecordedEvent;
using Bytes = std::vector<uint8_t>;

constexpr char kProgId[] = "OPOS.SCANNER.ScannerService.QUILMARK.1";
constexpr DWORD kServicePatienceMs = 10000;  // only reached when a test fails

// The common property numbers, and the scanner's own.
using namespace opos::property;
constexpr long kDecodeData = 10001, kScanDataType = 10002;
constexpr long kScanData = 1010001, kScanDataLabel = 1010002;

const char* const kScannerTypeTexts[] = {
    "", "", "KV TABLETOP", "KV OEM", "Brel HAND", "Brel TABLETOP", "Brel ARDEN", "SEI MULTI", "CUSTOM"};

std::string Unique(const char* stem) {
    static int counter = 0;
    return stem + std::to_string(::GetCurrentProcessId()) + "_" + std::to_string(++counter);
}

const testing::Environment* const kRegistration =
    testing::AddGlobalTestEnvironment(new harness::LibraryRegistration(L"ScannerService.dll"));

// One simulated scanner on its own pipe, its device profile, and a control object for it.
class ScannerServiceTest : public testing::Test {
  protected:
    // An in-process scanner with the test's own ports, event log, clock or power-fail event.
    static platform::ComPtr<IDispatch> MakeScanner(const ServiceEnvironment& environment) {
        CScanner* raw = new CScanner(environment);
        platform::ComPtr<IDispatch> scanner(static_cast<IDispatch*>(raw));
        raw->Release();
        return scanner;
    }
    void Serve(int type, uint8_t modemStatus = sim::kCts | sim::kDsr) {
        deviceName = Unique("ScnE2E");
        pipe = "\\\\.\\pipe\\" + Unique("tallyra-scanner-");
        // The endpoint serves the simulator: it goes first.
        endpoint.reset();
        simulator = std::make_unique<sim::ScannerSimulator>(type);
        endpoint = std::make_unique<sim::PipeEndpoint>(pipe, *simulator, modemStatus);
        profile = std::make_unique<harness::DeviceProfile>("Scanner", deviceName, kProgId);
        profile->SetString("Port", pipe).SetString("ScannerType", kScannerTypeTexts[type]);
    }
    // Served, opened, claimed and enabled, with DecodeData on.
    void Start(int type) {
        Serve(type);
        ASSERT_EQ(co.Open("Scanner", deviceName), 0);
        ASSERT_EQ(co.CallLong(L"Claim", {1000}), 0);
        Set(kDecodeData, 1);
        Set(kDeviceEnabled, 1);
        ASSERT_EQ(co.GetPropertyNumber(kResultCode), 0);
        // The scanner has taken what enabling sent (its commands, or DTR and RTS).
        ASSERT_TRUE(PumpUntil([&] { return simulator->Enabled(); }));
    }
    void TearDown() override {
        co.Close();
        endpoint.reset();
        profile.reset();
    }

    void Set(long index, long value) { co.Call(L"SetPropertyNumber", {index, value}); }
    long Get(long index) { return co.GetPropertyNumber(index); }
    bool WaitForEvents(size_t count) {
        return harness::PumpUntil([&] { return co.Events().Events().size() >= count; }, kServicePatienceMs);
    }
    bool PumpUntil(const std::function<bool()>& done) { return harness::PumpUntil(done, kServicePatienceMs); }
    // Sends a message and waits for the data event it gives.
    void ReadOne(const std::string& message, size_t eventsBefore) {
        Set(kDataEventEnabled, 1);
        ASSERT_TRUE(simulator->Send(message));
        ASSERT_TRUE(WaitForEvents(eventsBefore + 1)) << "no event for " << message;
    }

    std::string deviceName;
    std::string pipe;
    std::unique_ptr<sim::ScannerSimulator> simulator;
    std::unique_ptr<sim::PipeEndpoint> endpoint;
    std::unique_ptr<harness::DeviceProfile> profile;
    harness::StandInControlObject co;
};

struct Read {
    sim::Symbology symbology;
    std::string data;
    long scanDataType;
};

// The symbologies the simulated families send, and what the application must see them as.
const Read kReads[] = {
    {sim::Symbology::kUpcA, "012345678905", 101},
    {sim::Symbology::kUpcE, "425261", 102},
    {sim::Symbology::kEan8, "49123456", 103},
    {sim::Symbology::kEan13, "4901234567894", 104},
    {sim::Symbology::kStandard2of5, "1234", 105},
    {sim::Symbology::kInterleaved2of5, "123456", 106},
    {sim::Symbology::kCodabar, "A123A", 107},
    {sim::Symbology::kCode39, "CODE39", 108},
    {sim::Symbology::kCode93, "CODE93", 109},
    {sim::Symbology::kCode128, "code128", 110},
    {sim::Symbology::kEan128, "0104912345678904", 120},
    {sim::Symbology::kUpcD1, "123", 113},
    {sim::Symbology::kUpcD5, "123", 117},
    {sim::Symbology::kOcrB, "OCR TEXT", 122},
};

class EveryFamilyTest : public ScannerServiceTest, public testing::WithParamInterface<int> {};

TEST_P(EveryFamilyTest, EachLabelArrivesAsADataEventWithItsSymbology) {
    const int type = GetParam();
    Start(type);
    const sim::ScannerMessages& messages = simulator->Messages();
    size_t events = 0;
    for (const Read& read : kReads) {
        const std::optional<std::string> message = messages.Label(read.symbology, read.data);
        if (!message) continue;
        SCOPED_TRACE(*message);
        ReadOne(*message, events++);
        const RecordedEvent event = co.Events().Events().back();
        ASSERT_EQ(event.kind, RecordedEvent::Kind::Data);
        EXPECT_EQ(event.values[0], 0);  // status
        EXPECT_EQ(co.GetPropertyString(kScanData), message->substr(0, message->size() - 1));
        EXPECT_EQ(Get(kScanDataType), read.scanDataType);
        // The label without its prefix (a UPC-E label may gain its check digit, type 4 keeps its
        // number system).
        EXPECT_NE(co.GetPropertyString(kScanDataLabel).find(read.data.substr(0, 6)), std::string::npos)
            << co.GetPropertyString(kScanDataLabel);
        EXPECT_EQ(Get(kDataEventEnabled), 0);  // every delivered label clears it
    }
    EXPECT_GE(events, 5u);

    // The families that read dual bar codes give one data event per symbol, in order.
    const std::optional<std::string> dual = messages.DualLabel("4901234567894", "4512345678900");
    if (dual) {
        SCOPED_TRACE(*dual);
        ReadOne(*dual, events++);
        EXPECT_EQ(co.GetPropertyString(kScanDataLabel), "4901234567894");
        EXPECT_EQ(Get(kScanDataType), 104);
        Set(kDataEventEnabled, 1);
        ASSERT_TRUE(WaitForEvents(++events));
        EXPECT_EQ(co.GetPropertyString(kScanDataLabel), "4512345678900");
        EXPECT_EQ(Get(kScanDataType), 104);
    }
}

INSTANTIATE_TEST_SUITE_P(Types, EveryFamilyTest, testing::Range(1, 9),
                         [](const testing::TestParamInfo<int>& info) {
                             return "Type" + std::to_string(info.param);
                         });

TEST_F(ScannerServiceTest, DataEventEnabledFreezeEventsDataCountClearInputAndAutoDisable) {
    Start(1);
    const sim::ScannerMessages& m = simulator->Messages();
    const std::string first = *m.Label(sim::Symbology::kEan8, "49123456");
    const std::string second = *m.Label(sim::Symbology::kEan13, "4901234567894");
    const std::string third = *m.Label(sim::Symbology::kUpcA, "012345678905");

    // Held while DataEventEnabled is false, and counted.
    ASSERT_TRUE(simulator->Send(first + second));
    ASSERT_TRUE(PumpUntil([&] { return Get(kDataCount) == 2; }));
    harness::PumpPending();
    EXPECT_TRUE(co.Events().Events().empty());

    // Frozen: enabling data events delivers nothing until the freeze ends.
    Set(kFreezeEvents, 1);
    EXPECT_EQ(Get(kFreezeEvents), 1);
    Set(kDataEventEnabled, 1);
    EXPECT_EQ(Get(kDataEventEnabled), 1);
    harness::PumpPending();
    EXPECT_TRUE(co.Events().Events().empty());
    Set(kFreezeEvents, 0);
    // One label per enabling: the second waits for DataEventEnabled again.
    ASSERT_TRUE(WaitForEvents(1));
    EXPECT_EQ(co.GetPropertyString(kScanData), "FF49123456");
    ASSERT_TRUE(PumpUntil([&] { return Get(kDataCount) == 1; }));
    EXPECT_EQ(Get(kDataEventEnabled), 0);
    Set(kDataEventEnabled, 1);
    ASSERT_TRUE(WaitForEvents(2));
    EXPECT_EQ(co.GetPropertyString(kScanDataLabel), "4901234567894");
    EXPECT_EQ(Get(kDataCount), 0);

    // ClearInput drops what is held; only the label read after it is delivered.
    ASSERT_TRUE(simulator->Send(first));
    ASSERT_TRUE(PumpUntil([&] { return Get(kDataCount) == 1; }));
    EXPECT_EQ(co.CallLong(L"ClearInput"), 0);
    EXPECT_EQ(Get(kDataCount), 0);
    ASSERT_TRUE(simulator->Send(third));
    Set(kDataEventEnabled, 1);
    ASSERT_TRUE(WaitForEvents(3));
    EXPECT_EQ(co.GetPropertyString(kScanDataLabel), "012345678905");
    harness::PumpPending();
    EXPECT_EQ(co.Events().Events().size(), 3u);

    // AutoDisable: the first label switches the scanner off as it is queued.
    simulator->ClearCommands();
    Set(kAutoDisable, 1);
    EXPECT_EQ(Get(kAutoDisable), 1);
    Set(kDataEventEnabled, 1);
    ASSERT_TRUE(simulator->Send(first));
    ASSERT_TRUE(WaitForEvents(4));
    EXPECT_EQ(Get(kDeviceEnabled), 0);
    ASSERT_TRUE(simulator->WaitForCommands(1, kServicePatienceMs));
    EXPECT_EQ(simulator->Commands().front(), (Bytes{0x86, 0x0D}));
    EXPECT_FALSE(simulator->Enabled());
    Set(kDeviceEnabled, 1);
    Set(kDataEventEnabled, 1);
    ASSERT_TRUE(simulator->Send(third));
    ASSERT_TRUE(WaitForEvents(5));
    EXPECT_EQ(co.GetPropertyString(kScanDataLabel), "012345678905");
}

TEST_F(ScannerServiceTest, CtsLossGivesAnErrorEventAndWithPowerNotifyThePowerUpdates) {
    Serve(1);
    ASSERT_EQ(co.Open("Scanner", deviceName), 0);
    ASSERT_EQ(co.CallLong(L"Claim", {1000}), 0);
    Set(kPowerNotify, 1);
    ASSERT_EQ(Get(kResultCode), 0);
    Set(kDeviceEnabled, 1);
    Set(kDataEventEnabled, 1);
    ASSERT_TRUE(WaitForEvents(1));
    EXPECT_EQ(Get(kPowerState), 2001);
    Set(kPowerNotify, 0);  // not while enabled
    EXPECT_EQ(Get(kResultCode), 106);
    EXPECT_EQ(co.CallLong(L"CheckHealth", {1}), 0);
    EXPECT_EQ(co.GetPropertyString(kCheckHealthText), "Internal HCheck:Complete");

    simulator->SetCts(false);
    ASSERT_TRUE(WaitForEvents(3));
    EXPECT_EQ(Get(kPowerState), 2004);
    EXPECT_EQ(co.CallLong(L"CheckHealth", {1}), 0);
    EXPECT_EQ(co.GetPropertyString(kCheckHealthText), "Internal HCheck: No CTS");
    simulator->SetCts(true);
    ASSERT_TRUE(WaitForEvents(4));

    const std::vector<RecordedEvent> events = co.Events().Events();
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].kind, RecordedEvent::Kind::StatusUpdate);
    EXPECT_EQ(events[0].values[0], 2001);
    EXPECT_EQ(events[1].kind, RecordedEvent::Kind::Error);
    EXPECT_EQ(events[1].values[0], 111);  // ResultCode
    EXPECT_EQ(events[1].values[1], 0);    // ResultCodeExtended
    EXPECT_EQ(events[1].values[2], 2);    // ErrorLocus input
    EXPECT_EQ(events[2].kind, RecordedEvent::Kind::StatusUpdate);
    EXPECT_EQ(events[2].values[0], 2004);
    EXPECT_EQ(events[3].kind, RecordedEvent::Kind::StatusUpdate);
    EXPECT_EQ(events[3].values[0], 2001);
    EXPECT_EQ(Get(kPowerState), 2001);
    EXPECT_EQ(Get(kResultCode), 0);  // after the error event, whatever the answer
}

TEST_F(ScannerServiceTest, ClaimWithThePortMissingOrCtsOffAnswers107AndLeavesThePortFree) {
    // Nobody serves the profile's pipe.
    deviceName = Unique("ScnNoPort");
    profile = std::make_unique<harness::DeviceProfile>("Scanner", deviceName, kProgId);
    profile->SetString("Port", "\\\\.\\pipe\\" + Unique("tallyra-nobody-"));
    ASSERT_EQ(co.Open("Scanner", deviceName), 0);
    EXPECT_EQ(co.CallLong(L"Claim", {0}), 107);
    EXPECT_EQ(Get(kClaimed), 0);
    EXPECT_EQ(co.Close(), 0);

    // CTS off.
    Serve(1, sim::kDsr);
    ASSERT_EQ(co.Open("Scanner", deviceName), 0);
    EXPECT_EQ(co.CallLong(L"Claim", {0}), 107);
    EXPECT_EQ(Get(kClaimed), 0);
    Set(kDeviceEnabled, 1);
    EXPECT_EQ(Get(kResultCode), 103);
    // Neither the port nor the claim was kept: with CTS on the same object claims at once.
    endpoint->SetModemStatus(sim::kCts | sim::kDsr);
    EXPECT_EQ(co.CallLong(L"Claim", {0}), 0);
    EXPECT_EQ(co.CallLong(L"Release"), 0);
    EXPECT_EQ(co.Close(), 0);

    // The families without CTS do not look at it.
    Serve(8, sim::kDsr);
    ASSERT_EQ(co.Open("Scanner", deviceName), 0);
    EXPECT_EQ(co.CallLong(L"Claim", {0}), 0);
}

TEST_F(ScannerServiceTest, ASecondClaimOfThePortFromAnotherProcessWaitsAndTimesOut) {
    Serve(1);
    const std::string readyName = Unique("TallyraScannerClaimed");
    platform::UniqueHandle ready(::CreateEventA(nullptr, TRUE, FALSE, readyName.c_str()));
    harness::ChildProcess holder(L"\"" + harness::BesideThisProgram(L"scanner_claim_holder.exe") + L"\" " +
                                 platform::WideFromAnsi(deviceName) + L" " +
                                 platform::WideFromAnsi(readyName));
    ASSERT_TRUE(holder.Started());
    const HANDLE started[] = {ready.Get(), holder.Handle()};
    ASSERT_EQ(::WaitForMultipleObjects(2, started, FALSE, 30000), WAIT_OBJECT_0)
        << "the holder did not claim";

    // A second profile on the same port: the claim is the port's, whatever the device name.
    const std::string second = Unique("ScnSecond");
    harness::DeviceProfile secondProfile("Scanner", second, kProgId);
    secondProfile.SetString("Port", pipe);
    ASSERT_EQ(co.Open("Scanner", second), 0);
    EXPECT_EQ(co.CallLong(L"Claim", {0}), 112);
    const DWORD before = ::GetTickCount();
    EXPECT_EQ(co.CallLong(L"Claim", {300}), 112);
    EXPECT_GE(::GetTickCount() - before, 250u);  // it waited
    EXPECT_EQ(Get(kClaimed), 0);
    EXPECT_EQ(Get(kResultCode), 112);

    // Once the holder is gone the port can be claimed.
    holder.Kill();
    ASSERT_TRUE(holder.WaitForExit(kServicePatienceMs).has_value());
    EXPECT_EQ(co.CallLong(L"Claim", {static_cast<long>(kServicePatienceMs)}), 0);
    EXPECT_EQ(Get(kClaimed), 1);
}

struct StatusCase {
    int type;
    char code;
    long extended;
};

class StatusMessageTest : public ScannerServiceTest, public testing::WithParamInterface<StatusCase> {};

TEST_P(StatusMessageTest, GivesAnErrorEventWithTheTabletopsAlarmCode) {
    const StatusCase c = GetParam();
    Start(c.type);
    Set(kDataEventEnabled, 1);
    ASSERT_TRUE(simulator->Send(simulator->Messages().Status(c.code)));
    ASSERT_TRUE(WaitForEvents(1));
    const RecordedEvent event = co.Events().Events().back();
    EXPECT_EQ(event.kind, RecordedEvent::Kind::Error);
    EXPECT_EQ(event.values[0], 111);
    EXPECT_EQ(event.values[1], c.extended);
    EXPECT_EQ(event.values[2], 2);  // input
    // Cleared once the handler has returned, whatever it answered (the event thread does it).
    EXPECT_TRUE(PumpUntil([&] { return Get(kResultCode) == 0; }));
}

INSTANTIATE_TEST_SUITE_P(Codes, StatusMessageTest,
                         testing::Values(StatusCase{2, '0', 320}, StatusCase{2, 'F', 324},
                                         StatusCase{2, 'W', 325}, StatusCase{1, '0', 0}),
                         [](const testing::TestParamInfo<StatusCase>& info) {
                             return "Type" + std::to_string(info.param.type) + "Code" + info.param.code;
                         });

TEST_F(ScannerServiceTest, TheTabletopIsAnsweredWhenItAnnouncesItselfAndReportsItsScanningTimeAtDisable) {
    Start(2);
    simulator->ClearCommands();
    ASSERT_TRUE(simulator->Send(simulator->Messages().KorvaneIdentification('P')));
    ASSERT_TRUE(simulator->WaitForCommands(3, kServicePatienceMs));
    EXPECT_EQ(simulator->Commands(), (std::vector<Bytes>{{'f', 0x0D}, {0xB6, 0x0D}, {0x88, 0x0D}}));

    simulator->ClearCommands();
    simulator->SetScanningTime(90);
    Set(kDeviceEnabled, 0);
    // Disable, the scanning-time request, and the clear that follows the scanner's answer.
    ASSERT_TRUE(simulator->WaitForCommands(3, kServicePatienceMs));
    EXPECT_EQ(simulator->Commands(), (std::vector<Bytes>{{0x86, 0x0D}, {'e', 0x0D}, {'U', 0x0D}}));
    harness::PumpPending();
    EXPECT_TRUE(co.Events().Events().empty());  // the answer is no label
}

// An answer that never came is not waited for once the scanner is enabled again: a label of three
// bytes (two and the end byte) is a label.
TEST_F(ScannerServiceTest, EnablingAgainStopsWaitingForAScanningTimeThatNeverCame) {
    Start(2);
    simulator->SetAnswersScanningTime(false);
    simulator->ClearCommands();
    Set(kDeviceEnabled, 0);
    ASSERT_TRUE(simulator->WaitForCommands(2, kServicePatienceMs));
    EXPECT_EQ(simulator->Commands(), (std::vector<Bytes>{{0x86, 0x0D}, {'e', 0x0D}}));
    Set(kDeviceEnabled, 1);
    ASSERT_TRUE(PumpUntil([&] { return simulator->Enabled(); }));
    Set(kDecodeData, 0);
    ReadOne("A1\r", 0);
    EXPECT_EQ(co.GetPropertyString(kScanData), "A1");
    EXPECT_EQ(Get(kDataEventEnabled), 0);
}

// Serial time-outs from the profile: every non-zero REG_DWORD replaces its default, MAXDWORD too.
TEST_F(ScannerServiceTest, ProfileTimeoutsReachThePortAsTheyAreWritten) {
    Serve(1);
    profile->SetDword("ReadIntervalTimeout", MAXDWORD)
        .SetDword("ReadTotalTimeoutMultiplier", 0)
        .SetDword("WriteTotalTimeoutConstant", 0x80000000u);
    sim::ScannerSimulator device(1);
    sim::InProcessEndpoint line(device);
    platform::SerialPort* opened = nullptr;
    const platform::SerialPortFactory lineFactory = line.Factory();
    auto ports = [&](const std::string& name) {
        std::unique_ptr<platform::SerialPort> port = lineFactory(name);
        opened = port.get();
        return port;
    };
    ServiceEnvironment environment;
    environment.serialPorts = ports;
    harness::StandInControlObject local;
    ASSERT_EQ(local.OpenWith(MakeScanner(environment).Get(), "Scanner", deviceName), 0);
    ASSERT_EQ(local.CallLong(L"Claim", {1000}), 0);
    ASSERT_NE(opened, nullptr);
    COMMTIMEOUTS timeouts = {};
    ASSERT_TRUE(opened->GetCommTimeouts(&timeouts));
    EXPECT_EQ(timeouts.ReadIntervalTimeout, MAXDWORD);
    EXPECT_EQ(timeouts.ReadTotalTimeoutMultiplier, 0u);  // 0: the default
    EXPECT_EQ(timeouts.ReadTotalTimeoutConstant, 50u);
    EXPECT_EQ(timeouts.WriteTotalTimeoutMultiplier, 0u);
    EXPECT_EQ(timeouts.WriteTotalTimeoutConstant, 0x80000000u);
    EXPECT_EQ(local.Close(), 0);
}

bool WindowExists(const std::string& name) {
    return ::FindWindowExA(HWND_MESSAGE, nullptr, nullptr, name.c_str()) != nullptr;
}

bool StatisticsBlockExists(const std::string& deviceName) {
    platform::UniqueHandle mapping(
        ::OpenFileMappingA(FILE_MAP_READ, FALSE, ("KvOPOS_RASData_Scanner_" + deviceName).c_str()));
    return mapping.Valid();
}

// A failed OpenService keeps nothing it made: no event window, no statistics block, and the next
// OpenService of the same device succeeds.
TEST_F(ScannerServiceTest, AFailedOpenServiceReleasesEverythingItMade) {
    Serve(1);
    {
        platform::ComPtr<IDispatch> scanner;
        ASSERT_EQ(CScanner::CreateInstance(IID_IDispatch, scanner.ReceiveVoid()), S_OK);
        harness::StandInControlObject local;
        EXPECT_EQ(local.OpenWith(scanner.Get(), "Scanner", Unique("ScnNoProfile")), 109);
    }

    {
        // The statistics cannot be opened: their mutex's name is taken by another kind of object.
        platform::UniqueHandle squatter(
            ::CreateEventA(nullptr, TRUE, FALSE, ("KvOPOS_RASMutex_Scanner_" + deviceName).c_str()));
        EXPECT_EQ(co.Open("Scanner", deviceName), 111);
        EXPECT_FALSE(WindowExists(deviceName));
    }
    {
        // The control object lacks SOData: the event window cannot attach.
        harness::StandInControlObject lacking;
        lacking.Events().HideName(L"SOData");
        EXPECT_EQ(lacking.Open("Scanner", deviceName), 104);
        EXPECT_FALSE(WindowExists(deviceName));
        EXPECT_FALSE(StatisticsBlockExists(deviceName));
    }

    ASSERT_EQ(co.Open("Scanner", deviceName), 0);
    EXPECT_TRUE(WindowExists(deviceName));  // the checks above can see one
    EXPECT_TRUE(StatisticsBlockExists(deviceName));
    EXPECT_EQ(co.CallLong(L"Claim", {1000}), 0);
    EXPECT_EQ(co.Close(), 0);
    EXPECT_FALSE(WindowExists(deviceName));
}

// Without PowerNotify a power failure is not reported, and the scanner stays marked off until
// DeviceEnabled sees that the failure has ended: only then is the handheld scanner restarted,
// however long after the failure's end that is.
TEST_F(ScannerServiceTest, AnUnreportedPowerFailureRestartsTheScannerAtTheNextEnable) {
    Serve(1);
    platform::ManualClock clock;  // the restart's settling pause passes at once
    platform::UniqueHandle powerFail(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    ServiceEnvironment environment;
    environment.clock = &clock;
    environment.powerFailEvent = [&] {
        HANDLE copy = nullptr;
        ::DuplicateHandle(::GetCurrentProcess(), powerFail.Get(), ::GetCurrentProcess(), &copy, 0, FALSE,
                          DUPLICATE_SAME_ACCESS);
        return platform::UniqueHandle(copy);
    };
    harness::StandInControlObject local;
    ASSERT_EQ(local.OpenWith(MakeScanner(environment).Get(), "Scanner", deviceName), 0);
    ASSERT_EQ(local.CallLong(L"Claim", {1000}), 0);
    local.Call(L"SetPropertyNumber", {kDeviceEnabled, 1});
    ASSERT_TRUE(PumpUntil([&] { return simulator->Enabled(); }));

    ::SetEvent(powerFail.Get());
    local.Call(L"SetPropertyNumber", {kDeviceEnabled, 0});  // sees the failure: marked off
    ASSERT_TRUE(PumpUntil([&] { return !simulator->Enabled(); }));  // the disable has arrived
    ::ResetEvent(powerFail.Get());
    clock.Advance(60000);  // long after the failure's end
    simulator->ClearCommands();
    local.Call(L"SetPropertyNumber", {kDeviceEnabled, 1});
    EXPECT_EQ(local.GetPropertyNumber(kResultCode), 0);
    ASSERT_TRUE(simulator->WaitForCommands(2, kServicePatienceMs));
    const std::vector<Bytes> commands = simulator->Commands();
    EXPECT_EQ(commands[0], scanner::CommandsFor(scanner::ScannerType::kKvHandheld).restart);
    EXPECT_EQ(commands[1], scanner::CommandsFor(scanner::ScannerType::kKvHandheld).enable);
    EXPECT_TRUE(PumpUntil([&] { return simulator->Enabled(); }));
    EXPECT_EQ(local.Close(), 0);
}

// In-process, with the event log captured: what a missing scanner writes there.
TEST_F(ScannerServiceTest, AScannerThatIsNotThereIsLoggedForTheFamiliesWithStatistics) {
    struct Case {
        int type;
        bool logged;
    };
    for (const Case c : {Case{1, true}, Case{2, true}, Case{3, false}}) {
        SCOPED_TRACE(c.type);
        Serve(c.type, sim::kDsr);
        profile->SetString("EventLog", "Enable");
        harness::CapturedEventLog log;
        ServiceEnvironment environment;
        environment.eventLog = log.Factory();
        harness::StandInControlObject local;
        ASSERT_EQ(local.OpenWith(MakeScanner(environment).Get(), "Scanner", deviceName), 0);
        EXPECT_EQ(local.CallLong(L"Claim", {0}), 107);
        const std::vector<platform::EventLogEntry> entries = log.Entries();
        if (!c.logged) {
            EXPECT_TRUE(entries.empty());
            continue;
        }
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].eventId, 0xC000006Bu);
        EXPECT_EQ(entries[0].type, EVENTLOG_ERROR_TYPE);
        ASSERT_GE(entries[0].insertions.size(), 2u);
        EXPECT_NE(entries[0].insertions[0].find("pipe"), std::string::npos) << entries[0].insertions[0];
        EXPECT_EQ(entries[0].insertions[1].rfind(deviceName, 0), 0u) << entries[0].insertions[1];
    }
}

TEST_F(ScannerServiceTest, DirectIOSettingsReachTheScannerAndScanDataFollowsBinaryConversion) {
    Start(1);
    simulator->ClearCommands();
    long data = 0;
    BSTR text = ::SysAllocString(L"");
    EXPECT_EQ(co.CallLong(L"DirectIO", {4L, &data, &text}), 0);  // "J" at once, and at every enable
    data = 'x';
    EXPECT_EQ(co.CallLong(L"DirectIO", {3L, &data, &text}), 0);  // a stored setting
    data = 0;
    EXPECT_EQ(co.CallLong(L"DirectIO", {1L, &data, &text}), 106);  // no dual bar codes on type 1
    EXPECT_EQ(co.CallLong(L"DirectIO", {7L, &data, &text}), 106);
    ::SysFreeString(text);
    Set(kDeviceEnabled, 0);
    Set(kDeviceEnabled, 1);
    ASSERT_TRUE(simulator->WaitForCommands(6, kServicePatienceMs));
    EXPECT_EQ(
        simulator->Commands(),
        (std::vector<Bytes>{{'J', 0x0D}, {'x', 0x0D}, {0x86, 0x0D}, {0x88, 0x0D}, {'J', 0x0D}, {'x', 0x0D}}));

    Set(kBinaryConversion, 3);
    EXPECT_EQ(Get(kResultCode), 106);
    Set(kBinaryConversion, 1);
    ReadOne(*simulator->Messages().Label(sim::Symbology::kEan8, "49123456"), 0);
    EXPECT_EQ(co.GetPropertyString(kScanDataLabel), "3439313233343536");
    Set(kBinaryConversion, 0);
    EXPECT_EQ(co.GetPropertyString(kScanDataLabel), "49123456");
    Set(kDecodeData, 0);
    EXPECT_EQ(co.GetPropertyString(kScanDataLabel), "");
    EXPECT_EQ(Get(kScanDataType), 0);
    EXPECT_EQ(co.GetPropertyString(999), "[Error]");
}

}  // namespace
