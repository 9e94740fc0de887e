// Both POS keyboard testers on a display against KeyboardService.dll and KeylockService.dll through
// the stand-in control objects, the keyboard played by the keyboard double: a POS key shown as its
// key text, a key turn of the keyboard's keylock, and the loop test.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "testers/keyboard/core/KeyboardTester.h"
#include "tests/sim/keyboard/KeyTyper.h"
#include "tests/sim/keyboard/KeyboardFirmwareDouble.h"
#include "tests/testers/TesterUiFixture.h"

namespace {

using testers::keyboard::KeyboardEdition;

constexpr char kKeyboardProgId[] = "OPOS.POSKeyboard.keyboardservice.kvkbd.1";
constexpr char kKeylockProgId[] = "OPOS.Keylock.keylockservice.kvkbd.1";
constexpr DWORD kPatienceMs = 10000;  // only reached when a test fails
constexpr uint8_t kPositionQuery = 0x01;

// The key turned to a position: the release of the key 0xFF with scan code position + 1.
kbdsim::TypedKey PositionKey(uint32_t position) {
    return kbdsim::Release(static_cast<uint8_t>(position + 1), 0xFF);
}
// A POS key: a lone release of G, key code 2007 in the full key-data format.
const kbdsim::TypedKey kPosKeyG = kbdsim::Release(0x22, 'G');

struct Program {
    const wchar_t* file;
    const KeyboardEdition& (*edition)();
    const char* name;
};

const Program kPrograms[] = {
    {L"KeyboardCommonTester.exe", &testers::keyboard::CommonEdition, "KeyboardCommonTester"},
    {L"KeyboardTester.exe", &testers::keyboard::FamilyEdition, "KeyboardTester"},
};

class KeyboardTesterUiTest : public harness::TesterUiFixture, public testing::WithParamInterface<Program> {
  protected:
    KeyboardTesterUiTest() : TesterUiFixture({L"KeyboardService.dll", L"KeylockService.dll"}) {}

    const KeyboardEdition& Edition() const { return GetParam().edition(); }
    void StartAgainstKeyboard() {
        Launch()
            .Profile("POSKeyboard", "DefaultPOSKeyboard", kKeyboardProgId)
            .SetString("Focus_Independent", "TRUE")
            .SetString("POSKeyDataFormat", "New");
        Launch().Profile("Keylock", "DefaultKeylock", kKeylockProgId).SetString("Statistics", "Memory");
        keyboard_ = &Launch().Keep<kbdsim::KeyboardFirmwareDouble>();
        ASSERT_TRUE(keyboard_->Started()) << keyboard_->Failure();
        keyboard_->SetReaction(kPositionQuery, {PositionKey(2)});
        ASSERT_NO_FATAL_FAILURE(StartTester(GetParam().file, Edition().program.title));
    }
    std::string After(const char* control) {
        EXPECT_TRUE(Form().Click(control)) << control;
        return Form().Text("txtStatus");
    }

    kbdsim::KeyboardFirmwareDouble* keyboard_ = nullptr;
};

TEST_P(KeyboardTesterUiTest, ShowsAPosKeyAndAKeyTurnAndLoops) {
    const KeyboardEdition& edition = Edition();
    ASSERT_NO_FATAL_FAILURE(StartAgainstKeyboard());
    harness::FormDriver& form = Form();
    const std::string claim = edition.values.claimMethod;
    const std::string release = edition.values.releaseMethod;

    ASSERT_TRUE(form.Click("Open"));
    ASSERT_TRUE(form.CancelInput());
    EXPECT_EQ(form.Text("txtStatus"), "Open POSKeyboard OK");
    ASSERT_TRUE(form.Click(claim));
    ASSERT_TRUE(form.AnswerInput("1000"));
    EXPECT_EQ(form.Text("txtStatus"), claim + " POSKeyboard OK");
    EXPECT_EQ(After("DeviceEnabled"), "True");
    EXPECT_EQ(After("DataEventEnabled"), "True");

    ASSERT_TRUE(kbdsim::TypeKeys({kPosKeyG}));
    const std::optional<harness::FormDriver::Dialog> data = form.CloseMessage();
    ASSERT_TRUE(data);
    EXPECT_EQ(data->text, "Received OPOS POSKeyboard Data Event");
    EXPECT_TRUE(ShowsText("txtKeyData", "POSKey Data = 0x 7D7:2007, 0xE0A2"));
    EXPECT_EQ(form.Text("txtStatus").rfind("POSKeyboard Data Event Status = ", 0), 0u)
        << form.Text("txtStatus");

    // The keyboard's keylock: opened and enabled, then the key turned.
    EXPECT_EQ(After("cmdKLOpen"), "Open Keylock OK");
    keyboard_->SetReaction(kPositionQuery, {PositionKey(3)});
    ASSERT_TRUE(kbdsim::TypeKeys({PositionKey(3)}));
    const std::optional<harness::FormDriver::Dialog> turned = form.CloseMessage();
    ASSERT_TRUE(turned);
    EXPECT_EQ(turned->text, "Received OPOS Keylock Status Update Event");
    EXPECT_TRUE(ShowsText("txtStatus", "KeyLock Status Event = 3"));

    EXPECT_EQ(After(release.c_str()), release + " POSKeyboard OK");
    EXPECT_EQ(After("Close"), "Close POSKeyboard OK");
    ASSERT_TRUE(form.Type("txtStatus", "2"));
    EXPECT_EQ(After("cmdLoopTest"), "OPEN OK, Count=2");

    ASSERT_TRUE(::PostMessageW(form.Control("Exit"), BM_CLICK, 0, 0));
    EXPECT_TRUE(Launch().Ended(kPatienceMs));
}

INSTANTIATE_TEST_SUITE_P(Programs, KeyboardTesterUiTest, testing::ValuesIn(kPrograms),
                         [](const testing::TestParamInfo<Program>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
