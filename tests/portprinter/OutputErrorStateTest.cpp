// The port printer's output error from the failed job to the application's answer: when a
// synchronous output must answer busy, and when the next ErrorEvent is pending.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "services/portprinter/core/OutputErrorState.h"

namespace portprinter {
namespace {

// Pending means an ErrorEvent still has to be delivered. Outstanding lasts from the failure until
// the application answers.
TEST(OutputErrorStateTest, AnErrorIsOutstandingFromTheFailureToTheAnswer) {
    struct Step {
        const char* what;
        std::function<void(OutputErrorState&)> act;
        bool pending;
        bool outstanding;
    };
    // Answered returns whether another error is still pending. Failed(8) arrives while the first
    // event is being handled, so answering the first returns true and leaves the second pending.
    // Discard clears both flags, and a later Answered counts nothing.
    const std::vector<Step> steps = {
        {"nothing failed", [](OutputErrorState&) {}, false, false},
        {"a job failed", [](OutputErrorState& e) { e.Failed(7); }, true, true},
        {"its event is delivered", [](OutputErrorState& e) { e.Delivering(); }, false, true},
        {"another fails in the handler", [](OutputErrorState& e) { e.Failed(8); }, true, true},
        {"the first is answered: the second is pending",
         [](OutputErrorState& e) { EXPECT_TRUE(e.Answered()); }, true, true},
        {"the second is delivered", [](OutputErrorState& e) { e.Delivering(); }, false, true},
        {"and answered", [](OutputErrorState& e) { EXPECT_FALSE(e.Answered()); }, false, false},
        {"a failure then ClearOutput",
         [](OutputErrorState& e) {
             e.Failed(9);
             e.Discard();
         },
         false, false},
        {"an answer after the discard counts nothing",
         [](OutputErrorState& e) { EXPECT_FALSE(e.Answered()); }, false, false},
    };
    // One state object runs through every step in order, so each step's expected flags depend on
    // all the steps before it.
    OutputErrorState error;
    for (const Step& step : steps) {
        step.act(error);
        EXPECT_EQ(error.Pending(), step.pending) << step.what;
        EXPECT_EQ(error.Outstanding(), step.outstanding) << step.what;
    }
    // Discard clears the flags but keeps the last failed OutputID, 9 here.
    EXPECT_EQ(error.FailedOutputId(), 9) << "the last failed job's, for a Clear answer";
}

}  // namespace
}  // namespace portprinter
