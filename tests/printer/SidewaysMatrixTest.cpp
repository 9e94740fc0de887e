/*
 * Tests BuildSidewaysMatrix, which lays a station's text into a grid of lines by cells with a flag
 * nibble per cell, and AppendModeChanges, which appends the codes that switch one set of flags to
 * another. Each case compares the used rows, shown as cells and flags, and the widest used cell
 * count. One test checks that the requested sizes are clamped.
 */
#include "services/printer/core/SidewaysMatrix.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace printer;

// A receipt station with two fonts, bold support and a feed spacing of 24. Cases copy it and
// change one field.
StationText Narrow() {
    StationText s;
    s.station = kStationReceipt;
    s.fontTypeCount = 2;
    s.boldCapable = true;
    s.feedSpacing = 24;
    return s;
}

// The text from a buffer of exactly its size, so that a read past the end is caught.
SidewaysMatrix Lay(const StationText& s, const std::string& text, int32_t lines, int32_t chars) {
    // An empty text still gets a one-byte buffer, while the length passed is 0. The font starts at
    // the station's default.
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[text.empty() ? 1 : text.size()]);
    std::copy(text.begin(), text.end(), bytes.get());
    int32_t font = s.defaultFont;
    return BuildSidewaysMatrix(s, bytes.get(), text.size(), font, lines, chars);
}

// Each used row as "cells/flags", the flags as one hex digit per cell.
std::vector<std::string> Rows(const SidewaysMatrix& m) {
    // Only lines up to usedLines are shown, so trailing unused lines never appear. Each flag
    // nibble is one hex digit, for example 0x0E shows as E.
    std::vector<std::string> rows;
    for (int32_t line = 0; line < m.usedLines; ++line) {
        std::string cells, flags;
        for (int32_t cell = 0; cell < m.chars; ++cell) {
            cells += static_cast<char>(m.Cell(line, cell));
            flags += "0123456789ABCDEF"[m.Flags(line, cell) & 0x0F];
        }
        rows.push_back(cells + "/" + flags);
    }
    return rows;
}

struct MatrixCase {
    const char* what;
    StationText station;
    std::string text;
    int32_t lines, chars;
    std::vector<std::string> rows;
    int32_t widest;
};

TEST(SidewaysMatrix, CellsAndFlags) {
    StationText wrap = Narrow();
    wrap.wrapRound = true;
    StationText chinese = Narrow();
    chinese.characterSet = 936;
    StationText kanji = Narrow();
    kanji.characterSet = 932;
    kanji.capCharacterSet = kCapCharacterSetKanji;
    StationText logo = Narrow();
    logo.topLogo = "L\x1b|N\x1b|tL";
    StationText noSpacing = Narrow();
    noSpacing.feedSpacing = 0;
    // In the first case, "AB\nCD" in 4 lines of 4 cells gives two used rows padded with blanks,
    // and the widest row uses 2 cells.
    const MatrixCase cases[] = {
        {"lines", Narrow(), "AB\nCD", 4, 4, {"AB  /0000", "CD  /0000"}, 2},
        {"double width pairs", Narrow(), "\x1b|2C" "ABC", 1, 8, {"AB  C   /44004000"}, 5},
        {"double height", Narrow(), "\x1b|3C" "AB", 1, 4, {"AB  /8800"}, 2},
        {"double byte at an odd cell", chinese, "A\xB0\xA1", 1, 4, {"A \xB0\xA1/0011"}, 4},
        {"double-width double byte", chinese, "\x1b|2C\xB0\xA1" "A", 1, 8, {"\xB0\xA1  A   /55004000"}, 5},
        {"Shift JIS as JIS", kanji, "\x82\xA0", 1, 2, {"\x24\x22/11"}, 2},
        {"Shift JIS lead at the end", kanji, "A\x82", 1, 2, {"A /00"}, 1},
        {"cut off without wrap", Narrow(), "ABCDEF\nG", 2, 4, {"ABCD/0000", "G   /0000"}, 4},
        {"wrap", wrap, "ABCDEF", 2, 4, {"ABCD/0000", "EF  /0000"}, 4},
        {"double width that does not fit", wrap, "AB\x1b|2C" "C", 2, 3, {"AB /000", "C  /400"}, 3},
        {"second CR leaves an empty line", Narrow(), "A\r\rB", 3, 2, {"A /00", "  /00", "B /00"}, 1},
        {"CR LF is one line end", Narrow(), "A\r\nB", 3, 2, {"A /00", "B /00"}, 1},
        {"line feed skips lines", Narrow(), "A\x1b|2lF" "B", 4, 2, {"A /00", "  /00", "  /00", "B /00"}, 1},
        {"unit feed without spacing", noSpacing, "A\x1b|100uF" "B", 4, 2, {"AB/00"}, 2},
        {"bold and its blanks", Narrow(), "\x1b|bC\x1b|2C" "AB", 1, 6, {"AB    /662200"}, 4},
        {"normal", Narrow(), "\x1b|bC\x1b|4C" "A\x1b|N" "BC", 1, 6, {"AB  C /EE0000"}, 5},
        {"second character takes the pair's flags", Narrow(), "\x1b|2fT" "AB\x1b|0fT" "CD", 1, 4, {"ABCD/2200"}, 4},
        {"line limit", Narrow(), "A\nB\nC", 2, 2, {"A /00", "B /00"}, 1},
        {"logo with the attributes in force", logo, "\x1b|bC" "X\x1b|tLY", 1, 4, {"XLY /2220"}, 3},
        {"nothing fits an empty line", wrap, "\x1b|2C" "AB", 2, 1, {}, 0},
        {"no cells", Narrow(), "AB", 2, 0, {}, 0},
        {"NUL ends the text", Narrow(), std::string("A\0B", 3), 1, 2, {"A /00"}, 1},
    };
    // Each case is laid out from its own exactly sized buffer, and its description labels any
    // failure.
    for (const MatrixCase& c : cases) {
        const SidewaysMatrix m = Lay(c.station, c.text, c.lines, c.chars);
        EXPECT_EQ(Rows(m), c.rows) << c.what;
        EXPECT_EQ(m.widestCells, c.widest) << c.what;
    }
}

TEST(SidewaysMatrix, ProfileSizesAreBounded) {
    // INT32_MAX requests are clamped to kMaxSidewaysLines and kMaxSidewaysChars. Negative ones
    // give no cells at all.
    const SidewaysMatrix m = Lay(Narrow(), "A", INT32_MAX, INT32_MAX);
    EXPECT_EQ(m.lines, kMaxSidewaysLines);
    EXPECT_EQ(m.chars, kMaxSidewaysChars);
    const SidewaysMatrix negative = Lay(Narrow(), "A", -1, -1);
    EXPECT_EQ(negative.cells.size(), 0u);
}

TEST(SidewaysMatrix, ModeChangesBetweenCells) {
    const struct {
        uint8_t from, to;
        bool thai;
        std::vector<uint8_t> codes;
    } cases[] = {
        {0x00, 0x0F, false, {0x0E, 0x0F, 0x1B, 0x1E}},
        {0x05, 0x00, true, {0x07, 0x0F}},
        {0x06, 0x0C, false, {0x1B, 0x1E}},
        {0x0A, 0x0A, false, {}},
    };
    // Each case turns one flag set into another, with or without Thai. Equal flags must append
    // nothing.
    for (const auto& c : cases) {
        std::vector<uint8_t> out;
        AppendModeChanges(c.from, c.to, c.thai, out);
        EXPECT_EQ(out, c.codes) << int(c.from) << "->" << int(c.to);
    }
}

}  // namespace
