// DrawerPowerService end to end: the two cash drawers and the power supply unit created by ProgID
// through the stand-in control object, the board's port a named pipe served by the simulated Tarn
// board. Only WaitForDrawerClose's beeps and the time on battery need objects made in-process, with
// a beeper and a clock of the test's own.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "framework/events/ClaimMutex.h"
#include "framework/service/core/CommonProperties.h"
#include "platform/com/ComPtr.h"
#include "services/drawerpower/CashDrawer.h"
#include "services/drawerpower/PowerSupply.h"
#include "services/drawerpower/core/PowerSupplyRules.h"
#include "platform/win32/Strings.h"
#include "tests/harness/CapturedEventLog.h"
#include "tests/harness/ChildProcess.h"
#include "tests/harness/DeviceProfile.h"
#include "tests/harness/MessagePump.h"
#include "tests/harness/StandInControlObject.h"
#include "tests/harness/UniqueName.h"
#include "tests/sim/drawerpower/BoardDevice.h"
#include "tests/sim/linedisplay/LineDisplaySimulator.h"
#include "tests/sim/pipe/PipeEndpoint.h"

namespace {

using namespace opos::property;
using harness::RecordedEvent;
using harness::UniqueName;
namespace psu = drawerpower::psu_property;

constexpr char kDrawer1ProgId[] = "OPOS.CashDrawer.DrawerPowerService.CashDrawer.1";
constexpr char kDrawer2ProgId[] = "OPOS.CashDrawer.DrawerPowerService.CashDrawer.2";
constexpr char kPowerProgId[] = "Korvane.PSU.DrawerPowerService.PSU.1";
constexpr long kDrawerOpened = 1001;
constexpr DWORD kPatienceMs = 10000;  // only reached when a test fails
// Set for a peer process: this program again, running only the peer case with what the variable says.
constexpr char kPeerVariable[] = "TALLYRA_DRAWERPOWER_PEER";

// Registers the library in the prefix for the whole program, as an installer would.
class DrawerPowerRegistration : public testing::Environment {
  public:
    void SetUp() override {
        if (std::getenv(kPeerVariable) != nullptr) return;  // the test that started the peer did it
        ASSERT_EQ(harness::RunAndWait(L"regsvr32.exe /s \"" +
                                      harness::BesideThisProgram(L"DrawerPowerService.dll") + L"\""),
                  0u);
    }
};
const testing::Environment* const kRegistration =
    testing::AddGlobalTestEnvironment(new DrawerPowerRegistration);

bool IsSet(HANDLE event) {
    return ::WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
}

// A clock that runs with the system's and that the test can move forward at once.
class ShiftedClock final : public platform::Clock {
  public:
    uint32_t TickCount() const override { return platform::SystemClock().TickCount() + shift_; }
    void Sleep(uint32_t milliseconds) const override { platform::SystemClock().Sleep(milliseconds); }
    uint32_t WaitSlice(uint32_t remaining) const override { return remaining; }
    void Advance(uint32_t milliseconds) { shift_ += milliseconds; }

  private:
    std::atomic<uint32_t> shift_{0};
};

// A claim held by another thread, as by another process: the named mutex is owned elsewhere.
class ForeignClaim {
  public:
    explicit ForeignClaim(const wchar_t* mutexName)
        : taken_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)),
          release_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
        holder_ = std::thread([this, mutexName] {
            platform::UniqueHandle mutex(::CreateMutexW(nullptr, FALSE, mutexName));
            ::WaitForSingleObject(mutex.Get(), INFINITE);
            ::SetEvent(taken_.Get());
            ::WaitForSingleObject(release_.Get(), INFINITE);
            ::ReleaseMutex(mutex.Get());
        });
        ::WaitForSingleObject(taken_.Get(), kPatienceMs);
    }
    ~ForeignClaim() {
        ::SetEvent(release_.Get());
        holder_.join();
    }

  private:
    platform::UniqueHandle taken_, release_;
    std::thread holder_;
};

// An object made in-process, from now on counted by COM.
template <class T>
platform::ComPtr<IDispatch> AsDispatch(T* raw) {
    platform::ComPtr<IDispatch> object(static_cast<IDispatch*>(raw));
    raw->Release();
    return object;
}

// One board on its own pipe; profiles for its drawers and power supply unit.
class DrawerPowerTest : public testing::Test {
  protected:
    DrawerPowerTest() : pipe_("\\\\.\\pipe\\" + UniqueName("tallyra-board-")), endpoint_(pipe_, board) {
        powerFail_ = OpenPowerFailEvent();
    }
    ~DrawerPowerTest() override {
        // Every object closes before the board goes, and the power-fail event is left clear.
        ::ResetEvent(powerFail_.Get());
    }
    void TearDown() override {
        board.With([](boardsim::BoardSimulator& b, uint32_t) {
            EXPECT_TRUE(b.refused().empty()) << "the service sent what a board does not take";
        });
    }

    // A device key for the board's port; statistics kept in memory, no board resets.
    harness::DeviceProfile& Profile(const char* deviceClass, const std::string& name, const char* progId) {
        profiles_.push_back(std::make_unique<harness::DeviceProfile>(deviceClass, name, progId));
        profiles_.back()->SetString("Port", pipe_).SetString("Statistics", "Memory");
        return *profiles_.back();
    }
    harness::DeviceProfile& LastProfile() { return *profiles_.back(); }
    std::vector<platform::EventLogEntry> StuckDrawerEntries();
    std::string DrawerProfile(const char* progId) {
        const std::string name = UniqueName("Drawer");
        Profile("CashDrawer", name, progId);
        return name;
    }
    std::string PowerProfile() {
        const std::string name = UniqueName("Power");
        Profile("KvPowerSupplyUnit", name, kPowerProgId)
            .SetDword("Power Fail Warning Timer (sec)", 300)
            .SetDword("Battery Low Warning Timer (sec)", 45)
            .SetDword("Fan Alarm Warning Timer (sec)", 45);
        return name;
    }

