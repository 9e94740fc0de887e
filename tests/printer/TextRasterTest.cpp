// Text drawn into a raster by the system's fonts (under Wine, its own): checked by shape, since the
// glyphs are the font's.
#include "services/printer/TextRaster.h"

#include <gtest/gtest.h>

namespace printer {
namespace {

int BlackIn(const MonoBitmap& r, int32_t fromX, int32_t toX) {
    int count = 0;
    for (int32_t y = 0; y < r.height; ++y) {
        for (int32_t x = fromX; x < toX && x < r.width; ++x) count += r.Black(x, y) ? 1 : 0;
    }
    return count;
}

TEST(TextRasterTest, EachCharacterInksItsOwnCell) {
    MonoBitmap r;
    ASSERT_EQ(RenderTextRaster("H H", 10, 64, 16, 0, "", r), 0);
    EXPECT_EQ(r.width, 64);
    EXPECT_EQ(r.height, 16);
    EXPECT_GE(r.stride, 8u);
    EXPECT_GT(BlackIn(r, 0, 10), 0);    // H
    EXPECT_EQ(BlackIn(r, 10, 20), 0);   // the space
    EXPECT_GT(BlackIn(r, 20, 30), 0);   // H
    EXPECT_EQ(BlackIn(r, 30, 64), 0);   // nothing past the text
}

TEST(TextRasterTest, AnEmptyTextIsAWhiteRasterAndBadSizesFail) {
    MonoBitmap r;
    ASSERT_EQ(RenderTextRaster("", 10, 40, 16, 932, "", r), 0);
    EXPECT_EQ(BlackIn(r, 0, 40), 0);
    EXPECT_EQ(RenderTextRaster("x", 10, 0, 16, 0, "", r), 111);
    EXPECT_EQ(RenderTextRaster("x", 10, 1 << 20, 16, 0, "", r), 111);
    EXPECT_TRUE(r.bits.empty());
}

}  // namespace
}  // namespace printer
