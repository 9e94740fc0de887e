// ScaleScannerService.dll end to end: registered as an installer registers it, created by ProgID
// through the stand-in control object, bound to the real ScaleScannerPort.exe (started by COM),
// which serves the unit simulator on a named pipe. The tests of event-log entries build the scale
// in-process on a captured event log, bound to the same port server. The suite runs in a Wine
// prefix of its own: the power-fail event and the port's named objects are its own.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "framework/events/ClaimMutex.h"
#include "framework/service/core/CommonProperties.h"
#include "platform/com/ComPtr.h"
#include "platform/win32/Handles.h"
#include "services/scalescanner/Scale.h"
#include "services/scalescanner/SingleCableUnit.h"
#include "tests/harness/CapturedEventLog.h"
#include "tests/harness/ChildProcess.h"
#include "tests/harness/CloseAndReopen.h"
#include "tests/harness/DeviceProfile.h"
#include "tests/harness/LibraryRegistration.h"
#include "tests/harness/MessagePump.h"
#include "tests/harness/PortServerProgram.h"
#include "tests/harness/PortServerSuite.h"
#include "tests/harness/RunLeftovers.h"
#include "tests/harness/StandInControlObject.h"
#include "tests/harness/UniqueName.h"
#include "tests/sim/scalescanner/ScaleScannerDevice.h"

namespace {

namespace prop = opos::property;
using harness::RecordedEvent;
using sssim::ScaleScannerUnit;

constexpr char kScaleProgId[] = "OPOS.Scale.ScaleScannerService.Scale.1";
constexpr char kScannerProgId[] = "OPOS.Scanner.ScaleScannerService.Scanner.1";
constexpr long kDecodeData = 10001;
constexpr long kScanDataType = 10002;
constexpr long kScanData = 1010001;
constexpr long kScanDataLabel = 1010002;
constexpr long kWeightUnit = 9002;
constexpr long kAsyncMode = 9003;
constexpr long kKilogram = 2, kPound = 4;
constexpr DWORD kPatienceMs = 20000;  // only reached when something hangs

const testing::Environment* const kLibrary =
    testing::AddGlobalTestEnvironment(new harness::LibraryRegistration(L"ScaleScannerService.dll"));

constexpr wchar_t kPortServerProgram[] = L"ScaleScannerPort.exe";

class ScaleScannerServiceTest : public harness::PortServerSuite<kPortServerProgram> {
  protected:
    void SetUp() override {
        PortServerSuite::SetUp();
        if (HasFatalFailure()) return;
        pipe_ = "\\\\.\\pipe\\" + harness::UniqueName("ssservice");
        unit_.ServeOnPipe(pipe_);
    }
    // A record the unit would not take fails the test that sent it.
    void TearDown() override { EXPECT_EQ(unit_.Refusals(), ""); }

    std::string Profile(long weightUnit = kKilogram) {
        const std::string name = harness::UniqueName("sss");
        profiles_.push_back(std::make_unique<harness::DeviceProfile>("Scale", name, kScaleProgId));
        profiles_.back()->SetString("Port", pipe_).SetDword("Weight_Unit", static_cast<DWORD>(weightUnit));
        return name;
    }
    // An opened, claimed and enabled scale; its enable answer.
    long Enable(harness::StandInControlObject& co, const std::string& name) {
        EXPECT_EQ(co.Open("Scale", name), 0);
        EXPECT_EQ(co.CallLong(L"Claim", {static_cast<long>(kPatienceMs)}), 0);
        co.CallLong(L"SetPropertyNumber", {prop::kDeviceEnabled, 1});
        return co.GetPropertyNumber(prop::kResultCode);
    }
    void SetScale(char statusDigit, const std::string& weight = "01234") {
        unit_.With([&](ScaleScannerUnit& u, uint32_t) {
            u.scale().statusDigit = statusDigit;
            u.scale().weight = weight;
        });
    }
    // ReadWeight's answer, with the weight and ResultCodeExtended.
    struct Reading {
        long result;
        long weight;
        long extended;
    };
    static Reading ReadWeight(harness::StandInControlObject& co, long timeout) {
        long weight = -1;
        const long result = co.CallLong(L"ReadWeight", {&weight, timeout});
        return {result, weight, co.GetPropertyNumber(prop::kResultCodeExtended)};
    }
    static std::vector<RecordedEvent> Input(harness::StandInControlObject& co) {
        std::vector<RecordedEvent> found;
        for (const RecordedEvent& e : co.Events().Events()) {
            if (e.kind == RecordedEvent::Kind::Data || e.kind == RecordedEvent::Kind::Error)
                found.push_back(e);
        }
        return found;
    }
    static bool WaitForInput(harness::StandInControlObject& co, size_t count) {
        return harness::PumpUntil([&] { return Input(co).size() >= count; }, kPatienceMs);
    }
    // Ends ScaleScannerPort.exe, the one port server running, and waits for its end; false when
    // there was not one to end.
    static bool KillPortServer() {
        const std::vector<DWORD> servers = harness::ProcessesOf(L"ScaleScannerPort.exe");
        if (servers.size() != 1) return false;
        platform::UniqueHandle server(::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, servers[0]));
        return server.Valid() && ::TerminateProcess(server.Get(), 1) &&
               ::WaitForSingleObject(server.Get(), kPatienceMs) == WAIT_OBJECT_0;
    }
    size_t ScaleCommands() {
        return unit_.With([](ScaleScannerUnit& u, uint32_t) { return u.Count(sssim::HostCommand::kScale); });
    }

