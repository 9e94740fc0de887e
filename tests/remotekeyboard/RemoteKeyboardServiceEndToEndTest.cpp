// RemoteKeyboardService.dll end to end: registered as an installer registers it, created by ProgID
// through the stand-in control object, bound to the real RemoteKeyboardPort.exe (started by COM),
// which serves the unit simulator on a named pipe. The suite runs in a Wine prefix of its own: the
// power-fail event and the port's named objects it sets are its own.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "framework/events/ClaimMutex.h"
#include "framework/portclient/core/BindingRules.h"
#include "framework/service/core/CommonProperties.h"
#include "platform/win32/Handles.h"
#include "platform/win32/Strings.h"
#include "tests/harness/ChildProcess.h"
#include "tests/harness/CloseAndReopen.h"
#include "tests/harness/DeviceProfile.h"
#include "tests/harness/LibraryRegistration.h"
#include "tests/harness/MessagePump.h"
#include "tests/harness/PollUntil.h"
#include "tests/harness/PortServerProgram.h"
#include "tests/harness/PortServerSuite.h"
#include "tests/harness/RunLeftovers.h"
#include "tests/harness/StandInControlObject.h"
#include "tests/harness/UniqueName.h"
#include "tests/harness/UnitOnPipe.h"
#include "tests/sim/remotekeyboard/RemoteKeyboardDevice.h"

namespace {

namespace prop = opos::property;
using harness::RecordedEvent;

constexpr char kKeylockProgId[] = "OPOS.Keylock.RemoteKeyboardService.Keylock.1";
constexpr char kPosKeyboardProgId[] = "OPOS.POSKeyboard.RemoteKeyboardService.POSKey.1";
constexpr uint8_t kKeyboardUnit = 1;
constexpr long kEventTypes = 12002;
constexpr long kPOSKeyEventType = 12003;
constexpr long kPOSKeyData = 12001;
constexpr long kKeyPosition = 4001;
constexpr uint8_t kKeylockUnit = 2;
constexpr char kMsrProgId[] = "OPOS.MSR.RemoteKeyboardService.MSR.1";
constexpr uint8_t kMsrUnit = 3;
constexpr long kErrorReportingType = 7004;
constexpr long kAccountNumber = 1007001;
constexpr long kExpirationDate = 1007002;
constexpr long kServiceCode = 1007005;
constexpr long kTrack2Data = 1007011;
constexpr long kTrack2Discretionary = 1007012;
constexpr long kTrack3Data = 1007013;
constexpr DWORD kPatienceMs = 20000;  // only reached when something hangs

const testing::Environment* const kLibrary =
    testing::AddGlobalTestEnvironment(new harness::LibraryRegistration(L"RemoteKeyboardService.dll"));

constexpr wchar_t kPortServerProgram[] = L"RemoteKeyboardPort.exe";

class RemoteKeyboardServiceTest : public harness::PortServerSuite<kPortServerProgram> {
  protected:
    // A frame the unit would not take fails the test that sent it.
    void TearDown() override { EXPECT_EQ(unit_->Refusals(), ""); }

    std::string Profile(const std::string& deviceClass, const char* progId) {
        const std::string name = harness::UniqueName("rks");
        profiles_.push_back(std::make_unique<harness::DeviceProfile>(deviceClass, name, progId));
        profiles_.back()->SetString("Port", unit_.Pipe());
        return name;
    }
    // An opened and enabled keylock with PowerNotify as given, of the device `name` (empty: a
    // profile of its own).
    void OpenKeylock(harness::StandInControlObject& co, long powerNotify = 0, std::string name = "") {
        if (name.empty()) name = Profile("Keylock", kKeylockProgId);
        ASSERT_EQ(co.Open("Keylock", name), 0);
        co.CallLong(L"SetPropertyNumber", {prop::kPowerNotify, powerNotify});
        co.CallLong(L"SetPropertyNumber", {prop::kDeviceEnabled, 1});
        ASSERT_EQ(co.GetPropertyNumber(prop::kResultCode), 0);
        ASSERT_EQ(co.GetPropertyNumber(prop::kDeviceEnabled), 1);
        // The port server switches the unit's keylock on through its send queue.
        ASSERT_TRUE(unit_->WaitForEnabled(kKeylockUnit, true, kPatienceMs));
    }
    // An opened, claimed and enabled POS keyboard.
    void OpenPosKeyboard(harness::StandInControlObject& co, const std::string& name) {
        ASSERT_EQ(co.Open("POSKeyboard", name), 0);
        ASSERT_EQ(co.CallLong(L"Claim", {static_cast<long>(kPatienceMs)}), 0);
        co.CallLong(L"SetPropertyNumber", {prop::kDeviceEnabled, 1});
        ASSERT_EQ(co.GetPropertyNumber(prop::kResultCode), 0);
        ASSERT_TRUE(unit_->WaitForEnabled(kKeyboardUnit, true, kPatienceMs));
    }
    static long DirectIO(harness::StandInControlObject& co, long command, long data,
                         const std::string& text) {
        BSTR string = platform::BstrFromAnsi(text).Release();
        const long answer = co.CallLong(L"DirectIO", {command, &data, &string});
        ::SysFreeString(string);
        return answer;
    }
    // A layout text in a file of the temporary folder; the test deletes it.
    static std::string TempLayout(const char* text) {
        char folder[MAX_PATH] = {};
        ::GetTempPathA(MAX_PATH, folder);
        const std::string file = std::string(folder) + harness::UniqueName("layout") + ".txt";
        std::ofstream(file, std::ios::binary) << text;
        return file;
    }
    // The key data of the next event after `act` on the unit (-1 when it is not a data event).
    template <class Act>
    static long NextKeyData(harness::StandInControlObject& co, Act act) {
        co.CallLong(L"SetPropertyNumber", {prop::kDataEventEnabled, 1});
        const size_t before = co.Events().Events().size();
        EXPECT_TRUE(act());
        EXPECT_TRUE(harness::PumpUntil([&] { return co.Events().Events().size() > before; }, kPatienceMs));
        const RecordedEvent last = co.Events().Events().back();
        return last.kind == RecordedEvent::Kind::Data ? last.values[0] : -1L;
    }
    static std::vector<long> StatusUpdates(harness::StandInControlObject& co) { return co.StatusUpdates(); }
    // The power state's updates among them (a keylock's key positions are updates too).
    static std::vector<long> PowerUpdates(harness::StandInControlObject& co) {
        std::vector<long> found;
        for (long value : co.StatusUpdates()) {
            if (value >= 2000) found.push_back(value);
        }
        return found;
    }
    static bool WaitForStatusUpdate(harness::StandInControlObject& co, long value) {
        return co.WaitForLastStatusUpdate(value, kPatienceMs);
    }
    // Another application claims the device `name` of `deviceClass` and holds it until killed;
    // `mode` "enable" enables it too, "toggle" enables and disables it (a keylock is not claimed);
    // a tone indicator with "tone" or "frozen-tone" plays an endless tone first (ClaimHolder).
    static void HoldClaimElsewhere(std::unique_ptr<harness::ChildProcess>& holder,
                                   const std::string& deviceClass, const std::string& name,
                                   const std::string& mode = "") {
        holder = harness::StartClaimHolder(deviceClass, name, mode, kPatienceMs);
        ASSERT_TRUE(holder) << "the holder did not claim";
        // The holder is killed when the test ends at the latest.
        harness::ServerHeldByKilledClient(L"RemoteKeyboardPort.exe");
    }
    // Ends RemoteKeyboardPort.exe, the one port server running, and waits for its end; false when
    // there was not one to end.
    static bool KillPortServer() {
        const std::vector<DWORD> servers = harness::ProcessesOf(L"RemoteKeyboardPort.exe");
        if (servers.size() != 1) return false;
        platform::UniqueHandle server(::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, servers[0]));
        return server.Valid() && ::TerminateProcess(server.Get(), 1) &&
               ::WaitForSingleObject(server.Get(), kPatienceMs) == WAIT_OBJECT_0;
    }
    platform::UniqueHandle PortEvent(const char* what) {
        return platform::UniqueHandle(
            ::CreateEventA(nullptr, TRUE, FALSE, portclient::PortObjectName(what, unit_.Pipe()).c_str()));
    }

    harness::UnitOnPipe<sim::RemoteKeyboardDevice> unit_{"rkservice",
                                                         rkbdsim::UnitConfig::Full(13, 2, 1, 4, 1)};
    std::vector<std::unique_ptr<harness::DeviceProfile>> profiles_;
};