    // Opened (an object made in-process, or by the profile's ProgID), claimed and enabled.
    static void Start(harness::StandInControlObject& co, const char* deviceClass, const std::string& name,
                      IDispatch* made = nullptr) {
        ASSERT_EQ(made != nullptr ? co.OpenWith(made, deviceClass, name) : co.Open(deviceClass, name), 0);
        ASSERT_EQ(co.CallLong(L"Claim", {1000}), 0);
        co.Call(L"SetPropertyNumber", {kDeviceEnabled, 1});
        ASSERT_EQ(co.GetPropertyNumber(kResultCode), 0);
    }
    static void Set(harness::StandInControlObject& co, long index, long value) {
        co.Call(L"SetPropertyNumber", {index, value});
    }
    // The status updates a control object has received so far.
    static std::vector<long> Updates(harness::StandInControlObject& co) {
        std::vector<long> values;
        for (const RecordedEvent& event : co.Events().Events()) {
            if (event.kind == RecordedEvent::Kind::StatusUpdate) values.push_back(event.values[0]);
        }
        return values;
    }
    static bool WaitForUpdate(harness::StandInControlObject& co, long value) {
        return harness::PumpUntil(
            [&] {
                for (long seen : Updates(co))
                    if (seen == value) return true;
                return false;
            },
            kPatienceMs);
    }
    // A counter of the statistics report (DirectIO 115 with every counter).
    static long Counter(harness::StandInControlObject& co, const std::string& name) {
        long data = 1;  // the report into the text
        BSTR text = ::SysAllocString(L"");
        co.CallLong(L"DirectIO", {115L, &data, &text});
        const platform::UniqueBstr owned(text);
        std::istringstream lines(platform::AnsiFromBstr(text));
        std::string line;
        while (std::getline(lines, line)) {
            if (line.rfind(name + " ", 0) == 0) return std::stol(line.substr(28));
        }
        return -1;
    }
    // Once the board reports power changes on its own: the configuration the last OpenService sent
    // has reached it, not only left the host (its last commands are the mask and the running mode).
    bool ReportsPower() {
        return board.WaitUntil(
            [](const boardsim::BoardSimulator& b) {
                return b.asbMode() == 1 && (b.interruptMask() & 0x08) != 0;
            },
            kPatienceMs);
    }
    bool Commanded(uint8_t command, uint8_t argument) {
        return board.WaitUntil(
            [&](const boardsim::BoardSimulator& b) {
                for (const boardsim::Command& c : b.commands())
                    if (c.command == command && c.argument == argument) return true;
                return false;
            },
            kPatienceMs);
    }
    size_t CommandCount() {
        return board.With([](boardsim::BoardSimulator& b, uint32_t) { return b.commands().size(); });
    }
    // Every command the board took from `mark` on, once it has taken `count` of them.
    std::vector<std::pair<uint8_t, uint8_t>> CommandsSince(size_t mark, size_t count) {
        board.WaitForCommands(mark + count, kPatienceMs);
        return board.With([&](boardsim::BoardSimulator& b, uint32_t) {
            std::vector<std::pair<uint8_t, uint8_t>> taken;
            for (size_t i = mark; i < b.commands().size(); ++i)
                taken.emplace_back(b.commands()[i].command, b.commands()[i].argument);
            return taken;
        });
    }
    bool Pulsed(uint8_t drawer, int times) {
        return board.WaitUntil([&](const boardsim::BoardSimulator& b) { return b.DrawerPulses(drawer) == times; },
                               kPatienceMs);
    }

    // This program as a peer process that opens the device `name` of `deviceClass` and does `mode`
    // (see DrawerPowerPeer below); `tag` names the events it shares with the test.
    static std::unique_ptr<harness::ChildProcess> StartPeer(const std::string& mode, const char* deviceClass,
                                                            const std::string& name, const std::string& tag) {
        const std::string value = mode + "|" + deviceClass + "|" + name + "|" + tag;
        ::SetEnvironmentVariableA(kPeerVariable, value.c_str());
        wchar_t self[MAX_PATH] = {};
        ::GetModuleFileNameW(nullptr, self, MAX_PATH);
        auto child = std::make_unique<harness::ChildProcess>(
            L"\"" + std::wstring(self) + L"\" --gtest_filter=DrawerPowerPeer.DISABLED_Serve --gtest_also_run_disabled_tests");
        ::SetEnvironmentVariableA(kPeerVariable, nullptr);
        return child;
    }
    // The peer's exit code once it has ended, its message pump kept going meanwhile.
    static std::optional<DWORD> PeerExit(harness::ChildProcess& peer) {
        if (!harness::PumpUntilSignalled(peer.Handle(), kPatienceMs)) return std::nullopt;
        return peer.WaitForExit(0);
    }

    sim::BoardDevice board;
    platform::UniqueHandle powerFail_;

  private:
    std::string pipe_;
    sim::PipeEndpoint endpoint_;
    std::vector<std::unique_ptr<harness::DeviceProfile>> profiles_;
};