    // The scanner on this test's unit: opened, claimed, enabled with DecodeData, the unit's scanner
    // switched on.
    std::string ScannerProfile() {
        const std::string name = harness::UniqueName("sssc");
        profiles_.push_back(std::make_unique<harness::DeviceProfile>("Scanner", name, kScannerProgId));
        profiles_.back()->SetString("Port", pipe_);
        return name;
    }
    void EnableScanner(harness::StandInControlObject& co) {
        ASSERT_EQ(co.Open("Scanner", ScannerProfile()), 0);
        ASSERT_EQ(co.CallLong(L"Claim", {static_cast<long>(kPatienceMs)}), 0);
        co.CallLong(L"SetPropertyNumber", {prop::kDeviceEnabled, 1});
        ASSERT_EQ(co.GetPropertyNumber(prop::kResultCode), 0);
        co.CallLong(L"SetPropertyNumber", {kDecodeData, 1});
        ASSERT_TRUE(unit_.WaitForScannerOn(true, kPatienceMs));
    }
    // The same with PowerNotify and without DecodeData.
    void EnablePoweredScanner(harness::StandInControlObject& co) {
        ASSERT_EQ(co.Open("Scanner", ScannerProfile()), 0);
        ASSERT_EQ(co.CallLong(L"Claim", {static_cast<long>(kPatienceMs)}), 0);
        co.CallLong(L"SetPropertyNumber", {prop::kPowerNotify, 1});
        co.CallLong(L"SetPropertyNumber", {prop::kDeviceEnabled, 1});
        ASSERT_EQ(co.GetPropertyNumber(prop::kDeviceEnabled), 1);
        ASSERT_TRUE(unit_.WaitForScannerOn(true, kPatienceMs));
    }
    // A delivered label as the application reads it at its data event.
    struct Scanned {
        std::string data;
        std::string label;
        long type;
        bool operator==(const Scanned& o) const {
            return data == o.data && label == o.label && type == o.type;
        }
    };
    // The next `count` labels, each taken at its data event with DataEventEnabled set again after it.
    static std::vector<Scanned> TakeLabels(harness::StandInControlObject& co, size_t count) {
        std::vector<Scanned> taken;
        size_t seen = DataEvents(co);
        while (taken.size() < count) {
            co.CallLong(L"SetPropertyNumber", {prop::kDataEventEnabled, 1});
            if (!harness::PumpUntil([&] { return DataEvents(co) > seen; }, kPatienceMs)) break;
            ++seen;
            taken.push_back({co.GetPropertyString(kScanData), co.GetPropertyString(kScanDataLabel),
                             co.GetPropertyNumber(kScanDataType)});
        }
        return taken;
    }
    static size_t DataEvents(harness::StandInControlObject& co) {
        size_t n = 0;
        for (const RecordedEvent& e : co.Events().Events()) n += e.kind == RecordedEvent::Kind::Data ? 1 : 0;
        return n;
    }
    // The port server has taken every label the unit sent: DataCount says so.
    static bool WaitForDataCount(harness::StandInControlObject& co, long count) {
        return harness::PumpUntil([&] { return co.GetPropertyNumber(prop::kDataCount) == count; },
                                  kPatienceMs);
    }

    sim::ScaleScannerDevice unit_;
    std::string pipe_;
    std::vector<std::unique_ptr<harness::DeviceProfile>> profiles_;
};

// Each close lets ScaleScannerPort.exe end with its last document, and the open right after it meets
// the server on its way out or a new one: either way it binds. The ServerLife cases run in a prefix
// of their own, away from the rest of the suite, whose killed claim holders keep the server running
// under Wine.
TEST_F(ScaleScannerServiceTest, ServerLifeCloseAndReopenRightAwayBindsEachTime) {
    harness::CloseAndReopenRightAway("Scanner", ScannerProfile(), L"ScaleScannerPort.exe",
                                     [](harness::StandInControlObject&) {});
}

