/*
 * Picks the dump dialog's text for a stage and code page and splits it into a title, a body and
 * the lines to measure. It then turns the widest measured line and the line-feed count into a
 * window centred on the screen, with title and body rectangles inside it. ComputeBevel and
 * DialogFrame give the polygon points of the bevels painted around the client area.
 */
#include "trace/core/DumpDialogLayout.h"

#include <algorithm>

namespace tracewriter {

std::u16string_view DumpDialogText(DumpStage stage, uint32_t ansiCodePage) {
    // Code page 932 selects the Japanese texts and any other code page the English ones. The lines
    // of spaces at the end of each completion text count as line feeds, so they make the body
    // taller.
    const bool japanese = ansiCodePage == 932;
    if (stage == DumpStage::Collecting) {
        return japanese ? u"ダンプ収集\nダンプ収集中。\nしばらくお待ちください。"
                        : u"OPOS Trace\nLogFile Writing\nPlease wait.";
    }
    return japanese ? u"ダンプ収集\nダンプ収集完了。\nすみやかに業務を終了し、電源を切断し、\n当社技術員に連"
                      u"絡して下さい。\n    \n    "
                    : u"OPOS Trace\nLogging Done\nPlease terminate and shutdown\nthen turn off this "
                      u"terminal.\n    \n    ";
}

// For "A\nB\nC" this gives title "A", body "B\nC", lines {"A","B","C"} and lineFeeds 2. An empty
// text gives one empty line and no feeds.
DialogText SplitDialogText(std::u16string_view text) {
    DialogText result;
    const size_t firstFeed = text.find(u'\n');
    result.title = text.substr(0, firstFeed);
    if (firstFeed != std::u16string_view::npos) result.body = text.substr(firstFeed + 1);
    size_t start = 0;
    for (;;) {
        const size_t feed = text.find(u'\n', start);
        // With npos as the count, substr takes the rest of the text.
        result.lines.push_back(text.substr(start, feed == std::u16string_view::npos ? feed : feed - start));
        if (feed == std::u16string_view::npos) break;
        ++result.lineFeeds;
        start = feed + 1;
    }
    return result;
}

DialogLayout ComputeDialogLayout(int32_t widestLine, int32_t lineFeeds, int32_t baseUnitX,
                                 int32_t screenWidth, int32_t screenHeight) {
    const int32_t m = 6 * baseUnitX;
    const int32_t h = 9 * baseUnitX / 4;
    const int32_t n = lineFeeds;
    DialogLayout layout;
    // The window's size is kept in 16 bits.
    layout.width = static_cast<uint16_t>(std::min(screenWidth, widestLine + 4 * m));
    // The title line and n body lines, plus one extra line of gap when there is a body. With
    // baseUnitX 8 (m 48, h 18), widestLine 300 and 2 feeds, this gives width 492 and height 168.
    // On a 1024×768 screen the window's left edge is 266 and its top 300.
    layout.height = static_cast<uint16_t>(std::min(screenHeight, 2 * m + h * (n + 1 + (n > 0 ? 1 : 0))));
    const int32_t left = (screenWidth - layout.width) / 2;
    const int32_t top = (screenHeight - layout.height) / 2;
    layout.window = {left, top, left + layout.width, top + layout.height};
    layout.title = {2 * m, m, 2 * m + layout.width - 4 * m, m + h};
    // The body is anchored m above the bottom. In the example it spans 84..120, below the title at
    // 48..66.
    const int32_t bodyTop = layout.height - h * n - m;
    layout.body = {2 * m, bodyTop, 2 * m + layout.width - 4 * m, bodyTop + h * n};
    return layout;
}

// The inner corners stop at the centre, so a bevel wider than half the rectangle meets in the
// middle instead of crossing over. For {0,0,10,10} with width 8, every inner corner is (5,5).
Bevel ComputeBevel(const Rect& r, int32_t w) {
    const int32_t cx = (r.left + r.right) / 2;
    const int32_t cy = (r.top + r.bottom) / 2;
    const int32_t innerLeft = std::min(r.left + w, cx);
    const int32_t innerTop = std::min(r.top + w, cy);
    const int32_t innerRight = std::max(r.right - w, cx);
    const int32_t innerBottom = std::max(r.bottom - w, cy);
    Bevel bevel;
    bevel.upperLeft = {{{r.left, r.top},
                        {r.right, r.top},
                        {innerRight, innerTop},
                        {innerLeft, innerTop},
                        {innerLeft, innerBottom},
                        {r.left, r.bottom}}};
    bevel.lowerRight = {{{r.right, r.bottom},
                         {r.right, r.top},
                         {innerRight, innerTop},
                         {innerRight, innerBottom},
                         {innerLeft, innerBottom},
                         {r.left, r.bottom}}};
    return bevel;
}

std::array<FrameBevel, 3> DialogFrame(const Rect& c) {
    // For client {0,0,200,100} this gives inner {10,10,190,90} and innermost {11,11,189,89}.
    const Rect inner{c.left + 10, c.top + 10, c.right - 10, c.bottom - 10};
    const Rect innermost{inner.left + 1, inner.top + 1, inner.right - 1, inner.bottom - 1};
    return {{{c, 5, true}, {inner, 1, false}, {innermost, 1, true}}};
}

}  // namespace tracewriter