TEST_F(DrawerPowerTest, BothDrawersOpenAndReportOpeningAndClosing) {
    harness::StandInControlObject first, second;
    Start(first, "CashDrawer", DrawerProfile(kDrawer1ProgId));
    Start(second, "CashDrawer", DrawerProfile(kDrawer2ProgId));

    EXPECT_EQ(first.CallLong(L"OpenDrawer"), 0);
    EXPECT_EQ(first.GetPropertyNumber(kDrawerOpened), 1);
    EXPECT_TRUE(WaitForUpdate(first, 1));
    EXPECT_EQ(second.CallLong(L"OpenDrawer"), 0);
    EXPECT_TRUE(WaitForUpdate(second, 1));
    board.With([](boardsim::BoardSimulator& b, uint32_t) {
        EXPECT_EQ(b.DrawerPulses(0), 1);
        EXPECT_EQ(b.DrawerPulses(1), 1);
    });
    // Opening an open drawer answers at once.
    EXPECT_EQ(first.CallLong(L"OpenDrawer"), 0);

    board.CloseDrawer(0);
    EXPECT_TRUE(WaitForUpdate(first, 0));
    EXPECT_TRUE(harness::PumpUntil([&] { return first.GetPropertyNumber(kDrawerOpened) == 0; }, kPatienceMs));
    EXPECT_EQ(second.GetPropertyNumber(kDrawerOpened), 1);
    EXPECT_EQ(Updates(second), std::vector<long>{1}) << "drawer 2 saw drawer 1 close";
}

// Applications use a drawer without claiming it; a claim held elsewhere locks it for them (102), and
// a Release leaves the claimant's drawer enabled with its events.
TEST_F(DrawerPowerTest, ADrawerIsUsedUnclaimedUntilAnotherClaimsIt) {
    harness::StandInControlObject co;
    ASSERT_EQ(co.Open("CashDrawer", DrawerProfile(kDrawer1ProgId)), 0);
    Set(co, kDeviceEnabled, 1);
    ASSERT_EQ(co.GetPropertyNumber(kResultCode), 0);
    EXPECT_EQ(co.CallLong(L"OpenDrawer"), 0);
    EXPECT_TRUE(WaitForUpdate(co, 1));
    board.CloseDrawer(0);
    EXPECT_TRUE(WaitForUpdate(co, 0));
    {
        const ForeignClaim elsewhere(L"Tallyra CashDrawer Claimed");
        EXPECT_EQ(co.CallLong(L"OpenDrawer"), 102);
        EXPECT_EQ(co.CallLong(L"CheckHealth", {1}), 102);
        EXPECT_EQ(co.CallLong(L"WaitForDrawerClose", {100, 1000, 10, 100}), 102);
    }
    ASSERT_EQ(co.CallLong(L"Claim", {1000}), 0);
    ASSERT_EQ(co.CallLong(L"Release"), 0);
    EXPECT_EQ(co.GetPropertyNumber(kDeviceEnabled), 1);
    EXPECT_EQ(co.CallLong(L"OpenDrawer"), 0);
    EXPECT_TRUE(harness::PumpUntil([&] { return Updates(co).size() >= 3; }, kPatienceMs));
}

// A stuck drawer: OpenDrawer times out with 111 and logs the step that failed, in the system's
// language. In-process, for the captured log.
std::vector<platform::EventLogEntry> DrawerPowerTest::StuckDrawerEntries() {
    const std::string name = DrawerProfile(kDrawer1ProgId);
    LastProfile().SetDword("OpenDrawer_Timeout", 300).SetString("EventLog", "Verbose1");
    board.With([](boardsim::BoardSimulator& b, uint32_t) { b.SetDrawerStuck(0, true); });
    harness::CapturedEventLog log;
    ServiceEnvironment environment;
    environment.eventLog = log.Factory();
    const platform::ComPtr<IDispatch> drawer = AsDispatch(new CCashDrawer(0, environment));
    harness::StandInControlObject co;
    Start(co, "CashDrawer", name, drawer.Get());
    EXPECT_EQ(co.CallLong(L"OpenDrawer"), 111);
    EXPECT_EQ(co.GetPropertyNumber(kDrawerOpened), 0);
    co.Close();
    return log.Entries();
}

// The insertion strings of the entry with `eventId`; empty when there is none.
std::vector<std::string> InsertionsOf(const std::vector<platform::EventLogEntry>& entries, DWORD eventId) {
    for (const platform::EventLogEntry& entry : entries) {
        if (entry.eventId == eventId) return entry.insertions;
    }
    return {};
}

std::string Ansi(const char* utf8) {
    return platform::AnsiFromWide(platform::WideFromUtf8(utf8));
}

TEST_F(DrawerPowerTest, AStuckDrawerTimesOutWith111AndLogsTheOpening) {
    const std::vector<std::string> insertions = InsertionsOf(StuckDrawerEntries(), 0xC000006F);
    ASSERT_EQ(insertions.size(), 3u);
    EXPECT_NE(insertions[1].find("Cash Drawer"), std::string::npos) << insertions[1];
    EXPECT_EQ(insertions[2], "Opening Drawer");
}

TEST_F(DrawerPowerTest, Cp932AStuckDrawerLogsTheOpeningInJapanese) {
    ASSERT_EQ(::GetACP(), 932u);
    const std::vector<std::string> insertions = InsertionsOf(StuckDrawerEntries(), 0xC000006F);
    ASSERT_EQ(insertions.size(), 3u);
    EXPECT_NE(insertions[1].find(Ansi(u8"キャッシュドロワ")), std::string::npos);
    EXPECT_EQ(insertions[2], Ansi(u8"ドロワオープン"));
}

