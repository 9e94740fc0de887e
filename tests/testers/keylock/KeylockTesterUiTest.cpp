// Both keylock testers on a display against KeylockService.dll through the stand-in control
// objects, the keyboard played by the keyboard double: a key turn shown as the tester shows status
// events, a buzzer command sent, and the loop test.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "testers/keylock/core/KeylockTester.h"
#include "tests/sim/keyboard/KeyTyper.h"
#include "tests/sim/keyboard/KeyboardFirmwareDouble.h"
#include "tests/testers/TesterUiFixture.h"

namespace {

using testers::keylock::KeylockEdition;

constexpr char kProgId[] = "OPOS.Keylock.keylockservice.kvkbd.1";
constexpr DWORD kPatienceMs = 10000;  // only reached when a test fails
constexpr uint8_t kPositionQuery = 0x01;

// The key turned to a position: the keyboard sends the release of the key 0xFF with scan code
// position + 1.
kbdsim::TypedKey PositionKey(uint32_t position) {
    return kbdsim::Release(static_cast<uint8_t>(position + 1), 0xFF);
}

struct Program {
    const wchar_t* file;
    const KeylockEdition& (*edition)();
    const char* name;
};

const Program kPrograms[] = {
    {L"KeylockCommonTester.exe", &testers::keylock::CommonEdition, "KeylockCommonTester"},
    {L"KeylockTester.exe", &testers::keylock::FamilyEdition, "KeylockTester"},
};

class KeylockTesterUiTest : public harness::TesterUiFixture, public testing::WithParamInterface<Program> {
  protected:
    KeylockTesterUiTest() : TesterUiFixture({L"KeylockService.dll"}) {}

    const KeylockEdition& Edition() const { return GetParam().edition(); }
    void StartAgainstKeyboard() {
        Launch().Profile("Keylock", "DefaultKeylock", kProgId).SetString("Statistics", "Memory");
        keyboard_ = &Launch().Keep<kbdsim::KeyboardFirmwareDouble>();
        ASSERT_TRUE(keyboard_->Started()) << keyboard_->Failure();
        // Asked where the key is, the keyboard says Normal.
        keyboard_->SetReaction(kPositionQuery, {PositionKey(2)});
        ASSERT_NO_FATAL_FAILURE(StartTester(GetParam().file, Edition().program.title));
    }
    std::string After(const char* control) {
        EXPECT_TRUE(Form().Click(control)) << control;
        return Form().Text("txtStatus");
    }

    kbdsim::KeyboardFirmwareDouble* keyboard_ = nullptr;
};

TEST_P(KeylockTesterUiTest, ShowsAKeyTurnSendsABuzzerCommandAndLoops) {
    const KeylockEdition& edition = Edition();
    ASSERT_NO_FATAL_FAILURE(StartAgainstKeyboard());
    harness::FormDriver& form = Form();
    const std::string claim = edition.values.claimMethod;
    const std::string release = edition.values.releaseMethod;

    ASSERT_TRUE(form.Click("Open"));
    ASSERT_TRUE(form.CancelInput());
    EXPECT_EQ(form.Text("txtStatus"), "Open Keylock OK");
    // A keylock takes no claim: the service object says so.
    EXPECT_EQ(After(claim.c_str()), claim + " Keylock Failed: 106");
    EXPECT_EQ(After("DeviceEnabled"), "True");

    // The key turned to Supervisor; asked from now on, the keyboard says so too.
    keyboard_->SetReaction(kPositionQuery, {PositionKey(3)});
    ASSERT_TRUE(kbdsim::TypeKeys({PositionKey(3)}));
    const std::optional<harness::FormDriver::Dialog> message = form.CloseMessage();
    ASSERT_TRUE(message);
    EXPECT_EQ(message->text, "Received OPOS Keylock Status Update Event");
    EXPECT_TRUE(ShowsText("txtStatus", "KeyLock Status Event = 3"));
    EXPECT_EQ(After("KeyPosition"), "KeyPosition: 3");

    // Without a chosen command only the message box; then a single beep at 600 Hz.
    ASSERT_TRUE(form.Click("DirectIO"));
    const std::optional<harness::FormDriver::Dialog> unchosen = form.CloseMessage();
    ASSERT_TRUE(unchosen);
    EXPECT_EQ(unchosen->text, "Must select Buzzer Command First");
    ASSERT_TRUE(form.Select("lstCommands", 6));
    EXPECT_EQ(After("DirectIO"), "DirectIO Keylock OK");
    EXPECT_EQ(form.Text("txtResult"), "0");

    EXPECT_EQ(After(release.c_str()), release + " Keylock Failed: 106");
    EXPECT_EQ(After("Close"), "Close Keylock OK");
    ASSERT_TRUE(form.Type("txtStatus", "2"));
    EXPECT_EQ(After("LoopTest"), "OPEN OK, Count=2");

    ASSERT_TRUE(::PostMessageW(form.Control("Exit"), BM_CLICK, 0, 0));
    EXPECT_TRUE(Launch().Ended(kPatienceMs));
}

INSTANTIATE_TEST_SUITE_P(Programs, KeylockTesterUiTest, testing::ValuesIn(kPrograms),
                         [](const testing::TestParamInfo<Program>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