TEST_F(ScaleScannerServiceTest, WeightsAreReadSynchronouslyAndAsynchronously) {
    harness::StandInControlObject co;
    ASSERT_EQ(Enable(co, Profile()), 0);
    EXPECT_EQ(co.GetPropertyNumber(kWeightUnit), kKilogram);

    Reading read = ReadWeight(co, 5000);
    EXPECT_EQ(read.result, 0);
    EXPECT_EQ(read.weight, 1234);
    // Six digits in kilogram mode: the last one is dropped.
    SetScale('4', "012345");
    EXPECT_EQ(ReadWeight(co, 5000).weight, 1234);
    // Digit '5' answers the last weight again without a weight command.
    SetScale('5', "999999");
    const size_t before = ScaleCommands();
    read = ReadWeight(co, 5000);
    EXPECT_EQ(read.result, 0);
    EXPECT_EQ(read.weight, 1234);
    EXPECT_EQ(ScaleCommands(), before + 1) << "the status command only";
    SetScale('4', "00500");
    EXPECT_EQ(co.CallLong(L"ZeroScale"), 0);
    unit_.With([](ScaleScannerUnit& u, uint32_t) { u.scale().zeroResult = '1'; });
    EXPECT_EQ(co.CallLong(L"ZeroScale"), 111);

    // Asynchronously: ReadWeight returns at once and the weight comes with a data event.
    co.CallLong(L"SetPropertyNumber", {kAsyncMode, 1});
    co.CallLong(L"SetPropertyNumber", {prop::kDataEventEnabled, 1});
    read = ReadWeight(co, 5000);
    EXPECT_EQ(read.result, 0);
    EXPECT_EQ(read.weight, 0);
    ASSERT_TRUE(WaitForInput(co, 1));
    EXPECT_EQ(Input(co)[0].kind, RecordedEvent::Kind::Data);
    EXPECT_EQ(Input(co)[0].values[0], 500);
    EXPECT_EQ(co.GetPropertyNumber(prop::kDataEventEnabled), 0);
    EXPECT_EQ(co.GetPropertyNumber(prop::kState), 2);

    // With AutoDisable the data event disables the scale.
    co.CallLong(L"SetPropertyNumber", {prop::kAutoDisable, 1});
    co.CallLong(L"SetPropertyNumber", {prop::kDataEventEnabled, 1});
    EXPECT_EQ(ReadWeight(co, 5000).result, 0);
    ASSERT_TRUE(WaitForInput(co, 2));
    EXPECT_EQ(Input(co)[1].values[0], 500);
    EXPECT_EQ(co.GetPropertyNumber(prop::kDeviceEnabled), 0);
    EXPECT_EQ(co.GetPropertyNumber(prop::kDataCount), 0);
    EXPECT_EQ(co.Close(), 0);
}

TEST_F(ScaleScannerServiceTest, ReadingsThatDoNotSucceed) {
    harness::StandInControlObject co;
    ASSERT_EQ(Enable(co, Profile()), 0);
    struct Case {
        char digit;
        long timeout;
        long result;
        long extended;
    };
    const Case cases[] = {
        {'1', 0, 112, 1},       // never settles
        {'0', 300, 112, 1},     // polled until the time is up
        {'3', 300, 112, 0},     // the weight is forgotten
        {'2', 5000, 114, 201},  // overweight, at once
        {'7', 5000, 111, 0},    // a digit the scale does not have
    };
    for (const Case& c : cases) {
        SetScale(c.digit);
        const Reading read = ReadWeight(co, c.timeout);
        EXPECT_EQ(read.result, c.result) << c.digit;
        EXPECT_EQ(read.extended, c.extended) << c.digit;
        EXPECT_EQ(read.weight, 0) << c.digit;
    }
    // A time-out below -1 is refused before anything is written.
    const size_t before = ScaleCommands();
    EXPECT_EQ(ReadWeight(co, -2).result, 106);
    EXPECT_EQ(ScaleCommands(), before);

    // A scale that does not answer: 112 once the command's deadline (Command_Timeout) passes.
    unit_.With([](ScaleScannerUnit& u, uint32_t) { u.SetScaleAnswer("13", ""); });
    EXPECT_EQ(ReadWeight(co, 0).result, 112);
    EXPECT_EQ(co.GetPropertyNumber(prop::kState), 2);
    // Asynchronously the deadline ends the reading with an error event.
    co.CallLong(L"SetPropertyNumber", {kAsyncMode, 1});
    co.CallLong(L"SetPropertyNumber", {prop::kDataEventEnabled, 1});
    EXPECT_EQ(ReadWeight(co, 5000).result, 0);
    EXPECT_EQ(ReadWeight(co, 5000).result, 113) << "one reading at a time";
    ASSERT_TRUE(WaitForInput(co, 1));
    EXPECT_EQ(Input(co)[0].kind, RecordedEvent::Kind::Error);
    EXPECT_EQ(Input(co)[0].values[0], 112);
    EXPECT_EQ(Input(co)[0].values[1], 0);
    EXPECT_TRUE(harness::PumpUntil([&] { return co.GetPropertyNumber(prop::kState) == 2; }, kPatienceMs));
    EXPECT_EQ(co.Close(), 0);
}