// A board without its power supply unit: the unit's OpenService answers 107 and logs that the unit
// gives no answer. In-process, for the captured log; the absence stays in the record while a process
// has it, so this program's own record is set right again afterwards.
TEST_F(DrawerPowerTest, APowerSupplyUnitMissingFromTheBoardFailsOpenServiceWith107) {
    const std::string name = PowerProfile();
    LastProfile().SetString("EventLog", "Verbose1");
    board.With([](boardsim::BoardSimulator& b, uint32_t now) { b.SetPsuPresent(false, now); });
    harness::CapturedEventLog log;
    ServiceEnvironment environment;
    environment.eventLog = log.Factory();
    const platform::ComPtr<IDispatch> power = AsDispatch(new CPSU(environment));
    harness::StandInControlObject co;
    EXPECT_EQ(co.OpenWith(power.Get(), "KvPowerSupplyUnit", name), 107);
    bool logged = false;
    for (const platform::EventLogEntry& entry : log.Entries()) logged = logged || entry.eventId == 0xC000006B;
    EXPECT_TRUE(logged);

    drawerpower::BoardShared record;
    ASSERT_TRUE(record.Open());
    EXPECT_TRUE(record.PSUAbsent());
    record.Data().psuAbsent = 0;
    record.Close();
}

TEST_F(DrawerPowerTest, OneOpeningCountsOnceWhateverTheInstancesAndTheWatcherMoves) {
    // Drawer 2 owns the port throughout; drawer 1's instances share one statistics block.
    harness::StandInControlObject owner;
    ASSERT_EQ(owner.Open("CashDrawer", DrawerProfile(kDrawer2ProgId)), 0);
    const std::string name = DrawerProfile(kDrawer1ProgId);
    auto first = std::make_unique<harness::StandInControlObject>();
    harness::StandInControlObject second;
    Start(*first, "CashDrawer", name);
    ASSERT_EQ(second.Open("CashDrawer", name), 0);

    ASSERT_EQ(first->CallLong(L"OpenDrawer"), 0);
    board.CloseDrawer(0);
    ASSERT_TRUE(WaitForUpdate(*first, 0));
    ASSERT_TRUE(harness::PumpUntil([&] { return Counter(second, "DrawerOpenCount") == 1; }, kPatienceMs));

    // The watcher closes; the other instance counts from now on.
    first->Close();
    first.reset();
    harness::StandInControlObject third;
    Start(third, "CashDrawer", name);
    ASSERT_EQ(third.CallLong(L"OpenDrawer"), 0);
    ASSERT_TRUE(harness::PumpUntil([&] { return Counter(second, "DrawerOpenCount") == 2; }, kPatienceMs));
    // Drawer 2's openings are its own.
    ASSERT_EQ(owner.CallLong(L"Claim", {1000}), 0);
    Set(owner, kDeviceEnabled, 1);
    ASSERT_EQ(owner.CallLong(L"OpenDrawer"), 0);
    EXPECT_TRUE(harness::PumpUntil([&] { return Counter(owner, "DrawerOpenCount") == 1; }, kPatienceMs));
    EXPECT_EQ(Counter(second, "DrawerOpenCount"), 2);
}

TEST_F(DrawerPowerTest, AcFailureSetsThePowerFailEventAndItsReturnClearsIt) {
    harness::StandInControlObject drawer, power;
    ASSERT_EQ(drawer.Open("CashDrawer", DrawerProfile(kDrawer1ProgId)), 0);
    ASSERT_EQ(drawer.CallLong(L"Claim", {1000}), 0);
    Set(drawer, kPowerNotify, 1);
    Set(drawer, kDeviceEnabled, 1);
    ASSERT_TRUE(WaitForUpdate(drawer, 2001));
    Start(power, "KvPowerSupplyUnit", PowerProfile());

    ASSERT_TRUE(ReportsPower());
    board.SetPower(boardsim::kAcFail, true);
    EXPECT_TRUE(harness::PumpUntil([&] { return IsSet(powerFail_.Get()); }, kPatienceMs));
    EXPECT_TRUE(WaitForUpdate(drawer, 2004));
    EXPECT_TRUE(WaitForUpdate(power, 0x008));
    EXPECT_EQ(power.GetPropertyNumber(psu::kPowerStatus) & 0x008, 0x008);

    board.SetPower(boardsim::kAcFail, false);
    EXPECT_TRUE(harness::PumpUntil([&] { return !IsSet(powerFail_.Get()); }, kPatienceMs));
    EXPECT_TRUE(WaitForUpdate(power, 0));
    EXPECT_TRUE(harness::PumpUntil(
        [&] {
            const std::vector<long> seen = Updates(drawer);
            return seen.size() > 2 && seen.back() == 2001;
        },
        kPatienceMs));
    // The statistics thread counts the alarm on its own time.
    EXPECT_TRUE(harness::PumpUntil([&] { return Counter(power, "ACPowerFailCount") == 1; }, kPatienceMs));
}

