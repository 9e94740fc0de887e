// RemoteKeyboardService.dll end to end across a port server's death: each class set up by the
// application as it likes, RemoteKeyboardPort.exe killed, and the device enabled again, which binds
// it to a new port server. What the application set holds, and what the unit had been told reaches
// it again from the new server. Killing the port server leaves Wine's session changed, so the
// program runs in a Wine prefix of its own whose server ends with it.
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "framework/service/core/CommonProperties.h"
#include "platform/win32/Strings.h"
#include "tests/harness/DeviceProfile.h"
#include "tests/harness/LibraryRegistration.h"
#include "tests/harness/MessagePump.h"
#include "tests/harness/PortServerDeath.h"
#include "tests/harness/PortServerProgram.h"
#include "tests/harness/PortServerSuite.h"
#include "tests/harness/StandInControlObject.h"
#include "tests/harness/UniqueName.h"
#include "tests/harness/UnitOnPipe.h"
#include "tests/sim/remotekeyboard/RemoteKeyboardDevice.h"

namespace {

namespace prop = opos::property;
using harness::RecordedEvent;
using rkbdsim::RemoteKeyboardUnit;

constexpr DWORD kPatienceMs = 20000;  // only reached when something hangs

// Frames to the unit: device, command.
constexpr uint8_t kEnableCommand = 0x01;
constexpr uint8_t kTypematicOnCommand = 0x05;
constexpr uint8_t kTypematicCommand = 0x06;
constexpr uint8_t kToneCommand = 0x06;
constexpr uint8_t kKeyClickCommand = 0x07;
constexpr uint8_t kTouchClickCommand = 0x08;
constexpr uint8_t kTouchAreaCommand = 0x04;
constexpr uint8_t kSelectAreasCommand = 0x05;

const testing::Environment* const kLibrary =
    testing::AddGlobalTestEnvironment(new harness::LibraryRegistration(L"RemoteKeyboardService.dll"));

constexpr wchar_t kPortServerProgram[] = L"RemoteKeyboardPort.exe";

class RemoteRebindTest : public harness::PortServerSuite<kPortServerProgram> {
  protected:
    // A frame the unit would not take fails the test that sent it.
    void TearDown() override { EXPECT_EQ(unit_->Refusals(), ""); }

    std::string Profile(const std::string& deviceClass, const char* progId) {
        const std::string name = harness::UniqueName("rkr");
        profiles_.push_back(std::make_unique<harness::DeviceProfile>(deviceClass, name, progId));
        profiles_.back()->SetString("Port", unit_.Pipe());
        return name;
    }
    // Opened, claimed and enabled.
    static void Open(harness::StandInControlObject& co, const std::string& deviceClass,
                     const std::string& name) {
        ASSERT_EQ(co.Open(deviceClass, name), 0);
        ASSERT_EQ(co.CallLong(L"Claim", {static_cast<long>(kPatienceMs)}), 0);
        co.CallLong(L"SetPropertyNumber", {prop::kDeviceEnabled, 1});
        ASSERT_EQ(co.GetPropertyNumber(prop::kResultCode), 0);
    }
    static long DirectIO(harness::StandInControlObject& co, long command, long data,
                         const std::string& text) {
        std::string answer;
        return DirectIO(co, command, data, text, answer);
    }
    // `data` and `text` as the service object leaves them.
    static long DirectIO(harness::StandInControlObject& co, long command, long& data, const std::string& text,
                         std::string& answer) {
        BSTR string = platform::BstrFromAnsi(text).Release();
        const long result = co.CallLong(L"DirectIO", {command, &data, &string});
        answer = platform::AnsiFromBstr(string);
        ::SysFreeString(string);
        return result;
    }