TEST_F(ScaleScannerServiceTest, EnablingChecksTheScalesUnitAndStatus) {
    struct Case {
        long weightUnit;
        char unitByte;
        char flag;
        char digit;
        long result;
    };
    const Case cases[] = {
        {kKilogram, '1', '0', '4', 0}, {kPound, '0', '0', '4', 0},      {1 /*gram*/, '1', '0', '4', 0},
        {kPound, '1', '0', '4', 111},  {kKilogram, '0', '0', '4', 111}, {kKilogram, '1', '1', '0', 111},
    };
    for (const Case& c : cases) {
        unit_.With([&](ScaleScannerUnit& u, uint32_t) {
            u.scale().weightUnit = c.unitByte;
            u.scale().flag = c.flag;
            u.scale().statusDigit = c.digit;
        });
        harness::StandInControlObject co;
        EXPECT_EQ(Enable(co, Profile(c.weightUnit)), c.result) << c.weightUnit << " " << c.unitByte;
        EXPECT_EQ(co.GetPropertyNumber(prop::kDeviceEnabled), c.result == 0 ? 1 : 0);
        EXPECT_EQ(co.Close(), 0);
    }
}

// CheckHealth says "Complete" only while the unit's CTS is on, and answers 113 while a reading is
// in flight.
TEST_F(ScaleScannerServiceTest, CheckHealthSaysWhetherCtsIsOnAndIsBusyWhileReading) {
    harness::StandInControlObject co;
    ASSERT_EQ(Enable(co, Profile()), 0);
    EXPECT_EQ(co.CallLong(L"CheckHealth", {1}), 0);
    EXPECT_EQ(co.GetPropertyString(prop::kCheckHealthText), "Internal HCheck: Complete");
    EXPECT_EQ(co.CallLong(L"CheckHealth", {2}), 106);
    EXPECT_EQ(co.GetPropertyString(prop::kCheckHealthText), "External HCheck: Not Supported");

    // A reading in flight has the scale: CheckHealth answers 113 at every level and does not ask
    // the port server (the text stays). Here the weight never settles, so the reading runs until
    // its time is up.
    co.CallLong(L"SetPropertyNumber", {kAsyncMode, 1});
    co.CallLong(L"SetPropertyNumber", {prop::kDataEventEnabled, 1});
    SetScale('1');
    ASSERT_EQ(ReadWeight(co, 3000).result, 0);
    for (long level : {1L, 2L, 3L}) EXPECT_EQ(co.CallLong(L"CheckHealth", {level}), 113) << level;
    EXPECT_EQ(co.GetPropertyString(prop::kCheckHealthText), "External HCheck: Not Supported");
    ASSERT_TRUE(WaitForInput(co, 1));
    EXPECT_EQ(Input(co)[0].values[0], 112);
    EXPECT_TRUE(harness::PumpUntil([&] { return co.GetPropertyNumber(prop::kState) == 2; }, kPatienceMs));
    EXPECT_EQ(co.CallLong(L"CheckHealth", {1}), 0);
    EXPECT_EQ(co.GetPropertyString(prop::kCheckHealthText), "Internal HCheck: Complete");

    unit_.SetCts(false);
    long answer = -1;
    EXPECT_TRUE(harness::PumpUntil(
        [&] {
            answer = co.CallLong(L"CheckHealth", {1});
            return co.GetPropertyString(prop::kCheckHealthText) == "Internal HCheck: No CTS";
        },
        kPatienceMs));
    EXPECT_EQ(answer, 0) << "the port server answers 0 without CTS too: only its text tells";
    unit_.SetCts(true);
    EXPECT_EQ(co.Close(), 0);
}

// QueryInterface answers the scale for its own dispatch interface as for IDispatch.
TEST_F(ScaleScannerServiceTest, TheScaleOffersItsDispatchInterface) {
    platform::ComPtr<IDispatch> scale;
    ASSERT_EQ(::CoCreateInstance(CLSID_ScaleScannerScale, nullptr, CLSCTX_INPROC_SERVER,
                                 DIID_ScaleScannerScale, scale.ReceiveVoid()),
              S_OK);
    platform::ComPtr<IDispatch> same;
    EXPECT_EQ(scale.Get()->QueryInterface(IID_IDispatch, same.ReceiveVoid()), S_OK);
    EXPECT_EQ(same.Get(), scale.Get());
}

TEST_F(ScaleScannerServiceTest, AClaimHeldByAnotherProcessTimesOutAndAPowerFailureEndsTheWait) {
    const std::string name = Profile();
    const std::unique_ptr<harness::ChildProcess> holder =
        harness::StartClaimHolder("Scale", name, "", kPatienceMs);
    ASSERT_TRUE(holder) << "the holder did not claim";
    harness::StandInControlObject co;
    ASSERT_EQ(co.Open("Scale", name), 0);
    EXPECT_EQ(co.CallLong(L"Claim", {0}), 112);
    platform::UniqueHandle powerFail = OpenPowerFailEvent();
    ::SetEvent(powerFail.Get());
    EXPECT_EQ(co.CallLong(L"Claim", {static_cast<long>(kPatienceMs)}), 107);
    ::ResetEvent(powerFail.Get());
    harness::ServerHeldByKilledClient(L"ScaleScannerPort.exe");
    holder->Kill();
    EXPECT_EQ(co.CallLong(L"Claim", {static_cast<long>(kPatienceMs)}), 0)
        << "the holder's claim went with it";
    EXPECT_EQ(co.Close(), 0);
}