// Each alarm the board raises counts once in the power supply unit's statistics.
TEST_F(DrawerPowerTest, EachPowerAlarmCountsInItsCounter) {
    harness::StandInControlObject power;
    Start(power, "KvPowerSupplyUnit", PowerProfile());
    struct Case {
        boardsim::PowerSignal signal;
        const char* counter;
    };
    const Case cases[] = {
        {boardsim::kFanAlarm, "FANAlarmCount"},
        {boardsim::kCpuFanAlarm, "CPUFANAlarmCount"},
        {boardsim::kChassisFanAlarm, "ChassisFANAlarmCount"},
        {boardsim::kBatteryLow, "MainBatteryAlarmCount"},
        {boardsim::kLithiumLow, "LithiumBatteryAlarmCount"},
    };
    ASSERT_TRUE(ReportsPower());
    for (const Case& c : cases) {
        board.SetPower(c.signal, true);
        EXPECT_TRUE(harness::PumpUntil([&] { return Counter(power, c.counter) == 1; }, kPatienceMs))
            << c.counter;
        board.SetPower(c.signal, false);
    }
    EXPECT_EQ(Counter(power, "ACPowerFailCount"), 0);
}

// Every service object of the machine sees the board's power failure: a line display beside it.
TEST_F(DrawerPowerTest, ALineDisplayBesideReportsThePowerFailureTheBoardSignals) {
    ASSERT_EQ(harness::RunAndWait(L"regsvr32.exe /s \"" +
                                  harness::BesideThisProgram(L"LineDisplayService.dll") + L"\""),
              0u);
    sim::LineDisplaySimulator display{2, 20};
    const std::string displayPipe = "\\\\.\\pipe\\" + UniqueName("tallyra-display-");
    sim::PipeEndpoint displayEndpoint(displayPipe, display);
    const std::string name = UniqueName("Display");
    harness::DeviceProfile profile("LineDisplay", name, "OPOS.LINEDISPLAY.LineDisplayService.vd70.1");
    profile.SetString("Port", displayPipe).SetDword("MaxWindows", 1);

    harness::StandInControlObject lineDisplay, power;
    Start(power, "KvPowerSupplyUnit", PowerProfile());
    ASSERT_EQ(lineDisplay.Open("LineDisplay", name), 0);
    ASSERT_EQ(lineDisplay.CallLong(L"Claim", {1000}), 0);
    Set(lineDisplay, kPowerNotify, 1);
    Set(lineDisplay, kDeviceEnabled, 1);
    ASSERT_TRUE(WaitForUpdate(lineDisplay, 2001));

    ASSERT_TRUE(ReportsPower());
    board.SetPower(boardsim::kAcFail, true);
    EXPECT_TRUE(WaitForUpdate(lineDisplay, 2004));
    board.SetPower(boardsim::kAcFail, false);
    EXPECT_TRUE(harness::PumpUntil(
        [&] {
            const std::vector<long> seen = Updates(lineDisplay);
            return seen.size() > 2 && seen.back() == 2001;
        },
        kPatienceMs));
    lineDisplay.Close();
}

TEST_F(DrawerPowerTest, AWarningThatRunsOutReportsBit8AndSetsThePowerFailEvent) {
    harness::StandInControlObject power;
    Start(power, "KvPowerSupplyUnit", PowerProfile());
    // A power-fail warning of no seconds runs out as soon as it is armed.
    Set(power, psu::kWarningTimeoutPF, 0);
    ASSERT_EQ(power.GetPropertyNumber(kResultCode), 0);
    EXPECT_EQ(power.GetPropertyNumber(psu::kWarningTimeoutPF), 0);

    ASSERT_TRUE(ReportsPower());
    board.SetPower(boardsim::kAcFail, true);
    EXPECT_TRUE(WaitForUpdate(power, 0x108));
    EXPECT_TRUE(IsSet(powerFail_.Get()));
    board.SetPower(boardsim::kAcFail, false);
    EXPECT_TRUE(WaitForUpdate(power, 0));
    EXPECT_TRUE(harness::PumpUntil([&] { return !IsSet(powerFail_.Get()); }, kPatienceMs));
}

TEST_F(DrawerPowerTest, SoftPowerOffSendsTheDelayInTensOfSecondsOrRefusesWhatTheByteCannotCarry) {
    harness::StandInControlObject power;
    Start(power, "KvPowerSupplyUnit", PowerProfile());
    ASSERT_TRUE(ReportsPower());  // the start-up's commands are all in
    const size_t mark = CommandCount();
    EXPECT_EQ(power.CallLong(L"SoftPowerOff", {25L}), 0);
    EXPECT_EQ(power.CallLong(L"SoftPowerOff", {2550L}), 0);
    EXPECT_EQ(power.CallLong(L"SoftPowerOff", {2551L}), 106);
    EXPECT_EQ(power.CallLong(L"SoftPowerOff", {-1L}), 106);
    EXPECT_EQ(power.CallLong(L"SoftPowerOff", {0L}), 0);
    // No refused delay reaches the board; delay 0 is the backup setting with its power-off bit.
    EXPECT_EQ(CommandsSince(mark, 3),
              (std::vector<std::pair<uint8_t, uint8_t>>{{0x01, 0x03}, {0x01, 0xFF}, {0x02, 0x03}}));
}

// This program does not load the trace library: the dump fails, but every power instance sees that
// one ran (bit 9), and the silent dump has nothing to call.
TEST_F(DrawerPowerTest, SoftDumpReportsBit9WhileItRunsAndTheSilentDumpNeedsTheTraceLibrary) {
    harness::StandInControlObject power;
    Start(power, "KvPowerSupplyUnit", PowerProfile());
    ASSERT_EQ(::GetModuleHandleW(L"TraceWriter.DLL"), nullptr);
    EXPECT_EQ(power.CallLong(L"SoftDump"), 111);
    EXPECT_TRUE(harness::PumpUntil(
        [&] {
            return Updates(power) == std::vector<long>{0x200, 0};
        },
        kPatienceMs));

    long data = 0;
    BSTR text = ::SysAllocString(L"");
    EXPECT_EQ(power.CallLong(L"DirectIO", {0L, &data, &text}), 106);
    ::SysFreeString(text);
}

