// Both tone indicator testers on a display, against the remote keyboard unit's buzzer: the unit
// simulator on a named pipe served by RemoteKeyboardPort.exe to RemoteKeyboardService.dll, reached
// through the stand-in control objects. Driven by name as a person uses them, checked by what the
// window shows and by the tones the unit was told to play.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "testers/tone/core/ToneTesterRules.h"
#include "tests/harness/PortServerProgram.h"
#include "tests/harness/UnitOnPipe.h"
#include "tests/sim/remotekeyboard/RemoteKeyboardDevice.h"
#include "tests/testers/TesterUiFixture.h"

namespace {

using testers::tone::Edition;

constexpr char kToneProgId[] = "OPOS.ToneIndicator.RemoteKeyboardService.Tone.1";
constexpr uint8_t kBuzzerUnit = 4;
constexpr uint8_t kToneCommand = 0x06;
constexpr DWORD kPatienceMs = 20000;  // only reached when a test fails

struct Program {
    const wchar_t* file;
    Edition edition;
    const char* title;
    const char* claim;    // the claim button
    const char* release;  // the release button
};

const Program kPrograms[] = {
    {L"ToneCommonTester.exe", Edition::Common, "Quon OPOS CCO ToneIndicator Tester", "CmdClaimDevice",
     "CmdReleaseDevice"},
    {L"ToneTester.exe", Edition::Family, "ToneTester", "CmdClaim", "CmdRelease"},
};

class ToneTesterUiTest : public harness::TesterUiFixture, public testing::WithParamInterface<Program> {
  protected:
    ToneTesterUiTest() : TesterUiFixture({L"RemoteKeyboardService.dll"}) {}

    // The default device name on the unit's buzzer; then the tester.
    void StartAgainstUnit() {
        ASSERT_EQ(Launch().Keep<harness::PortServerRegistration>(L"RemoteKeyboardPort.exe").Result(), 0u);
        unit_ = &Launch().Keep<harness::UnitOnPipe<sim::RemoteKeyboardDevice>>(
            "tonetester", rkbdsim::UnitConfig::Full(13, 2, 1, 4, 1));
        Launch()
            .Profile("ToneIndicator", "DefaultToneIndicator", kToneProgId)
            .SetString("Port", (*unit_).Pipe());
        ASSERT_NO_FATAL_FAILURE(StartTester(GetParam().file, GetParam().title));
    }
    // Clicks a method button and gives the return value it shows.
    std::string Returned(const char* control) {
        EXPECT_TRUE(Form().Click(control)) << control;
        return Form().Text("TxtReturnValue");
    }
    // Types a tone setting and sets it; gives the value read back.
    std::string SetTone(const std::string& property, const std::string& value) {
        EXPECT_TRUE(Form().Type("Txt" + property, value));
        EXPECT_TRUE(Form().Click("Cmd" + property));
        return Form().Text("Txt" + property);
    }

    // What the tester's calls sent the unit, the unit took.
    void AfterTheTesterEnded() override {
        if (unit_ != nullptr) {
            EXPECT_EQ((*unit_)->Refusals(), "");
        }
    }

