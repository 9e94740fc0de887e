// RemoteKeyboardPort.exe end to end: registered by its switches, started by COM for POIF doubles in
// other processes (standing where the remote keyboard service objects stand), on the unit simulator
// served on a named pipe. The suite runs in a Wine prefix of its own, so the one port-server process
// it starts is the only one there.
#include <windows.h>

#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/win32/Handles.h"
#include "portservers/shell/core/PortNames.h"
#include "tests/harness/DeviceProfile.h"
#include "tests/harness/MessagePump.h"
#include "tests/harness/PortServerProgram.h"
#include "tests/harness/PortServerSuite.h"
#include "tests/harness/UniqueName.h"
#include "tests/portservers/remotekeyboard/SwipeFrames.h"
#include "tests/portservers/shell/PoifDouble.h"
#include "tests/sim/remotekeyboard/RemoteKeyboardDevice.h"

namespace {

using poifdouble::PoifDouble;
using rkbdtest::Bytes;

constexpr wchar_t kProgram[] = L"RemoteKeyboardPort.exe";
constexpr wchar_t kProgId[] = L"OPOS.PortObject.RemoteKeyboardPort.SOIF.1";
constexpr DWORD kPatienceMs = 20000;  // only reached when something hangs
constexpr long kKeyboard = 1, kKeylock = 2, kMsr = 3, kTone = 4, kCustomerDisplay = 5;
constexpr long kDeviceEnabled = 3, kTracksToRead = 7003, kKeyPosition = 4001, kSlotExists = 103;

std::vector<DWORD> PortServerProcesses() {
    return harness::ProcessesOf(kProgram);
}

bool NoPortServerLeft(DWORD timeoutMs) {
    return harness::NoProcessOfLeft(kProgram, timeoutMs);
}

TEST(RemoteKeyboardPortRegistrationTest, SwitchesRegisterAndRemove) {
    EXPECT_EQ(harness::RunPortServer(kProgram, L"/RegServer"), 0u);
    EXPECT_TRUE(harness::ProgIdRegistered(kProgId));
    EXPECT_EQ(harness::RunPortServer(kProgram, L"/UnregServer"), 0u);
    EXPECT_FALSE(harness::ProgIdRegistered(kProgId));
}

// The unit's line on a pipe with a unique name, two device profiles that spell its port differently.
class RemoteKeyboardPortTest : public harness::PortServerSuite<kProgram> {
  protected:
    void SetUp() override {
        PortServerSuite::SetUp();
        if (HasFatalFailure()) return;
        pipe_ = "\\\\.\\pipe\\" + harness::UniqueName("rkport");
        unit_.ServeOnPipe(pipe_);
    }

    // Each test's clients start the port server (the next test's meet it on its way out or start a
    // new one), and the server ends with its last document. Whatever it sent, the unit took.
    void TearDown() override {
        EXPECT_TRUE(endCheck_.EndedWithLastClient(HasFailure(), kPatienceMs))
            << "the port server outlived its last client";
        EXPECT_EQ(unit_.Refusals(), "");
    }
    static void KillClient(PoifDouble& client) {
        client.Kill();
        endCheck_.ClientKilled();
    }

    // A profile of `deviceClass` naming the unit's pipe in `spelling`.
    std::string Profile(const std::string& deviceClass, const std::string& port) {
        const std::string name = harness::UniqueName("rke2e");
        profiles_.push_back(std::make_unique<harness::DeviceProfile>(deviceClass, name, "RemoteService"));
        profiles_.back()->SetString("Port", port);
        return name;
    }
    std::string Upper(std::string text) {
        for (char& c : text) c = static_cast<char>(::toupper(static_cast<unsigned char>(c)));
        return text;
    }
    // A POIF double with an open, claimed and enabled document of `unit`.
    std::unique_ptr<PoifDouble> Bound(const std::string& deviceClass, long unit, const std::string& port) {
        auto client = std::make_unique<PoifDouble>(kProgId);
        EXPECT_EQ(client->Created(), S_OK);
        EXPECT_EQ(client->OpenService(deviceClass, Profile(deviceClass, port), unit, 13), 0);
        if (unit == kMsr) client->SetPropertyNumber(kTracksToRead, 7);
        EXPECT_EQ(client->Call("Claim"), 0);
        EXPECT_EQ(client->SetPropertyNumber(kDeviceEnabled, 1), 0);
        EXPECT_TRUE(unit_.WaitForEnabled(static_cast<uint8_t>(unit), true, kPatienceMs));
        return client;
    }