TEST_F(RemoteKeyboardServiceTest, TheKeylockFollowsTheUnitsKeyTurns) {
    harness::StandInControlObject co;
    OpenKeylock(co);
    ASSERT_TRUE(unit_->TurnKey(3));
    ASSERT_TRUE(WaitForStatusUpdate(co, 3));
    EXPECT_EQ(co.GetPropertyNumber(kKeyPosition), 3);

    EXPECT_EQ(co.CallLong(L"WaitForKeylockChange", {3, 0}), 0) << "the position it has";
    EXPECT_EQ(co.CallLong(L"WaitForKeylockChange", {0, 200}), 112) << "no key turned";
    // The key is turned while the application waits (or just before: either way the wait ends).
    std::thread turn([this] { unit_->TurnKey(2); });
    EXPECT_EQ(co.CallLong(L"WaitForKeylockChange", {2, static_cast<long>(kPatienceMs)}), 0);
    turn.join();
    EXPECT_EQ(co.GetPropertyNumber(kKeyPosition), 2);
    // A turn that came before the wait began is reported as well, and its StatusUpdate may still
    // be on its way; the update of a later turn to a new position comes after it, and closes the
    // count.
    ASSERT_TRUE(unit_->TurnKey(1));
    ASSERT_TRUE(WaitForStatusUpdate(co, 1));

    // Disabled, it reports nothing and still follows the key.
    co.CallLong(L"SetPropertyNumber", {prop::kDeviceEnabled, 0});
    const size_t reported = StatusUpdates(co).size();
    ASSERT_TRUE(unit_->WaitForEnabled(kKeylockUnit, false, kPatienceMs));
    unit_->TurnKey(4);  // the unit keeps the position; it sends nothing while disabled
    // Enabling asks the unit for its position; the unit's answer comes once the enable is over, and
    // the position it brings is reported as a turn.
    unit_->With([](rkbdsim::RemoteKeyboardUnit& u, uint32_t) { u.HoldAnswers(); });
    co.CallLong(L"SetPropertyNumber", {prop::kDeviceEnabled, 1});
    ASSERT_EQ(co.GetPropertyNumber(prop::kResultCode), 0);
    EXPECT_EQ(co.GetPropertyNumber(kKeyPosition), 1) << "not known before the unit answers";
    unit_->With([](rkbdsim::RemoteKeyboardUnit& u, uint32_t now) { u.ReleaseAnswers(now); });
    ASSERT_TRUE(WaitForStatusUpdate(co, 4));
    EXPECT_EQ(co.GetPropertyNumber(kKeyPosition), 4);
    const std::vector<long> updates = StatusUpdates(co);
    ASSERT_EQ(updates.size(), reported + 1) << testing::PrintToString(updates);
    EXPECT_EQ(updates.back(), 4) << "one update, the position the unit answered";
    EXPECT_EQ(co.Close(), 0);
}

// The keylock has no claim: two applications enable it at once, each with its own binding, and
// both hear of a turn.
TEST_F(RemoteKeyboardServiceTest, TwoApplicationsFollowTheKeylockTogether) {
    const std::string name = Profile("Keylock", kKeylockProgId);
    harness::StandInControlObject first, second;
    for (harness::StandInControlObject* co : {&first, &second}) {
        ASSERT_EQ(co->Open("Keylock", name), 0);
        co->CallLong(L"SetPropertyNumber", {prop::kDeviceEnabled, 1});
        ASSERT_EQ(co->GetPropertyNumber(prop::kDeviceEnabled), 1);
    }
    ASSERT_TRUE(unit_->WaitForEnabled(kKeylockUnit, true, kPatienceMs));
    ASSERT_TRUE(unit_->TurnKey(4));
    EXPECT_TRUE(WaitForStatusUpdate(first, 4));
    EXPECT_TRUE(WaitForStatusUpdate(second, 4));
    EXPECT_EQ(first.Close(), 0);
    EXPECT_EQ(second.GetPropertyNumber(kKeyPosition), 4);
    EXPECT_EQ(second.Close(), 0);
}

// Another application enables its keylock and disables it again: this one, still enabled, goes on
// hearing the turns (the keylock is shared: the unit's keylock stays on while any application has
// it enabled).
TEST_F(RemoteKeyboardServiceTest, AnotherApplicationsDisableLeavesTheKeylockOn) {
    const std::string name = Profile("Keylock", kKeylockProgId);
    harness::StandInControlObject co;
    // The unit's keylock on before the other application comes: its disable then finds this one's
    // enable done, not still on its way to the unit.
    ASSERT_NO_FATAL_FAILURE(OpenKeylock(co, 0, name));
    std::unique_ptr<harness::ChildProcess> other;
    ASSERT_NO_FATAL_FAILURE(HoldClaimElsewhere(other, "Keylock", name, "toggle"));

    ASSERT_TRUE(unit_->TurnKey(3));
    EXPECT_TRUE(WaitForStatusUpdate(co, 3));
    EXPECT_TRUE(
        unit_->With([](rkbdsim::RemoteKeyboardUnit& u, uint32_t) { return u.Enabled(kKeylockUnit); }));
    other->Kill();
    EXPECT_EQ(co.Close(), 0);
}

// One port, two spellings: the keylock whose profile spells the port in capitals meets the line
// another application opened in small letters, and hears its turns.
TEST_F(RemoteKeyboardServiceTest, AKeylockSpellingThePortOtherwiseHearsTheTurns) {
    harness::StandInControlObject first, second;
    OpenKeylock(first);
    const std::string name = Profile("Keylock", kKeylockProgId);
    std::string capitals = unit_.Pipe();
    for (char& c : capitals) c = static_cast<char>(::toupper(static_cast<unsigned char>(c)));
    ASSERT_NE(capitals, unit_.Pipe());
    profiles_.back()->SetString("Port", capitals);
    ASSERT_EQ(second.Open("Keylock", name), 0);
    second.CallLong(L"SetPropertyNumber", {prop::kDeviceEnabled, 1});
    ASSERT_EQ(second.GetPropertyNumber(prop::kDeviceEnabled), 1);
    ASSERT_TRUE(unit_->TurnKey(4));
    EXPECT_TRUE(WaitForStatusUpdate(second, 4));
    EXPECT_EQ(second.GetPropertyNumber(kKeyPosition), 4);
    EXPECT_EQ(second.Close(), 0);
    EXPECT_EQ(first.Close(), 0);
}

TEST_F(RemoteKeyboardServiceTest, TheUnitGoingAwayAndComingBackIsReported) {
    harness::StandInControlObject co;
    OpenKeylock(co, 1);
    ASSERT_TRUE(WaitForStatusUpdate(co, 2001));
    platform::UniqueHandle notExist = PortEvent("NotExist");
    ::SetEvent(notExist.Get());
    ASSERT_TRUE(WaitForStatusUpdate(co, 2004));
    EXPECT_EQ(co.GetPropertyNumber(prop::kPowerState), 2004);
    ::ResetEvent(notExist.Get());
    ASSERT_TRUE(WaitForStatusUpdate(co, 2001));
    EXPECT_EQ(StatusUpdates(co), (std::vector<long>{2001, 2004, 2001}));
    EXPECT_EQ(co.Close(), 0);
}

TEST_F(RemoteKeyboardServiceTest, APowerFailureEndsAWait) {
    harness::StandInControlObject co;
    OpenKeylock(co);
    platform::UniqueHandle powerFail = OpenPowerFailEvent();
    ::SetEvent(powerFail.Get());
    EXPECT_EQ(co.CallLong(L"WaitForKeylockChange", {0, static_cast<long>(kPatienceMs)}), 107);
    ::ResetEvent(powerFail.Get());
    EXPECT_EQ(co.Close(), 0);
}

// The unit reads tracks 2 and 3; the port server joins them into one frame for the MSR.
TEST_F(RemoteKeyboardServiceTest, ASwipeBecomesADataEventAndATrackFaultAnError) {
    const std::string name = Profile("MSR", kMsrProgId);
    profiles_.back()->SetString("MSRType", "ISO23").SetString("Version_Behavior", "1.3.0");
    harness::StandInControlObject co;
    ASSERT_EQ(co.Open("MSR", name), 0);
    ASSERT_EQ(co.CallLong(L"Claim", {5000}), 0);
    for (long index : {prop::kDeviceEnabled, prop::kDataEventEnabled, prop::kAutoDisable}) {
        co.CallLong(L"SetPropertyNumber", {index, 1});
        ASSERT_EQ(co.GetPropertyNumber(prop::kResultCode), 0) << index;
    }
    co.CallLong(L"SetPropertyNumber", {kErrorReportingType, 1});
    ASSERT_TRUE(unit_->WaitForEnabled(kMsrUnit, true, kPatienceMs));
    const auto cards = [&] {
        std::vector<RecordedEvent> found;
        for (const RecordedEvent& e : co.Events().Events()) {
            if (e.kind == RecordedEvent::Kind::Data || e.kind == RecordedEvent::Kind::Error)
                found.push_back(e);
        }
        return found;
    };
    const auto bytes = [](const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); };

    ASSERT_TRUE(unit_->Swipe({{2, 0, bytes("5500000000000004=25121011234")}, {3, 0, bytes("0123")}}));
    ASSERT_TRUE(harness::PumpUntil([&] { return cards().size() == 1; }, kPatienceMs));
    EXPECT_EQ(cards()[0].kind, RecordedEvent::Kind::Data);
    EXPECT_EQ(cards()[0].values[0], 28 << 8 | 4 << 16) << "the lengths of tracks 2 and 3";
    EXPECT_EQ(co.GetPropertyString(kTrack2Data), "5500000000000004=25121011234");
    EXPECT_EQ(co.GetPropertyString(kTrack3Data), "0123");
    EXPECT_EQ(co.GetPropertyString(kAccountNumber), "5500000000000004");
    EXPECT_EQ(co.GetPropertyString(kExpirationDate), "2512");
    EXPECT_EQ(co.GetPropertyString(kServiceCode), "101");
    EXPECT_EQ(co.GetPropertyString(kTrack2Discretionary), "1234");
    // AutoDisable: the card read well switched the device off, and the unit's reader with it.
    EXPECT_EQ(co.GetPropertyNumber(prop::kDeviceEnabled), 0);
    ASSERT_TRUE(unit_->WaitForEnabled(kMsrUnit, false, kPatienceMs));

    // A parity error on track 2: an error event with the track's code; track 3 is readable.
    co.CallLong(L"SetPropertyNumber", {prop::kDeviceEnabled, 1});
    co.CallLong(L"SetPropertyNumber", {prop::kDataEventEnabled, 1});
    ASSERT_TRUE(unit_->WaitForEnabled(kMsrUnit, true, kPatienceMs));
    ASSERT_TRUE(unit_->Swipe({{2, 3, {}}, {3, 0, bytes("9")}}));
    ASSERT_TRUE(harness::PumpUntil([&] { return cards().size() == 2; }, kPatienceMs));
    EXPECT_EQ(cards()[1].kind, RecordedEvent::Kind::Error);
    EXPECT_EQ(cards()[1].values[0], 114);
    EXPECT_EQ(cards()[1].values[1], 203 << 8);
    EXPECT_EQ(co.GetPropertyString(kTrack3Data), "9");
    EXPECT_EQ(co.GetPropertyNumber(prop::kDeviceEnabled), 1) << "a card with a read error";
    EXPECT_EQ(co.Close(), 0);
}

