// The scale tester on a display, against the single-cable unit simulator on a named pipe served by
// ScaleScannerPort.exe to ScaleScannerService.dll, reached through the stand-in control object:
// the four steps, a weight read synchronously and one delivered as a data event, and Close.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/harness/PortServerProgram.h"
#include "tests/harness/UniqueName.h"
#include "tests/sim/scalescanner/ScaleScannerDevice.h"
#include "tests/testers/TesterUiFixture.h"

namespace {

constexpr char kScaleProgId[] = "OPOS.Scale.ScaleScannerService.Scale.1";
constexpr char kTitle[] = "Korvane Q440 Veltrony CCO Scale Tester";
constexpr DWORD kKilogram = 2;
constexpr DWORD kPatienceMs = 20000;  // only reached when a test fails

class ScaleTesterUiTest : public harness::TesterUiFixture {
  protected:
    ScaleTesterUiTest() : TesterUiFixture({L"ScaleScannerService.dll"}) {}

    // The tester's initial device name on the simulated unit (its weight 1.234 kg); then the tester.
    void StartAgainstUnit() {
        ASSERT_EQ(Launch().Keep<harness::PortServerRegistration>(L"ScaleScannerPort.exe").Result(), 0u);
        const std::string pipe = "\\\\.\\pipe\\" + harness::UniqueName("scaletester");
        unit_ = &Launch().Keep<sim::ScaleScannerDevice>();
        unit_->ServeOnPipe(pipe);
        Launch()
            .Profile("Scale", "KorvaneT410E_S_Scale", kScaleProgId)
            .SetString("Port", pipe)
            .SetDword("Weight_Unit", kKilogram);
        ASSERT_NO_FATAL_FAILURE(StartTester(L"ScaleCommonTester.exe", kTitle));
    }
    // What the tester's calls sent the unit, the unit took.
    void AfterTheTesterEnded() override {
        if (unit_ != nullptr) {
            EXPECT_EQ(unit_->Refusals(), "");
        }
    }

    sim::ScaleScannerDevice* unit_ = nullptr;
};

TEST_F(ScaleTesterUiTest, OpensClaimsEnablesReadsAWeightInBothModesAndCloses) {
    ASSERT_NO_FATAL_FAILURE(StartAgainstUnit());
    harness::FormDriver& form = Form();

    ASSERT_TRUE(form.Click("cmdOPEN"));
    EXPECT_TRUE(form.NoDialog());
    EXPECT_EQ(form.Text("lblOpened"), "OPENED");
    EXPECT_EQ(form.Text("lblWeightUnit"), "Weight Unit = 2");
    EXPECT_EQ(form.Text("lblWeightType"), "KG");
    EXPECT_EQ(form.Text("txtWeight"), "AsyncMode = False");

    ASSERT_TRUE(form.Type("txtTimeout", "1000"));
    ASSERT_TRUE(form.Click("cmdClaimDevice"));
    EXPECT_EQ(form.Text("lblClaimed"), "CLAIMED");
    ASSERT_TRUE(form.Click("cmdENABLE"));
    EXPECT_TRUE(form.NoDialog());
    EXPECT_EQ(form.Text("lblEnabled"), "ENABLED");

    ASSERT_TRUE(form.Type("txtReadTimeout", "5000"));
    ASSERT_TRUE(form.Click("cmdREADWEIGHT"));
    EXPECT_EQ(form.Text("txtWeight"), "1.234");
    EXPECT_EQ(form.Text("lblReading"), "");

    // Asynchronously the call answers at once and the weight comes with the data event.
    ASSERT_TRUE(form.Click("Mode"));
    EXPECT_EQ(form.Text("txtWeight"), "AsyncMode = True");
    ASSERT_TRUE(form.Click("cmdREADWEIGHT"));
    EXPECT_TRUE(ShowsText("txtWeight", "DataEvent: 1.234", kPatienceMs));
    ASSERT_TRUE(form.Click("Mode"));
    EXPECT_EQ(form.Text("txtWeight"), "AsyncMode = False");

    ASSERT_TRUE(form.Click("cmdCLOSE"));
    EXPECT_EQ(form.Text("lblOpened"), "");
    EXPECT_EQ(form.Text("lblClaimed"), "");
    EXPECT_EQ(form.Text("lblEnabled"), "CLOSED");
    // The click ends the program: the form may be gone before it can say the click was handled.
    form.Click("cmdEXIT");
    EXPECT_TRUE(Launch().Ended(kPatienceMs));
}

TEST_F(ScaleTesterUiTest, FailedStepsAreReportedInMessageBoxes) {
    ASSERT_NO_FATAL_FAILURE(StartAgainstUnit());
    harness::FormDriver& form = Form();
    const struct {
        const char* control;
        const char* message;
    } cases[] = {
        {"cmdClaimDevice", "Cannot ClaimDevice scale - error 101"},
        {"cmdENABLE", "Cannot ENABLE scale "},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(form.Click(c.control));
        const std::optional<harness::FormDriver::Dialog> shown = form.CloseMessage();
        ASSERT_TRUE(shown) << c.control;
        EXPECT_EQ(shown->text, c.message);
        EXPECT_EQ(shown->title, kTitle);
    }
    ASSERT_TRUE(form.Type("txtDeviceName", "NoSuchScale"));
    ASSERT_TRUE(form.Click("cmdOPEN"));
    const std::optional<harness::FormDriver::Dialog> open = form.CloseMessage();
    ASSERT_TRUE(open);
    EXPECT_EQ(open->text.rfind("Cannot OPEN scale - error ", 0), 0u) << open->text;
    ASSERT_TRUE(form.Settle());
    EXPECT_EQ(form.Text("lblOpened"), "");
    EXPECT_EQ(form.Text("lblCapDisplay"), "CapDisplay = FALSE") << "the closed control's values";
}

}  // namespace
