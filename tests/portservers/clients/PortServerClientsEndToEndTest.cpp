// The port servers with applications that come and go at awkward moments, end to end: the real
// RemoteKeyboardPort.exe, PrinterPort.exe and ScaleScannerPort.exe, started by COM for their service
// libraries (created by ProgID through the stand-in control object), the units' simulators on named
// pipes, the other applications processes of their own. The suite runs in a Wine prefix of its own;
// the OrphanServer cases in another, where no server is kept running by a killed application.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <optional>
#include <utility>
#include <memory>
#include <string>
#include <vector>

#include "framework/service/core/CommonProperties.h"
#include "platform/win32/Handles.h"
#include "tests/harness/ChildProcess.h"
#include "tests/harness/DeviceProfile.h"
#include "tests/harness/LibraryRegistration.h"
#include "tests/harness/MessagePump.h"
#include "tests/harness/PortServerProgram.h"
#include "tests/harness/RunLeftovers.h"
#include "tests/harness/StandInControlObject.h"
#include "tests/harness/UniqueName.h"
#include "tests/harness/UnitOnPipe.h"
#include "tests/sim/escpos/EscPosPrinterDevice.h"
#include "tests/sim/remotekeyboard/RemoteKeyboardDevice.h"
#include "tests/sim/scalescanner/ScaleScannerDevice.h"

namespace {

namespace prop = opos::property;
using harness::RecordedEvent;

constexpr DWORD kPatienceMs = 20000;  // only reached when something hangs
constexpr char kKeylockProgId[] = "OPOS.Keylock.RemoteKeyboardService.Keylock.1";
constexpr char kToneProgId[] = "OPOS.ToneIndicator.RemoteKeyboardService.Tone.1";
constexpr char kScaleProgId[] = "OPOS.Scale.ScaleScannerService.Scale.1";
constexpr char kPrinterProgId[] = "OPOS.POSPrinter.PortPrinterService.1";
constexpr wchar_t kRemoteKeyboardPort[] = L"RemoteKeyboardPort.exe";
constexpr long kAsyncMode = 14001, kTone1Pitch = 14002, kTone1Duration = 14004;
constexpr long kKeyPosition = 4001;
// A line setting the system cannot read: the rate and framing would be the port's own.
constexpr char kUnusableSettings[] = "9600,N,8";

const testing::Environment* const kRemoteKeyboardLibrary =
    testing::AddGlobalTestEnvironment(new harness::LibraryRegistration(L"RemoteKeyboardService.dll"));
const testing::Environment* const kScaleScannerLibrary =
    testing::AddGlobalTestEnvironment(new harness::LibraryRegistration(L"ScaleScannerService.dll"));
const testing::Environment* const kPortPrinterLibrary =
    testing::AddGlobalTestEnvironment(new harness::LibraryRegistration(L"PortPrinterService.dll"));

class PortServerClientsTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        for (const wchar_t* program : {kRemoteKeyboardPort, L"ScaleScannerPort.exe", L"PrinterPort.exe"})
            registrations_.push_back(std::make_unique<harness::PortServerRegistration>(program));
    }
    static void TearDownTestSuite() { registrations_.clear(); }

    void SetUp() override {
        for (const auto& registration : registrations_) ASSERT_EQ(registration->Result(), 0u);
    }
    void TearDown() override { EXPECT_EQ(unit_->Refusals(), ""); }

    // A device profile of `deviceClass` on `port` (LastProfile() until the next); its device name.
    std::string Profile(const std::string& deviceClass, const char* progId, const std::string& port) {
        const std::string name = harness::UniqueName("pscl");
        profiles_.push_back(std::make_unique<harness::DeviceProfile>(deviceClass, name, progId));
        profiles_.back()->SetString("Port", port);
        return name;
    }
    harness::DeviceProfile& LastProfile() { return *profiles_.back(); }

    bool ToneOn() {
        return unit_->With([](rkbdsim::RemoteKeyboardUnit& u, uint32_t) { return u.settings().toneOn; });
    }
    static size_t Completed(harness::StandInControlObject& co) {
        size_t found = 0;
        for (const RecordedEvent& e : co.Events().Events())
            found += e.kind == RecordedEvent::Kind::OutputComplete;
        return found;
    }

    static std::vector<std::unique_ptr<harness::PortServerRegistration>> registrations_;
    harness::UnitOnPipe<sim::RemoteKeyboardDevice> unit_{"psclients",
                                                         rkbdsim::UnitConfig::Full(13, 2, 1, 4, 1)};
    std::vector<std::unique_ptr<harness::DeviceProfile>> profiles_;
};
std::vector<std::unique_ptr<harness::PortServerRegistration>> PortServerClientsTest::registrations_;