// Each class: 107 while the unit is absent, and the same object opens once the unit is there,
// nothing of the failed attempt in the way.
TEST_F(RemoteKeyboardServiceTest, AnOpenServiceWithTheUnitAbsentUnwindsFully) {
    struct Case {
        const char* deviceClass;
        const char* progId;
        bool claims;
    };
    for (const Case& c : {Case{"Keylock", kKeylockProgId, false},
                          Case{"POSKeyboard", kPosKeyboardProgId, true}, Case{"MSR", kMsrProgId, true}}) {
        SCOPED_TRACE(c.deviceClass);
        unit_->With([](rkbdsim::RemoteKeyboardUnit& u, uint32_t now) { u.SetCts(false, now); });
        const std::string name = Profile(c.deviceClass, c.progId);
        harness::StandInControlObject co;
        ASSERT_EQ(co.Create(c.deviceClass, name), 0);
        EXPECT_EQ(co.OpenCreated(c.deviceClass, name), 107);
        EXPECT_EQ(co.GetPropertyNumber(prop::kState), 1);
        unit_->With([](rkbdsim::RemoteKeyboardUnit& u, uint32_t now) { u.SetCts(true, now); });
        EXPECT_EQ(co.OpenCreated(c.deviceClass, name), 0);
        if (c.claims) {
            EXPECT_EQ(co.CallLong(L"Claim", {static_cast<long>(kPatienceMs)}), 0);
        }
        co.CallLong(L"SetPropertyNumber", {prop::kDeviceEnabled, 1});
        EXPECT_EQ(co.GetPropertyNumber(prop::kDeviceEnabled), 1);
        EXPECT_EQ(co.Close(), 0);
    }
}

// Keys pressed on the unit reach the application as key data (code x 65536 + position without
// Version_Behavior) through the profile's table, a built-in model table and a loaded layout.
TEST_F(RemoteKeyboardServiceTest, KeysGoThroughBuiltInAndLoadedLayouts) {
    const std::string layout = TempLayout("LayoutName=SHOP\r\n0x0100=49\r\n");

    harness::StandInControlObject co;
    OpenPosKeyboard(co, Profile("POSKeyboard", kPosKeyboardProgId));
    const auto keyData = [&](uint8_t row, uint8_t column) {
        return NextKeyData(co, [&] { return unit_->PressKey(row, column); });
    };
    const auto directIO = [&](long command, long data, const std::string& text) {
        return DirectIO(co, command, data, text);
    };
    EXPECT_EQ(keyData(1, 0), 2017L * 65536 + 0x100) << "NumberSerial";
    EXPECT_EQ(directIO(1, 1, ""), 0);
    EXPECT_EQ(keyData(4, 8), 55L * 65536 + 0x408) << "T410K11's 7 key";
    EXPECT_EQ(directIO(2, 16, layout), 0);
    EXPECT_EQ(directIO(1, 16, ""), 0);
    EXPECT_EQ(keyData(1, 0), 49L * 65536 + 0x100) << "SHOP";
    EXPECT_EQ(co.GetPropertyNumber(kPOSKeyData), 49L * 65536 + 0x100);
    EXPECT_EQ(co.Close(), 0);
    ::DeleteFileA(layout.c_str());
}

// With Version_Behavior 1.3.0 a key is its code alone, and the double-zero key of a loaded layout
// two zeros; a touch on the operator display's panel is its point, pressed and (with Key_Up)
// released.
TEST_F(RemoteKeyboardServiceTest, KeysAndTouchesInTheNewerDataVersion) {
    const std::string layout = TempLayout("LayoutName=ZERO\r\n0x0100=-1\r\n");
    const std::string name = Profile("POSKeyboard", kPosKeyboardProgId);
    profiles_.back()->SetString("Version_Behavior", "1.3.0").SetString("Key_Up", "TRUE");
    harness::StandInControlObject co;
    OpenPosKeyboard(co, name);
    EXPECT_EQ(NextKeyData(co, [&] { return unit_->PressKey(1, 0); }), 2017) << "NumberSerial";

    co.CallLong(L"SetPropertyNumber", {kEventTypes, 2});
    ASSERT_EQ(co.GetPropertyNumber(prop::kResultCode), 0);
    // The port server switches the panel on with the keyboard.
    ASSERT_TRUE(unit_->WaitForEnabled(rkbdsim::kMainDisplay, true, kPatienceMs));
    constexpr uint16_t kX = 300, kY = 1000;  // both wider than 7 bits
    const long point = static_cast<long>(0x80008000u + (uint32_t{kY} << 16) + kX);
    EXPECT_EQ(NextKeyData(co, [&] { return unit_->Touch(kX, kY); }), point);
    EXPECT_EQ(co.GetPropertyNumber(kPOSKeyEventType), 1);
    EXPECT_EQ(NextKeyData(co, [&] { return unit_->Touch(kX, kY, true); }), point);
    EXPECT_EQ(co.GetPropertyNumber(kPOSKeyEventType), 2);

    EXPECT_EQ(DirectIO(co, 2, 16, layout), 0);
    EXPECT_EQ(DirectIO(co, 1, 16, ""), 0);
    co.CallLong(L"SetPropertyNumber", {prop::kDataEventEnabled, 1});
    const size_t before = co.Events().Events().size();
    ASSERT_TRUE(unit_->PressKey(1, 0));
    ASSERT_TRUE(harness::PumpUntil([&] { return co.Events().Events().size() == before + 1; }, kPatienceMs));
    co.CallLong(L"SetPropertyNumber", {prop::kDataEventEnabled, 1});  // each event clears it
    ASSERT_TRUE(harness::PumpUntil([&] { return co.Events().Events().size() == before + 2; }, kPatienceMs));
    for (size_t i = before; i < before + 2; ++i) {
        EXPECT_EQ(co.Events().Events()[i].kind, RecordedEvent::Kind::Data);
        EXPECT_EQ(co.Events().Events()[i].values[0], 48);
    }
    EXPECT_EQ(co.Close(), 0);
    ::DeleteFileA(layout.c_str());
}

// Each close lets RemoteKeyboardPort.exe end with its last document, and the open right after it
// meets the server on its way out or a new one: either way it binds. The ServerLife cases run in a
// prefix of their own, away from the rest of the suite, whose killed claim holders keep the server
// running under Wine.
TEST_F(RemoteKeyboardServiceTest, ServerLifeCloseAndReopenRightAwayBindsEachTime) {
    harness::CloseAndReopenRightAway("POSKeyboard", Profile("POSKeyboard", kPosKeyboardProgId),
                                     L"RemoteKeyboardPort.exe", [](harness::StandInControlObject& co) {
                                         co.CallLong(L"SetPropertyNumber", {prop::kDeviceEnabled, 1});
                                         EXPECT_EQ(co.GetPropertyNumber(prop::kDeviceEnabled), 1);
                                     });
}

// RemoteKeyboardPort.exe dies under an enabled POS keyboard and keylock. The keyboard learns of it
// at its next call to the port server (111, PowerState 2004 with its StatusUpdate); the keylock,
// which calls the port server for nothing, by looking for it, as every enabled device does. Each
// binds anew when the application enables it again, to a new port server; keys reach the keyboard
// again, and the keyboard does not report itself back while only the line is (the new server opened
// it for the keylock). Killing the port server runs in a Wine prefix of its own.
TEST_F(RemoteKeyboardServiceTest, APortServerKilledMidSessionIsReportedAndBoundAnew) {
    harness::StandInControlObject keylock;
    OpenKeylock(keylock, 1);
    harness::StandInControlObject keyboard;
    ASSERT_EQ(keyboard.Open("POSKeyboard", Profile("POSKeyboard", kPosKeyboardProgId)), 0);
    ASSERT_EQ(keyboard.CallLong(L"Claim", {static_cast<long>(kPatienceMs)}), 0);
    keyboard.CallLong(L"SetPropertyNumber", {prop::kPowerNotify, 1});
    keyboard.CallLong(L"SetPropertyNumber", {prop::kDeviceEnabled, 1});
    ASSERT_TRUE(WaitForStatusUpdate(keyboard, 2001));
    ASSERT_TRUE(unit_->WaitForEnabled(kKeyboardUnit, true, kPatienceMs));

    ASSERT_TRUE(KillPortServer());

    EXPECT_EQ(keyboard.CallLong(L"ClearInput"), 111);
    EXPECT_TRUE(WaitForStatusUpdate(keyboard, 2004));
    EXPECT_EQ(keyboard.GetPropertyNumber(prop::kPowerState), 2004);
    EXPECT_EQ(keyboard.GetPropertyNumber(prop::kDeviceEnabled), 1) << "enabled, and off line";
    EXPECT_EQ(keyboard.CallLong(L"CheckHealth", {1}), 111);
    EXPECT_EQ(keyboard.GetPropertyString(prop::kCheckHealthText), "Internal HCheck: Fail");
    EXPECT_TRUE(harness::PumpUntil([&] { return PowerUpdates(keylock).size() >= 2; }, kPatienceMs))
        << "the keylock looked for its port server";

    ASSERT_TRUE(harness::ForgetKilledServers());
    keylock.CallLong(L"SetPropertyNumber", {prop::kDeviceEnabled, 1});
    EXPECT_EQ(keylock.GetPropertyNumber(prop::kResultCode), 0);
    ASSERT_TRUE(harness::PumpUntil([&] { return PowerUpdates(keylock).size() >= 3; }, kPatienceMs));
    EXPECT_EQ(PowerUpdates(keylock), (std::vector<long>{2001, 2004, 2001}));
    EXPECT_EQ(keylock.GetPropertyNumber(prop::kPowerState), 2001);

    keyboard.CallLong(L"SetPropertyNumber", {prop::kDeviceEnabled, 1});
    EXPECT_EQ(keyboard.GetPropertyNumber(prop::kResultCode), 0);
    EXPECT_TRUE(WaitForStatusUpdate(keyboard, 2001));
    EXPECT_EQ(PowerUpdates(keyboard), (std::vector<long>{2001, 2004, 2001}));
    ASSERT_TRUE(unit_->WaitForEnabled(kKeyboardUnit, true, kPatienceMs));
    EXPECT_EQ(NextKeyData(keyboard, [&] { return unit_->PressKey(1, 0); }), 2017L * 65536 + 0x100);
    EXPECT_EQ(keyboard.CallLong(L"ClearInput"), 0);
    EXPECT_EQ(keyboard.Close(), 0);
    EXPECT_EQ(keylock.Close(), 0);
}

