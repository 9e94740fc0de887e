/*
 * Checks window geometry, numbering, destruction, refresh and scrolling, and the descriptor
 * bitmaps and display configuration limits, each against the model display a DisplayBench drives.
 * A new window becomes current and takes the lowest free number. A destroyed window stays on the
 * display until something covers it, and only a later cleanup pass frees it. Scrolling moves the
 * view of a window larger than its viewport and stops at the window's edges.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "services/linedisplay/core/DisplayEngine.h"
#include "tests/linedisplay/ModelLine.h"

namespace linedisplay {
namespace {

using displaysim::DisplayBench;

struct CreateCase {
    std::array<int32_t, 6> args;  // viewport row, column, height, width; window height, width
    int32_t result;
};

// Taken together, the cases show that a window may exceed its viewport in one direction but not
// both. The window may not be smaller than the viewport. The viewport must have a height and must
// fit the 2 x 20 display, so row 2, column 20, a height of 0 and a height of 3 are all refused.
TEST(Windows, CreateWindowChecksTheGeometry) {
    const CreateCase cases[] = {
        {{0, 0, 1, 10, 1, 40}, 0},     // wider than its viewport
        {{0, 0, 1, 10, 2, 40}, 106},   // larger in both directions
        {{1, 15, 1, 10, 1, 10}, 106},  // runs off the display
        {{2, 0, 1, 1, 1, 1}, 106},    {{0, 20, 1, 1, 1, 1}, 106}, {{0, 0, 0, 5, 1, 5}, 106},
        {{0, 0, 3, 5, 3, 5}, 106},    {{0, 0, 1, 10, 1, 5}, 106},  // viewport larger than the window
        {{1, 10, 1, 10, 1, 10}, 0},
    };
    for (const CreateCase& c : cases) {
        // A fresh bench for each case keeps earlier windows from counting against the window
        // limit.
        DisplayBench bench({2, 20, 20, -1});
        const auto& a = c.args;
        EXPECT_EQ(bench.engine.CreateWindow(a[0], a[1], a[2], a[3], a[4], a[5]), c.result)
            << a[0] << "," << a[1] << "," << a[2] << "," << a[3] << "," << a[4] << "," << a[5];
    }
    // The default bench accepts no window beyond window 0, so even a 1 x 1 window is refused.
    DisplayBench noWindows;
    EXPECT_EQ(noWindows.engine.CreateWindow(0, 0, 1, 1, 1, 1), 106);
}

TEST(Windows, NewWindowIsCurrentAndTakesTheLowestFreeNumber) {
    DisplayBench bench({2, 20, 20, 2});
    DisplayEngine& e = bench.engine;
    ASSERT_EQ(e.CreateWindow(0, 0, 1, 10, 1, 10), 0);
    EXPECT_EQ(e.Current().number, 1);
    ASSERT_EQ(e.CreateWindow(0, 0, 1, 10, 1, 10), 0);  // covers window 1 completely
    EXPECT_EQ(e.Current().number, 2);
    EXPECT_EQ(e.CreateWindow(1, 0, 1, 10, 1, 10), 106);  // two windows besides window 0: full

    ASSERT_EQ(e.SetCurrentWindow(1), 0);
    // Destroying the current window makes window 0 current, and the destroyed number can no longer
    // be selected.
    ASSERT_EQ(e.DestroyWindow(), 0);
    EXPECT_EQ(e.Current().number, 0);
    EXPECT_EQ(e.SetCurrentWindow(1), 106);
    // The cleanup pass frees the covered, destroyed window 1, and its number is handed out again.
    ASSERT_EQ(e.CreateWindow(1, 0, 1, 10, 1, 10), 0);
    EXPECT_EQ(e.Current().number, 1);
    // The windows now listed are 0, 2 and the new 1.
    EXPECT_EQ(e.Windows().size(), 3u);
}

// The window sits at row 1, column 5, so "hello" appears at display columns 5 to 9 of row 1.
TEST(Windows, DestroyedWindowStaysVisibleUntilCovered) {
    DisplayBench bench({2, 20, 20, 2});
    DisplayEngine& e = bench.engine;
    ASSERT_EQ(e.CreateWindow(1, 5, 1, 10, 1, 10), 0);
    bench.Text("hello");
    EXPECT_EQ(e.DestroyWindow(), 0);
    EXPECT_EQ(e.Current().number, 0);
    EXPECT_EQ(bench.model.Text(1), "     hello          ");
    EXPECT_EQ(e.DestroyWindow(), 106);  // window 0

    // A cleanup pass keeps a destroyed window while it is still on top. Redrawing window 0 over it
    // lets the next pass free it, and the display's row 1 comes back blank.
    e.CleanupPass();
    EXPECT_EQ(e.Windows().size(), 2u);  // still on top of window 0
    ASSERT_EQ(e.RefreshWindow(0), 0);
    e.CleanupPass();
    EXPECT_EQ(e.Windows().size(), 1u);
    bench.Text("x");
    EXPECT_EQ(bench.model.Text(1), std::string(20, ' '));
}

// A 4-row window in a 2-row viewport. Scrolling up 5 stops with r2 and r3 in view, scrolling down
// 1 shows r1, and INT32_MAX lands on r2 again without overflowing.
TEST(Windows, ScrollingAWindowHigherThanItsViewportMovesTheView) {
    DisplayBench bench({2, 20, 20, 1});
    ASSERT_EQ(bench.engine.CreateWindow(0, 0, 2, 20, 4, 20), 0);
    bench.Text("r0\nr1\nr2\nr3");
    EXPECT_EQ(bench.model.Text(0).substr(0, 2), "r0");
    bench.engine.Scroll(kScrollUp, 5);
    EXPECT_EQ(bench.model.Text(0).substr(0, 2), "r2");
    EXPECT_EQ(bench.model.Text(1).substr(0, 2), "r3");
    bench.engine.Scroll(kScrollDown, 1);
    EXPECT_EQ(bench.model.Text(0).substr(0, 2), "r1");
    // Any number of units the application passes stops at the window's end.
    bench.engine.Scroll(kScrollUp, INT32_MAX);
    EXPECT_EQ(bench.model.Text(0).substr(0, 2), "r2");
}

TEST(Windows, ScrollingAWiderWindowStopsAtItsEnd) {
    DisplayBench bench({2, 20, 20, 1});
    // A 20-column window in a 10-column viewport. Scrolling left by 3 and then by INT32_MAX stops
    // at columns 10 to 19, and scrolling right by INT32_MAX comes back to column 0.
    ASSERT_EQ(bench.engine.CreateWindow(0, 0, 1, 10, 1, 20), 0);
    bench.Text("0123456789ABCDEFGHIJ");
    bench.engine.Scroll(kScrollLeft, 3);
    bench.engine.Scroll(kScrollLeft, INT32_MAX);
    EXPECT_EQ(bench.model.Text(0).substr(0, 10), "ABCDEFGHIJ");
    bench.engine.Scroll(kScrollRight, INT32_MAX);
    EXPECT_EQ(bench.model.Text(0).substr(0, 10), "0123456789");
}

TEST(Windows, RefreshWindowRefusesUnknownAndMarqueeWindows) {
    DisplayBench bench({2, 20, 20, 2});
    DisplayEngine& e = bench.engine;
    EXPECT_EQ(e.RefreshWindow(7), 106);
    // Once window 1 has a marquee type, it can be neither refreshed nor given text while current.
    ASSERT_EQ(e.CreateWindow(0, 0, 1, 10, 1, 20), 0);
    ASSERT_EQ(e.SetMarqueeType(kMarqueeLeft), 0);
    EXPECT_EQ(e.RefreshWindow(1), 106);
    EXPECT_EQ(e.CheckDisplayText(0), 106);
}

// Descriptors 3 and 19 are sixteen apart and set the same bit two bytes apart, so each bitmap byte
// carries eight descriptors. State 2 sets both bitmaps; state 1 sets only the on bitmap and clears
// the blink bit.
TEST(Descriptors, BitmapsReachTheDisplay) {
    DisplayBench bench;
    bench.engine.SetDescriptor(3, 2);
    EXPECT_EQ(bench.model.DescriptorOn()[0], 0x10);
    EXPECT_EQ(bench.model.DescriptorBlink()[0], 0x10);
    bench.engine.SetDescriptor(19, 1);
    bench.engine.SetDescriptor(3, 1);
    EXPECT_EQ(bench.model.DescriptorOn(), (std::array<uint8_t, 3>{0x10, 0x00, 0x10}));
    EXPECT_EQ(bench.model.DescriptorBlink(), (std::array<uint8_t, 3>{0, 0, 0}));
    EXPECT_EQ(bench.engine.DescriptorLamps().State(19), 1);
    // Clearing empties both the bitmaps sent to the display and the engine's own lamp states.
    bench.engine.ClearDescriptors();
    EXPECT_EQ(bench.model.DescriptorOn(), (std::array<uint8_t, 3>{0, 0, 0}));
    EXPECT_EQ(bench.engine.DescriptorLamps().State(19), 0);
    EXPECT_TRUE(bench.model.Errors().empty());
}

TEST(DisplayConfigRules, ProfileValuesAreClampedToWhatFramesAndBitmapsHold) {
    // Zero rows and zero columns come back as 2 and 20, and -1 descriptors as 20. The marquee
    // limit follows the fourth value, 3. Oversized values are cut to 255 rows, 117 columns and 20
    // descriptors.
    const DisplayConfig defaults = ClampConfig({0, 0, -1, 3, 0});
    EXPECT_EQ(defaults.deviceRows, 2);
    EXPECT_EQ(defaults.deviceColumns, 20);
    EXPECT_EQ(defaults.deviceDescriptors, 20);
    EXPECT_EQ(defaults.activeMarqueeWindowsLimit, 3);
    const DisplayConfig large = ClampConfig({1000, 200, 30, 0, 0});
    EXPECT_EQ(large.deviceRows, 255);
    EXPECT_EQ(large.deviceColumns, 117);
    EXPECT_EQ(large.deviceDescriptors, 20);

    // A profile of 200 columns still shows text, in rows of 117.
    DisplayBench bench({1, 200, 30, 0});
    bench.Text("wide");
    EXPECT_EQ(bench.model.Text(0).substr(0, 4), "wide");
    EXPECT_EQ(bench.engine.CheckSetDescriptor(20, 1), 106);
    EXPECT_TRUE(bench.model.Errors().empty());
}

}  // namespace
}  // namespace linedisplay