    // Ends RemoteKeyboardPort.exe, the one port server running, and lets the next activation start
    // a new one; the frames the unit took until then are `framesBefore`.
    void KillPortServer() {
        framesBefore_ = unit_->With([](RemoteKeyboardUnit& u, uint32_t) { return u.frames().size(); });
        harness::KillPortServer(L"RemoteKeyboardPort.exe");
    }
    // Frames of this device and command the unit took from the new port server, with their data.
    std::vector<std::vector<uint8_t>> FramesSinceKill(uint8_t device, uint8_t command) {
        return unit_->With([&](RemoteKeyboardUnit& u, uint32_t) {
            std::vector<std::vector<uint8_t>> found;
            for (size_t i = framesBefore_; i < u.frames().size(); ++i) {
                const rkbdsim::HostFrame& frame = u.frames()[i];
                if (frame.device() != device || frame.command() != command) continue;
                found.emplace_back(frame.bytes.begin() + 5, frame.bytes.end() - 1);
            }
            return found;
        });
    }
    rkbdsim::UnitSettings Settings() {
        return unit_->With([](RemoteKeyboardUnit& u, uint32_t) { return u.settings(); });
    }
    // Until the unit's settings are as `same` wants them.
    template <class Same>
    bool WaitForSettings(Same same) {
        return harness::PumpUntil([&] { return same(Settings()); }, kPatienceMs);
    }