// A till killed while it held the POS keyboard claimed and enabled, and started again: it takes
// the claim over, enables and gets the keys, which never go to the dead one's binding.
TEST_F(RemoteKeyboardServiceTest, ARestartedTillGetsTheKeysOfAKilledOne) {
    const std::string name = Profile("POSKeyboard", kPosKeyboardProgId);
    std::unique_ptr<harness::ChildProcess> till;
    ASSERT_NO_FATAL_FAILURE(HoldClaimElsewhere(till, "POSKeyboard", name, "enable"));
    ASSERT_TRUE(unit_->WaitForEnabled(kKeyboardUnit, true, kPatienceMs));
    till->Kill();

    harness::StandInControlObject co;
    OpenPosKeyboard(co, name);
    EXPECT_EQ(NextKeyData(co, [&] { return unit_->PressKey(1, 0); }), 2017L * 65536 + 0x100);
    EXPECT_EQ(NextKeyData(co, [&] { return unit_->PressKey(1, 0); }), 2017L * 65536 + 0x100);
    EXPECT_TRUE(
        unit_->With([](rkbdsim::RemoteKeyboardUnit& u, uint32_t) { return u.Enabled(kKeyboardUnit); }));
    EXPECT_EQ(co.Close(), 0);
}

// Another application holds the device: a claim without waiting times out, and the claim is free
// once that application is gone.
TEST_F(RemoteKeyboardServiceTest, AClaimHeldByAnotherProcessTimesOut) {
    for (const auto& [deviceClass, progId] :
         {std::pair<const char*, const char*>{"POSKeyboard", kPosKeyboardProgId},
          std::pair<const char*, const char*>{"MSR", kMsrProgId}}) {
        SCOPED_TRACE(deviceClass);
        const std::string name = Profile(deviceClass, progId);
        std::unique_ptr<harness::ChildProcess> holder;
        ASSERT_NO_FATAL_FAILURE(HoldClaimElsewhere(holder, deviceClass, name));

        harness::StandInControlObject co;
        ASSERT_EQ(co.Open(deviceClass, name), 0);
        EXPECT_EQ(co.CallLong(L"Claim", {0}), 112);
        EXPECT_EQ(co.GetPropertyNumber(prop::kClaimed), 0);
        holder->Kill();
        EXPECT_EQ(co.CallLong(L"Claim", {static_cast<long>(kPatienceMs)}), 0)
            << "the holder's claim went with it";
        EXPECT_EQ(co.Close(), 0);
    }
}

// --- The tone indicator.

constexpr char kToneProgId[] = "OPOS.ToneIndicator.RemoteKeyboardService.Tone.1";
constexpr uint8_t kBuzzerUnit = 4;
constexpr uint8_t kToneCommand = 0x06;
constexpr long kAsyncMode = 14001, kTone1Pitch = 14002, kTone1Duration = 14004;

class RemoteToneEndToEndTest : public RemoteKeyboardServiceTest {
  protected:
    // An opened, claimed and enabled tone indicator with a 100 ms tone of 1000 Hz.
    void OpenTone(harness::StandInControlObject& co) {
        ASSERT_NO_FATAL_FAILURE(OpenToneUnclaimed(co, Profile("ToneIndicator", kToneProgId)));
        ASSERT_EQ(co.CallLong(L"Claim", {5000}), 0);
    }
    // The same without the claim: the tone indicator sounds while no other instance holds it.
    void OpenToneUnclaimed(harness::StandInControlObject& co, const std::string& name) {
        ASSERT_EQ(co.Open("ToneIndicator", name), 0);
        co.CallLong(L"SetPropertyNumber", {prop::kDeviceEnabled, 1});
        ASSERT_EQ(co.GetPropertyNumber(prop::kDeviceEnabled), 1);
        co.CallLong(L"SetPropertyNumber", {kTone1Pitch, 1000});
        co.CallLong(L"SetPropertyNumber", {kTone1Duration, 100});
    }
    // The unit's buzzer sounds (its last tone frame switched it on).
    bool ToneOn() {
        bool on = false;
        unit_->With([&](rkbdsim::RemoteKeyboardUnit& u, uint32_t) { on = u.settings().toneOn; });
        return on;
    }
    static std::vector<long> Completed(harness::StandInControlObject& co) {
        std::vector<long> found;
        for (const RecordedEvent& e : co.Events().Events())
            if (e.kind == RecordedEvent::Kind::OutputComplete) found.push_back(e.values[0]);
        return found;
    }
    static size_t Errors(harness::StandInControlObject& co) {
        size_t found = 0;
        for (const RecordedEvent& e : co.Events().Events()) found += e.kind == RecordedEvent::Kind::Error;
        return found;
    }
    static bool WaitForIdle(harness::StandInControlObject& co) {
        return harness::PumpUntil([&] { return co.GetPropertyNumber(prop::kState) == 2; }, kPatienceMs);
    }
};

TEST_F(RemoteToneEndToEndTest, SoundPlaysSynchronouslyAndAsynchronouslyAndSoundImmediatePreEmpts) {
    harness::StandInControlObject co;
    OpenTone(co);
    EXPECT_EQ(co.CallLong(L"Sound", {2, 50}), 0) << "played to its end";
    EXPECT_TRUE(unit_->WaitForCommand(kBuzzerUnit, kToneCommand, 2, kPatienceMs)) << "on and off";
    EXPECT_EQ(co.CallLong(L"Sound", {0, 0}), 106) << "no time to play";

    co.CallLong(L"SetPropertyNumber", {kAsyncMode, 1});
    ASSERT_EQ(co.CallLong(L"Sound", {1, 0}), 0);
    ASSERT_EQ(co.CallLong(L"Sound", {1, 20}), 0);
    EXPECT_EQ(co.GetPropertyNumber(prop::kOutputId), 3);
    ASSERT_TRUE(harness::PumpUntil([&] { return Completed(co).size() >= 2; }, kPatienceMs));
    EXPECT_EQ(Completed(co), (std::vector<long>{2, 3}));
    EXPECT_TRUE(WaitForIdle(co));

    // A tone without end is cut short by SoundImmediate, which reports no event for it.
    ASSERT_EQ(co.CallLong(L"Sound", {-1, 0}), 0);
    EXPECT_EQ(co.GetPropertyNumber(prop::kState), 3);
    EXPECT_EQ(co.CallLong(L"SoundImmediate"), 0);
    EXPECT_TRUE(WaitForIdle(co));
    EXPECT_EQ(Completed(co).size(), 2u);
    EXPECT_EQ(co.Close(), 0);
}

