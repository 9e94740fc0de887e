// Text printed sideways: laid out as one page-mode page, wrapped at the page's length, cut at the
// lines the paper's width holds, tall lines raised, and framed by the page-mode commands.
#include <gtest/gtest.h>

#include <string>

#include "services/portprinter/core/EscapeTranslator.h"
#include "services/portprinter/core/SidewaysPage.h"
#include "tests/common/HexBytes.h"

namespace portprinter {
namespace {

using namespace std::string_literals;

using testhex::Hex;

// text.size() counts embedded NUL bytes, which the cases built with the s suffix rely on.
Bytes Page(const std::string& text, const SidewaysPageSetting& setting) {
    return BuildSidewaysPage(reinterpret_cast<const uint8_t*>(text.data()), text.size(), setting);
}

// Rotation 257 is the case the framing test calls turned right. The line is 576 dots with 24-dot
// spacing, and at most 10 lines are allowed.
SidewaysPageSetting Setting() {
    SidewaysPageSetting s;
    s.rotation = 257;
    s.pageLength = 36;  // three characters at pitch 12
    s.pitch = 12;
    s.doubleBytePitch = 24;
    s.maxLines = 10;
    s.lineWidth = 576;
    s.lineSpacing = 24;
    return s;
}

// The page's lines: what comes between the header (ESC L, ESC W, ESC T, ESC 3) and the trailer.
std::string Lines(const Bytes& page) {
    // The shortest page is the 18-byte header plus the 4-byte trailer, 22 bytes. Anything shorter,
    // including the empty result when no page is made, reads as (no page).
    if (page.size() < 22) return "(no page)";
    return Hex(Bytes(page.begin() + 18, page.end() - 4));
}

TEST(SidewaysPageTest, ThePageIsFramedForItsDirection) {
    struct Case {
        const char* name;
        int32_t rotation;
        bool custom;
        int32_t extraFeed;
        std::string bytes;
    };
    // Only the byte after ESC T differs between 257 and 258. The extra feed, ESC J 0C, follows the
    // header only when custom is set. Bytes 10 and 11, 30 00, give the height 48, twice the 24
    // dots of AB at pitch 12.
    const Case cases[] = {
        {"turned right", 257, false, 0,
         "1B 4C 1B 57 00 00 00 00 40 02 30 00 1B 54 33 1B 33 18 41 42 0A 0C 1B 33 30"},
        {"turned left", 258, false, 0,
         "1B 4C 1B 57 00 00 00 00 40 02 30 00 1B 54 31 1B 33 18 41 42 0A 0C 1B 33 30"},
        {"customised model with its extra feed", 257, true, 12,
         "1B 4C 1B 57 00 00 00 00 40 02 30 00 1B 54 33 1B 33 18 1B 4A 0C 41 42 0A 0C 1B 33 30"},
        {"extra feed only on the customised model", 257, false, 12,
         "1B 4C 1B 57 00 00 00 00 40 02 30 00 1B 54 33 1B 33 18 41 42 0A 0C 1B 33 30"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SidewaysPageSetting s = Setting();
        s.rotation = c.rotation;
        s.custom = c.custom;
        s.extraFeed = c.extraFeed;
        EXPECT_EQ(Hex(Page("AB\r\n", s)), c.bytes);
    }
}

TEST(SidewaysPageTest, LinesWrapAtThePageLengthAndStopAtTheMaximum) {
    struct Case {
        const char* name;
        std::string text;
        int32_t maxLines;
        int32_t characterSet;
        std::string lines;
        int32_t height;  // twice the longest line
    };
    // A line that runs past the 36-dot page ends with ESC d 1 instead of a line feed, so ABCDE
    // becomes ABC and DE, with height 72. A wrapped part uses up a line: with two lines, ABCDEFG
    // keeps ABC and DEF. With code page 874, a Thai base and its two marks count as one character.
    const Case cases[] = {
        {"a line longer than the page wraps", "ABCDE\n", 10, 998, "41 42 43 1B 64 01 44 45 0A", 72},
        {"lines beyond the maximum are dropped", "1\n2\n3\n4\n", 2, 998, "31 0A 32 0A", 24},
        {"a wrapped part counts as a line", "ABCDEFG\nH\n", 2, 998, "41 42 43 1B 64 01 44 45 46 1B 64 01",
         72},
        {"double-byte characters take their pitch", "\x82\xA0\x82\xA2\x82\xA4\n", 10, 932,
         "82 A0 1B 64 01 82 A2 1B 64 01 82 A4 0A", 48},
        {"a Thai character with two marks is one", "\xA1\xD4\xE8\xA1\xA1\xA1\n", 10, 874,
         "A1 D4 E8 A1 A1 1B 64 01 A1 0A", 72},
        {"without its code page the marks are characters", "\xA1\xD4\xE8\xA1\n", 10, 998,
         "A1 D4 E8 1B 64 01 A1 0A", 72},
        {"the last line needs no line feed", "AB\nC", 10, 998, "41 42 0A 43", 48},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SidewaysPageSetting s = Setting();
        s.maxLines = c.maxLines;
        s.characterSet = c.characterSet;
        const Bytes page = Page(c.text, s);
        EXPECT_EQ(Lines(page), c.lines);
        ASSERT_GE(page.size(), 12u);
        // The height is stored low byte first in bytes 10 and 11.
        EXPECT_EQ(page[10] | page[11] << 8, c.height);
    }
}

TEST(SidewaysPageTest, CharacterSizeWidensCharactersAndRaisesTallLines) {
    struct Case {
        const char* name;
        std::string text;
        bool custom;
        std::string lines;
    };
    // A tall line is raised by ESC d with one less than its height factor. It goes at the start of
    // each tall line, after any wrap that ended the previous one. The s suffix keeps the embedded
    // NUL of ESC ! 0 inside the string.
    const Case cases[] = {
        // GS ! 0x11: twice as wide and high; 24 dots a character, a 36-dot page holds one.
        {"double size",
         "\x1D!\x11"
         "AB\n",
         false, "1B 64 01 1D 21 11 41 1B 64 01 1B 64 01 42 0A"},
        {"the customised model raises nothing",
         "\x1D!\x11"
         "AB\n",
         true, "1D 21 11 41 1B 64 01 42 0A"},
        {"three times high, normal width",
         "\x1D!\x02"
         "ABC\n",
         false, "1B 64 02 1D 21 02 41 42 43 0A"},
        // ESC ! without its size bits clears both nibbles, on the line too while it has no character.
        {"cleared before the first character",
         "\x1D!\x11\x1B!\x00"
         "ABC\n"s,
         false, "1D 21 11 1B 21 00 41 42 43 0A"},
        {"cleared after a character, the line stays tall",
         "\x1D!\x01"
         "A\x1B!\x00"
         "BC\n"s,
         false, "1B 64 01 1D 21 01 41 1B 21 00 42 43 0A"},
        {"ESC ! keeps the width its bit names, not the height",
         "\x1D!\x11\x1B!\x10"
         "AB\n",
         false, "1D 21 11 1B 21 10 41 1B 64 01 42 0A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SidewaysPageSetting s = Setting();
        s.custom = c.custom;
        EXPECT_EQ(Lines(Page(c.text, s)), c.lines);
    }
}

// Had any argument byte been measured, ABC would no longer fit the 36-dot page and a wrap would
// appear.
TEST(SidewaysPageTest, CommandBytesAreNotCharacters) {
    // ESC $ takes three bytes, GS ( six, FS ! two: none of them is measured.
    const std::string text =
        std::string("\x1B$\x41\x42") + "\x1D(\x41\x42\x43\x44\x45" + "\x1C!\x41" + "ABC\n";
    EXPECT_EQ(Lines(Page(text, Setting())), "1B 24 41 42 1D 28 41 42 43 44 45 1C 21 41 41 42 43 0A");
}

TEST(SidewaysPageTest, NothingPrintableMakesNoPage) {
    // Text with nothing to print, even a line end or a lone ESC, gives no page at all rather than
    // an empty frame. So do zero maximum lines and a null text with a nonzero size.
    for (const std::string& text : {""s, "\n\n"s, "\x1B!\x00\r\n"s, "\x1B"s}) {
        EXPECT_TRUE(Page(text, Setting()).empty()) << Hex(Bytes(text.begin(), text.end()));
    }
    SidewaysPageSetting none = Setting();
    none.maxLines = 0;
    EXPECT_TRUE(Page("AB\n", none).empty());
    EXPECT_TRUE(BuildSidewaysPage(nullptr, 5, Setting()).empty());
}

// Each line is three A plus its 3-byte wrap, and the line count is unbounded, so only the buffer
// limits the page. The page must stay within kWorkBufferSize, come within 32 bytes of it, and
// still end with the 4-byte trailer.
TEST(SidewaysPageTest, ALongTextIsCutSoThatTheTrailerFits) {
    SidewaysPageSetting s = Setting();
    s.maxLines = 1 << 20;
    const Bytes page = Page(std::string(200000, 'A'), s);
    ASSERT_LE(page.size(), kWorkBufferSize);
    EXPECT_GT(page.size(), kWorkBufferSize - 32);
    EXPECT_EQ(Hex(Bytes(page.end() - 4, page.end())), "0C 1B 33 30");
    // Whole lines only: the last one ends with its wrap.
    EXPECT_EQ(Hex(Bytes(page.end() - 7, page.end() - 4)), "1B 64 01");
}

// From the rows: without px620, the pitch is 12 when sidewaysMaxChars is 69 and 9 otherwise. With
// px620, font index 0 gives 12 (13 on a 546-dot line), 1 gives 10 and 2 gives 8, and every row's
// double-byte pitch is twice the pitch. The page length is 831, except 1108 for a custom px620 on
// a 384- or 420-dot line. The extra feed is kept only when custom is set.
TEST(SidewaysPageTest, TheModelGivesPageLengthAndPitch) {
    struct Case {
        const char* name;
        bool px620, custom;
        int32_t lineWidth, fontIndex, sidewaysMaxChars, extraFeed;
        int32_t pageLength, pitch, doubleBytePitch, feed;
    };
    const Case cases[] = {
        {"PX520, 69 characters", false, false, 576, 0, 69, 0, 831, 12, 24, 0},
        {"PX520, otherwise", false, false, 576, 0, 92, 0, 831, 9, 24, 0},
        {"PX620, font A", true, false, 576, 0, 0, 0, 831, 12, 24, 0},
        {"PX620, font A on 546 dots", true, false, 546, 0, 0, 0, 831, 13, 26, 0},
        {"PX620, font B", true, false, 576, 1, 0, 0, 831, 10, 20, 0},
        {"PX620, font B 16 dots", true, false, 576, 2, 0, 0, 831, 8, 16, 0},
        {"customised PX620 on 384 dots", true, true, 384, 0, 0, 12, 1108, 12, 24, 12},
        {"customised PX620 on 420 dots", true, true, 420, 0, 0, 0, 1108, 12, 24, 0},
        {"customised PX620 on 576 dots", true, true, 576, 0, 0, 0, 831, 12, 24, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReceiptModel model;
        model.px620 = c.px620;
        model.custom = c.custom;
        ReceiptLines lines;
        lines.lineWidth = c.lineWidth;
        lines.fontIndex = c.fontIndex;
        lines.sidewaysMaxChars = c.sidewaysMaxChars;
        lines.sidewaysExtraFeed = c.extraFeed;
        lines.sidewaysMaxLines = 17;
        lines.lineSpacing = 30;
        const SidewaysPageSetting s = SidewaysPageSettingOf(model, lines, 932, 258);
        EXPECT_EQ(s.pageLength, c.pageLength);
        EXPECT_EQ(s.pitch, c.pitch);
        EXPECT_EQ(s.doubleBytePitch, c.doubleBytePitch);
        EXPECT_EQ(s.extraFeed, c.feed);
        EXPECT_EQ(s.custom, c.custom);
        EXPECT_EQ(s.maxLines, 17);
        EXPECT_EQ(s.rotation, 258);
    }
}

}  // namespace
}  // namespace portprinter