    // A unit of type 16 (touch areas): keyboard, MSR reading tracks 2 and 3, keylock, the touch
    // panel in place of the main display, and the customer display.
    harness::UnitOnPipe<sim::RemoteKeyboardDevice> unit_{"rkrebind",
                                                         rkbdsim::UnitConfig::Full(16, 2, 1, 4, 1)};
    std::vector<std::unique_ptr<harness::DeviceProfile>> profiles_;
    size_t framesBefore_ = 0;
};

// The tone's properties and its AsyncMode hold, and the new port server plays the tone they make.
TEST_F(RemoteRebindTest, TheToneKeepsItsTonesAndAsyncModeAndTheNewServerPlaysThem) {
    constexpr long kAsyncMode = 14001, kTone1Pitch = 14002, kTone1Duration = 14004, kInterToneWait = 14008;
    constexpr uint8_t kBuzzer = 4;
    harness::StandInControlObject co;
    ASSERT_NO_FATAL_FAILURE(Open(
        co, "ToneIndicator", Profile("ToneIndicator", "OPOS.ToneIndicator.RemoteKeyboardService.Tone.1")));
    ASSERT_NO_FATAL_FAILURE(harness::SetTaken(co, kTone1Pitch, 2400));
    ASSERT_NO_FATAL_FAILURE(harness::SetTaken(co, kTone1Duration, 150));
    ASSERT_NO_FATAL_FAILURE(harness::SetTaken(co, kInterToneWait, 20));
    ASSERT_NO_FATAL_FAILURE(harness::SetTaken(co, kAsyncMode, 1));

    ASSERT_NO_FATAL_FAILURE(KillPortServer());
    ASSERT_NO_FATAL_FAILURE(harness::EnableAgain(co));
    EXPECT_EQ(co.GetPropertyNumber(kTone1Pitch), 2400);
    EXPECT_EQ(co.GetPropertyNumber(kTone1Duration), 150);
    EXPECT_EQ(co.GetPropertyNumber(kInterToneWait), 20);
    EXPECT_EQ(co.GetPropertyNumber(kAsyncMode), 1);

    ASSERT_EQ(co.CallLong(L"Sound", {1, 0}), 0);
    const auto completed = [&] {
        for (const RecordedEvent& e : co.Events().Events())
            if (e.kind == RecordedEvent::Kind::OutputComplete) return true;
        return false;
    };
    EXPECT_TRUE(harness::PumpUntil(completed, kPatienceMs)) << "the asynchronous tone did not complete";
    // The new port server switched the buzzer on with the pitch it was given: the same tone frame as
    // the application's first server would have sent. The server times the tone from its own send,
    // so the unit may read the frame after the completion has come.
    const auto sounded = [&] {
        for (const std::vector<uint8_t>& data : FramesSinceKill(kBuzzer, kToneCommand))
            if (!data.empty() && data[0] != 0) return true;
        return false;
    };
    EXPECT_TRUE(harness::PumpUntil(sounded, kPatienceMs)) << "no tone reached the unit";
    EXPECT_EQ(co.Close(), 0);
}

// The loaded and selected layout table, the touch areas and the keyboard's click and typematic hold,
// and the new port server hands the unit every one of them again.
TEST_F(RemoteRebindTest, ThePosKeyboardKeepsItsTablesAndTouchAreasAndTheUnitGetsItsSettingsAgain) {
    constexpr uint8_t kKeyboard = 1, kBuzzer = 4, kMainDisplay = 6;
    char folder[MAX_PATH] = {};
    ::GetTempPathA(MAX_PATH, folder);
    const std::string layout = std::string(folder) + harness::UniqueName("layout") + ".txt";
    std::ofstream(layout, std::ios::binary) << "LayoutName=SHOP\r\n0x0100=49\r\n";

    const std::string name = Profile("POSKeyboard", "OPOS.POSKeyboard.RemoteKeyboardService.POSKey.1");
    profiles_.back()->SetString("Model", "RLX-EK");
    harness::StandInControlObject co;
    ASSERT_NO_FATAL_FAILURE(Open(co, "POSKeyboard", name));
    EXPECT_EQ(DirectIO(co, 2, 16, layout), 0);
    EXPECT_EQ(DirectIO(co, 1, 16, ""), 0);
    EXPECT_EQ(DirectIO(co, 4, 1, ""), 0) << "key click on";
    EXPECT_EQ(DirectIO(co, 5, 2400, ""), 0);
    EXPECT_EQ(DirectIO(co, 6, 1, ""), 0) << "typematic on";
    EXPECT_EQ(DirectIO(co, 7, 20 * 65536 + 3, ""), 0);
    EXPECT_EQ(DirectIO(co, 9, 600, ""), 0) << "touch click tone";
    EXPECT_EQ(DirectIO(co, 10, 0, "AreaNumber=2, Left=0, Right=2048, Top=100, Bottom=2000"), 0);
    EXPECT_EQ(DirectIO(co, 11, 2, ""), 0);
    // What the unit was told, once it has it all.
    const auto told = [](const rkbdsim::UnitSettings& s) {
        return s.keyClickOn && s.typematicOn && s.typematicByte != 0 && s.touchClickOn &&
               s.touchAreasLoaded == 2 && s.touchAreasSelected == 2;
    };
    ASSERT_TRUE(WaitForSettings(told));
    const rkbdsim::UnitSettings before = Settings();

    ASSERT_NO_FATAL_FAILURE(KillPortServer());
    ASSERT_NO_FATAL_FAILURE(harness::EnableAgain(co));
    long table = 0;
    std::string tableName;
    EXPECT_EQ(DirectIO(co, 3, table, "", tableName), 0);
    EXPECT_EQ(table, 16);
    EXPECT_EQ(tableName, "SHOP");

    const auto same = [&](const rkbdsim::UnitSettings& s) {
        return told(s) && s.keyClickCode == before.keyClickCode && s.typematicByte == before.typematicByte &&
               s.touchClickCode == before.touchClickCode && s.touchAreas == before.touchAreas;
    };
    EXPECT_TRUE(WaitForSettings(same)) << "the unit has not got its settings back";
    for (const auto& [device, command] : {std::pair<uint8_t, uint8_t>{kBuzzer, kKeyClickCommand},
                                          {kKeyboard, kTypematicOnCommand},
                                          {kKeyboard, kTypematicCommand},
                                          {kBuzzer, kTouchClickCommand},
                                          {kMainDisplay, kTouchAreaCommand},
                                          {kMainDisplay, kSelectAreasCommand}}) {
        EXPECT_FALSE(FramesSinceKill(device, command).empty())
            << "device " << int{device} << " command " << int{command};
    }
    // A key goes through the loaded table.
    co.CallLong(L"SetPropertyNumber", {prop::kDataEventEnabled, 1});
    ASSERT_TRUE(unit_->PressKey(1, 0));
    ASSERT_TRUE(harness::WaitForDataEvent(co));
    EXPECT_EQ(co.Events().Events().back().values[0], 49L * 65536 + 0x100) << "SHOP";
    EXPECT_EQ(co.Close(), 0);
    ::DeleteFileA(layout.c_str());
}

// TracksToRead holds, and the new port server switches the reader on for those tracks only.
TEST_F(RemoteRebindTest, TheMsrKeepsTracksToReadAndTheUnitReadsOnlyThose) {
    constexpr long kTracksToRead = 7003;
    constexpr long kTrack2Data = 1007011, kTrack3Data = 1007013;
    constexpr uint8_t kMsr = 3;
    const std::string name = Profile("MSR", "OPOS.MSR.RemoteKeyboardService.MSR.1");
    profiles_.back()->SetString("MSRType", "ISO23").SetString("Version_Behavior", "1.3.0");
    harness::StandInControlObject co;
    ASSERT_NO_FATAL_FAILURE(Open(co, "MSR", name));
    ASSERT_NO_FATAL_FAILURE(harness::SetTaken(co, kTracksToRead, 2));
    ASSERT_TRUE(WaitForSettings(
        [](const rkbdsim::UnitSettings& s) { return s.enabled[kMsr] && s.msrTracks == 0x02; }));

    ASSERT_NO_FATAL_FAILURE(KillPortServer());
    ASSERT_NO_FATAL_FAILURE(harness::EnableAgain(co));
    EXPECT_EQ(co.GetPropertyNumber(kTracksToRead), 2);
    ASSERT_TRUE(unit_->WaitForEnabled(kMsr, true, kPatienceMs));
    EXPECT_EQ(Settings().msrTracks, 0x02) << "the tracks the application chose";
    EXPECT_FALSE(FramesSinceKill(kMsr, kEnableCommand).empty());

    co.CallLong(L"SetPropertyNumber", {prop::kDataEventEnabled, 1});
    const auto bytes = [](const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); };
    ASSERT_TRUE(unit_->Swipe({{2, 0, bytes("5500000000000004=25121011234")}, {3, 0, bytes("0123")}}));
    ASSERT_TRUE(harness::WaitForDataEvent(co));
    EXPECT_EQ(co.GetPropertyString(kTrack2Data), "5500000000000004=25121011234");
    EXPECT_EQ(co.GetPropertyString(kTrack3Data), "") << "track 3 was not asked for";
    EXPECT_EQ(co.Close(), 0);
}