// Another application, killed while it held the scale claimed and enabled with an asynchronous
// reading under way: this one claims the scale, enables it and reads its own weights, synchronously
// and asynchronously, and none of the dead one's answers or events reach it.
TEST_F(ScaleScannerServiceTest, AScaleTakenOverFromAKilledApplicationReadsItsOwnWeights) {
    const std::string name = Profile();
    SetScale('1');  // never settles: the other application's reading polls on
    const size_t before = ScaleCommands();
    const std::unique_ptr<harness::ChildProcess> holder =
        harness::StartClaimHolder("Scale", name, "read", kPatienceMs);
    ASSERT_TRUE(holder) << "the holder did not start its reading";
    ASSERT_TRUE(unit_.WaitForCommand(sssim::HostCommand::kScale, before + 3, kPatienceMs))
        << "its reading polls";
    harness::ServerHeldByKilledClient(L"ScaleScannerPort.exe");
    holder->Kill();

    SetScale('4', "00777");
    harness::StandInControlObject co;
    ASSERT_EQ(Enable(co, name), 0);
    const Reading read = ReadWeight(co, 5000);
    EXPECT_EQ(read.result, 0);
    EXPECT_EQ(read.weight, 777);
    co.CallLong(L"SetPropertyNumber", {kAsyncMode, 1});
    co.CallLong(L"SetPropertyNumber", {prop::kDataEventEnabled, 1});
    SetScale('4', "00888");
    EXPECT_EQ(ReadWeight(co, 5000).result, 0);
    ASSERT_TRUE(WaitForInput(co, 1));
    EXPECT_EQ(Input(co)[0].kind, RecordedEvent::Kind::Data);
    EXPECT_EQ(Input(co)[0].values[0], 888);
    EXPECT_TRUE(harness::PumpUntil([&] { return co.GetPropertyNumber(prop::kState) == 2; }, kPatienceMs));
    EXPECT_EQ(Input(co).size(), 1u) << "only its own reading";
    EXPECT_EQ(co.Close(), 0);
}

// ScaleScannerPort.exe dies while the application reads a weight that never settles, without end
// (-1): ReadWeight ends with 111 (the port server has gone), and so does the next one, at once; the
// scale (it reports no power state) stays enabled and, enabled again, binds to a new port server and
// reads. Wine keeps a killed server's class registration until its server ends, so ctest runs this
// case alone in a prefix whose server ends with it.
TEST_F(ScaleScannerServiceTest, AScaleScannerPortKilledMidReadingEndsItWith111AndBindsAnew) {
    harness::StandInControlObject co;
    ASSERT_EQ(Enable(co, Profile()), 0);
    SetScale('1');
    const size_t before = ScaleCommands();
    bool polled = false, killed = false;
    std::thread killer([&] {
        polled = unit_.WaitForCommand(sssim::HostCommand::kScale, before + 3, kPatienceMs);
        killed = KillPortServer();
    });
    EXPECT_EQ(ReadWeight(co, -1).result, 111);
    killer.join();
    ASSERT_TRUE(polled) << "the reading did not poll";
    ASSERT_TRUE(killed);
    EXPECT_EQ(ReadWeight(co, -1).result, 111);
    EXPECT_EQ(co.GetPropertyNumber(prop::kDeviceEnabled), 1);
    EXPECT_EQ(co.GetPropertyNumber(prop::kPowerState), 2000);

    ASSERT_TRUE(harness::ForgetKilledServers());
    SetScale('4', "00777");
    co.CallLong(L"SetPropertyNumber", {prop::kDeviceEnabled, 1});
    EXPECT_EQ(co.GetPropertyNumber(prop::kResultCode), 0);
    const Reading read = ReadWeight(co, 5000);
    EXPECT_EQ(read.result, 0);
    EXPECT_EQ(read.weight, 777);
    EXPECT_EQ(co.Close(), 0);
}

// While power fails, the scale cannot be enabled and writes no command.
TEST_F(ScaleScannerServiceTest, APowerFailureRefusesEnablingAndCommands) {
    harness::StandInControlObject co;
    ASSERT_EQ(Enable(co, Profile()), 0);
    platform::UniqueHandle powerFail = OpenPowerFailEvent();
    ::SetEvent(powerFail.Get());
    const size_t before = ScaleCommands();
    EXPECT_EQ(ReadWeight(co, 5000).result, 107);
    EXPECT_EQ(co.CallLong(L"ZeroScale"), 107);
    co.CallLong(L"SetPropertyNumber", {prop::kDeviceEnabled, 0});
    co.CallLong(L"SetPropertyNumber", {prop::kDeviceEnabled, 1});
    EXPECT_EQ(co.GetPropertyNumber(prop::kResultCode), 107);
    EXPECT_EQ(co.GetPropertyNumber(prop::kDeviceEnabled), 0);
    EXPECT_EQ(ScaleCommands(), before);
    ::ResetEvent(powerFail.Get());
    EXPECT_EQ(co.Close(), 0);
}

