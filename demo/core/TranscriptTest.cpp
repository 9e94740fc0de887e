// The demo's verdict: it passes only when steps ran and every one of them passed, and its closing
// line names the steps that failed.
#include "demo/core/Transcript.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace demo {
namespace {

struct DemoRun {
    const char* what;
    std::vector<std::vector<bool>> steps;  // the checks of each step, in order
    int exitCode;
    const char* closing;
};

TEST(TranscriptTest, ExitsZeroOnlyWhenEveryStepPassed) {
    const DemoRun runs[] = {
        {"no step", {}, 1, "demo: no step ran\n"},
        {"all pass", {{true}, {true, true}, {}}, 0, "demo: all 3 steps passed\n"},
        {"one check of one step fails",
         {{true, false, true}, {true}},
         1,
         "demo: 1 of 2 steps failed: step 1\n"},
        {"two steps fail",
         {{false}, {true}, {false, false}},
         1,
         "demo: 2 of 3 steps failed: step 1; step 3\n"},
    };
    for (const DemoRun& run : runs) {
        SCOPED_TRACE(run.what);
        std::ostringstream out;
        Transcript transcript(out);
        for (size_t i = 0; i < run.steps.size(); ++i) {
            transcript.BeginStep("step " + std::to_string(i + 1));
            for (const bool check : run.steps[i]) transcript.Expect(check, "a check");
        }
        EXPECT_EQ(transcript.Finish(), run.exitCode);
        const std::string text = out.str();
        ASSERT_GE(text.size(), std::string(run.closing).size());
        EXPECT_EQ(text.substr(text.size() - std::string(run.closing).size()), run.closing);
    }
}

TEST(TranscriptTest, LinesShowCallsWithTheirCodesAndTextsEscaped) {
    std::ostringstream out;
    Transcript transcript(out);
    transcript.BeginStep("a receipt printed");
    transcript.Call("printer", "Claim(1000)", 0, 0);
    transcript.Call("printer", "PrintNormal(2, " + Quoted("TOTAL\t\"4.25\"\n") + ")", 114, 203);
    transcript.Event("printer", "StatusUpdateEvent(24)");
    EXPECT_EQ(out.str(),
              "\n== 1. a receipt printed\n"
              "   printer        > Claim(1000) -> 0\n"
              "   printer        > PrintNormal(2, \"TOTAL\\x09\\\"4.25\\\"\\n\") -> 114 (extended 203)\n"
              "   printer        < StatusUpdateEvent(24)\n");
}

}  // namespace
}  // namespace demo
