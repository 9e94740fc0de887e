/*
 * Checks DisplayEngine::Refresh against the model display. Each row of each plane goes out as its
 * own frame: attribute frames (command 0x08) come before character frames (0x05), and byte 5 holds
 * the row number counted from 1. A refresh sends only the rows and planes that changed, unless the
 * planes were invalidated. Lead marks stay in the planes, and bytes the character set cannot show
 * arrive as blanks.
 */
#include "services/linedisplay/core/Refresh.h"

#include <gtest/gtest.h>

#include "tests/linedisplay/ModelLine.h"

namespace linedisplay {
namespace {

using displaysim::DisplayBench;

// Takes each frame's command byte (index 4) and row byte (index 5), in sending order.
std::vector<std::pair<uint8_t, uint8_t>> CommandsAndRows(const displaysim::DisplayDeviceModel& model) {
    std::vector<std::pair<uint8_t, uint8_t>> sent;
    for (const auto& frame : model.Frames()) {
        sent.emplace_back(frame[4], frame[5]);
    }
    return sent;
}

TEST(Refresh, FirstRefreshSendsEveryRowAttributesFirst) {
    DisplayBench bench;
    // The first refresh sends 4 frames: 2 rows times 2 planes, each frame 20 columns plus 7 bytes.
    EXPECT_EQ(bench.engine.Refresh(), 4);
    const std::vector<std::pair<uint8_t, uint8_t>> expected{{0x08, 1}, {0x05, 1}, {0x08, 2}, {0x05, 2}};
    EXPECT_EQ(CommandsAndRows(bench.model), expected);
    for (const auto& frame : bench.model.Frames()) {
        EXPECT_EQ(frame.size(), 20u + 7u);
    }
    bench.model.ClearFrames();
    EXPECT_EQ(bench.engine.Refresh(), 0);
    EXPECT_TRUE(bench.model.Frames().empty());
}

// After the display was invalidated (start, brightness back to 100, power back) every row goes out,
// whatever its bytes: a row of the shadows' own fill byte too.
TEST(Refresh, InvalidatedDisplaySendsEveryRowWhateverItHolds) {
    // The row filled while blank is recorded as sent although the frame was dropped. Only
    // Invalidate makes the next refresh send it, together with the other 3 row frames.
    DisplayBench bench;
    bench.Settle();
    bench.engine.SetBrightness(0);
    bench.engine.Planes().characters.FillRow(0, 'x');
    bench.engine.Refresh();  // dropped while blank, yet counted as sent
    bench.engine.SetBrightness(100);
    bench.model.ClearFrames();
    bench.engine.Planes().Invalidate();
    EXPECT_EQ(bench.engine.Refresh(), 4);
    EXPECT_EQ(bench.model.Text(0), std::string(20, 'x'));
    bench.model.ClearFrames();
    EXPECT_EQ(bench.engine.Refresh(), 0);
    EXPECT_TRUE(bench.model.Frames().empty());
}

// A character change in row 0 sends only that row's character frame, numbered 1. An attribute
// change in row 1 sends only its attribute frame, numbered 2.
TEST(Refresh, OnlyChangedRowsAndPlanesAreSent) {
    DisplayBench bench;
    bench.Settle();
    DisplayPlanes& planes = bench.engine.Planes();
    planes.characters.At(0, 5) = 'Q';
    planes.attributes.At(1, 0) = 1;
    bench.engine.Refresh();
    const std::vector<std::pair<uint8_t, uint8_t>> expected{{0x05, 1}, {0x08, 2}};
    EXPECT_EQ(CommandsAndRows(bench.model), expected);
    EXPECT_EQ(bench.model.Text(0), "     Q              ");
    EXPECT_EQ(bench.model.Attributes(1)[0], 1);
}

// The model receives attribute 1 without the kLeadMark bit, while the plane keeps the mark. The
// second refresh sends nothing, so the mark does not count as a change.
TEST(Refresh, LeadMarksStayHomeAndDoNotResendTheRow) {
    DisplayBench bench;
    bench.Settle();
    bench.engine.Planes().attributes.At(0, 3) = kLeadMark | 1;
    bench.engine.Refresh();
    ASSERT_EQ(bench.model.Frames().size(), 1u);
    EXPECT_EQ(bench.model.Attributes(0)[3], 1);
    EXPECT_TRUE(bench.model.Errors().empty());
    bench.model.ClearFrames();
    bench.engine.Refresh();
    EXPECT_TRUE(bench.model.Frames().empty());
}

TEST(Refresh, BytesTheCharacterSetCannotShowGoAsBlanks) {
    // In the first two modes some bytes reach the model as blanks while the rest pass unchanged;
    // in the third mode every byte passes.
    struct Case {
        CharacterMode mode;
        std::vector<uint8_t> bytes;
        std::string shown;
    };
    const Case cases[] = {
        {{932, kCapCharacterSetKanji}, {0x01, 0x41, 0x82, 0xA0, 0xFD}, " A\x82\xA0 "},
        {{949, 998}, {0x01, 0x41, 0xA1, 0x80, 0xFF}, " A\xA1  "},
        {{101, 998},
         {0x01, 0x41, 0x80, 0xFF, 0xFD},
         "\x01"
         "A\x80\xFF\xFD"},
    };
    for (const Case& c : cases) {
        DisplayBench bench;
        bench.engine.SetCharacterMode(c.mode);
        bench.Settle();
        // The bytes go straight into row 1 of the character plane, without PrepareText.
        std::copy(c.bytes.begin(), c.bytes.end(), bench.engine.Planes().characters.Row(1));
        bench.engine.Refresh();
        // Only the first bytes.size() columns are compared; the rest stay blank.
        EXPECT_EQ(bench.model.Text(1).substr(0, c.bytes.size()), c.shown) << c.mode.characterSet;
        // The plane keeps what the windows put there, so an unchanged row is not sent again.
        bench.model.ClearFrames();
        bench.engine.Refresh();
        EXPECT_TRUE(bench.model.Frames().empty());
    }
}

}  // namespace
}  // namespace linedisplay