// The windows and their text hold: the new port server's unit shows the text again, and the
// application goes on writing into the window it had made current.
TEST_F(RemoteRebindTest, TheLineDisplayKeepsItsWindowsAndTheUnitShowsTheirTextAgain) {
    constexpr long kCurrentWindow = 5003;
    constexpr uint8_t kCustomerDisplay = 5;
    const std::string name = Profile("LineDisplay", "OPOS.LineDisplay.RemoteKeyboardService.LineDisplay.1");
    profiles_.back()->SetString("Model", "Other").SetDword("MaxWindows", 4);
    harness::StandInControlObject co;
    ASSERT_NO_FATAL_FAILURE(Open(co, "LineDisplay", name));
    EXPECT_EQ(co.CallLong(L"DisplayText", {"Total", 0}), 0);
    ASSERT_EQ(co.CallLong(L"CreateWindow", {1, 10, 1, 10, 1, 10}), 0);
    EXPECT_EQ(co.CallLong(L"DisplayText", {"Kept", 0}), 0);
    const std::string row1 = "Total" + std::string(15, ' ');
    ASSERT_TRUE(unit_->WaitForDisplayText(kCustomerDisplay, 1, row1, kPatienceMs));
    ASSERT_TRUE(
        unit_->WaitForDisplayText(kCustomerDisplay, 2, std::string(10, ' ') + "Kept      ", kPatienceMs));

    ASSERT_NO_FATAL_FAILURE(KillPortServer());
    ASSERT_NO_FATAL_FAILURE(harness::EnableAgain(co));
    EXPECT_EQ(co.GetPropertyNumber(kCurrentWindow), 1);
    EXPECT_EQ(co.CallLong(L"DisplayText", {"+1", 0}), 0);
    EXPECT_TRUE(
        unit_->WaitForDisplayText(kCustomerDisplay, 2, std::string(10, ' ') + "Kept+1    ", kPatienceMs))
        << "the text goes on in window 1";
    EXPECT_TRUE(unit_->WaitForDisplayText(kCustomerDisplay, 1, row1, kPatienceMs));
    // Every row came again from the new port server, the unchanged one too.
    const auto rows = FramesSinceKill(kCustomerDisplay, 0x05);
    bool firstRowAgain = false;
    for (const std::vector<uint8_t>& data : rows) firstRowAgain |= !data.empty() && data[0] == 1;
    EXPECT_TRUE(firstRowAgain);
    EXPECT_EQ(co.Close(), 0);
}

}  // namespace
