// The power notice the printer line holds for the printer's owner: when the line tells the owner
// itself that a printer it lost has started again, and how long the notice holds the owner's output.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "portservers/printer/core/EscpPowerNotice.h"
#include "portservers/printer/core/EscpProtocol.h"

namespace {

enum class Step {
    kLost,          // CTS gone or the power failed
    kPowerOn,       // the printer's own 3B 31 00
    kPowerOff,      // the printer's own 3B 30 00
    kReady,         // the line lets output through again
    kFetched,       // the owner fetched the notice
    kOwnerSetUp,    // the owner's set-up reported
    kOwnerEnabled,  // the owner claimed, released, enabled or disabled the printer
    kOwnerReset,    // the owner reset the printer (DirectIO 100)
    kOpened,        // the line opened afresh
};

struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<int32_t> raised;  // what each kReady raised (0: nothing)
    int32_t code;                 // held at the end
    bool held;
};

class EscpPowerNoticeTest : public ::testing::TestWithParam<Case> {};

TEST_P(EscpPowerNoticeTest, TheOwnerHearsOfEachRestartOnceBeforeItsOutput) {
    const Case& c = GetParam();
    escp::PowerNotice notice;
    std::vector<int32_t> raised;
    for (Step step : c.steps) {
        switch (step) {
            case Step::kLost:
                notice.PrinterLost();
                break;
            case Step::kPowerOn:
                notice.Heard(escp::kPowerNoticeOn);
                break;
            case Step::kPowerOff:
                notice.Heard(escp::kPowerNoticeOff);
                break;
            case Step::kReady:
                raised.push_back(notice.ReadyAgain());
                break;
            case Step::kFetched:
                notice.MarkReported();
                break;
            case Step::kOwnerSetUp:
                notice.SetUpByOwner();
                break;
            case Step::kOwnerEnabled:
                notice.Clear();
                break;
            case Step::kOwnerReset:
                notice.ResetByOwner();
                break;
            case Step::kOpened:
                notice.Reset();
                break;
        }
    }
    EXPECT_EQ(raised, c.raised);
    EXPECT_EQ(notice.Code(), c.code);
    EXPECT_EQ(notice.Held(), c.held);
}

using S = Step;
constexpr int32_t kOn = escp::kPowerNoticeOn;

INSTANTIATE_TEST_SUITE_P(
    Sequences, EscpPowerNoticeTest,
    ::testing::Values(
        Case{"NothingLostNothingTold", {S::kReady, S::kReady}, {0, 0}, 0, false},
        Case{"BackAfterALossIsToldOnce", {S::kLost, S::kLost, S::kReady, S::kReady}, {kOn, 0}, kOn, true},
        Case{"FetchedTheNoticeStillHoldsUntilTheSetUp", {S::kLost, S::kReady, S::kFetched}, {kOn}, kOn, true},
        Case{
            "TheOwnersSetUpEndsTheHold", {S::kLost, S::kReady, S::kFetched, S::kOwnerSetUp}, {kOn}, 0, false},
        Case{"ItsOwnPowerOnNoticeToldAlready", {S::kLost, S::kPowerOn, S::kReady}, {0}, kOn, true},
        Case{"APowerOffNoticeTellsNoRestart", {S::kLost, S::kPowerOff, S::kReady}, {kOn}, kOn, true},
        Case{"ALossAfterTheNoticeIsToldAgain",
             {S::kLost, S::kReady, S::kFetched, S::kOwnerSetUp, S::kLost, S::kReady},
             {kOn, kOn},
             kOn,
             true},
        // A set-up reported after the loss was made before it: the printer lost that one too.
        Case{"ASetUpReportedAfterALossDoesNotCoverIt",
             {S::kLost, S::kOwnerSetUp, S::kReady},
             {kOn},
             kOn,
             true},
        // Enabling sets the printer up anyway.
        Case{"EnablingAfterTheLossNeedsNoNotice", {S::kLost, S::kOwnerEnabled, S::kReady}, {0}, 0, false},
        // The owner sets up the printer it reset; a loss after the reset is told.
        Case{"TheOwnersResetNeedsNoNotice", {S::kLost, S::kOwnerReset, S::kReady}, {0}, 0, false},
        Case{"ALossAfterTheResetIsTold", {S::kOwnerReset, S::kLost, S::kReady}, {kOn}, kOn, true},
        Case{"EnablingEndsTheHold", {S::kLost, S::kReady, S::kFetched, S::kOwnerEnabled}, {kOn}, 0, false},
        Case{"OpeningAfreshForgetsTheLoss",
             {S::kLost, S::kReady, S::kOpened, S::kLost, S::kOpened, S::kReady},
             {kOn, 0},
             0,
             false}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