// Another application is killed while it waits in a synchronous tone of a minute, with this one's
// asynchronous tone queued behind it: the port server sees the application go, its tone stops, this
// application's tone plays and completes, and the buzzer is free for a synchronous tone.
TEST_F(PortServerClientsTest, AnApplicationKilledInASynchronousToneLetsTheBuzzerGo) {
    const std::string name = Profile("ToneIndicator", kToneProgId, unit_.Pipe());
    harness::StandInControlObject co;
    ASSERT_EQ(co.Open("ToneIndicator", name), 0);
    co.CallLong(L"SetPropertyNumber", {prop::kDeviceEnabled, 1});
    ASSERT_EQ(co.GetPropertyNumber(prop::kDeviceEnabled), 1);
    co.CallLong(L"SetPropertyNumber", {kTone1Pitch, 1000});
    co.CallLong(L"SetPropertyNumber", {kTone1Duration, 100});
    co.CallLong(L"SetPropertyNumber", {kAsyncMode, 1});

    std::unique_ptr<harness::ChildProcess> other =
        harness::StartClaimHolder("ToneIndicator", name, "sync-tone", kPatienceMs);
    ASSERT_TRUE(other) << "the other application did not start its tone";
    harness::ServerHeldByKilledClient(kRemoteKeyboardPort);
    ASSERT_TRUE(harness::PumpUntil([&] { return ToneOn(); }, kPatienceMs)) << "its tone does not sound";
    ASSERT_EQ(co.CallLong(L"Sound", {1, 0}), 0);
    EXPECT_EQ(Completed(co), 0u) << "queued behind the other application's tone";

    other->Kill();
    EXPECT_TRUE(harness::PumpUntil([&] { return Completed(co) == 1; }, kPatienceMs))
        << "the killed application's tone holds the buzzer";
    EXPECT_TRUE(harness::PumpUntil([&] { return !ToneOn(); }, kPatienceMs));
    co.CallLong(L"SetPropertyNumber", {kAsyncMode, 0});
    EXPECT_EQ(co.CallLong(L"Sound", {1, 0}), 0) << "the buzzer is free";
    EXPECT_EQ(co.Close(), 0);
}

// A port is one line whichever way a profile spells it: a keylock whose profile writes the pipe with
// forward slashes and in capitals meets the line another keylock opened, and hears the same turn.
TEST_F(PortServerClientsTest, EverySpellingOfAPortIsOneLine) {
    std::string spelled = unit_.Pipe();
    std::replace(spelled.begin(), spelled.end(), '\\', '/');
    std::transform(spelled.begin(), spelled.end(), spelled.begin(),
                   [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); });
    harness::StandInControlObject first, second;
    ASSERT_EQ(first.Open("Keylock", Profile("Keylock", kKeylockProgId, unit_.Pipe())), 0);
    ASSERT_EQ(second.Open("Keylock", Profile("Keylock", kKeylockProgId, spelled)), 0) << spelled;
    for (harness::StandInControlObject* co : {&first, &second}) {
        co->CallLong(L"SetPropertyNumber", {prop::kDeviceEnabled, 1});
        EXPECT_EQ(co->GetPropertyNumber(prop::kDeviceEnabled), 1);
    }
    // The unit turns the key only once the line's enable has reached it.
    ASSERT_TRUE(unit_->WaitForEnabled(rkbdsim::kKeylock, true, kPatienceMs));
    ASSERT_TRUE(unit_->TurnKey(3));
    for (harness::StandInControlObject* co : {&first, &second}) {
        EXPECT_TRUE(co->WaitForLastStatusUpdate(3, kPatienceMs));
        EXPECT_EQ(co->GetPropertyNumber(kKeyPosition), 3);
    }
    EXPECT_EQ(unit_->Connections(), 1u) << "one line, one open port";
    EXPECT_EQ(second.Close(), 0);
    EXPECT_EQ(first.Close(), 0);
}