TEST_F(DrawerPowerTest, PowerSettersAndTheirRules) {
    harness::StandInControlObject power;
    const std::string name = PowerProfile();
    ASSERT_EQ(power.Open("KvPowerSupplyUnit", name), 0);
    EXPECT_EQ(power.GetPropertyNumber(psu::kEventMask), 0x37E);
    EXPECT_EQ(power.GetPropertyNumber(psu::kWarningTimeoutPF), 300);
    // Disabled answers before unclaimed, for SoftPowerOff as for the claimed setters.
    EXPECT_EQ(power.CallLong(L"SoftPowerOff", {25L}), 105);
    Set(power, psu::kPowerSaveMode, 1);
    EXPECT_EQ(power.GetPropertyNumber(kResultCode), 105);
    Set(power, kDeviceEnabled, 1);
    EXPECT_EQ(power.CallLong(L"SoftPowerOff", {25L}), 103);
    Set(power, psu::kPowerSaveMode, 1);
    EXPECT_EQ(power.GetPropertyNumber(kResultCode), 103);
    ASSERT_EQ(power.CallLong(L"Claim", {1000}), 0);

    struct Case {
        long index, value, result, readBack;
    };
    const Case cases[] = {
        {psu::kEventMask, 0x001, 106, 0x37E},  // the CPU fan is not on a one-fan board
        {psu::kEventMask, 0x008, 0, 0x008},    {psu::kPowerSaveMode, -1, 106, 0},
        {psu::kPowerSaveMode, 8, 106, 0},      {psu::kPowerSaveMode, 5, 0, 5},
        {psu::kWarningTimeoutBL, -1, 106, 45}, {psu::kWarningTimeoutBL, 30, 0, 30},
        {psu::kPowerStatus, 7, 0, 0},  // read-only: nothing changes, ResultCode 0
    };
    ASSERT_TRUE(ReportsPower());  // the start-up's commands are all in
    const size_t mark = CommandCount();
    for (const Case& c : cases) {
        Set(power, c.index, c.value);
        EXPECT_EQ(power.GetPropertyNumber(kResultCode), c.result) << c.index << " = " << c.value;
        EXPECT_EQ(power.GetPropertyNumber(c.index), c.readBack) << c.index << " = " << c.value;
    }
    // Mode 5 only: the power-save bits 0 and 2 on top of the backup setting.
    EXPECT_EQ(CommandsSince(mark, 1), (std::vector<std::pair<uint8_t, uint8_t>>{{0x02, 0x45}}));
}

TEST_F(DrawerPowerTest, ThePowerClaimIsCheckedForOpenAndCutShortByAFanAlarm) {
    harness::StandInControlObject co;
    const std::string name = PowerProfile();
    ASSERT_EQ(co.Create("KvPowerSupplyUnit", name), 0);
    EXPECT_EQ(co.CallLong(L"Claim", {0L}), 101);
    ASSERT_EQ(co.OpenCreated("KvPowerSupplyUnit", name), 0);

    ForeignClaim other(L"Tallyra Power Claimed");
    EXPECT_EQ(co.CallLong(L"Claim", {0L}), 112);
    // The fan alarm comes and goes until the waiting claim has seen it come.
    std::atomic<bool> done{false};
    ASSERT_TRUE(ReportsPower());
    std::thread alarms([&] {
        for (bool on = true; !done; on = !on) {
            board.SetPower(boardsim::kFanAlarm, on);
            board.WaitUntil([&](const boardsim::BoardSimulator&) { return done.load(); }, 20);
        }
        board.SetPower(boardsim::kFanAlarm, false);
    });
    const long claimed = co.CallLong(L"Claim", {static_cast<long>(kPatienceMs)});
    done = true;
    alarms.join();
    EXPECT_EQ(claimed, 111);
}

// The power supply unit logs the two OpenService failures it answers: a second OpenService (106)
// and a control object that cannot be attached (104). In-process, for the captured log.
TEST_F(DrawerPowerTest, ThePowerSupplyUnitLogsASecondOpenAndAControlObjectNotAttached) {
    const std::string name = PowerProfile();
    LastProfile().SetString("EventLog", "Verbose1");
    harness::CapturedEventLog log;
    ServiceEnvironment environment;
    environment.eventLog = log.Factory();
    const platform::ComPtr<IDispatch> power = AsDispatch(new CPSU(environment));
    {
        harness::StandInControlObject lacking;
        lacking.Events().HideName(L"SODirectIO");
        EXPECT_EQ(lacking.OpenWith(power.Get(), "KvPowerSupplyUnit", name), 104);
    }
    std::vector<std::string> insertions = InsertionsOf(log.Entries(), 0xC000006F);
    ASSERT_EQ(insertions.size(), 3u);
    EXPECT_EQ(insertions[2], "to connect CO");

    harness::StandInControlObject co;
    ASSERT_EQ(co.OpenWith(power.Get(), "KvPowerSupplyUnit", name), 0);
    EXPECT_EQ(co.OpenCreated("KvPowerSupplyUnit", name), 106);
    insertions = InsertionsOf(log.Entries(), 0xC000006A);
    ASSERT_EQ(insertions.size(), 3u);
    EXPECT_NE(insertions[1].find("Power Handler"), std::string::npos) << insertions[1];
    EXPECT_EQ(insertions[2], "multiple open");
    co.Close();
}