    harness::UnitOnPipe<sim::RemoteKeyboardDevice>* unit_ = nullptr;
};

TEST_P(ToneTesterUiTest, OpensClaimsEnablesSoundsLogsTheCompletionAndCloses) {
    const Program& program = GetParam();
    ASSERT_NO_FATAL_FAILURE(StartAgainstUnit());
    harness::FormDriver& form = Form();

    // The dialog offers the default device name; an empty answer opens it.
    ASSERT_TRUE(form.Click("CmdOpen"));
    const std::optional<harness::FormDriver::Dialog> name = form.AnswerInput("");
    ASSERT_TRUE(name);
    EXPECT_EQ(name->text, "Input DeviceName");
    EXPECT_EQ(name->title, "Device Name");
    EXPECT_EQ(name->answer, "DefaultToneIndicator");
    ASSERT_TRUE(form.Settle());
    EXPECT_EQ(form.Text("TxtReturnValue"), "0");
    EXPECT_EQ(form.Text("TxtResultCode"), "0");
    EXPECT_EQ(form.Text("TxtInterToneWait"), "0");

    ASSERT_TRUE(form.Click(program.claim));
    const std::optional<harness::FormDriver::Dialog> timeout = form.AnswerInput("1000");
    ASSERT_TRUE(timeout);
    EXPECT_EQ(timeout->text, "Enter Timeout in mSec");
    ASSERT_TRUE(form.Settle());
    EXPECT_EQ(form.Text("TxtReturnValue"), "0");
    EXPECT_TRUE(form.Checked("ChkClaimed"));

    // The box is written, then shows what the device has.
    ASSERT_TRUE(form.Click("ChkDeviceEnabled"));
    EXPECT_TRUE(form.Checked("ChkDeviceEnabled"));
    EXPECT_EQ(form.Text("TxtResultCode"), "0");

    EXPECT_EQ(SetTone("Tone1Pitch", "1000"), "1000");
    EXPECT_EQ(SetTone("Tone1Duration", "100"), "100");
    EXPECT_EQ(SetTone("Tone2Volume", ""), "0");

    // One cycle, synchronously: the unit turns the buzzer on and off.
    EXPECT_EQ(Returned("CmdSound"), "0");
    EXPECT_TRUE((*unit_)->WaitForCommand(kBuzzerUnit, kToneCommand, 2, kPatienceMs));

    // Asynchronously: the completion is logged.
    ASSERT_TRUE(form.Click("ChkAsyncMode"));
    EXPECT_TRUE(form.Checked("ChkAsyncMode"));
    EXPECT_EQ(Returned("CmdSound"), "0");
    EXPECT_TRUE(ShowsText("TxtEvent", "OutputCompleteEvent\r\n:OutputID=2\r\n", kPatienceMs));
    ASSERT_TRUE(form.Click("CmdClearEvent"));
    EXPECT_EQ(form.Text("TxtEvent"), "");

    EXPECT_EQ(Returned(program.release), "0");
    EXPECT_FALSE(form.Checked("ChkClaimed"));
    EXPECT_EQ(Returned("CmdClose"), "0");
    EXPECT_TRUE(form.NoDialog());
}

TEST_P(ToneTesterUiTest, AFailedOpenEndsOnlyTheCommonTester) {
    const Program& program = GetParam();
    ASSERT_NO_FATAL_FAILURE(StartAgainstUnit());
    harness::FormDriver& form = Form();
    ASSERT_TRUE(form.Click("CmdOpen"));
    ASSERT_TRUE(form.AnswerInput("NoSuchToneIndicator"));
    if (program.edition == Edition::Common) {
        const std::optional<harness::FormDriver::Dialog> failed = form.CloseMessage();
        ASSERT_TRUE(failed);
        EXPECT_EQ(failed->text, "Open ToneIndicator Device Failed");
        EXPECT_EQ(failed->title, "ToneCommonTester");
        EXPECT_TRUE(Launch().Ended(kPatienceMs));
        return;
    }
    ASSERT_TRUE(form.Settle());
    EXPECT_TRUE(form.NoDialog());
    EXPECT_EQ(form.Text("TxtReturnValue"), "109") << "no device key under the class";
    EXPECT_EQ(form.Text("TxtResultCode"), "109") << "the ResultCode property";
    EXPECT_EQ(form.Text("LblPitch"), "Pitch(False)") << "filled whatever Open answered";
}

INSTANTIATE_TEST_SUITE_P(Programs, ToneTesterUiTest, testing::ValuesIn(kPrograms),
                         [](const testing::TestParamInfo<Program>& info) {
                             return info.param.edition == Edition::Common ? std::string("ToneCommonTester")
                                                                          : std::string("ToneTester");
                         });

}  // namespace
