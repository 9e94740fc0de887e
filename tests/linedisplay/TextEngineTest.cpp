// The text engine, as the display shows it: each case runs commands on a 2 x 20 display (window 0)
// and compares the model display's rows.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "services/linedisplay/core/DisplayEngine.h"
#include "tests/linedisplay/ModelLine.h"

namespace linedisplay {
namespace {

using displaysim::DisplayBench;

// The text must be at most 20 characters: a longer one makes 20 - text.size() wrap around as a
// size_t.
std::string Row(const std::string& text) {
    return text + std::string(20 - text.size(), ' ');
}

// Each mode is a code page and a capability set. kKanji and kKana share code page 932 and differ
// only in the capability, which decides whether double-byte pairs are shown or replaced by blanks.
const CharacterMode kPlain{101, 998};
const CharacterMode kKanji{932, kCapCharacterSetKanji};
const CharacterMode kKana{932, kCapCharacterSetKana};
const CharacterMode kHangul{949, 998};

struct TextCase {
    const char* name;
    CharacterMode mode;
    std::function<void(DisplayBench&)> run;
    std::vector<std::string> shown;
};

class TextEngine : public testing::TestWithParam<TextCase> {};

// Each case starts a fresh bench and sets its mode before running. It compares every row, and it
// also fails if the model recorded an error in what the engine sent.
TEST_P(TextEngine, ShowsTheExpectedRows) {
    DisplayBench bench;
    bench.engine.SetCharacterMode(GetParam().mode);
    GetParam().run(bench);
    EXPECT_EQ(bench.Shown(), GetParam().shown);
    EXPECT_TRUE(bench.model.Errors().empty());
}

// Twenty characters fill row 0 exactly and the 21st starts row 1. A character past the end of the
// last row scrolls everything up one row. CR returns to column 0 and overwrites, LF starts the
// next row, and LF on the last row scrolls. A double-byte lead at column 19 leaves that cell blank
// and moves the pair to the next row.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextEngine,
    testing::Values(TextCase{"TwentyFillRowZeroThe21stWraps",
                             kPlain,
                             [](DisplayBench& b) {
                                 b.Text(
                                     "ABCDEFGHIJKLMNOPQRST"
                                     "U");
                             },
                             {"ABCDEFGHIJKLMNOPQRST", Row("U")}},
                    TextCase{
                        "EndOfLastRowScrollsUp",
                        kPlain,
                        [](DisplayBench& b) { b.Text(std::string(20, 'a') + std::string(20, 'b') + "c"); },
                        {std::string(20, 'b'), Row("c")}},
                    TextCase{"CarriageReturnOverwrites",
                             kPlain,
                             [](DisplayBench& b) { b.Text("ABC\rD"); },
                             {Row("DBC"), Row("")}},
                    TextCase{"LineFeedStartsTheNextRow",
                             kPlain,
                             [](DisplayBench& b) { b.Text("AB\nC"); },
                             {Row("AB"), Row("C")}},
                    TextCase{"LineFeedOnLastRowScrolls",
                             kPlain,
                             [](DisplayBench& b) { b.Text("A\nB\nC"); },
                             {Row("B"), Row("C")}},
                    TextCase{"TextAtOnLastRowScrollsWhenFull",
                             kPlain,
                             [](DisplayBench& b) { b.TextAt(1, 18, "XYZ"); },
                             {std::string(18, ' ') + "XY", Row("Z")}},
                    TextCase{"ClearTextBlanksTheWindow",
                             kPlain,
                             [](DisplayBench& b) {
                                 // Clearing also homes the cursor, since the next character lands
                                 // at row 0, column 0.
                                 b.Text("hello");
                                 b.engine.ClearText();
                                 b.Text("x");
                             },
                             {Row("x"), Row("")}},
                    TextCase{"KanjiLeadAtLastColumnMovesToNextRow",
                             kKanji,
                             [](DisplayBench& b) { b.Text(std::string(19, 'a') + "\x82\xA0"); },
                             {std::string(19, 'a') + " ", Row("\x82\xA0")}},
                    TextCase{"KanjiTextAtLastColumnMovesToNextRow",
                             kKanji,
                             [](DisplayBench& b) {
                                 // The pair cannot start at column 19, so row 0 stays blank and
                                 // the pair and 'b' begin row 1.
                                 b.TextAt(0, 19,
                                          "\x82\xA0"
                                          "b");
                             },
                             {Row(""), Row("\x82\xA0"
                                           "b")}},
                    TextCase{"HangulLeadAtLastColumnMovesToNextRow",
                             kHangul,
                             [](DisplayBench& b) { b.Text(std::string(19, 'a') + "\xB0\xA1"); },
                             {std::string(19, 'a') + " ", Row("\xB0\xA1")}},
                    TextCase{"OverwrittenTrailBlanksItsLead",
                             kKanji,
                             [](DisplayBench& b) {
                                 // The pair fills columns 0 and 1 and 'c' fills column 2.
                                 // Overwriting the trail at column 1 leaves a blank where the lead
                                 // was.
                                 b.Text(
                                     "\x82\xA0"
                                     "c");
                                 b.TextAt(0, 1, "Z");
                             },
                             {Row(" Zc"), Row("")}},
                    TextCase{"OverwrittenLeadBlanksItsTrail",
                             kKanji,
                             [](DisplayBench& b) {
                                 // Overwriting the lead at column 0 blanks the trail at column 1,
                                 // while 'c' stays.
                                 b.Text(
                                     "\x82\xA0"
                                     "c");
                                 b.TextAt(0, 0, "Z");
                             },
                             {Row("Z c"), Row("")}},
                    TextCase{"BrokenPairBecomesFullWidthBlank",
                             kKanji,
                             [](DisplayBench& b) {
                                 // A lead byte followed by a blank does not form a pair, and the
                                 // expected row shows the full-width blank pair in its place
                                 // before 'b'.
                                 b.Text(
                                     "\x82"
                                     "\x20"
                                     "b");
                             },
                             {Row("\x81\x40"
                                  "b"),
                              Row("")}},
                    TextCase{"KanaDisplayShowsDoubleByteAsBlanks",
                             kKana,
                             [](DisplayBench& b) { b.Text("\x82\xA0X"); },
                             {Row("  X"), Row("")}},
                    TextCase{"ScrollLeftBlanksAnOrphanTrail",
                             kKanji,
                             [](DisplayBench& b) {
                                 // Scrolling left by one puts the trail at column 0 without its
                                 // lead, and the engine shows a blank there.
                                 b.Text(
                                     "\x82\xA0"
                                     "AB");
                                 b.engine.Scroll(kScrollLeft, 1);
                             },
                             {Row(" AB"), Row("")}},
                    TextCase{"ScrollRightClearsTheFirstCells",
                             kPlain,
                             [](DisplayBench& b) {
                                 // The text moves two cells right, and the two cells it left are
                                 // blanked.
                                 b.Text("AB");
                                 b.engine.Scroll(kScrollRight, 2);
                             },
                             {Row("  AB"), Row("")}},
                    TextCase{"ScrollUpMoreThanRowsClears",
                             kPlain,
                             [](DisplayBench& b) {
                                 // Scrolling by more units than the window's 2 rows clears it
                                 // rather than being refused.
                                 b.Text("A\nB");
                                 b.engine.Scroll(kScrollUp, 5);
                             },
                             {Row(""), Row("")}},
                    TextCase{"ScrollDownOneRow",
                             kPlain,
                             [](DisplayBench& b) {
                                 // Row 0's "A" moves to row 1, "B" drops off the bottom, and row 0
                                 // is blank.
                                 b.Text("A\nB");
                                 b.engine.Scroll(kScrollDown, 1);
                             },
                             {Row(""), Row("A")}}),
    [](const testing::TestParamInfo<TextCase>& info) { return info.param.name; });

// "abc" from row 1, column 3 leaves the cursor at column 6. With cursor update off, text and a
// line feed still leave it at (1, 6).
TEST(TextEngineCursor, CursorUpdateOffPutsTheCursorBack) {
    DisplayBench bench;
    bench.TextAt(1, 3, "abc");
    EXPECT_EQ(bench.engine.Current().cursorRow, 1);
    EXPECT_EQ(bench.engine.Current().cursorColumn, 6);
    ASSERT_EQ(bench.engine.SetCursorUpdate(0), 0);
    bench.Text("xyz\nq");
    EXPECT_EQ(bench.engine.Current().cursorRow, 1);
    EXPECT_EQ(bench.engine.Current().cursorColumn, 6);
}

// Text's second argument becomes each cell's attribute: "ab" gives 1, 1 and "c" gives 2. The
// fourth cell was never written and stays 0.
TEST(TextEngineAttributes, BlinkTravelsInTheAttributeRow) {
    DisplayBench bench;
    bench.Text("ab", 1);
    bench.Text("c", 2);
    const std::vector<uint8_t> expected{1, 1, 2, 0};
    const auto shown = bench.model.Attributes(0);
    EXPECT_EQ(std::vector<uint8_t>(shown.begin(), shown.begin() + 4), expected);
}

// On the 2 x 20 bench, row 2 and column 21 are outside the window. Descriptor 20 is past the
// twentieth descriptor, and for descriptors 3 is refused where 2 is accepted.
TEST(TextEngineChecks, ArgumentsOutsideTheWindowAreRefused) {
    DisplayBench bench;
    const DisplayEngine& e = bench.engine;
    EXPECT_EQ(e.CheckDisplayText(3), 106);
    EXPECT_EQ(e.CheckDisplayText(-1), 106);
    EXPECT_EQ(e.CheckDisplayTextAt(2, 0, 0), 106);
    EXPECT_EQ(e.CheckDisplayTextAt(0, 21, 0), 106);
    EXPECT_EQ(e.CheckDisplayTextAt(1, 20, 2), 0);  // the column after the last is allowed
    EXPECT_EQ(e.CheckScrollText(5, 1), 106);
    EXPECT_EQ(e.CheckScrollText(1, -1), 106);
    EXPECT_EQ(e.CheckSetDescriptor(20, 1), 106);
    EXPECT_EQ(e.CheckSetDescriptor(19, 3), 106);
    EXPECT_EQ(e.CheckSetDescriptor(19, 2), 0);
}

TEST(TextEngineSlow, InterCharacterWaitShowsEachCharacterAndDefersTheWindowSwitch) {
    // Window 1 covers row 1, so after the first step its text can be read on display row 1.
    DisplayBench bench({2, 20, 20, 2});
    ASSERT_EQ(bench.engine.CreateWindow(1, 0, 1, 20, 1, 20), 0);
    ASSERT_EQ(bench.engine.SetInterCharacterWait(50), 0);
    bench.Settle();
    TextCommand command;
    command.data = {'a', 'b', 'c'};
    TextRun run = bench.engine.BeginText(command);
    // TextStep shows one character at a time and returns true while any remain. After the first
    // step, 'a' is on the display and a sleep is due.
    EXPECT_TRUE(bench.engine.TextStep(run));
    EXPECT_TRUE(run.SleepDue());
    EXPECT_EQ(bench.model.Text(1), Row("a"));
    EXPECT_EQ(bench.engine.SetCurrentWindow(0), 0);  // deferred while busy
    EXPECT_FALSE(run.SleepDue());
    while (bench.engine.TextStep(run)) {
    }
    // EndText ends the run, and the window switch requested during it has taken effect by now.
    bench.engine.EndText(run);
    EXPECT_EQ(bench.model.Text(1), Row("abc"));
    EXPECT_EQ(bench.engine.Current().number, 0);
}

}  // namespace
}  // namespace linedisplay