// In-process on a captured event log: the failed requests' entries.
TEST_F(ScaleScannerServiceTest, AnAsynchronousOverweightIsAnErrorEventAndAnEntry) {
    harness::CapturedEventLog log;
    ServiceEnvironment environment;
    environment.eventLog = log.Factory();
    auto scale = platform::ComPtr<scalesvc::CScale>::Adopt(
        new scalesvc::CScale(environment, scalesvc::kPortServerProgId));
    const std::string name = Profile();
    // Information entries are written from the first verbose level on.
    profiles_.back()->SetString("EventLog", "Verbose1").SetDword("VerboseLimit", 2);
    harness::StandInControlObject co;
    ASSERT_EQ(co.OpenWith(scale.Get(), "Scale", name), 0);
    ASSERT_EQ(co.CallLong(L"Claim", {static_cast<long>(kPatienceMs)}), 0);
    co.CallLong(L"SetPropertyNumber", {prop::kDeviceEnabled, 1});
    ASSERT_EQ(co.GetPropertyNumber(prop::kDeviceEnabled), 1);
    co.CallLong(L"SetPropertyNumber", {kAsyncMode, 1});
    co.CallLong(L"SetPropertyNumber", {prop::kDataEventEnabled, 1});
    SetScale('2');
    EXPECT_EQ(ReadWeight(co, 5000).result, 0);
    ASSERT_TRUE(WaitForInput(co, 1));
    EXPECT_EQ(Input(co)[0].kind, RecordedEvent::Kind::Error);
    EXPECT_EQ(Input(co)[0].values[0], 114);
    EXPECT_EQ(Input(co)[0].values[1], 201);
    EXPECT_EQ(Input(co)[0].values[2], 2) << "ErrorLocus input";
    std::vector<platform::EventLogEntry> entries = log.Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].eventId, 0xC00000C9u);
    EXPECT_EQ(entries[0].type, EVENTLOG_INFORMATION_TYPE);
    EXPECT_EQ(std::string(entries[0].rawData.begin(), entries[0].rawData.end()), "310002");

    // A status command the scale does not answer: 112 at its deadline, with the request's letter.
    co.CallLong(L"SetPropertyNumber", {kAsyncMode, 0});
    unit_.With([](ScaleScannerUnit& u, uint32_t) { u.SetScaleAnswer("13", ""); });
    EXPECT_EQ(ReadWeight(co, 0).result, 112);
    entries = log.Entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].eventId, 0xC0000070u);
    EXPECT_EQ(std::string(entries[1].rawData.begin(), entries[1].rawData.end()), "3");
    EXPECT_EQ(co.Close(), 0);
}

// The scanner's labels of every prefix become data events with their decoding (a two-label read
// gives two), while the scale beside it on the same line goes on weighing.
TEST_F(ScaleScannerServiceTest, ScannedLabelsOfEveryPrefixBecomeDataEventsBesideTheScale) {
    harness::StandInControlObject scanner;
    EnableScanner(scanner);
    harness::StandInControlObject scale;
    ASSERT_EQ(Enable(scale, Profile()), 0);
    const std::vector<Scanned> expected = {
        {"A490123456789", "490123456789", 101}, {"E490123456789", "90123456789", 112},
        {"FF4901234", "4901234", 103},          {"F490123456789", "490123456789", 104},
        {"D490123456789", "90123456789", 116},  {"L490123456789", "490123456789", 108},
        {"M490123456789", "490123456789", 108}, {"N490123456789", "490123456789", 107},
        {"S490123456789", "490123456789", 107}, {"P490123456789", "490123456789", 106},
        {"T490123456789", "490123456789", 106}, {"Q490123456789", "490123456789", 110},
        {"E0123456", "1234565", 102},           {"F4901234567894", "4901234567894", 104},
        {"FF12345670", "12345670", 103},
    };
    ASSERT_EQ(sssim::kLabelPrefixes.size(), 12u);
    for (const sssim::LabelPrefix& p : sssim::kLabelPrefixes) {
        ASSERT_TRUE(
            unit_.Scan(sssim::Label(p.prefix, std::string(p.prefix) == "FF" ? "4901234" : "490123456789")));
    }
    ASSERT_TRUE(unit_.Scan("E0123456"));
    ASSERT_TRUE(unit_.Scan(sssim::TwoLabels("F4901234567894", "FF12345670")));
    EXPECT_EQ(TakeLabels(scanner, expected.size()), expected);
    EXPECT_EQ(scanner.GetPropertyNumber(prop::kDataCount), 0);

    Reading read = ReadWeight(scale, 5000);
    EXPECT_EQ(read.result, 0);
    EXPECT_EQ(read.weight, 1234);
    EXPECT_EQ(scale.Close(), 0);
    EXPECT_EQ(scanner.Close(), 0);
}

