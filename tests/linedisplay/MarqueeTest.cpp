// Marquees driven by a manual clock: each case starts a marquee and lists what the viewport shows
// after each unit wait.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/Clock.h"
#include "services/linedisplay/core/DisplayEngine.h"
#include "tests/linedisplay/ModelLine.h"

namespace linedisplay {
namespace {

using displaysim::DisplayBench;

constexpr int32_t kUnitWait = 100;
constexpr int32_t kRepeatWait = 500;

// Display shared by every bench here. With immediate refresh off, the model changes only when
// MarqueeBench::Round runs a marquee round, so each expected view is tied to one round.
DisplayConfig MarqueeDisplay() {
    DisplayConfig config{2, 20, 20, 2};
    config.immediateRefresh = false;  // the marquee thread refreshes
    return config;
}

// Bench that owns a manual clock and a marquee timer reading it. Tests move time only through
// Round, so every step happens at a known tick.
class MarqueeBench : public DisplayBench {
  public:
    // The timer is built from clock. This works because clock is declared before timer, and
    // members are initialised in declaration order.
    MarqueeBench() : DisplayBench(MarqueeDisplay()), timer(clock) {}

    // Geometry holds CreateWindow's six arguments in order. Text is loaded first, then the format
    // and both waits, and the type is set last. Because ASSERT_EQ sits inside a void helper, a
    // failure returns only from Start and the calling test goes on.
    void Start(std::array<int32_t, 6> geometry, const std::string& text, int32_t type, int32_t format) {
        ASSERT_EQ(
            engine.CreateWindow(geometry[0], geometry[1], geometry[2], geometry[3], geometry[4], geometry[5]),
            0);
        Text(text);
        ASSERT_EQ(engine.SetMarqueeFormat(format), 0);
        ASSERT_EQ(engine.SetMarqueeUnitWait(kUnitWait), 0);
        ASSERT_EQ(engine.SetMarqueeRepeatWait(kRepeatWait), 0);
        ASSERT_EQ(engine.SetMarqueeType(type), 0);
    }
    // One round of the marquee thread after `ms` milliseconds; what the first `width` cells of each
    // row show.
    std::string Round(uint32_t ms, int32_t width) {
        // The clock moves first so the timer's reading covers ms. TickCountdowns then lowers the
        // countdowns before the round decides whether the marquee steps.
        clock.Advance(ms);
        engine.TickCountdowns(timer.Elapsed());
        engine.MarqueeRound(true, false);
        std::string shown;
        // Rows are joined with '|'. With two rows and width 10 the result is 21 characters, for
        // example "         A|          ". substr keeps a row shorter than width as it is.
        for (int32_t r = 0; r < model.Rows(); ++r) {
            shown += (r ? "|" : "") + model.Text(r).substr(0, static_cast<size_t>(width));
        }
        return shown;
    }