// A claim whose holder ended without Release is free: the next Claim gets it.
TEST_F(DrawerPowerTest, AnAbandonedDrawerClaimIsTaken) {
    // The mutex lives on through this handle; the thread that owns it ends.
    const platform::UniqueHandle kept(::CreateMutexW(nullptr, FALSE, L"Tallyra CashDrawer2 Claimed"));
    std::thread([&] { ::WaitForSingleObject(kept.Get(), INFINITE); }).join();
    harness::StandInControlObject co;
    ASSERT_EQ(co.Open("CashDrawer", DrawerProfile(kDrawer2ProgId)), 0);
    EXPECT_EQ(co.CallLong(L"Claim", {0L}), 0);
    EXPECT_EQ(co.GetPropertyNumber(kClaimed), 1);
}

// In-process objects: one process holds the board record of its own module, so these run alone.
TEST_F(DrawerPowerTest, WaitForDrawerCloseBeepsUntilTheDrawerCloses) {
    const std::string name = DrawerProfile(kDrawer1ProgId);
    std::mutex lock;
    std::vector<std::pair<DWORD, DWORD>> beeps;
    std::atomic<int> sounded{0};
    const platform::ComPtr<IDispatch> drawer =
        AsDispatch(new CCashDrawer(0, ServiceEnvironment{}, [&](DWORD frequency, DWORD duration) {
            {
                std::lock_guard<std::mutex> guard(lock);
                beeps.emplace_back(frequency, duration);
            }
            // The drawer is shut after the second beep.
            if (++sounded == 2) board.CloseDrawer(0);
        }));
    harness::StandInControlObject co;
    Start(co, "CashDrawer", name, drawer.Get());
    ASSERT_EQ(co.CallLong(L"OpenDrawer"), 0);

    EXPECT_EQ(co.CallLong(L"WaitForDrawerClose", {50L, 800L, 20L, 30L}), 0);
    EXPECT_EQ(co.GetPropertyNumber(kDrawerOpened), 0);
    std::lock_guard<std::mutex> guard(lock);
    ASSERT_GE(beeps.size(), 3u);
    for (size_t i = 0; i + 1 < beeps.size(); ++i) EXPECT_EQ(beeps[i], std::make_pair(DWORD{800}, DWORD{20}));
    EXPECT_EQ(beeps.back(), std::make_pair(DWORD{0}, DWORD{0})) << "the sound is stopped at the end";

    // A closed drawer is not waited for.
    EXPECT_EQ(co.CallLong(L"WaitForDrawerClose", {50L, 800L, 20L, 30L}), 0);
    co.Close();
}

TEST_F(DrawerPowerTest, TheTimeOnBatteryIsCountedFromFailureToReturn) {
    ShiftedClock clock;
    ServiceEnvironment environment;
    environment.clock = &clock;
    const platform::ComPtr<IDispatch> power = AsDispatch(new CPSU(environment));
    harness::StandInControlObject co;
    Start(co, "KvPowerSupplyUnit", PowerProfile(), power.Get());

    ASSERT_TRUE(ReportsPower());
    board.SetPower(boardsim::kAcFail, true);
    ASSERT_TRUE(harness::PumpUntil([&] { return Counter(co, "ACPowerFailCount") == 1; }, kPatienceMs))
        << "status updates: " << ::testing::PrintToString(Updates(co))
        << ", power failed: " << IsSet(powerFail_.Get());
    clock.Advance(90500);
    board.SetPower(boardsim::kAcFail, false);
    EXPECT_TRUE(harness::PumpUntil([&] { return Counter(co, "TotalBatteryDriveTime") == 90; }, kPatienceMs));
    co.Close();
}

// ---- Two processes on one board -------------------------------------------------------------------
// The board's record is shared by every process that loads this library; the first instance holds
// the port and the others' commands go through it.

TEST_F(DrawerPowerTest, AnotherProcessCommandsTheBoardThroughTheOwnersPort) {
    harness::StandInControlObject owner;
    Start(owner, "CashDrawer", DrawerProfile(kDrawer1ProgId));
    struct Case {
        const char* mode;
        const char* deviceClass;
        std::string name;
        std::function<bool()> reachedBoard;
    };
    const Case cases[] = {
        {"drawer", "CashDrawer", DrawerProfile(kDrawer2ProgId), [&] { return Pulsed(1, 1); }},
        {"power", "KvPowerSupplyUnit", PowerProfile(), [&] { return Commanded(0x01, 0x03); }},
    };
    for (const Case& c : cases) {
        const auto peer = StartPeer(c.mode, c.deviceClass, c.name, UniqueName("peer"));
        ASSERT_TRUE(peer->Started());
        EXPECT_EQ(PeerExit(*peer), std::optional<DWORD>(0)) << c.mode;
        EXPECT_TRUE(c.reachedBoard()) << c.mode;
    }
    EXPECT_EQ(board.Connections(), 1u) << "only the owner holds the port";
    EXPECT_EQ(owner.CallLong(L"OpenDrawer"), 0);
    EXPECT_TRUE(Pulsed(0, 1));
}

// The owner in another process closes, or that process is killed: the instance left takes the port
// over, and its commands and status updates go on.
class DrawerPowerTakeOverTest : public DrawerPowerTest, public testing::WithParamInterface<bool> {};