// FreezeEvents holds the labels and releases them in order; ClearInput drops the waiting ones;
// AutoDisable switches the scanner off after one label, at the unit too.
TEST_F(ScaleScannerServiceTest, FreezeEventsClearInputAndAutoDisable) {
    harness::StandInControlObject co;
    EnableScanner(co);
    co.CallLong(L"SetPropertyNumber", {prop::kFreezeEvents, 1});
    co.CallLong(L"SetPropertyNumber", {prop::kDataEventEnabled, 1});
    for (const char* label : {"Q1", "Q2", "Q3"}) ASSERT_TRUE(unit_.Scan(label));
    ASSERT_TRUE(WaitForDataCount(co, 3));
    EXPECT_EQ(DataEvents(co), 0u);
    co.CallLong(L"SetPropertyNumber", {prop::kFreezeEvents, 0});
    ASSERT_TRUE(harness::PumpUntil([&] { return DataEvents(co) == 1; }, kPatienceMs));
    EXPECT_EQ(co.GetPropertyString(kScanData), "Q1");
    std::vector<Scanned> rest = TakeLabels(co, 2);
    ASSERT_EQ(rest.size(), 2u);
    EXPECT_EQ(rest[0].data, "Q2");
    EXPECT_EQ(rest[1].data, "Q3");

    for (const char* label : {"Q4", "Q5"}) ASSERT_TRUE(unit_.Scan(label));
    ASSERT_TRUE(WaitForDataCount(co, 2));
    EXPECT_EQ(co.CallLong(L"ClearInput"), 0);
    EXPECT_EQ(co.GetPropertyNumber(prop::kDataCount), 0);
    ASSERT_TRUE(unit_.Scan("Q6"));
    ASSERT_EQ(TakeLabels(co, 1).at(0).data, "Q6");

    co.CallLong(L"SetPropertyNumber", {prop::kAutoDisable, 1});
    ASSERT_TRUE(unit_.Scan("Q7"));
    // The label reaches this thread's callback object: the wait pumps.
    ASSERT_TRUE(harness::PumpUntil(
        [&] { return !unit_.With([](ScaleScannerUnit& u, uint32_t) { return u.ScannerOn(); }); },
        kPatienceMs));
    // The unit is off once the port server has answered; DeviceEnabled follows that answer.
    EXPECT_TRUE(
        harness::PumpUntil([&] { return co.GetPropertyNumber(prop::kDeviceEnabled) == 0; }, kPatienceMs));
    EXPECT_FALSE(unit_.Scan("Q8")) << "the unit's scanner is off";
    ASSERT_EQ(TakeLabels(co, 1).at(0).data, "Q7");
    EXPECT_EQ(co.GetPropertyNumber(prop::kDataCount), 0);
    EXPECT_EQ(co.Close(), 0);
}

// Line trouble reaches the scanner: a CTS drop as an error event (the scanner then in error until
// ClearInput), a power failure of the machine as status updates with PowerNotify, and a power cycle
// of the unit, after which the unit is switched on again and labels flow.
TEST_F(ScaleScannerServiceTest, ACtsDropAndAPowerFailureReachTheScanner) {
    harness::StandInControlObject co;
    ASSERT_NO_FATAL_FAILURE(EnablePoweredScanner(co));
    EXPECT_EQ(co.GetPropertyNumber(prop::kPowerState), 2001);
    co.CallLong(L"SetPropertyNumber", {prop::kDataEventEnabled, 1});

    unit_.DropCts(300);
    ASSERT_TRUE(harness::PumpUntil([&] { return !Input(co).empty(); }, kPatienceMs));
    EXPECT_EQ(Input(co)[0].kind, RecordedEvent::Kind::Error);
    EXPECT_EQ(Input(co)[0].values[0], 111);
    EXPECT_EQ(Input(co)[0].values[2], 2) << "ErrorLocus input";
    EXPECT_TRUE(harness::PumpUntil([&] { return co.GetPropertyNumber(prop::kState) == 4; }, kPatienceMs));
    EXPECT_EQ(co.CallLong(L"ClearInput"), 0);
    EXPECT_EQ(co.GetPropertyNumber(prop::kState), 2);

    platform::UniqueHandle powerFail = OpenPowerFailEvent();
    ::SetEvent(powerFail.Get());
    EXPECT_TRUE(co.WaitForLastStatusUpdate(2004, kPatienceMs));
    EXPECT_EQ(co.GetPropertyNumber(prop::kPowerState), 2004);
    ::ResetEvent(powerFail.Get());
    EXPECT_TRUE(co.WaitForLastStatusUpdate(2001, kPatienceMs));

    unit_.PowerCycle(300);
    EXPECT_TRUE(harness::PumpUntil([&] { return Input(co).size() >= 2; }, kPatienceMs))
        << "the unit going off is line trouble too";
    co.CallLong(L"ClearInput");
    ASSERT_TRUE(harness::PumpUntil(
        [&] { return unit_.With([](ScaleScannerUnit& u, uint32_t) { return u.ScannerOn(); }); },
        kPatienceMs));
    ASSERT_TRUE(unit_.Scan("Q1"));
    ASSERT_EQ(TakeLabels(co, 1).at(0).data, "Q1");
    EXPECT_EQ(co.Close(), 0);
}

