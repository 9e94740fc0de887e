// The dump dialog's texts, placement and frame, without a window.
#include <gtest/gtest.h>

#include "trace/core/DumpDialogLayout.h"

namespace tracewriter {
namespace {

// Code pages 1252 and 437 both give the English texts and 932 gives the Japanese ones. The English
// completion text ends in two lines of four spaces each.
TEST(DumpDialogText, ChosenByStageAndCodePage) {
    EXPECT_EQ(DumpDialogText(DumpStage::Collecting, 1252), u"OPOS Trace\nLogFile Writing\nPlease wait.");
    EXPECT_EQ(
        DumpDialogText(DumpStage::Completion, 437),
        u"OPOS Trace\nLogging Done\nPlease terminate and shutdown\nthen turn off this terminal.\n    \n    ");
    EXPECT_EQ(DumpDialogText(DumpStage::Collecting, 932),
              u"ダンプ収集\nダンプ収集中。\nしばらくお待ちください。");
    // Only the first 14 UTF-16 units are compared: the five-character title, one newline and the
    // eight-character first body line.
    EXPECT_EQ(DumpDialogText(DumpStage::Completion, 932).substr(0, 14), u"ダンプ収集\nダンプ収集完了。");
}

TEST(DumpDialogText, SplitsTitleBodyAndLines) {
    // The text up to the first newline becomes the title, and everything after that newline
    // becomes the body.
    const DialogText text = SplitDialogText(DumpDialogText(DumpStage::Completion, 1252));
    EXPECT_EQ(text.title, u"OPOS Trace");
    EXPECT_EQ(text.body,
              u"Logging Done\nPlease terminate and shutdown\nthen turn off this terminal.\n    \n    ");
    // lineFeeds counts every newline of the whole text, the title's included. Five feeds therefore
    // give six lines, title first, and the trailing all-space line is kept rather than dropped.
    EXPECT_EQ(text.lineFeeds, 5);
    ASSERT_EQ(text.lines.size(), 6u);
    EXPECT_EQ(text.lines[5], u"    ");

    // A text with no newline is all title, with an empty body and a feed count of zero.
    const DialogText single = SplitDialogText(u"Only");
    EXPECT_EQ(single.title, u"Only");
    EXPECT_EQ(single.body, u"");
    EXPECT_EQ(single.lineFeeds, 0);
}

TEST(DumpDialogLayout, SizeAndPlaces) {
    // u = 8: m = 48, h = 18; two line feeds.
    const DialogLayout layout = ComputeDialogLayout(200, 2, 8, 1024, 768);
    // The width is the text width plus four margins: 200 + 192 = 392.
    EXPECT_EQ(layout.width, 200 + 4 * 48);
    // With two line feeds the height is two margins plus four line heights: 96 + 72 = 168.
    EXPECT_EQ(layout.height, 2 * 48 + 18 * 4);
    // The window is centred on the screen: left = (1024 - 392) / 2 = 316 and top = (768 - 168) / 2
    // = 300.
    EXPECT_EQ(layout.window,
              (Rect{(1024 - 392) / 2, (768 - 168) / 2, (1024 - 392) / 2 + 392, (768 - 168) / 2 + 168}));
    // The title starts two margins in and one margin down, spans the window width less four
    // margins (200), and is one line high.
    EXPECT_EQ(layout.title, (Rect{96, 48, 96 + 392 - 192, 48 + 18}));
    // The body ends one margin above the bottom and is two line heights tall, so it runs from 84
    // to 120. It is as wide as the text.
    EXPECT_EQ(layout.body, (Rect{96, 168 - 36 - 48, 96 + 200, 168 - 48}));

    // No line feed: no extra line. A small screen bounds both sizes.
    EXPECT_EQ(ComputeDialogLayout(10, 0, 8, 1024, 768).height, 2 * 48 + 18);
    // A 2000-wide text with five feeds would outgrow a 640 by 100 screen, so both sizes are cut to
    // the screen and the window starts at x = 0.
    const DialogLayout small = ComputeDialogLayout(2000, 5, 8, 640, 100);
    EXPECT_EQ(small.width, 640);
    EXPECT_EQ(small.height, 100);
    EXPECT_EQ(small.window.left, 0);
}

TEST(DumpDialogFrame, BevelBandsMeetAtTheCentre) {
    // Each band is a six-point outline. The two bands share the outer corners (100,0) and (0,40),
    // and the inner edge is inset by the bevel width of 5.
    const Bevel bevel = ComputeBevel({0, 0, 100, 40}, 5);
    const std::array<Point, 6> upperLeft{{{0, 0}, {100, 0}, {95, 5}, {5, 5}, {5, 35}, {0, 40}}};
    const std::array<Point, 6> lowerRight{{{100, 40}, {100, 0}, {95, 5}, {95, 35}, {5, 35}, {0, 40}}};
    EXPECT_EQ(bevel.upperLeft, upperLeft);
    EXPECT_EQ(bevel.lowerRight, lowerRight);
    // Wider than half the rectangle: the inner corners stop at the centre.
    const Bevel thin = ComputeBevel({0, 0, 8, 6}, 5);
    EXPECT_EQ(thin.upperLeft[2], (Point{4, 3}));
    EXPECT_EQ(thin.upperLeft[4], (Point{4, 3}));

    // The frame is three bevels: a raised one at the full rectangle, a sunken one inset by 10, and
    // a raised one inset by 11.
    const auto frame = DialogFrame({0, 0, 300, 200});
    EXPECT_EQ(frame[0].rect, (Rect{0, 0, 300, 200}));
    EXPECT_TRUE(frame[0].raised);
    EXPECT_EQ(frame[0].width, 5);
    EXPECT_EQ(frame[1].rect, (Rect{10, 10, 290, 190}));
    EXPECT_FALSE(frame[1].raised);
    EXPECT_EQ(frame[2].rect, (Rect{11, 11, 289, 189}));
    EXPECT_TRUE(frame[2].raised);
}

}  // namespace
}  // namespace tracewriter
