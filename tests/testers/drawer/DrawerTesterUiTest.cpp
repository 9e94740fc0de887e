// Both cash drawer testers on a display, their two drawers served by a simulated Tarn board on a
// named pipe to DrawerPowerService.dll through the stand-in control objects: a drawer opened from
// the tester and its close seen as the tester shows it.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "testers/drawer/core/DrawerTester.h"
#include "tests/harness/UniqueName.h"
#include "tests/sim/drawerpower/BoardDevice.h"
#include "tests/sim/pipe/PipeEndpoint.h"
#include "tests/testers/TesterUiFixture.h"

namespace {

using testers::drawer::DrawerEdition;

constexpr char kDrawer1ProgId[] = "OPOS.CashDrawer.DrawerPowerService.CashDrawer.1";
constexpr char kDrawer2ProgId[] = "OPOS.CashDrawer.DrawerPowerService.CashDrawer.2";
constexpr char kSecondDrawer[] = "SecondCashDrawer";
constexpr DWORD kPatienceMs = 10000;  // only reached when a test fails

struct Program {
    const wchar_t* file;
    const DrawerEdition& (*edition)();
    const char* name;
};

const Program kPrograms[] = {
    {L"DrawerCommonTester.exe", &testers::drawer::CommonEdition, "DrawerCommonTester"},
    {L"DrawerTester.exe", &testers::drawer::FamilyEdition, "DrawerTester"},
};

class DrawerTesterUiTest : public harness::TesterUiFixture, public testing::WithParamInterface<Program> {
  protected:
    DrawerTesterUiTest() : TesterUiFixture({L"DrawerPowerService.dll"}) {}

    const DrawerEdition& Edition() const { return GetParam().edition(); }
    std::string Drawer(int n) const { return Edition().program.hosted[n - 1].name; }

    // The tester's default drawer and a second one on one board; then the tester.
    void StartAgainstBoard() {
        const std::string pipe = "\\\\.\\pipe\\" + harness::UniqueName("tallyra-drawer-tester-");
        Launch()
            .Profile("CashDrawer", "DefaultCashDrawer", kDrawer1ProgId)
            .SetString("Port", pipe)
            .SetString("Statistics", "Memory");
        Launch()
            .Profile("CashDrawer", kSecondDrawer, kDrawer2ProgId)
            .SetString("Port", pipe)
            .SetString("Statistics", "Memory");
        board_ = &Launch().Keep<sim::BoardDevice>();
        Launch().Keep<sim::PipeEndpoint>(pipe, *board_);
        ASSERT_NO_FATAL_FAILURE(StartTester(GetParam().file, Edition().program.title));
    }
    std::string After(const char* control) {
        EXPECT_TRUE(Form().Click(control)) << control;
        return Form().Text("txtStatus");
    }
    // Clicks and answers the input dialog it shows.
    std::string Answering(const char* control, const std::string& answer) {
        EXPECT_TRUE(Form().Click(control)) << control;
        EXPECT_TRUE(Form().AnswerInput(answer)) << control;
        return Form().Text("txtStatus");
    }

    sim::BoardDevice* board_ = nullptr;
};

TEST_P(DrawerTesterUiTest, OpensADrawerSeesItCloseAndLoopsOverOpenAndClose) {
    const DrawerEdition& edition = Edition();
    ASSERT_NO_FATAL_FAILURE(StartAgainstBoard());
    harness::FormDriver& form = Form();
    const std::string claim = edition.values.claimMethod;
    const std::string release = edition.values.releaseMethod;

    EXPECT_EQ(Answering("Open", ""), "Open " + Drawer(1) + " OK");
    EXPECT_EQ(form.Text("txtDevName"), "Korvane Tarn Cash Drawer 1");
    EXPECT_EQ(Answering(claim.c_str(), "1000"), claim + " CashDrawer OK");
    EXPECT_EQ(After("SetDeviceEnabled"), "True");
    EXPECT_EQ(form.Text("txtState"), "2");

    // The drawer's status event follows the button's "is Open" at once and takes the status line.
    ASSERT_TRUE(form.Click("OpenDrawer"));
    EXPECT_TRUE(board_->With([](boardsim::BoardSimulator& b, uint32_t) { return b.DrawerPulses(0) == 1; }));
    EXPECT_TRUE(ShowsText("txtStatus", "Status Update Event Data: CD is Open, Return = 1"));
    EXPECT_EQ(form.Text("txtResult"), "0");
    board_->CloseDrawer(0);
    EXPECT_TRUE(ShowsText("txtStatus", "Status Update Event Data: CD is Closed, Return = 0"));
    EXPECT_EQ(After("DrawerOpened"), "False");
    if (edition.drawerOpenBox) {
        EXPECT_EQ(form.Text("OpenText"), "False");
    }

    // The second drawer by the check box: its status event names CD2 and shows its message box.
    ASSERT_TRUE(form.Click("chkDrawer2"));
    ASSERT_TRUE(form.Click("chkMessageBox"));
    EXPECT_EQ(Answering("Open", kSecondDrawer), "Open " + Drawer(2) + " OK");
    EXPECT_EQ(After("SetDeviceEnabled"), "True");
    ASSERT_TRUE(form.Click("OpenDrawer"));
    EXPECT_TRUE(board_->With([](boardsim::BoardSimulator& b, uint32_t) { return b.DrawerPulses(1) == 1; }));
    const std::optional<harness::FormDriver::Dialog> message = form.CloseMessage();
    ASSERT_TRUE(message);
    EXPECT_EQ(message->text, "Received OPOS " + Drawer(2) + " Status Update Event");
    EXPECT_TRUE(ShowsText("txtStatus", "Status Update Event Data: CD2 is Open, Return = 1"));
    board_->CloseDrawer(1);
    EXPECT_TRUE(form.CloseMessage());
    EXPECT_TRUE(ShowsText("txtStatus", "Status Update Event Data: CD2 is Closed, Return = 0"));
    EXPECT_EQ(After("Close"), "Close " + Drawer(2) + " OK");
    ASSERT_TRUE(form.Click("chkDrawer2"));
    ASSERT_TRUE(form.Click("chkMessageBox"));

    EXPECT_EQ(After(release.c_str()), release + " CashDrawer OK");
    EXPECT_EQ(After("Close"), "Close " + Drawer(1) + " OK");
    EXPECT_EQ(form.Text("txtState"), "1");

    ASSERT_TRUE(form.Type("txtStatus", "3"));
    EXPECT_EQ(After("cmdLoopTest"), "OPEN OK, Count=3");
    // A status message left in the line runs no round.
    EXPECT_EQ(After("cmdLoopTest"), "OPEN OK, Count=3");

    ASSERT_TRUE(::PostMessageW(form.Control("Exit"), BM_CLICK, 0, 0));
    EXPECT_TRUE(Launch().Ended(kPatienceMs));
}

INSTANTIATE_TEST_SUITE_P(Programs, DrawerTesterUiTest, testing::ValuesIn(kPrograms),
                         [](const testing::TestParamInfo<Program>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
