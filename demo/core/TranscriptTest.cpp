// The demo's verdict: it passes only when steps ran and every one of them passed, and its closing
// line names the steps that failed. The line layout: one column of labels, a marker, the text.
#include "demo/core/Transcript.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace demo {
namespace {

// One simulated demo run: each inner vector is a step, each bool one Expect in it, and `closing`
// the text the output must end with.
struct DemoRun {
    const char* what;
    std::vector<std::vector<bool>> steps;  // the checks of each step, in order
    int exitCode;
    const char* closing;
};

// Covers the verdict's cases: no step, all passing, one failing check among passing ones, and
// several failing steps listed in order.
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
    // Each run gets a fresh stream and Transcript, so no verdict state leaks between cases;
    // SCOPED_TRACE names the case on failure.
    for (const DemoRun& run : runs) {
        SCOPED_TRACE(run.what);
        std::ostringstream out;
        Transcript transcript(out);
        for (size_t i = 0; i < run.steps.size(); ++i) {
            transcript.BeginStep("step " + std::to_string(i + 1));
            // An empty inner vector begins a step with no check, and that step still passes.
            for (const bool check : run.steps[i]) transcript.Expect(check, "a check");
        }
        EXPECT_EQ(transcript.Finish(), run.exitCode);
        const std::string text = out.str();
        // Guards the substr below against output shorter than the expected closing line.
        ASSERT_GE(text.size(), std::string(run.closing).size());
        EXPECT_EQ(text.substr(text.size() - std::string(run.closing).size()), run.closing);
    }
}

// Checks the exact layout: three spaces, the label padded to kWhoWidth, the marker ('>' call or
// read, '<' event, '*' happening, '|' device view), then the text.
TEST(TranscriptTest, LinesShowCallsWithTheirNamedCodesAndTextsEscaped) {
    std::ostringstream out;
    Transcript transcript(out);
    transcript.BeginStep("a receipt printed");
    transcript.Call("printer", "Claim(1000)", 0, 0);
    // Exercises escaping (tab as \x09, quotes, newline) together with a result and extended code
    // named for a POSPrinter.
    transcript.Call("printer", "PrintNormal(2, " + Quoted("TOTAL\t\"4.25\"\n") + ")", 114, 203, "POSPrinter");
    transcript.Call("installer", "regsvr32 /s PrinterService.dll", 3, 0);
    transcript.Event("printer", "StatusUpdateEvent(24)");
    // The longest label the demo uses, exactly kWhoWidth long, so it must not fail the step.
    transcript.Read("remote customer display", "DeviceRows", "2");
    transcript.Happening("sim printer", "the cover is opened");
    // A blank middle line still prints as "| ", and the trailing newline adds no empty line.
    transcript.DeviceLines("sim printer", "  TALLYRA MART\n\nTOTAL 5.75\n");
    transcript.DeviceLines("sim printer", "no line end");
    // HexBytes of an empty vector adds nothing to the text.
    transcript.DeviceView("sim unit", "frame " + HexBytes({0x02, 0x09, 0xEF}) + HexBytes({}));
    EXPECT_EQ(transcript.Finish(), 0);
    // The whole output is compared, so any change to spacing, markers or escaping shows up here.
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

// The list at the top is numbered as the steps: a step that is not the one its number announced,
// a step the list did not announce and an announced step that never ran each fail the demo.
TEST(TranscriptTest, StepsFollowTheListAnnouncedAtTheTop) {
    // `expected` is looked up anywhere in the output, not only at its end, because the failure
    // lines come before the closing line.
    struct Case {
        const char* what;
        std::vector<std::string> begun;
        int exitCode;
        const char* expected;  // found in the output
    };
    const std::vector<std::string> announced = {"a receipt printed", "a label scanned"};
    // In the "in another order" case, step 1 is checked against its announced title; step 2 fails
    // too, but only the first message is looked for.
    const Case cases[] = {
        {"as announced", {"a receipt printed", "a label scanned"}, 0, "demo: all 2 steps passed\n"},
        {"in another order",
         {"a label scanned", "a receipt printed"},
         1,
         "FAILED: the list announced step 1 as \"a receipt printed\""},
        {"one more",
         {"a receipt printed", "a label scanned", "a drawer opened"},
         1,
         "FAILED: the list announced 2 steps"},
        {"one left out", {"a receipt printed"}, 1, "demo: only 1 of the 2 steps announced ran\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::ostringstream out;
        Transcript transcript(out);
        transcript.Announce(announced);
        for (const std::string& title : c.begun) transcript.BeginStep(title);
        EXPECT_EQ(transcript.Finish(), c.exitCode);
        // rfind at position 0 checks that the output starts with the list followed by a blank line
        // and the first step's heading.
        EXPECT_EQ(out.str().rfind("  1. a receipt printed\n  2. a label scanned\n\n== 1. ", 0), 0u)
            << out.str();
        EXPECT_NE(out.str().find(c.expected), std::string::npos) << out.str();
    }
}

// With ten titles the widest number has two digits, so single-digit numbers get an extra leading
// space.
TEST(TranscriptTest, TheListsNumbersAlignToTheWidestNumber) {
    std::ostringstream out;
    Transcript transcript(out);
    std::vector<std::string> titles;
    for (int i = 1; i <= 10; ++i) titles.push_back("step " + std::to_string(i));
    transcript.Announce(titles);
    EXPECT_NE(out.str().find("\n   9. step 9\n  10. step 10\n"), std::string::npos) << out.str();
}

// A label one char past kWhoWidth is still printed but fails the step, and the failure quotes the
// label.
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
