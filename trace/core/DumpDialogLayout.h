// What the dump dialog shows and where: its texts by stage and code page, the placement computed
// from the measured lines, and the bevelled frame it paints.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace tracewriter {

enum class DumpStage { Collecting = 1, Completion = 2 };

// The whole text; its first line is the title.
std::u16string_view DumpDialogText(DumpStage stage, uint32_t ansiCodePage);

struct DialogText {
    std::u16string_view title;  // up to the first line feed (all of it without one)
    std::u16string_view body;   // after the first line feed
    int32_t lineFeeds = 0;
    std::vector<std::u16string_view> lines;  // every line, to be measured
};
DialogText SplitDialogText(std::u16string_view text);

struct Rect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    bool operator==(const Rect& o) const {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
};

struct DialogLayout {
    int32_t width = 0;
    int32_t height = 0;
    Rect window;  // centred on the screen
    Rect title;   // static 101
    Rect body;    // static 102
};

// widestLine in pixels; baseUnitX is the horizontal dialog base unit.
DialogLayout ComputeDialogLayout(int32_t widestLine, int32_t lineFeeds, int32_t baseUnitX,
                                 int32_t screenWidth, int32_t screenHeight);

struct Point {
    int32_t x = 0;
    int32_t y = 0;
    bool operator==(const Point& o) const { return x == o.x && y == o.y; }
};

// The two six-point bands of a bevel of width w on a rectangle.
struct Bevel {
    std::array<Point, 6> upperLeft;
    std::array<Point, 6> lowerRight;
};
Bevel ComputeBevel(const Rect& rect, int32_t width);

// The frame: raised 5 on the client rectangle, sunken 1 inside by 10, raised 1 inside by 11.
struct FrameBevel {
    Rect rect;
    int32_t width;
    bool raised;
};
std::array<FrameBevel, 3> DialogFrame(const Rect& client);

}  // namespace tracewriter