// The unit's power fails while an asynchronous tone plays: an ErrorEvent 107, the power back by the
// time the application answers. Each Retry ends in an OutputComplete or in another ErrorEvent (the
// unit may still be coming back), never in nothing, so that retrying plays the tone at last. Clear
// drops it: no OutputComplete, and the tone indicator is idle.
TEST_F(RemoteToneEndToEndTest, AToneCutByAPowerFailureIsAnErrorAnsweredWithRetryOrClear) {
    constexpr size_t kMostAnswers = 1000;  // a unit that never came back
    harness::StandInControlObject co;
    OpenTone(co);
    co.CallLong(L"SetPropertyNumber", {kTone1Duration, 2000});  // cut long before it ends
    co.CallLong(L"SetPropertyNumber", {kAsyncMode, 1});
    platform::UniqueHandle powerFail = OpenPowerFailEvent();
    co.Events().SetHandler([&](const RecordedEvent& e) {
        if (e.kind == RecordedEvent::Kind::Error) ::ResetEvent(powerFail.Get());
    });
    const auto events = [&] { return co.Events().Events(); };
    // The tone sounds; then the power fails under it.
    const auto soundAndCut = [&] {
        ASSERT_EQ(co.CallLong(L"Sound", {1, 0}), 0);
        ASSERT_TRUE(harness::PumpUntil([&] { return ToneOn(); }, kPatienceMs));
        ::SetEvent(powerFail.Get());
    };

    co.Events().SetErrorResponse(11);
    ASSERT_NO_FATAL_FAILURE(soundAndCut());
    const long id = co.GetPropertyNumber(prop::kOutputId);
    for (size_t seen = 0;; ++seen) {
        ASSERT_LT(seen, kMostAnswers);
        ASSERT_TRUE(harness::PumpUntil([&] { return events().size() > seen; }, kPatienceMs))
            << "the retried tone ended in no event after " << seen;
        const RecordedEvent e = events()[seen];
        if (e.kind == RecordedEvent::Kind::OutputComplete) {
            EXPECT_GT(seen, 0u) << "the tone was cut first";
            EXPECT_EQ(e.values[0], id);
            break;
        }
        ASSERT_EQ(e.kind, RecordedEvent::Kind::Error) << seen;
        EXPECT_EQ(e.values[0], 107);
        EXPECT_EQ(e.values[2], 1) << "ErrorLocus output";
    }
    EXPECT_TRUE(WaitForIdle(co));

    co.Events().SetErrorResponse(12);
    const size_t before = events().size();
    ASSERT_NO_FATAL_FAILURE(soundAndCut());
    ASSERT_TRUE(harness::PumpUntil([&] { return events().size() > before; }, kPatienceMs));
    EXPECT_EQ(events()[before].kind, RecordedEvent::Kind::Error);
    EXPECT_TRUE(WaitForIdle(co));
    EXPECT_EQ(events().size(), before + 1) << "dropped: no OutputComplete";
    EXPECT_EQ(co.Close(), 0);
}

// Close ends the application's endless tone (no pauses: the buzzer stays on while it plays), though
// another application keeps the unit's line open, and that application's tone plays at once.
TEST_F(RemoteToneEndToEndTest, CloseSilencesTheBuzzerForTheNextApplication) {
    const std::string name = Profile("ToneIndicator", kToneProgId);
    harness::StandInControlObject next;
    ASSERT_NO_FATAL_FAILURE(OpenToneUnclaimed(next, name));
    harness::StandInControlObject co;
    ASSERT_NO_FATAL_FAILURE(OpenToneUnclaimed(co, name));
    ASSERT_EQ(co.CallLong(L"Claim", {5000}), 0);
    co.CallLong(L"SetPropertyNumber", {kAsyncMode, 1});
    ASSERT_EQ(co.CallLong(L"Sound", {-1, 0}), 0);
    ASSERT_TRUE(harness::PumpUntil([&] { return ToneOn(); }, kPatienceMs));
    EXPECT_EQ(co.Close(), 0);
    platform::UniqueHandle buzzerBusy = PortEvent("BuzzerBusy");
    EXPECT_EQ(::WaitForSingleObject(buzzerBusy.Get(), 0), WAIT_TIMEOUT) << "nothing plays any more";
    EXPECT_TRUE(harness::PumpUntil([&] { return !ToneOn(); }, kPatienceMs)) << "switched off";
    EXPECT_EQ(next.CallLong(L"Sound", {1, 0}), 0);
    EXPECT_TRUE(harness::PumpUntil([&] { return !ToneOn(); }, kPatienceMs));
    EXPECT_EQ(next.Close(), 0);
}

// An application killed while its endless tone sounds, or while that tone's failure (the power
// failed under it) waits for an answer it never gives: the port server notices that it has gone, its
// tone stops and its failure no longer holds the buzzer, and the next application's tone plays.
TEST_F(RemoteToneEndToEndTest, AKilledApplicationsToneAndItsUnansweredFailureEndWithIt) {
    const std::string name = Profile("ToneIndicator", kToneProgId);
    harness::StandInControlObject co;
    ASSERT_NO_FATAL_FAILURE(OpenToneUnclaimed(co, name));
    platform::UniqueHandle buzzerBusy = PortEvent("BuzzerBusy");
    platform::UniqueHandle notExist = PortEvent("NotExist");
    platform::UniqueHandle powerFail = OpenPowerFailEvent();
    for (const char* mode : {"tone", "frozen-tone"}) {
        SCOPED_TRACE(mode);
        const bool failed = std::string(mode) == "frozen-tone";
        std::unique_ptr<harness::ChildProcess> holder;
        ASSERT_NO_FATAL_FAILURE(HoldClaimElsewhere(holder, "ToneIndicator", name, mode));
        ASSERT_TRUE(harness::PumpUntil([&] { return ToneOn(); }, kPatienceMs));
        if (failed) {
            // The tone fails with 107; the failure holds the buzzer for the application's answer.
            // The power stays off until the line has seen it (NotExist), so that the unit is reset
            // when it returns.
            ::SetEvent(powerFail.Get());
            ASSERT_TRUE(harness::PumpUntil(
                [&] {
                    return ::WaitForSingleObject(buzzerBusy.Get(), 0) == WAIT_TIMEOUT &&
                           ::WaitForSingleObject(notExist.Get(), 0) == WAIT_OBJECT_0;
                },
                kPatienceMs));
            ::ResetEvent(powerFail.Get());
            ASSERT_TRUE(harness::PumpUntil(
                [&] { return ::WaitForSingleObject(notExist.Get(), 0) == WAIT_TIMEOUT; }, kPatienceMs))
                << "the unit is back";
        }
        holder->Kill();
        EXPECT_TRUE(harness::PumpUntil([&] { return !ToneOn(); }, kPatienceMs)) << "it sounds on";
        EXPECT_EQ(co.CallLong(L"Sound", {1, 0}), 0) << "the next application's tone";
    }
    EXPECT_EQ(co.Close(), 0);
}

// RemoteKeyboardPort.exe dies while the application waits in a call for what the port server is to
// do: a synchronous tone that sounds (its own bound a minute away), then a WaitForKeylockChange of a
// keylock bound to the same port server, which has asked it nothing since. Each call ends with 111
// (the port server has gone), not when its time is up; each device reports itself lost (2004 with
// its StatusUpdate) and, enabled again, binds to a new port server, and sounds and waits as before.
TEST_F(RemoteToneEndToEndTest, APortServerKilledMidWaitEndsTheWaitWith111AndBindsAnew) {
    harness::StandInControlObject keylock;
    ASSERT_NO_FATAL_FAILURE(OpenKeylock(keylock, 1));
    ASSERT_TRUE(WaitForStatusUpdate(keylock, 2001));
    harness::StandInControlObject tone;
    ASSERT_EQ(tone.Open("ToneIndicator", Profile("ToneIndicator", kToneProgId)), 0);
    ASSERT_EQ(tone.CallLong(L"Claim", {5000}), 0);
    tone.CallLong(L"SetPropertyNumber", {prop::kPowerNotify, 1});
    const auto enableTone = [&](long duration) {
        tone.CallLong(L"SetPropertyNumber", {prop::kDeviceEnabled, 1});
        EXPECT_EQ(tone.GetPropertyNumber(prop::kResultCode), 0);
        tone.CallLong(L"SetPropertyNumber", {kTone1Pitch, 1000});
        tone.CallLong(L"SetPropertyNumber", {kTone1Duration, duration});
    };
    enableTone(60000);
    ASSERT_TRUE(WaitForStatusUpdate(tone, 2001));

    bool sounded = false, killed = false;
    std::thread killer([&] {
        sounded = harness::PollUntil([&] { return ToneOn(); }, kPatienceMs);
        killed = KillPortServer();
    });
    EXPECT_EQ(tone.CallLong(L"Sound", {1, 0}), 111);
    killer.join();
    ASSERT_TRUE(sounded) << "the tone did not sound";
    ASSERT_TRUE(killed);
    EXPECT_TRUE(WaitForStatusUpdate(tone, 2004));
    EXPECT_EQ(tone.GetPropertyNumber(prop::kPowerState), 2004);
    EXPECT_EQ(tone.GetPropertyNumber(prop::kState), 2);

    EXPECT_EQ(keylock.CallLong(L"WaitForKeylockChange", {0, static_cast<long>(kPatienceMs)}), 111);
    EXPECT_TRUE(WaitForStatusUpdate(keylock, 2004));
    EXPECT_EQ(keylock.GetPropertyNumber(prop::kPowerState), 2004);

    ASSERT_TRUE(harness::ForgetKilledServers());
    enableTone(100);
    EXPECT_TRUE(WaitForStatusUpdate(tone, 2001));
    EXPECT_EQ(PowerUpdates(tone), (std::vector<long>{2001, 2004, 2001}));
    EXPECT_EQ(tone.CallLong(L"Sound", {1, 0}), 0);

    keylock.CallLong(L"SetPropertyNumber", {prop::kDeviceEnabled, 1});
    EXPECT_EQ(keylock.GetPropertyNumber(prop::kResultCode), 0);
    ASSERT_TRUE(harness::PumpUntil([&] { return PowerUpdates(keylock).size() >= 3; }, kPatienceMs));
    EXPECT_EQ(PowerUpdates(keylock), (std::vector<long>{2001, 2004, 2001}));
    ASSERT_TRUE(unit_->WaitForEnabled(kKeylockUnit, true, kPatienceMs));
    const uint8_t turned =
        unit_->With([](rkbdsim::RemoteKeyboardUnit& u, uint32_t) { return u.keyPosition(); }) == 2 ? 3 : 2;
    const long position = turned;
    std::thread turn([&] { unit_->TurnKey(turned); });
    EXPECT_EQ(keylock.CallLong(L"WaitForKeylockChange", {position, static_cast<long>(kPatienceMs)}), 0);
    turn.join();
    EXPECT_EQ(tone.Close(), 0);
    EXPECT_EQ(keylock.Close(), 0);
}