// DirectIO 1's settings reach the unit as the selector and the field command of their mode, and
// come back after the unit announces itself again.
TEST_F(ScaleScannerServiceTest, DualBarCodeSettingsReachTheUnit) {
    harness::StandInControlObject co;
    EnableScanner(co);
    long data = 0;
    BSTR text = ::SysAllocString(L"T138,U,1,22,D,333,4444");
    EXPECT_EQ(co.CallLong(L"DirectIO", {1, &data, &text}), 0);
    ::SysFreeString(text);
    const auto settings = [&] {
        return unit_.With([](ScaleScannerUnit& u, uint32_t) { return u.settings(); });
    };
    EXPECT_EQ(settings().selection, 1);
    EXPECT_EQ(settings().data[1], "0^`1FFF22FFdb333F4444d");
    text = ::SysAllocString(L"U,1,2,D,");
    EXPECT_EQ(co.CallLong(L"DirectIO", {1, &data, &text}), 106);
    ::SysFreeString(text);

    unit_.With([](ScaleScannerUnit& u, uint32_t now) { u.Announce(now); });
    EXPECT_TRUE(harness::PumpUntil(
        [&] {
            return unit_.With([](ScaleScannerUnit& u, uint32_t) {
                return u.reinitialisations() >= 2 && u.ScannerOn() &&
                       u.settings().data[1] == "0^`1FFF22FFdb333F4444d";
            });
        },
        kPatienceMs));
    EXPECT_EQ(co.Close(), 0);
}

// ScaleScannerPort.exe dies under a scanner and a scale, and the scale is enabled again at once: it
// binds to a new port server, which opens the line anew. The scanner, still bound to the one that
// ended, reports itself lost once (it looks for its port server while enabled) and not back, though
// the unit is there again for the scale: no label could reach it, and its calls answer 111. Back only
// after its own enable, and labels reach it again. A ServerDeath case: alone in a Wine prefix of its
// own. How long a scanner that took the line's return for its own would take to report itself back
// is a few PeekIntervals and looks; only a passing test waits it out.
TEST_F(ScaleScannerServiceTest, ServerDeathAScannerNotYetBoundAnewIsNotBackThroughTheScalesServer) {
    constexpr DWORD kFalseBackWithinMs = 1500;
    harness::StandInControlObject scanner;
    ASSERT_NO_FATAL_FAILURE(EnablePoweredScanner(scanner));
    ASSERT_TRUE(scanner.WaitForLastStatusUpdate(2001, kPatienceMs));
    harness::StandInControlObject scale;
    ASSERT_EQ(Enable(scale, Profile()), 0);

    ASSERT_TRUE(KillPortServer());
    ASSERT_TRUE(harness::ForgetKilledServers());
    scale.CallLong(L"SetPropertyNumber", {prop::kDeviceEnabled, 1});
    ASSERT_EQ(scale.GetPropertyNumber(prop::kResultCode), 0);
    EXPECT_EQ(ReadWeight(scale, 5000).result, 0) << "the unit is there for the scale";

    EXPECT_TRUE(scanner.WaitForLastStatusUpdate(2004, kPatienceMs));
    EXPECT_FALSE(harness::PumpUntil([&] { return scanner.StatusUpdates().size() > 2; }, kFalseBackWithinMs))
        << "back through the scale's port server";
    EXPECT_EQ(scanner.GetPropertyNumber(prop::kPowerState), 2004);
    EXPECT_EQ(scanner.CallLong(L"ClearInput"), 111);

    scanner.CallLong(L"SetPropertyNumber", {prop::kDeviceEnabled, 1});
    ASSERT_EQ(scanner.GetPropertyNumber(prop::kResultCode), 0);
    ASSERT_TRUE(scanner.WaitForLastStatusUpdate(2001, kPatienceMs));
    EXPECT_EQ(scanner.StatusUpdates(), (std::vector<long>{2001, 2004, 2001}));
    ASSERT_TRUE(unit_.WaitForScannerOn(true, kPatienceMs));
    ASSERT_TRUE(unit_.Scan("A490123456789"));
    const std::vector<Scanned> taken = TakeLabels(scanner, 1);
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].data, "A490123456789");
    EXPECT_EQ(scale.Close(), 0);
    EXPECT_EQ(scanner.Close(), 0);
}

}  // namespace
