// PowerTester on a display, its power supply unit served by a simulated Tarn board on a named pipe
// to DrawerPowerService.dll through the stand-in power control: an AC failure shown as the tester
// shows status events, SoftPowerOff's refusal of a delay the unit cannot carry, and the loop test.
// The same again with a power control in its place that answers its dispatch identifiers only, as
// the tester binds them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "tests/harness/ProgIdRedirect.h"
#include "tests/harness/UniqueName.h"
#include "tests/sim/drawerpower/BoardDevice.h"
#include "tests/sim/pipe/PipeEndpoint.h"
#include "tests/testers/TesterUiFixture.h"

namespace {

constexpr char kPowerProgId[] = "Korvane.PSU.DrawerPowerService.PSU.1";
constexpr DWORD kPatienceMs = 10000;  // only reached when a test fails

// The control registered as PowerCtlLib.Power: the stand-in as it registers itself, or another.
struct PowerControl {
    const char* name;
    const wchar_t* progId;  // the class PowerCtlLib.Power is pointed at; null: its own
};

class PowerTesterUiTest : public harness::TesterUiFixture, public testing::WithParamInterface<PowerControl> {
  protected:
    PowerTesterUiTest() : TesterUiFixture({L"DrawerPowerService.dll"}) {}

    void StartAgainstBoard() {
        if (GetParam().progId != nullptr) {
            control_ = std::make_unique<harness::ProgIdRedirect>(L"PowerCtlLib.Power", GetParam().progId);
            ASSERT_TRUE(control_->Redirected());
        }
        const std::string pipe = "\\\\.\\pipe\\" + harness::UniqueName("tallyra-power-tester-");
        Launch()
            .Profile("KvPowerSupplyUnit", "DefaultPower", kPowerProgId)
            .SetString("Port", pipe)
            .SetString("Statistics", "Memory");
        board_ = &Launch().Keep<sim::BoardDevice>();
        Launch().Keep<sim::PipeEndpoint>(pipe, *board_);
        ASSERT_NO_FATAL_FAILURE(
            StartTester(L"PowerTester.exe", std::string(47, ' ') + "KV Power Management Tester"));
    }
    std::string After(const char* control) {
        EXPECT_TRUE(Form().Click(control)) << control;
        return Form().Text("txtStatus");
    }
    std::string Answering(const char* control, const std::string& answer) {
        EXPECT_TRUE(Form().Click(control)) << control;
        EXPECT_TRUE(Form().AnswerInput(answer)) << control;
        return Form().Text("txtStatus");
    }

    sim::BoardDevice* board_ = nullptr;
    std::unique_ptr<harness::ProgIdRedirect> control_;
};

TEST_P(PowerTesterUiTest, ShowsAnAcFailureAndTheUnitsAnswers) {
    ASSERT_NO_FATAL_FAILURE(StartAgainstBoard());
    harness::FormDriver& form = Form();

    EXPECT_EQ(Answering("cmdOpen", ""), "Open PSU OK");
    EXPECT_EQ(form.Text("txtDevName"), "Korvane Tarn Power Supply Unit");
    EXPECT_EQ(Answering("cmdClaim", ""), "Claim Power OK");
    EXPECT_EQ(After("cmdEnableDev"), "True");
    EXPECT_EQ(form.Text("txtResult"), "0");

    ASSERT_TRUE(form.Click("cmdGetEventMask"));
    EXPECT_EQ(form.Text("txtEventMask"), "37E");

    // The unit reports the failure by its AC-fail bit (8); the power-fail warning, of no time here,
    // runs out at once and adds bit 100, in hexadecimal. The warning timer runs beside the status
    // reader, so the failure may show alone before its warning does.
    board_->SetPower(boardsim::kAcFail, true);
    EXPECT_TRUE(ShowsText("txtEventData", "Data = 108"));
    board_->SetPower(boardsim::kAcFail, false);
    EXPECT_TRUE(ShowsText("txtEventData", "Data = 0"));
    EXPECT_THAT(form.Text("txtStatusEvent"),
                testing::AnyOf("&108\r\n&0\r\n", "&8\r\n&108\r\n&0\r\n"));

    // A delay beyond what the unit carries: the service object's refusal, in the result boxes too.
    EXPECT_EQ(Answering("cmdSPowerOff", "3000"), "SoftPowrOff Failed: 106");
    EXPECT_EQ(form.Text("txtResult"), "106");

    EXPECT_EQ(After("cmdRelease"), "Release PSU OK");
    EXPECT_EQ(After("cmdClose"), "Close PSU OK");
    ASSERT_TRUE(form.Type("txtStatus", ""));
    EXPECT_EQ(After("cmdLoopTest"), "OPEN OK, Count=2");

    ASSERT_TRUE(::PostMessageW(form.Control("cmdExit"), BM_CLICK, 0, 0));
    EXPECT_TRUE(Launch().Ended(kPatienceMs));
}

INSTANTIATE_TEST_SUITE_P(Controls, PowerTesterUiTest,
                         testing::Values(PowerControl{"ByNameAndIdentifier", nullptr},
                                         PowerControl{"ByIdentifierOnly",
                                                      L"Tallyra.StandIns.PowerByIdentifiers"}),
                         [](const testing::TestParamInfo<PowerControl>& info) { return info.param.name; });

}  // namespace