// Another application holds the tone indicator: a claim without waiting times out, and this
// application, enabled without the claim, may not sound.
TEST_F(RemoteToneEndToEndTest, AClaimHeldByAnotherProcessTimesOutAndKeepsSoundAway) {
    const std::string name = Profile("ToneIndicator", kToneProgId);
    std::unique_ptr<harness::ChildProcess> holder;
    ASSERT_NO_FATAL_FAILURE(HoldClaimElsewhere(holder, "ToneIndicator", name));

    harness::StandInControlObject co;
    ASSERT_EQ(co.Open("ToneIndicator", name), 0);
    EXPECT_EQ(co.CallLong(L"Claim", {0}), 112);
    co.CallLong(L"SetPropertyNumber", {prop::kDeviceEnabled, 1});
    ASSERT_EQ(co.GetPropertyNumber(prop::kDeviceEnabled), 1);
    co.CallLong(L"SetPropertyNumber", {kTone1Pitch, 1000});
    co.CallLong(L"SetPropertyNumber", {kTone1Duration, 100});
    EXPECT_EQ(co.CallLong(L"Sound", {1, 0}), 102);
    holder->Kill();
    EXPECT_EQ(co.CallLong(L"Sound", {1, 0}), 0) << "the holder's claim went with it";
    EXPECT_EQ(co.Close(), 0);
}

// ---- The line displays ----

constexpr char kLineDisplayProgId[] = "OPOS.LineDisplay.RemoteKeyboardService.LineDisplay.1";
constexpr uint8_t kCustomerDisplay = 5;
constexpr uint8_t kMainDisplay = 6;
namespace display {
constexpr long kCurrentWindow = 5003;
constexpr long kDeviceBrightness = 5007;
constexpr long kMarqueeType = 5014;
constexpr long kMarqueeUnitWait = 5015;
}  // namespace display

// A unit with both displays (the main display of configuration 0, no touch panel).
class RemoteLineDisplayTest : public RemoteKeyboardServiceTest {
  protected:
    void SetUp() override {
        RemoteKeyboardServiceTest::SetUp();
        unit_->With([](rkbdsim::RemoteKeyboardUnit& u, uint32_t) {
            u.SetConfig(rkbdsim::UnitConfig::Full(13, 2, 1, 0, 1));
        });
    }
    // A 2 x 20 display profile: "T410KOperator" is the operator (main) display, any other model the
    // customer display.
    std::string DisplayProfile(const char* model, DWORD maxWindows = 4) {
        const std::string name = Profile("LineDisplay", kLineDisplayProgId);
        profiles_.back()->SetString("Model", model).SetDword("MaxWindows", maxWindows);
        return name;
    }
    // Opened, claimed and enabled.
    void OpenDisplay(harness::StandInControlObject& co, const std::string& name, long powerNotify = 0) {
        ASSERT_EQ(co.Open("LineDisplay", name), 0);
        ASSERT_EQ(co.CallLong(L"Claim", {static_cast<long>(kPatienceMs)}), 0);
        co.CallLong(L"SetPropertyNumber", {prop::kPowerNotify, powerNotify});
        co.CallLong(L"SetPropertyNumber", {prop::kDeviceEnabled, 1});
        ASSERT_EQ(co.GetPropertyNumber(prop::kResultCode), 0);
        ASSERT_EQ(co.GetPropertyNumber(prop::kDeviceEnabled), 1);
    }
    size_t RowFrames(uint8_t display) {
        size_t frames = 0;
        unit_->With([&](rkbdsim::RemoteKeyboardUnit& u, uint32_t) { frames = u.Display(display).rowFrames; });
        return frames;
    }
    rkbdsim::DisplayShown Shown(uint8_t display) {
        rkbdsim::DisplayShown shown;
        unit_->With([&](rkbdsim::RemoteKeyboardUnit& u, uint32_t) { shown = u.Display(display); });
        return shown;
    }
    bool WaitForRow(uint8_t display, int row, const std::string& text) {
        return unit_->WaitForDisplayText(display, row, text, kPatienceMs);
    }
};

// Away from the rest of the suite (a ServerLife case), so that this test starts the port server:
// once both displays closed, their threads leave nothing that keeps it running.
TEST_F(RemoteLineDisplayTest, ServerLifeBothDisplaysShowTheirTextAndOnlyChangedRowsGo) {
    ASSERT_TRUE(harness::ProcessesOf(L"RemoteKeyboardPort.exe").empty()) << "another test holds the server";
    harness::StandInControlObject customer;
    harness::StandInControlObject operatorDisplay;
    OpenDisplay(customer, DisplayProfile("Other"));
    OpenDisplay(operatorDisplay, DisplayProfile("T410KOperator"));

    EXPECT_EQ(customer.CallLong(L"DisplayText", {"Hello", 0}), 0);
    EXPECT_EQ(operatorDisplay.CallLong(L"DisplayTextAt", {1, 15, "Total", 0}), 0);
    ASSERT_TRUE(WaitForRow(kCustomerDisplay, 1, "Hello               "));
    ASSERT_TRUE(WaitForRow(kMainDisplay, 2, "               Total"));
    EXPECT_EQ(Shown(kCustomerDisplay).Text(2), std::string(20, ' '));

    // One changed row: one frame, the other row and the attributes stay as they are.
    const size_t before = RowFrames(kCustomerDisplay);
    EXPECT_EQ(customer.CallLong(L"DisplayTextAt", {1, 0, "Second row", 0}), 0);
    ASSERT_TRUE(WaitForRow(kCustomerDisplay, 2, "Second row          "));
    customer.GetPropertyNumber(prop::kState);  // the queued commands are done
    EXPECT_EQ(RowFrames(kCustomerDisplay), before + 1);
    EXPECT_EQ(Shown(kMainDisplay).Text(1), std::string(20, ' '));
    EXPECT_EQ(customer.Close(), 0);
    EXPECT_EQ(operatorDisplay.Close(), 0);
    EXPECT_TRUE(harness::NoProcessOfLeft(L"RemoteKeyboardPort.exe", kPatienceMs))
        << "the port server is still held";
}

TEST_F(RemoteLineDisplayTest, WindowsScrollingAndAMarqueeReachTheDisplay) {
    harness::StandInControlObject co;
    OpenDisplay(co, DisplayProfile("Other"));
    EXPECT_EQ(co.CallLong(L"DisplayText", {"abcdefghijklmnopqrstuvwxyz", 0}), 0);
    ASSERT_TRUE(WaitForRow(kCustomerDisplay, 2, "uvwxyz              "));
    EXPECT_EQ(co.CallLong(L"ScrollText", {1, 1}), 0);  // up: row 2 comes to the top
    ASSERT_TRUE(WaitForRow(kCustomerDisplay, 1, "uvwxyz              "));
    ASSERT_TRUE(WaitForRow(kCustomerDisplay, 2, std::string(20, ' ')));

    // A window over the right half of row 2 with a text twice its width, as a left marquee.
    ASSERT_EQ(co.CallLong(L"CreateWindow", {1, 10, 1, 10, 1, 20}), 0);
    EXPECT_EQ(co.GetPropertyNumber(display::kCurrentWindow), 1);
    co.CallLong(L"SetPropertyNumber", {display::kMarqueeType, 5});
    EXPECT_EQ(co.CallLong(L"DisplayText", {"MARQUEE-0123456789AB", 0}), 0);
    co.CallLong(L"SetPropertyNumber", {display::kMarqueeUnitWait, 100});
    co.CallLong(L"SetPropertyNumber", {display::kMarqueeType, 3});
    ASSERT_EQ(co.GetPropertyNumber(prop::kResultCode), 0);
    EXPECT_EQ(co.GetPropertyNumber(display::kMarqueeUnitWait), 300) << "the least wait for one row";
    // The text walks in from the right, one column per step.
    ASSERT_TRUE(WaitForRow(kCustomerDisplay, 2, std::string(19, ' ') + "M"));
    ASSERT_TRUE(WaitForRow(kCustomerDisplay, 2, std::string(18, ' ') + "MA"));
    ASSERT_TRUE(WaitForRow(kCustomerDisplay, 2, std::string(10, ' ') + "MARQUEE-01"));

    // Window 0 again: the marquee goes on beside it; destroyed, it stays until covered.
    co.CallLong(L"SetPropertyNumber", {display::kMarqueeType, 0});
    EXPECT_EQ(co.CallLong(L"DestroyWindow"), 0);
    EXPECT_EQ(co.GetPropertyNumber(display::kCurrentWindow), 0);
    EXPECT_EQ(co.CallLong(L"ClearText"), 0);
    ASSERT_TRUE(WaitForRow(kCustomerDisplay, 1, std::string(20, ' ')));
    EXPECT_EQ(co.Close(), 0);
}