    static harness::PortServerEndCheck endCheck_;
    sim::RemoteKeyboardDevice unit_{rkbdsim::UnitConfig::Full(13, 2, 1, 4, 1)};  // with a touch panel
    std::string pipe_;
    std::vector<std::unique_ptr<harness::DeviceProfile>> profiles_;
};
harness::PortServerEndCheck RemoteKeyboardPortTest::endCheck_{kProgram};

TEST_F(RemoteKeyboardPortTest, TwoProcessesShareOneLineAndGetTheirOwnFrames) {
    auto keyboard = Bound("POSKeyboard", kKeyboard, pipe_);
    auto msr = Bound("MSR", kMsr, Upper(pipe_));
    // One line: the unit was brought up once.
    EXPECT_EQ(unit_.With([](rkbdsim::RemoteKeyboardUnit& u, uint32_t) { return u.resets(); }), 1);
    EXPECT_EQ(PortServerProcesses().size(), 1u);

    ASSERT_TRUE(unit_.PressKey(1, 2));
    ASSERT_TRUE(keyboard->WaitForPOData(1));
    EXPECT_EQ(keyboard->POData()[0].unit, kKeyboard);
    EXPECT_EQ(keyboard->POData()[0].bytes, (Bytes{0x02, 0x09, 0x01, 0x00, 0x00, 0x01, 0x02, 0x00, 0xF1}));

    // A swipe of two tracks reaches the MSR as one frame.
    const std::vector<rkbdsim::Track> swipe = {{2, 0, Bytes(5, '2')}, {3, 0, Bytes(3, '3')}};
    ASSERT_TRUE(unit_.Swipe(swipe));
    ASSERT_TRUE(msr->WaitForPOData(1));
    EXPECT_EQ(msr->POData()[0].unit, kMsr);
    EXPECT_EQ(msr->POData()[0].bytes, rkbdtest::JoinedSwipe(swipe));
    EXPECT_EQ(keyboard->POData().size(), 1u);

    // The touch panel's frames go to the keyboard.
    ASSERT_TRUE(unit_.Touch(100, 200));
    ASSERT_TRUE(keyboard->WaitForPOData(2));
    EXPECT_EQ(keyboard->POData()[1].bytes[2], 6);

    EXPECT_EQ(keyboard->Call("Close"), 0);
    EXPECT_EQ(msr->GetPropertyNumber(kSlotExists), 1);
    EXPECT_EQ(msr->Call("Close"), 0);
    keyboard->Quit();
    msr->Quit();
    // The last document gone, the program ends.
    EXPECT_TRUE(NoPortServerLeft(kPatienceMs));
}

TEST_F(RemoteKeyboardPortTest, KeylockTurnsMoveKeyPositionWithoutData) {
    auto keylock = Bound("Keylock", kKeylock, pipe_);
    ASSERT_TRUE(unit_.TurnKey(4));
    EXPECT_TRUE(
        harness::PumpUntil([&] { return keylock->GetPropertyNumber(kKeyPosition) == 4; }, kPatienceMs));
    // The keylock service object reads the position from the port's mapping.
    const std::string mappingName = "OlePosPO_KeyPosition_" + portshell::PortObjectName(pipe_);
    platform::UniqueHandle mapping(::OpenFileMappingA(FILE_MAP_READ, FALSE, mappingName.c_str()));
    ASSERT_TRUE(mapping.Valid()) << mappingName;
    platform::MappedView view(::MapViewOfFile(mapping.Get(), FILE_MAP_READ, 0, 0, sizeof(LONG)));
    ASSERT_TRUE(view.Valid());
    EXPECT_EQ(*static_cast<const volatile LONG*>(view.Get()), 4);
    EXPECT_TRUE(keylock->POData().empty());
    keylock->Quit();
}

TEST_F(RemoteKeyboardPortTest, UnitWithoutCtsGivesNoHardware) {
    unit_.With([](rkbdsim::RemoteKeyboardUnit& u, uint32_t now) { u.SetCts(false, now); });
    PoifDouble client(kProgId);
    ASSERT_EQ(client.Created(), S_OK);
    EXPECT_EQ(client.OpenService("POSKeyboard", Profile("POSKeyboard", pipe_), kKeyboard, 13), 107);
    client.Quit();
}

// A killed client's documents go as soon as a back-call finds it gone: the dead MSR's document is
// closed, and with no other MSR client left the unit's reader is switched off. The others go on.
TEST_F(RemoteKeyboardPortTest, KilledClientGoesAtOnceAndDoesNotHangTheOthers) {
    auto keyboard = Bound("POSKeyboard", kKeyboard, pipe_);
    auto msr = Bound("MSR", kMsr, pipe_);
    KillClient(*msr);
    ASSERT_TRUE(unit_.Swipe({{2, 0, Bytes(5, '9')}}));  // to a service object that is gone
    EXPECT_TRUE(unit_.WaitForEnabled(kMsr, false, kPatienceMs));
    ASSERT_TRUE(unit_.PressKey(3, 3));
    ASSERT_TRUE(keyboard->WaitForPOData(1));
    EXPECT_EQ(keyboard->POData()[0].bytes[5], 3);
    EXPECT_TRUE(unit_.With([](rkbdsim::RemoteKeyboardUnit& u, uint32_t) { return u.Enabled(kKeyboard); }));
    EXPECT_EQ(keyboard->Call("Close"), 0);
    keyboard->Quit();
}

// An application's handler that calls the port server from inside POData gets its answer at once
// (ClearInput cannot wait for the delivery thread that waits for the handler), a Close from there
// is refused as busy, and the port server goes on serving.
TEST_F(RemoteKeyboardPortTest, CallsFromInsideAPODataHandlerAnswer) {
    auto keyboard = Bound("POSKeyboard", kKeyboard, pipe_);
    const struct {
        const char* method;
        long answer;
    } cases[] = {{"ClearInput", 0}, {"Close", 113}, {"Release", 0}};
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].method);
        ASSERT_EQ(keyboard->CallInsidePOData(cases[i].method), 0);
        ASSERT_TRUE(unit_.PressKey(1, static_cast<uint8_t>(i)));
        ASSERT_TRUE(keyboard->WaitForReportsOf("Inside", i + 1));
        EXPECT_EQ(keyboard->Reports().back(),
                  std::string("Inside ") + cases[i].method + " " + std::to_string(cases[i].answer));
    }
    ASSERT_EQ(keyboard->CallInsidePOData(""), 0);
    EXPECT_EQ(keyboard->GetPropertyNumber(kSlotExists), 1);
    EXPECT_EQ(keyboard->Call("Close"), 0);
    keyboard->Quit();
}

