// Both MSR testers on a display, against the remote keyboard unit's card reader: the unit simulator
// on a named pipe served by RemoteKeyboardPort.exe to RemoteKeyboardService.dll, reached through the
// stand-in control objects. A swipe's tracks are shown, the full-cycle loop test runs, and F2 is
// seen before the window's controls.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "testers/msr/core/MsrTesterRules.h"
#include "tests/harness/PortServerProgram.h"
#include "tests/harness/UnitOnPipe.h"
#include "tests/sim/remotekeyboard/RemoteKeyboardDevice.h"
#include "tests/testers/TesterUiFixture.h"

namespace {

using testers::msr::Edition;

constexpr char kMsrProgId[] = "OPOS.MSR.RemoteKeyboardService.MSR.1";
constexpr uint8_t kMsrUnit = 3;
constexpr DWORD kPatienceMs = 20000;  // only reached when a test fails

struct Program {
    const wchar_t* file;
    Edition edition;
    const char* claim;
    const char* release;
};

const Program kPrograms[] = {
    {L"MsrCommonTester.exe", Edition::Common, "ClaimDevice", "ReleaseDevice"},
    {L"MsrTester.exe", Edition::Family, "Claim", "Release"},
};

std::vector<uint8_t> Bytes(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

class MsrTesterUiTest : public harness::TesterUiFixture, public testing::WithParamInterface<Program> {
  protected:
    MsrTesterUiTest() : TesterUiFixture({L"RemoteKeyboardService.dll"}) {}

    // The default device name on the unit's card reader; then the tester.
    void StartAgainstUnit() {
        ASSERT_EQ(Launch().Keep<harness::PortServerRegistration>(L"RemoteKeyboardPort.exe").Result(), 0u);
        unit_ = &Launch().Keep<harness::UnitOnPipe<sim::RemoteKeyboardDevice>>(
            "msrtester", rkbdsim::UnitConfig::Full(13, 2, 1, 4, 1));
        Launch()
            .Profile("MSR", "DefaultMSR", kMsrProgId)
            .SetString("Port", (*unit_).Pipe())
            .SetString("MSRType", "ISO23")
            .SetString("Version_Behavior", "1.3.0");
        ASSERT_NO_FATAL_FAILURE(StartTester(GetParam().file, Title()));
    }
    std::string Title() const { return testers::msr::Program(GetParam().edition).title; }
    std::string After(const std::string& control) {
        EXPECT_TRUE(Form().Click(control)) << control;
        return Form().Text("txtStatus");
    }

    // What the tester's calls sent the unit, the unit took.
    void AfterTheTesterEnded() override {
        if (unit_ != nullptr) {
            EXPECT_EQ((*unit_)->Refusals(), "");
        }
    }

    harness::UnitOnPipe<sim::RemoteKeyboardDevice>* unit_ = nullptr;
};

TEST_P(MsrTesterUiTest, OpensClaimsEnablesShowsASwipeRunsTheLoopTestAndCloses) {
    const Program& program = GetParam();
    ASSERT_NO_FATAL_FAILURE(StartAgainstUnit());
    harness::FormDriver& form = Form();

    ASSERT_TRUE(form.Click("Open"));
    ASSERT_TRUE(form.CancelInput());
    ASSERT_TRUE(form.Settle());
    EXPECT_EQ(form.Text("txtStatus"), "Open MSR OK");
    EXPECT_EQ(form.Text("txtCOVersion"), "1008000");
    EXPECT_EQ(form.Text("txtResult"), "0");

    ASSERT_TRUE(form.Click(program.claim));
    const std::optional<harness::FormDriver::Dialog> timeout = form.AnswerInput("1000");
    ASSERT_TRUE(timeout);
    EXPECT_EQ(timeout->text, "Input Timeout Value");
    EXPECT_EQ(timeout->title, program.edition == Edition::Common ? "ClaimDevice Timeout" : "Claim Timeout");
    ASSERT_TRUE(form.Settle());
    EXPECT_EQ(form.Text("txtStatus"), std::string(program.claim) + " MSR OK");

    EXPECT_EQ(After("DeviceEnabled"), "True");
    EXPECT_EQ(After("DataEventEnabled"), "True");
    ASSERT_TRUE((*unit_)->WaitForEnabled(kMsrUnit, true, kPatienceMs));

    // A card with tracks 2 and 3: the status line carries their lengths, the boxes their text.
    ASSERT_TRUE((*unit_)->Swipe({{2, 0, Bytes("5500000000000004=25121011234")}, {3, 0, Bytes("0123")}}));
    EXPECT_TRUE(
        ShowsText("txtStatus", "MSR Data Event Status = " + std::to_string(28 << 8 | 4 << 16), kPatienceMs));
    EXPECT_EQ(form.Text("txtTrack2"), "5500000000000004=25121011234");
    EXPECT_EQ(form.Text("txtTrack3"), "0123");
    EXPECT_EQ(After("AccountNumber"), "5500000000000004");
    ASSERT_TRUE(form.Click("HexConvert"));
    EXPECT_EQ(form.Text("txtTrack3"), "30313233");

    // F2 is seen before the control that has the focus.
    ASSERT_TRUE(::PostMessageW(form.Control("Open"), WM_KEYDOWN, VK_F2, 0));
    ASSERT_TRUE(form.Settle());
    EXPECT_EQ(form.Text("txtStatus"), "You pressed F2.");

    EXPECT_EQ(After(program.release), std::string(program.release) + " MSR OK");
    EXPECT_EQ(After("Close"), "Close MSR OK");
    EXPECT_EQ(form.Text("txtCOVersion"), "");

    // Two whole cycles from an empty status line. They may outlast the click's own wait for the
    // form, so the test waits for the last round's text.
    ASSERT_TRUE(form.Type("txtStatus", ""));
    form.Click("cmdLoopTest");
    EXPECT_TRUE(ShowsText("txtStatus", "Loop Test OK, Count=2", 2 * kPatienceMs));
    ASSERT_TRUE(form.Settle());
    EXPECT_EQ(form.Text("txtResult"), "0") << "the last round's Close";

    // The click ends the program: the form may be gone before it can say the click was handled.
    form.Click("Exit");
    EXPECT_TRUE(Launch().Ended(kPatienceMs));
}

INSTANTIATE_TEST_SUITE_P(Programs, MsrTesterUiTest, testing::ValuesIn(kPrograms),
                         [](const testing::TestParamInfo<Program>& info) {
                             return info.param.edition == Edition::Common ? std::string("MsrCommonTester")
                                                                          : std::string("MsrTester");
                         });

}  // namespace
