// The demo's verdict: it passes only when steps ran and every one of them passed, and its closing
// line names the steps that failed. The line layout: one column of labels, a marker, the text.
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

TEST(TranscriptTest, LinesShowCallsWithTheirNamedCodesAndTextsEscaped) {
    std::ostringstream out;
    Transcript transcript(out);
    transcript.BeginStep("a receipt printed");
    transcript.Call("printer", "Claim(1000)", 0, 0);
    transcript.Call("printer", "PrintNormal(2, " + Quoted("TOTAL\t\"4.25\"\n") + ")", 114, 203, "POSPrinter");
    transcript.Call("installer", "regsvr32 /s PrinterService.dll", 3, 0);
    transcript.Event("printer", "StatusUpdateEvent(24)");
    transcript.Read("remote customer display", "DeviceRows", "2");
    transcript.Happening("sim printer", "the cover is opened");
    transcript.DeviceLines("sim printer", "  TALLYRA MART\n\nTOTAL 5.75\n");
    transcript.DeviceLines("sim printer", "no line end");
    transcript.DeviceView("sim unit", "frame " + HexBytes({0x02, 0x09, 0xEF}) + HexBytes({}));
    EXPECT_EQ(transcript.Finish(), 0);
    EXPECT_EQ(out.str(),
              "\n== 1. a receipt printed\n"
              "   printer                 > Claim(1000) -> 0\n"
              "   printer                 > PrintNormal(2, \"TOTAL\\x09\\\"4.25\\\"\\n\") -> 114 extended "
              "(extended 203 receipt empty)\n"
              "   installer               > regsvr32 /s PrinterService.dll -> 3\n"
              "   printer                 < StatusUpdateEvent(24)\n"
              "   remote customer display > DeviceRows is 2\n"
              "   sim printer             * the cover is opened\n"
              "   sim printer             |   TALLYRA MART\n"
              "   sim printer             | \n"
              "   sim printer             | TOTAL 5.75\n"
              "   sim printer             | no line end\n"
              "   sim unit                | frame 02 09 EF\n"
              "   step passed\n"
              "\ndemo: all 1 steps passed\n");
}

TEST(TranscriptTest, ALabelWiderThanTheColumnFailsItsStep) {
    std::ostringstream out;
    Transcript transcript(out);
    transcript.BeginStep("a label too long");
    transcript.Happening(std::string(Transcript::kWhoWidth + 1, 'x'), "happens");
    EXPECT_EQ(transcript.Finish(), 1);
    EXPECT_NE(out.str().find("FAILED: \"" + std::string(Transcript::kWhoWidth + 1, 'x') +
                             "\" fits the column of labels"),
              std::string::npos);
}

}  // namespace
}  // namespace demo