TEST_P(DrawerPowerTakeOverTest, TheInstanceLeftTakesThePortOver) {
    const bool kill = GetParam();
    const std::string tag = UniqueName("peer");
    const platform::UniqueHandle opened(::CreateEventA(nullptr, TRUE, FALSE, (tag + "_opened").c_str()));
    const platform::UniqueHandle quit(::CreateEventA(nullptr, TRUE, FALSE, (tag + "_quit").c_str()));
    const auto peer = StartPeer("own", "CashDrawer", DrawerProfile(kDrawer1ProgId), tag);
    ASSERT_TRUE(peer->Started());
    ASSERT_TRUE(harness::PumpUntil([&] { return IsSet(opened.Get()) || IsSet(peer->Handle()); }, kPatienceMs));
    ASSERT_TRUE(IsSet(opened.Get())) << "the peer ended with " << peer->WaitForExit(0).value_or(~0u);

    harness::StandInControlObject co;
    Start(co, "CashDrawer", DrawerProfile(kDrawer2ProgId));
    ASSERT_EQ(co.CallLong(L"OpenDrawer"), 0);
    ASSERT_TRUE(WaitForUpdate(co, 1));
    board.CloseDrawer(1);
    ASSERT_TRUE(WaitForUpdate(co, 0));
    ASSERT_EQ(board.Connections(), 1u) << "the peer owns the port";

    if (kill) {
        peer->Kill();
    } else {
        ::SetEvent(quit.Get());
        EXPECT_EQ(PeerExit(*peer), std::optional<DWORD>(0));
    }
    // The command waits for the new owner's output thread.
    EXPECT_EQ(co.CallLong(L"OpenDrawer"), 0);
    EXPECT_TRUE(Pulsed(1, 2));
    EXPECT_EQ(board.Connections(), 2u) << "the port was opened again";
    EXPECT_TRUE(harness::PumpUntil([&] { return Updates(co).size() == 3; }, kPatienceMs));
    board.CloseDrawer(1);
    EXPECT_TRUE(harness::PumpUntil([&] { return Updates(co).size() == 4; }, kPatienceMs));
    EXPECT_EQ(Updates(co), (std::vector<long>{1, 0, 1, 0}));
    EXPECT_EQ(co.GetPropertyNumber(kDrawerOpened), 0);
}

INSTANTIATE_TEST_SUITE_P(OwnerLeaves, DrawerPowerTakeOverTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "OwnerKilled" : "OwnerCloses";
                         });

// The power supply unit that counted the power events is in a process that ends without Close: the
// one left takes the statistics role over, and the board's events go on counting.
TEST_F(DrawerPowerTest, TheStatisticsRoleOfAProcessThatEndedIsTakenOver) {
    const std::string tag = UniqueName("peer");
    const platform::UniqueHandle opened(::CreateEventA(nullptr, TRUE, FALSE, (tag + "_opened").c_str()));
    const auto peer = StartPeer("own", "KvPowerSupplyUnit", PowerProfile(), tag);
    ASSERT_TRUE(peer->Started());
    ASSERT_TRUE(
        harness::PumpUntil([&] { return IsSet(opened.Get()) || IsSet(peer->Handle()); }, kPatienceMs));
    ASSERT_TRUE(IsSet(opened.Get())) << "the peer ended with " << peer->WaitForExit(0).value_or(~0u);

    harness::StandInControlObject power;
    Start(power, "KvPowerSupplyUnit", PowerProfile());
    peer->Kill();
    ASSERT_TRUE(ReportsPower());
    board.SetPower(boardsim::kAcFail, true);
    EXPECT_TRUE(harness::PumpUntil([&] { return Counter(power, "ACPowerFailCount") == 1; }, kPatienceMs));
    board.SetPower(boardsim::kAcFail, false);
    EXPECT_TRUE(harness::PumpUntil([&] { return !IsSet(powerFail_.Get()); }, kPatienceMs));
}

// The peer process: opens its device by the profile's ProgID as the test does, then
//   "drawer" opens the drawer, "power" sends SoftPowerOff(25): its exit code is 0 or the step that
//   failed times 1000 plus the step's result;
//   "own" (opened first, so the port's owner) signals `<tag>_opened` and stays until `<tag>_quit`.
TEST(DrawerPowerPeer, DISABLED_Serve) {
    const char* value = std::getenv(kPeerVariable);
    ASSERT_NE(value, nullptr);
    std::vector<std::string> fields;
    std::istringstream text(value);
    for (std::string field; std::getline(text, field, '|');) fields.push_back(field);
    ASSERT_EQ(fields.size(), 4u);
    const std::string& mode = fields[0];
    const std::string& deviceClass = fields[1];
    const std::string& tag = fields[3];

    harness::StandInControlObject co;
    UINT code = 0;
    const auto step = [&](UINT number, long result) {
        if (code == 0 && result != 0) code = number * 1000 + static_cast<UINT>(result);
    };
    step(1, co.Open(deviceClass, fields[2]));
    if (mode != "own") step(2, co.CallLong(L"Claim", {1000}));
    co.Call(L"SetPropertyNumber", {kDeviceEnabled, 1});
    step(3, co.GetPropertyNumber(kResultCode));
    if (mode == "drawer") step(4, co.CallLong(L"OpenDrawer"));
    if (mode == "power") step(4, co.CallLong(L"SoftPowerOff", {25L}));
    if (mode == "own" && code == 0) {
        const platform::UniqueHandle opened(::CreateEventA(nullptr, TRUE, FALSE, (tag + "_opened").c_str()));
        const platform::UniqueHandle quit(::CreateEventA(nullptr, TRUE, FALSE, (tag + "_quit").c_str()));
        ::SetEvent(opened.Get());
        if (!harness::PumpUntilSignalled(quit.Get(), 60000)) code = 9000;
    }
    step(5, co.Close());
    ::ExitProcess(code);
}

}  // namespace