TEST_F(RemoteLineDisplayTest, DescriptorsAndBrightness) {
    harness::StandInControlObject co;
    OpenDisplay(co, DisplayProfile("T410KOperator"));
    EXPECT_EQ(co.CallLong(L"SetDescriptor", {0, 1}), 0);
    EXPECT_EQ(co.CallLong(L"SetDescriptor", {9, 2}), 0);
    EXPECT_EQ(co.CallLong(L"SetDescriptor", {20, 1}), 106);
    co.GetPropertyNumber(prop::kState);
    // Each descriptor command sends the on bitmap, then the blink bitmap.
    const auto descriptorsShown = [&] {
        const rkbdsim::DisplayShown shown = Shown(kMainDisplay);
        return shown.descriptorOn == std::vector<uint8_t>{0x80, 0x40, 0x00} &&
               shown.descriptorBlink == std::vector<uint8_t>{0x00, 0x40, 0x00};
    };
    ASSERT_TRUE(harness::PumpUntil(descriptorsShown, kPatienceMs));

    EXPECT_EQ(co.CallLong(L"DisplayText", {"Bright", 0}), 0);
    ASSERT_TRUE(WaitForRow(kMainDisplay, 1, "Bright              "));
    co.CallLong(L"SetPropertyNumber", {display::kDeviceBrightness, 50});
    EXPECT_EQ(co.GetPropertyNumber(prop::kResultCode), 106);
    co.CallLong(L"SetPropertyNumber", {display::kDeviceBrightness, 0});
    ASSERT_EQ(co.GetPropertyNumber(prop::kResultCode), 0);
    ASSERT_TRUE(harness::PumpUntil([&] { return Shown(kMainDisplay).resets == 1; }, kPatienceMs));
    EXPECT_TRUE(Shown(kMainDisplay).text.empty());
    co.CallLong(L"SetPropertyNumber", {display::kDeviceBrightness, 100});
    ASSERT_TRUE(WaitForRow(kMainDisplay, 1, "Bright              "));
    ASSERT_TRUE(WaitForRow(kMainDisplay, 2, std::string(20, ' ')));
    EXPECT_TRUE(harness::PumpUntil(descriptorsShown, kPatienceMs)) << "the descriptors go again as well";
    EXPECT_EQ(co.Close(), 0);
}

TEST_F(RemoteLineDisplayTest, TheUnitGoingAwayAndComingBackIsReportedAndRedrawn) {
    harness::StandInControlObject co;
    OpenDisplay(co, DisplayProfile("Other"), 1);
    ASSERT_TRUE(WaitForStatusUpdate(co, 2001));
    EXPECT_EQ(co.CallLong(L"DisplayText", {"Before", 0}), 0);
    ASSERT_TRUE(WaitForRow(kCustomerDisplay, 1, "Before              "));

    platform::UniqueHandle notExist = PortEvent("NotExist");
    ::SetEvent(notExist.Get());
    ASSERT_TRUE(WaitForStatusUpdate(co, 2004));
    EXPECT_EQ(co.GetPropertyNumber(prop::kPowerState), 2004);
    const size_t before = RowFrames(kCustomerDisplay);
    ::ResetEvent(notExist.Get());
    ASSERT_TRUE(WaitForStatusUpdate(co, 2001));
    // Every row again, though none changed.
    ASSERT_TRUE(harness::PumpUntil([&] { return RowFrames(kCustomerDisplay) >= before + 4; }, kPatienceMs));
    EXPECT_EQ(Shown(kCustomerDisplay).Text(1), "Before              ");
    EXPECT_EQ(StatusUpdates(co), (std::vector<long>{2001, 2004, 2001}));
    EXPECT_EQ(co.Close(), 0);
}

// Without windows no thread watches the unit; an enable that finds it away (here: the power failed)
// still has the display redrawn at the next enable, although no row changed. The internal health
// check follows the line's CTS.
TEST_F(RemoteLineDisplayTest, AnEnableThatFindsTheUnitAwayRedrawsAtTheNextAndHealthFollowsCts) {
    harness::StandInControlObject co;
    OpenDisplay(co, DisplayProfile("Other", 0));
    EXPECT_EQ(co.CallLong(L"DisplayText", {"Before", 0}), 0);
    ASSERT_TRUE(WaitForRow(kCustomerDisplay, 1, "Before              "));
    EXPECT_EQ(co.CallLong(L"CheckHealth", {1}), 0);
    EXPECT_EQ(co.GetPropertyString(prop::kCheckHealthText), "VFD CTS Detected Successfully");
    unit_->With([](rkbdsim::RemoteKeyboardUnit& u, uint32_t now) { u.SetCts(false, now); });
    // The port server sees CTS drop once the line's reader has taken the change.
    EXPECT_TRUE(harness::PumpUntil([&] { return co.CallLong(L"CheckHealth", {1}) == 113; }, kPatienceMs));
    EXPECT_EQ(co.GetPropertyString(prop::kCheckHealthText), "VFD CTS Detect Failed");
    unit_->With([](rkbdsim::RemoteKeyboardUnit& u, uint32_t now) { u.SetCts(true, now); });

    co.CallLong(L"SetPropertyNumber", {prop::kDeviceEnabled, 0});
    platform::UniqueHandle powerFail = OpenPowerFailEvent();
    ::SetEvent(powerFail.Get());
    co.CallLong(L"SetPropertyNumber", {prop::kDeviceEnabled, 1});
    EXPECT_EQ(co.GetPropertyNumber(prop::kResultCode), 107);
    ::ResetEvent(powerFail.Get());
    const size_t before = RowFrames(kCustomerDisplay);
    co.CallLong(L"SetPropertyNumber", {prop::kDeviceEnabled, 1});
    ASSERT_EQ(co.GetPropertyNumber(prop::kResultCode), 0);
    EXPECT_TRUE(harness::PumpUntil([&] { return RowFrames(kCustomerDisplay) >= before + 2; }, kPatienceMs))
        << "every row again";
    EXPECT_TRUE(WaitForRow(kCustomerDisplay, 1, "Before              "));
    EXPECT_EQ(co.Close(), 0);
}

// Another application holds the operator display: a claim without waiting times out.
TEST_F(RemoteLineDisplayTest, AClaimHeldByAnotherProcessTimesOut) {
    const std::string name = DisplayProfile("T410KOperator");
    std::unique_ptr<harness::ChildProcess> holder;
    ASSERT_NO_FATAL_FAILURE(HoldClaimElsewhere(holder, "LineDisplay", name));

    harness::StandInControlObject co;
    ASSERT_EQ(co.Open("LineDisplay", name), 0);
    EXPECT_EQ(co.CallLong(L"Claim", {0}), 112);
    // The customer display has a claim of its own.
    harness::StandInControlObject customer;
    ASSERT_EQ(customer.Open("LineDisplay", DisplayProfile("Other")), 0);
    EXPECT_EQ(customer.CallLong(L"Claim", {0}), 0);
    holder->Kill();
    EXPECT_EQ(co.CallLong(L"Claim", {static_cast<long>(kPatienceMs)}), 0);
    EXPECT_EQ(co.Close(), 0);
    EXPECT_EQ(customer.Close(), 0);
}

// ---- The port server's end, seen by devices that do not call it ----
// Each ServerDeath case kills RemoteKeyboardPort.exe and runs alone in a Wine prefix of its own.

// How long a device that took the line's return for its own would take to report itself back: a few
// PeekIntervals and looks. Only a passing test waits it out.
constexpr DWORD kFalseBackWithinMs = 1500;

class RemoteServerDeathTest : public RemoteToneEndToEndTest {
  protected:
    // An opened, claimed and enabled MSR with PowerNotify, its reader on at the unit: it waits for a
    // card.
    void OpenMsr(harness::StandInControlObject& co) {
        ASSERT_EQ(co.Open("MSR", Profile("MSR", kMsrProgId)), 0);
        ASSERT_EQ(co.CallLong(L"Claim", {static_cast<long>(kPatienceMs)}), 0);
        co.CallLong(L"SetPropertyNumber", {prop::kPowerNotify, 1});
        co.CallLong(L"SetPropertyNumber", {prop::kDeviceEnabled, 1});
        ASSERT_EQ(co.GetPropertyNumber(prop::kResultCode), 0);
        ASSERT_TRUE(WaitForStatusUpdate(co, 2001));
        ASSERT_TRUE(unit_->WaitForEnabled(kMsrUnit, true, kPatienceMs));
    }
    // The same for the tone indicator, with a 100 ms tone of 1000 Hz.
    void OpenPoweredTone(harness::StandInControlObject& co) {
        ASSERT_EQ(co.Open("ToneIndicator", Profile("ToneIndicator", kToneProgId)), 0);
        ASSERT_EQ(co.CallLong(L"Claim", {5000}), 0);
        co.CallLong(L"SetPropertyNumber", {prop::kPowerNotify, 1});
        ASSERT_NO_FATAL_FAILURE(EnableTone(co));
    }
    // Enabled (again), with the tone's settings.
    void EnableTone(harness::StandInControlObject& co) {
        co.CallLong(L"SetPropertyNumber", {prop::kDeviceEnabled, 1});
        ASSERT_EQ(co.GetPropertyNumber(prop::kResultCode), 0);
        ASSERT_TRUE(WaitForStatusUpdate(co, 2001));
        co.CallLong(L"SetPropertyNumber", {kTone1Pitch, 1000});
        co.CallLong(L"SetPropertyNumber", {kTone1Duration, 100});
    }
    // The MSR enabled again, once Wine has forgotten the killed port server: it binds to a new one,
    // reports itself back after its one loss, and a card reaches it.
    void EnableMsrAgain(harness::StandInControlObject& co) {
        co.CallLong(L"SetPropertyNumber", {prop::kDeviceEnabled, 1});
        ASSERT_EQ(co.GetPropertyNumber(prop::kResultCode), 0);
        ASSERT_TRUE(WaitForStatusUpdate(co, 2001));
        EXPECT_EQ(PowerUpdates(co), (std::vector<long>{2001, 2004, 2001}));
        co.CallLong(L"SetPropertyNumber", {prop::kDataEventEnabled, 1});
        ASSERT_TRUE(unit_->WaitForEnabled(kMsrUnit, true, kPatienceMs));
        const std::string track = "5500000000000004=25121011234";
        ASSERT_TRUE(unit_->Swipe({{2, 0, std::vector<uint8_t>(track.begin(), track.end())}}));
        EXPECT_TRUE(harness::PumpUntil(
            [&] {
                const std::vector<RecordedEvent> events = co.Events().Events();
                return std::any_of(events.begin(), events.end(), [](const RecordedEvent& e) {
                    return e.kind == RecordedEvent::Kind::Data;
                });
            },
            kPatienceMs))
            << "the card";
    }
};