TEST_F(RemoteKeyboardPortTest, WritePortFrameReachesTheDisplay) {
    PoifDouble display(kProgId);
    ASSERT_EQ(display.Created(), S_OK);
    ASSERT_EQ(display.OpenService("LineDisplay", Profile("LineDisplay", pipe_), kCustomerDisplay, 13), 0);
    ASSERT_EQ(display.Call("Claim"), 0);
    // Sequence and check byte are the line's to fill in.
    const Bytes row = {0x02, 0x0B, 0x05, 0x00, 0x05, 0x01, 'H', 'e', 'l', 'o', 0x00};
    EXPECT_EQ(display.WritePort(kCustomerDisplay, 11, row), 0);
    EXPECT_EQ(display.WritePort(kCustomerDisplay, 12, row), 106) << "more than the array holds";
    ASSERT_TRUE(unit_.WaitForCommand(rkbdsim::kCustomerDisplay, 0x05, 1, kPatienceMs));
    EXPECT_EQ(display.Call("Close"), 0);
    display.Quit();
}

TEST_F(RemoteKeyboardPortTest, SynchronousSoundSoundsAndCompletes) {
    PoifDouble tone(kProgId);
    ASSERT_EQ(tone.Created(), S_OK);
    ASSERT_EQ(tone.OpenService("ToneIndicator", Profile("ToneIndicator", pipe_), kTone, 13), 0);
    ASSERT_EQ(tone.SetPropertyNumber(14002, 1200), 0);
    ASSERT_EQ(tone.SetPropertyNumber(14004, 100), 0);
    ASSERT_EQ(tone.CallLongs("Sound", {2, 50, 0, 0}), 0);
    std::vector<long> taken;
    ASSERT_TRUE(harness::PumpUntil(
        [&] {
            taken = tone.GetOutputResult();
            return !taken.empty() && taken[0] == 0;
        },
        kPatienceMs));
    EXPECT_EQ(taken, (std::vector<long>{0, 2, 0, 0, 0, 0}));
    // Two on and at least two off frames.
    EXPECT_TRUE(unit_.WaitForCommand(rkbdsim::kBuzzer, 0x06, 4, kPatienceMs));
    EXPECT_EQ(tone.GetOutputResult(), (std::vector<long>{199, 0, 0, 0, 0, 0}));
    EXPECT_EQ(tone.Call("Close"), 0);
    tone.Quit();
}

TEST_F(RemoteKeyboardPortTest, DirectIOSettingsReachTheUnit) {
    auto keyboard = Bound("POSKeyboard", kKeyboard, pipe_);
    long data = 30 * 65536 + 4;
    std::string text;
    EXPECT_EQ(keyboard->DirectIO(4, &data, &text), 0);
    data = 0;
    EXPECT_EQ(keyboard->DirectIO(10, &data, &text), 106);
    data = 0;
    EXPECT_EQ(keyboard->DirectIO(5, &data, &text), 106) << "the key position is the keylock's";
    ASSERT_TRUE(harness::PumpUntil(
        [&] {
            return unit_.With([](rkbdsim::RemoteKeyboardUnit& u, uint32_t) {
                return u.settings().typematicByte;
            }) == 0x60;
        },
        kPatienceMs));
    EXPECT_EQ(keyboard->Call("Close"), 0);
    keyboard->Quit();
}

}  // namespace