// Each port server refuses, at the open of the line, a line setting no port can take (the unit would
// not hear a line left on the port's own settings), before the port is touched: the application
// learns it from OpenService, and its service object reports the unit as not connected. The same
// profile with the unit's setting opens.
TEST_F(PortServerClientsTest, EachPortServerRefusesALineSettingNoPortTakes) {
    harness::UnitOnPipe<sim::ScaleScannerDevice> scale("psclscale");
    harness::UnitOnPipe<sim::EscPosPrinterDevice> printer("psclprinter");
    struct Case {
        const char* deviceClass;
        const char* progId;
        harness::PipeUnit& unit;
        std::function<size_t()> connections;
        const char* settings;  // the unit's own
    } cases[] = {
        {"Keylock", kKeylockProgId, unit_, [&] { return unit_->Connections(); },
         sim::RemoteKeyboardDevice::kLineSettings},
        {"Scale", kScaleProgId, scale, [&] { return scale->Connections(); },
         sim::ScaleScannerDevice::kLineSettings},
        {"POSPrinter", kPrinterProgId, printer, [&] { return printer->Connections(); },
         sim::EscPosPrinterDevice::kLineSettings},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.deviceClass);
        const std::string name = Profile(c.deviceClass, c.progId, c.unit.Pipe());
        LastProfile().SetString("Port_Initialize_String", kUnusableSettings);
        harness::StandInControlObject co;
        ASSERT_EQ(co.Create(c.deviceClass, name), 0);
        EXPECT_EQ(co.OpenCreated(c.deviceClass, name), 107);
        EXPECT_EQ(c.connections(), 0u) << "the port was opened";

        LastProfile().SetString("Port_Initialize_String", c.settings);
        EXPECT_EQ(co.OpenCreated(c.deviceClass, name), 0);
        EXPECT_EQ(c.connections(), 1u);
        EXPECT_EQ(co.Close(), 0);
        EXPECT_EQ(c.unit.TakeRefusals(), "");
    }
}

// Two applications open the keylock at the same moment: COM may start a port server for each and
// hand both bindings to one of them. Once both applications have closed, no port server is left:
// the one that served ends with its last document, the one that never made a document once its
// grace time has passed. Several rounds, as the servers race differently each time.
TEST_F(PortServerClientsTest, OrphanServerNoneIsLeftAfterTwoApplicationsOpenedTogether) {
    constexpr int kRounds = 3;
    const std::string name = Profile("Keylock", kKeylockProgId, unit_.Pipe());
    size_t mostServers = 0;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        const auto event = [](const std::string& tag) {
            const std::string eventName = harness::UniqueName(tag.c_str());
            return std::make_pair(
                eventName, platform::UniqueHandle(::CreateEventA(nullptr, TRUE, FALSE, eventName.c_str())));
        };
        const auto go = event("go"), close = event("close"), opened1 = event("opened"),
                   opened2 = event("opened");
        const auto start = [&](const std::string& opened) {
            return std::make_unique<harness::ChildProcess>(
                L"\"" + harness::BesideThisProgram(L"portserver_together_opener.exe") + L"\" Keylock " +
                std::wstring(name.begin(), name.end()) + L" " +
                std::wstring(go.first.begin(), go.first.end()) + L" " +
                std::wstring(opened.begin(), opened.end()) + L" " +
                std::wstring(close.first.begin(), close.first.end()));
        };
        std::unique_ptr<harness::ChildProcess> apps[] = {start(opened1.first), start(opened2.first)};
        ASSERT_TRUE(apps[0]->Started() && apps[1]->Started());
        ::SetEvent(go.second.Get());
        const HANDLE bothOpened[] = {opened1.second.Get(), opened2.second.Get()};
        ASSERT_EQ(::WaitForMultipleObjects(2, bothOpened, TRUE, kPatienceMs), WAIT_OBJECT_0)
            << "an application did not open the keylock";
        mostServers = std::max(mostServers, harness::ProcessesOf(kRemoteKeyboardPort).size());
        ::SetEvent(close.second.Get());
        for (auto& app : apps) EXPECT_EQ(app->WaitForExit(kPatienceMs), std::optional<DWORD>(0));
        EXPECT_TRUE(harness::NoProcessOfLeft(kRemoteKeyboardPort, kPatienceMs))
            << "a port server outlived both applications";
    }
    RecordProperty("most_servers_at_once", static_cast<int>(mostServers));
}

}  // namespace