// RemoteKeyboardPort.exe dies under devices that only wait: an MSR waiting for a card, and a tone
// indicator playing an endless asynchronous tone. Each learns of it without a call of the
// application's (it looks for its port server while enabled) and reports itself lost once; the tone
// ends with an ErrorEvent (111, output) and the tone indicator is idle again. Enabled again, each
// binds to a new port server, which silences the buzzer.
TEST_F(RemoteServerDeathTest, ServerDeathDevicesThatOnlyWaitLearnOfIt) {
    harness::StandInControlObject msr;
    ASSERT_NO_FATAL_FAILURE(OpenMsr(msr));
    harness::StandInControlObject tone;
    ASSERT_NO_FATAL_FAILURE(OpenPoweredTone(tone));
    tone.CallLong(L"SetPropertyNumber", {kAsyncMode, 1});
    ASSERT_EQ(tone.CallLong(L"Sound", {-1, 0}), 0);
    ASSERT_TRUE(harness::PumpUntil([&] { return ToneOn(); }, kPatienceMs));

    ASSERT_TRUE(KillPortServer());
    EXPECT_TRUE(WaitForStatusUpdate(msr, 2004));
    ASSERT_TRUE(harness::PumpUntil([&] { return Errors(tone) == 1; }, kPatienceMs)) << "the endless tone";
    for (const RecordedEvent& e : tone.Events().Events()) {
        if (e.kind != RecordedEvent::Kind::Error) continue;
        EXPECT_EQ(e.values[0], 111);
        EXPECT_EQ(e.values[2], 1) << "ErrorLocus output";
    }
    EXPECT_EQ(PowerUpdates(tone), (std::vector<long>{2001, 2004})) << "lost before the error";
    EXPECT_TRUE(WaitForIdle(tone));
    // The calls know it: 111, and no second report.
    EXPECT_EQ(msr.CallLong(L"ClearInput"), 111);
    EXPECT_EQ(tone.CallLong(L"Sound", {1, 0}), 111);
    EXPECT_EQ(PowerUpdates(msr), (std::vector<long>{2001, 2004}));
    EXPECT_EQ(PowerUpdates(tone), (std::vector<long>{2001, 2004}));

    ASSERT_TRUE(harness::ForgetKilledServers());
    ASSERT_NO_FATAL_FAILURE(EnableMsrAgain(msr));
    EXPECT_TRUE(harness::PumpUntil([&] { return !ToneOn(); }, kPatienceMs)) << "the new server's reset";
    ASSERT_NO_FATAL_FAILURE(EnableTone(tone));
    EXPECT_EQ(PowerUpdates(tone), (std::vector<long>{2001, 2004, 2001}));
    tone.CallLong(L"SetPropertyNumber", {kAsyncMode, 0});
    EXPECT_EQ(tone.CallLong(L"Sound", {1, 0}), 0);
    EXPECT_EQ(tone.Close(), 0);
    EXPECT_EQ(msr.Close(), 0);
}

// RemoteKeyboardPort.exe dies under an MSR and a keylock, and the keylock is enabled again at once:
// it binds to a new port server, which opens the line anew. The MSR, still bound to the one that
// ended, reports itself lost once and not back, though the unit is there again for the keylock: no
// card could reach it, and its calls answer 111. Back only after its own enable.
TEST_F(RemoteServerDeathTest, ServerDeathADeviceNotYetBoundAnewIsNotBackThroughAnothersServer) {
    harness::StandInControlObject msr;
    ASSERT_NO_FATAL_FAILURE(OpenMsr(msr));
    harness::StandInControlObject keylock;
    ASSERT_NO_FATAL_FAILURE(OpenKeylock(keylock, 1));
    ASSERT_TRUE(WaitForStatusUpdate(keylock, 2001));

    ASSERT_TRUE(KillPortServer());
    ASSERT_TRUE(harness::ForgetKilledServers());
    keylock.CallLong(L"SetPropertyNumber", {prop::kDeviceEnabled, 1});
    ASSERT_EQ(keylock.GetPropertyNumber(prop::kResultCode), 0);
    ASSERT_TRUE(harness::PumpUntil([&] { return PowerUpdates(keylock).size() >= 3; }, kPatienceMs));
    EXPECT_EQ(PowerUpdates(keylock), (std::vector<long>{2001, 2004, 2001}));

    EXPECT_TRUE(WaitForStatusUpdate(msr, 2004));
    EXPECT_FALSE(harness::PumpUntil([&] { return PowerUpdates(msr).size() > 2; }, kFalseBackWithinMs))
        << "back through the keylock's port server";
    EXPECT_EQ(msr.GetPropertyNumber(prop::kPowerState), 2004);
    EXPECT_EQ(msr.CallLong(L"ClearInput"), 111);
    ASSERT_NO_FATAL_FAILURE(EnableMsrAgain(msr));
    EXPECT_EQ(keylock.Close(), 0);
    EXPECT_EQ(msr.Close(), 0);
}

// The line display's methods that hand their work to the port server.
struct DisplayCall {
    const char* name;
    long (*call)(harness::StandInControlObject& co);
};
const DisplayCall kDisplayCalls[] = {
    {"DisplayText",
     [](harness::StandInControlObject& co) {
         return co.CallLong(L"DisplayText", {"Text", 0});
     }},
    {"DisplayTextAt",
     [](harness::StandInControlObject& co) {
         return co.CallLong(L"DisplayTextAt", {1, 2, "At", 0});
     }},
    {"ClearText", [](harness::StandInControlObject& co) { return co.CallLong(L"ClearText"); }},
    {"ScrollText",
     [](harness::StandInControlObject& co) {
         return co.CallLong(L"ScrollText", {1, 1});
     }},
    {"SetDescriptor",
     [](harness::StandInControlObject& co) {
         return co.CallLong(L"SetDescriptor", {3, 1});
     }},
    {"ClearDescriptors", [](harness::StandInControlObject& co) { return co.CallLong(L"ClearDescriptors"); }},
};

class RemoteDisplayServerDeathTest : public RemoteLineDisplayTest {
  protected:
    // RemoteKeyboardPort.exe dies under an enabled display with PowerNotify, the unit's CTS on or off:
    // the display learns of it without a call of the application's and reports itself lost once;
    // each method that needs the port server answers 111, as every other class's calls do, and
    // CheckHealth fails. Enabled again, it binds to a new port server and shows its text.
    void KillUnderTheDisplay(bool ctsOn) {
        harness::StandInControlObject co;
        ASSERT_NO_FATAL_FAILURE(OpenDisplay(co, DisplayProfile("Other"), 1));
        ASSERT_TRUE(WaitForStatusUpdate(co, 2001));
        for (const DisplayCall& c : kDisplayCalls) EXPECT_EQ(c.call(co), 0) << c.name << " before";
        if (!ctsOn) {
            unit_->With([](rkbdsim::RemoteKeyboardUnit& u, uint32_t now) { u.SetCts(false, now); });
            ASSERT_TRUE(
                harness::PumpUntil([&] { return co.CallLong(L"CheckHealth", {1}) == 113; }, kPatienceMs));
        }

        ASSERT_TRUE(KillPortServer());
        ASSERT_TRUE(WaitForStatusUpdate(co, 2004));
        for (const DisplayCall& c : kDisplayCalls) {
            EXPECT_EQ(c.call(co), 111) << c.name;
            EXPECT_EQ(co.GetPropertyNumber(prop::kResultCode), 111) << c.name;
        }
        EXPECT_EQ(co.CallLong(L"CheckHealth", {1}), 111);
        EXPECT_EQ(PowerUpdates(co), (std::vector<long>{2001, 2004}));

        ASSERT_TRUE(harness::ForgetKilledServers());
        unit_->With([](rkbdsim::RemoteKeyboardUnit& u, uint32_t now) { u.SetCts(true, now); });
        co.CallLong(L"SetPropertyNumber", {prop::kDeviceEnabled, 1});
        ASSERT_EQ(co.GetPropertyNumber(prop::kResultCode), 0);
        ASSERT_TRUE(WaitForStatusUpdate(co, 2001));
        EXPECT_EQ(PowerUpdates(co), (std::vector<long>{2001, 2004, 2001}));
        EXPECT_EQ(co.CallLong(L"ClearText"), 0);
        EXPECT_EQ(co.CallLong(L"DisplayText", {"After", 0}), 0);
        EXPECT_TRUE(WaitForRow(kCustomerDisplay, 1, "After               "));
        EXPECT_EQ(co.Close(), 0);
    }
};

TEST_F(RemoteDisplayServerDeathTest, ServerDeathUnderTheDisplayWithCtsOn) {
    KillUnderTheDisplay(true);
}

TEST_F(RemoteDisplayServerDeathTest, ServerDeathUnderTheDisplayWithCtsOff) {
    KillUnderTheDisplay(false);
}

}  // namespace