    // The clock starts 256 ticks below the 32-bit wrap, so any case that advances more than 256 ms
    // crosses it. The cycle tests do this.
    platform::ManualClock clock{0xFFFFFF00};  // the tick count wraps during the cases
    MarqueeTimer timer;
};

// One row of the parameterised walk cases. shown[0] is the view after a 0 ms round, and each later
// entry is one unit wait further on.
struct MarqueeCase {
    const char* name;
    std::array<int32_t, 6> geometry;
    std::string text;
    int32_t type;
    int32_t format;
    int32_t width;                   // cells compared per row
    std::vector<std::string> shown;  // after each unit wait
};

class Marquee : public testing::TestWithParam<MarqueeCase> {};

// The first round at 0 ms shows where the marquee starts. Every later round adds exactly one unit
// wait, and the model must report no errors at the end.
TEST_P(Marquee, StepsOneUnitPerWait) {
    const MarqueeCase& c = GetParam();
    MarqueeBench bench;
    bench.Start(c.geometry, c.text, c.type, c.format);
    for (size_t i = 0; i < c.shown.size(); ++i) {
        EXPECT_EQ(bench.Round(i == 0 ? 0 : kUnitWait, c.width), c.shown[i]) << "step " << i;
    }
    EXPECT_TRUE(bench.model.Errors().empty());
}

// Twenty distinct letters, so each step of a horizontal walk gives a different view.
const std::string kAlphabet = "ABCDEFGHIJKLMNOPQRST";

// Walk cases begin outside the viewport. A left walk brings A in at the right edge and then AB,
// while a right walk brings T in at the left edge. An up walk first shows AAAA on the bottom row,
// and a down walk shows CCCC on the top row. Place cases start the text at its own edge: left
// place fills "A   ", "AB  " up to "ABCD" and only then shifts to "BCDE". Up place shows AAAA on
// the top row first.
INSTANTIATE_TEST_SUITE_P(
    Directions, Marquee,
    testing::Values(MarqueeCase{"LeftWalk",
                                {0, 0, 1, 10, 1, 20},
                                kAlphabet,
                                kMarqueeLeft,
                                kMarqueeWalk,
                                10,
                                {"         A|          ", "        AB|          ", "       ABC|          "}},
                    MarqueeCase{"RightWalk",
                                {0, 0, 1, 10, 1, 20},
                                kAlphabet,
                                kMarqueeRight,
                                kMarqueeWalk,
                                10,
                                {"T         |          ", "ST        |          ", "RST       |          "}},
                    MarqueeCase{"UpWalk",
                                {0, 0, 2, 4, 3, 4},
                                "AAAABBBBCCCC",
                                kMarqueeUp,
                                kMarqueeWalk,
                                4,
                                {"    |AAAA", "AAAA|BBBB", "BBBB|CCCC"}},
                    MarqueeCase{"DownWalk",
                                {0, 0, 2, 4, 3, 4},
                                "AAAABBBBCCCC",
                                kMarqueeDown,
                                kMarqueeWalk,
                                4,
                                {"CCCC|    ", "BBBB|CCCC", "AAAA|BBBB"}},
                    MarqueeCase{
                        "LeftPlace",
                        {0, 0, 1, 4, 1, 6},
                        "ABCDEF",
                        kMarqueeLeft,
                        kMarqueePlace,
                        4,
                        {"A   |    ", "AB  |    ", "ABC |    ", "ABCD|    ", "BCDE|    ", "CDEF|    "}},
                    MarqueeCase{"RightPlace",
                                {0, 0, 1, 4, 1, 6},
                                "ABCDEF",
                                kMarqueeRight,
                                kMarqueePlace,
                                4,
                                {"   F|    ", "  EF|    ", " DEF|    ", "CDEF|    ", "BCDE|    "}},
                    MarqueeCase{"UpPlace",
                                {0, 0, 2, 4, 3, 4},
                                "AAAABBBBCCCC",
                                kMarqueeUp,
                                kMarqueePlace,
                                4,
                                {"AAAA|    ", "AAAA|BBBB", "BBBB|CCCC"}}),
    [](const testing::TestParamInfo<MarqueeCase>& info) { return info.param.name; });

// Round 0 shows A at the right, and 19 more steps bring T to the last cell, giving "KLMNOPQRST".
// The next unit wait changes nothing and starts the repeat wait. After 499 ms more the view still
// holds, and 1 ms later the cycle restarts with A alone.
TEST(MarqueeCycle, LeftWalkPassesAllColumnsThenStartsEmptyAfterTheRepeatWait) {
    MarqueeBench bench;
    bench.Start({0, 0, 1, 10, 1, 20}, kAlphabet, kMarqueeLeft, kMarqueeWalk);
    std::string shown;
    for (int i = 0; i < 20; ++i) {
        shown = bench.Round(i == 0 ? 0 : kUnitWait, 10);
    }
    EXPECT_EQ(shown, "KLMNOPQRST|          ");
    EXPECT_EQ(bench.Round(kUnitWait, 10), "KLMNOPQRST|          ");  // end of cycle: repeat wait
    EXPECT_EQ(bench.Round(kRepeatWait - 1, 10), "KLMNOPQRST|          ");
    EXPECT_EQ(bench.Round(1, 10), "         A|          ");
}

// A step needs the whole unit wait. At 99 ms the view is unchanged, and one more millisecond moves
// it one cell.
TEST(MarqueeCycle, UnitWaitHoldsTheStep) {
    MarqueeBench bench;
    bench.Start({0, 0, 1, 10, 1, 20}, kAlphabet, kMarqueeLeft, kMarqueeWalk);
    EXPECT_EQ(bench.Round(0, 10), "         A|          ");
    EXPECT_EQ(bench.Round(kUnitWait - 1, 10), "         A|          ");
    EXPECT_EQ(bench.Round(1, 10), "        AB|          ");
}

// When the marquee thread must wake for a step: the state of the one window -> due in ms, or never.
struct DueCase {
    const char* name;
    int32_t type;
    // What the window ran before type. An init that has ended still owes a step, but an ended
    // direction marquee does not.
    int32_t previousType;
    // Milliseconds, written straight into the window before asking.
    uint32_t unitCountdown, repeatCountdown;
    // Whether text is loaded into the window before asking.
    bool textInViewport;
    // Expected NextStepDueIn result, where kNever means the thread need not wake.
    uint32_t due;
};

class MarqueeDue : public testing::TestWithParam<DueCase> {};

// The marquee fields are overwritten directly on Current() instead of through SetMarqueeType. This
// reaches states such as a stopped window that still has countdowns left.
TEST_P(MarqueeDue, AnswersWhenTheNextStepHasWork) {
    const DueCase& c = GetParam();
    MarqueeBench bench;
    ASSERT_EQ(bench.engine.CreateWindow(0, 0, 1, 10, 1, 20), 0);
    if (c.textInViewport) {
        bench.Text(kAlphabet);
    }
    Window& w = bench.engine.Current();
    w.marqueeType = c.type;
    w.previousType = c.previousType;
    w.unitCountdown = c.unitCountdown;
    w.repeatCountdown = c.repeatCountdown;
    EXPECT_EQ(bench.engine.NextStepDueIn(), c.due);
}

constexpr uint32_t kNever = platform::kNoTimeout;

// Read from the rows: no marquee, or a stopped direction marquee, is never due, whatever
// countdowns remain. An ended init is due after its unit countdown, 0 or 40. An init window is
// never due without text and is due after the unit countdown with text. A running direction is due
// after the longer of its two countdowns, so 30 and 80 give 80, and this holds even without text.
INSTANTIATE_TEST_SUITE_P(
    States, MarqueeDue,
    testing::Values(DueCase{"NoMarquee", kMarqueeNone, kMarqueeNone, 0, 0, true, kNever},
                    DueCase{"StoppedAfterRunning", kMarqueeNone, kMarqueeLeft, 0, 0, true, kNever},
                    DueCase{"StoppedWithCountdownsLeft", kMarqueeNone, kMarqueeLeft, 40, 60, true, kNever},
                    DueCase{"InitEnded", kMarqueeNone, kMarqueeInit, 0, 0, true, 0},
                    DueCase{"InitEndedAfterTheCountdown", kMarqueeNone, kMarqueeInit, 40, 0, true, 40},
                    DueCase{"InitBlank", kMarqueeInit, kMarqueeNone, 0, 0, false, kNever},
                    DueCase{"InitShowingText", kMarqueeInit, kMarqueeNone, 0, 0, true, 0},
                    DueCase{"InitShowingTextAfterTheCountdown", kMarqueeInit, kMarqueeLeft, 30, 0, true, 30},
                    DueCase{"LeftDue", kMarqueeLeft, kMarqueeNone, 0, 0, true, 0},
                    DueCase{"RightInUnitWait", kMarqueeRight, kMarqueeNone, 30, 0, true, 30},
                    DueCase{"UpInRepeatWait", kMarqueeUp, kMarqueeNone, 0, 80, false, 80},
                    DueCase{"DownBothWaitsTheLonger", kMarqueeDown, kMarqueeNone, 30, 80, true, 80}),
    [](const testing::TestParamInfo<DueCase>& info) { return info.param.name; });

// Across windows the soonest one wins: the up window's 20 beats the left window's 50. Destroying
// the current window, the up one, leaves 50. Ticking 30 ms then lowers that to 20, so
// TickCountdowns takes elapsed time off every countdown.
TEST(MarqueeDueWindows, TheSoonestWindowCountsAndDestroyedOnesStopCounting) {
    MarqueeBench bench;
    DisplayEngine& e = bench.engine;
    EXPECT_EQ(e.NextStepDueIn(), kNever);  // window 0 alone
    ASSERT_EQ(e.CreateWindow(0, 0, 1, 10, 1, 20), 0);
    ASSERT_EQ(e.SetMarqueeType(kMarqueeLeft), 0);
    e.Current().unitCountdown = 50;
    ASSERT_EQ(e.CreateWindow(1, 0, 1, 10, 1, 20), 0);
    ASSERT_EQ(e.SetMarqueeType(kMarqueeUp), 0);
    e.Current().unitCountdown = 20;
    EXPECT_EQ(e.NextStepDueIn(), 20u);
    ASSERT_EQ(e.DestroyWindow(), 0);
    EXPECT_EQ(e.NextStepDueIn(), 50u);
    e.TickCountdowns(30);
    EXPECT_EQ(e.NextStepDueIn(), 20u);
}

// A thread that sleeps exactly the answered time gets every step of a cycle, and no step earlier.
TEST(MarqueeDueWindows, SleepingTheAnsweredTimeBringsEachStep) {
    MarqueeBench bench;
    bench.Start({0, 0, 1, 10, 1, 20}, kAlphabet, kMarqueeLeft, kMarqueeWalk);
    bench.Round(0, 10);
    std::vector<uint32_t> waits;
    for (int step = 0; step < 21; ++step) {
        const uint32_t due = bench.engine.NextStepDueIn();
        // Requiring due above 1, and not kNever, keeps due - 1 from being zero or wrapping.
        ASSERT_GT(due, 1u);
        ASSERT_NE(due, kNever);
        const std::string before = bench.Round(due - 1, 10);
        EXPECT_EQ(bench.engine.NextStepDueIn(), 1u) << "step " << step;
        const std::string after = bench.Round(1, 10);
        // Steps 0 to 18 each move one cell. Step 19 only starts the repeat wait, and step 20
        // restarts the cycle, so neither is compared.
        if (step < 19) {
            EXPECT_NE(after, before) << "step " << step;  // one cell further
        }
        waits.push_back(due);
    }
    // 19 more cells to the end of the text, the step that starts the repeat wait, then the repeat
    // wait before the next cycle.
    std::vector<uint32_t> expected(20, kUnitWait);
    expected.push_back(kRepeatWait);
    EXPECT_EQ(waits, expected);
    // After the repeat wait the cycle is back at its first view, and a 0 ms round shows it without
    // stepping.
    EXPECT_EQ(bench.Round(0, 10), "         A|          ");
}

// With a limit of 1, only one window may run a marquee at a time. 106 comes back for window 0,
// type 6, a second running window, format 2 and a negative unit wait. Destroying window 1, which
// holds the running marquee, frees the slot, so window 2 can then start.
TEST(MarqueeRules, TypeChecksAndTheActiveLimit) {
    DisplayConfig config = MarqueeDisplay();
    config.activeMarqueeWindowsLimit = 1;
    DisplayBench bench(config);
    DisplayEngine& e = bench.engine;
    EXPECT_EQ(e.SetMarqueeType(kMarqueeLeft), 106);  // window 0
    ASSERT_EQ(e.CreateWindow(0, 0, 1, 10, 1, 20), 0);
    EXPECT_EQ(e.SetMarqueeType(6), 106);
    ASSERT_EQ(e.SetMarqueeType(kMarqueeLeft), 0);
    EXPECT_EQ(e.SetMarqueeType(kMarqueeLeft), 0);  // same type: nothing restarts
    EXPECT_EQ(e.ActiveMarqueeCount(), 1);
    ASSERT_EQ(e.CreateWindow(1, 0, 1, 10, 1, 20), 0);
    EXPECT_EQ(e.SetMarqueeType(kMarqueeRight), 106);  // limit reached
    ASSERT_EQ(e.SetCurrentWindow(1), 0);
    ASSERT_EQ(e.DestroyWindow(), 0);
    EXPECT_EQ(e.ActiveMarqueeCount(), 0);
    ASSERT_EQ(e.SetCurrentWindow(2), 0);
    EXPECT_EQ(e.SetMarqueeType(kMarqueeRight), 0);
    EXPECT_EQ(e.SetMarqueeFormat(2), 106);
    EXPECT_EQ(e.SetMarqueeUnitWait(-1), 106);
}

// Under init, loaded text is kept off the viewport until a direction is set. Going through init to
// none afterwards leaves the static text at the window's top left.
TEST(MarqueeInit, TextLoadedDuringInitStaysHiddenUntilTheMarqueeStarts) {
    MarqueeBench bench;
    ASSERT_EQ(bench.engine.CreateWindow(0, 0, 1, 10, 1, 20), 0);
    ASSERT_EQ(bench.engine.SetMarqueeType(kMarqueeInit), 0);
    bench.Text(kAlphabet);
    EXPECT_EQ(bench.Round(0, 10), "          |          ");
    ASSERT_EQ(bench.engine.SetMarqueeType(kMarqueeLeft), 0);
    EXPECT_EQ(bench.Round(0, 10), "         A|          ");
    // Stopped (through init, then none): the window's top left shows again.
    ASSERT_EQ(bench.engine.SetMarqueeType(kMarqueeInit), 0);
    ASSERT_EQ(bench.engine.SetMarqueeType(kMarqueeNone), 0);
    EXPECT_EQ(bench.Round(kUnitWait, 10), "ABCDEFGHIJ|          ");
}

// This character mode makes each byte pair one character two cells wide. A character cut by either
// viewport edge shows as blank cells: the lead pair entering shows nothing, and its trail leaving
// at the left edge shows one blank.
TEST(MarqueeDoubleByte, HalfCharactersAtTheEdgesShowAsBlanks) {
    MarqueeBench bench;
    bench.engine.SetCharacterMode({932, kCapCharacterSetKanji});
    bench.Start({0, 0, 1, 4, 1, 6},
                "\x82\xA0"
                "AB\x82\xA1",
                kMarqueeLeft, kMarqueeWalk);
    EXPECT_EQ(bench.Round(0, 4), "    |    ");                // lead in, trail not yet
    EXPECT_EQ(bench.Round(kUnitWait, 4), "  \x82\xA0|    ");  // the whole character
    EXPECT_EQ(bench.Round(kUnitWait, 4),
              " \x82\xA0"
              "A|    ");
    EXPECT_EQ(bench.Round(kUnitWait, 4),
              "\x82\xA0"
              "AB|    ");
    EXPECT_EQ(bench.Round(kUnitWait, 4), " AB |    ");  // its trail alone at the left edge
}

}  // namespace
}  // namespace linedisplay
