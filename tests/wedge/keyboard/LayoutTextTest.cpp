/*
 * Drives the layout text parser, which reads lines holding a LayoutName key or position=code
 * items. It starts a new table at each named section that follows keys, and fills at most capacity
 * tables of the given size and numbering. Comments, blank lines and malformed items are skipped
 * one by one, while oversized text fails as a whole and a table that cannot be made is refused.
 * The helpers read cells back and list the cells that differ from a fresh table, so each case can
 * show exactly which items took effect.
 */
#include "services/wedge/keyboard/core/LayoutText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/core/ResultCodes.h"

namespace wedge {
namespace {

// The defaults give four slots of 2 x 16 tables read as single-byte text. The numbering is left at
// its default, which counts from 2001 as the untouched cells below show.
LayoutTextOptions Options(size_t capacity = 4, int32_t rows = 2, int32_t columns = 16, bool shiftJis = false) {
    return LayoutTextOptions{rows, columns, capacity, shiftJis};
}

// Reads a cell whatever the result; it is used only on positions inside the table.
KeyCell Cell(const CKeyLayout& table, int32_t position) {
    KeyCell cell;
    table.GetKey(position, &cell.key, &cell.code, &cell.extra);
    return cell;
}

// The cells that differ from a fresh table of the same size.
std::vector<std::pair<int32_t, KeyCell>> SetCells(const CKeyLayout& table) {
    // The fresh table uses Create's default numbering, so this comparison suits only tables
    // numbered the same way. Pairs come out in row-major order, keyed by each cell's position.
    CKeyLayout fresh;
    fresh.Create(table.Rows(), table.Columns());
    std::vector<std::pair<int32_t, KeyCell>> set;
    for (size_t i = 0; i < table.Cells().size(); ++i) {
        if (!(table.Cells()[i] == fresh.Cells()[i])) set.emplace_back(table.Cells()[i].key, table.Cells()[i]);
    }
    return set;
}

TEST(LayoutText, OneTableWithTwoKeys) {
    const LayoutTextResult out = ParseLayoutText("LayoutName=Grocery\n0x0000=3001, 0x0001=3002\n", Options());
    EXPECT_EQ(out.result, OPOS_SUCCESS);
    ASSERT_EQ(out.tables.size(), 1u);
    const CKeyLayout& table = out.tables[0];
    EXPECT_EQ(table.Name(), "Grocery");
    EXPECT_EQ(table.Rows(), 2);
    EXPECT_EQ(table.Columns(), 16);
    EXPECT_EQ(Cell(table, 0x0000), (KeyCell{0, 3001, 0}));
    EXPECT_EQ(Cell(table, 0x0001), (KeyCell{1, 3002, 0}));
    // An untouched cell keeps Create's code, 2001 + 2 = 2003.
    EXPECT_EQ(Cell(table, 0x0002), (KeyCell{2, 2003, 0}));
}

TEST(LayoutText, FileLayoutAroundTheKeys) {
    const std::string text =
        "# store layout\r\n"
        "\r\n"
        "  layoutname =  Deli  counter\r\n"
        "\t0x0000 = 0x0BB9 ,0x0101=3002\r\n"
        "=0x0002=9\r\n"
        "#0x0003=9\r\n"
        "0x0004=4;0x0005=5\r\n"
        "0x0006=6";
    // The parser accepts comments, blank lines, CRLF endings, a key name in any case, blanks
    // around '=' and a hex code such as 0x0BB9 for 3001. The name stops at its first inner blank.
    // A line starting with '=' or '#' adds nothing, text after ';' is not read, and a last line
    // without a newline still counts.
    const LayoutTextResult out = ParseLayoutText(text, Options());
    ASSERT_EQ(out.tables.size(), 1u);
    EXPECT_EQ(out.tables[0].Name(), "Deli");
    const std::vector<std::pair<int32_t, KeyCell>> expected = {
        {0x0000, {0x0000, 3001, 0}}, {0x0004, {0x0004, 4, 0}}, {0x0006, {0x0006, 6, 0}}, {0x0101, {0x0101, 3002, 0}}};
    EXPECT_EQ(SetCells(out.tables[0]), expected);
}

TEST(LayoutText, CodeForms) {
    struct Case {
        const char* value;
        int32_t code, extra;
    };
    // Codes take decimal with an optional sign, or hex with 0x in either case, and wrap to 32
    // bits, so 0xFFFFFFFF and 4294967295 both read -1. Only a code written with a minus sign also
    // becomes the extra: -5 gives extra -5, while the wrapped -1 and -0 give 0.
    const Case cases[] = {
        {"3001", 3001, 0},           {"+12", 12, 0},
        {"0x1F", 0x1F, 0},           {"0XfFfFfFfF", -1, 0},
        {"-5", -5, -5},              {"-0", 0, 0},
        {"-2147483648", INT32_MIN, INT32_MIN}, {"4294967295", -1, 0},
        {"0x00000000000A", 10, 0},
    };
    for (const Case& c : cases) {
        // Every value goes to 0x0105, row 1 column 5, which lies inside the 2 x 16 table.
        const LayoutTextResult out = ParseLayoutText(std::string("0x0105=") + c.value, Options());
        ASSERT_EQ(out.tables.size(), 1u) << c.value;
        EXPECT_EQ(Cell(out.tables[0], 0x0105), (KeyCell{0x0105, c.code, c.extra})) << c.value;
    }
}

TEST(LayoutText, MalformedItemsAreSkippedAlone) {
    const char* const items[] = {
        "0x=5",          // no position
        "0x11=",         // no value
        "0x11=0x",       // nothing after 0x
        "11=5",          // no 0x before the position
        "0x11 5",        // no '='
        "0x1 1=5",       // blank inside the position
        "0x11=1 2",      // blank inside the value
        "0x11=--5",      // two signs
        "0x11=-",        // sign alone
        "0x11=x5",       // neither hexadecimal nor decimal
        "0x11=4294967296",   // past 32 bits
        "0x11=-2147483649",  // past 32 bits
        "0x11=0x100000000",  // past 32 bits
        "0x10011=5",     // past the 16 bits of a position: would alias cell 0x0011
        "0x0020=5",      // column past the table
        "0x0200=5",      // row past the table
        "0x11=0x-5",     // sign after 0x
    };
    for (const char* item : items) {
        // Each bad item sits between two good ones, so a pass shows that the bad item alone is
        // skipped and parsing goes on past it.
        const LayoutTextResult out = ParseLayoutText(std::string("0x0001=7,") + item + ",0x0002=8", Options());
        ASSERT_EQ(out.tables.size(), 1u) << item;
        const std::vector<std::pair<int32_t, KeyCell>> expected = {{0x0001, {0x0001, 7, 0}}, {0x0002, {0x0002, 8, 0}}};
        EXPECT_EQ(SetCells(out.tables[0]), expected) << item;
    }
}

TEST(LayoutText, FilesWithoutKeysStoreNothing) {
    const char* const texts[] = {
        "",
        "\n\n\r\n",
        "LayoutName=Empty\n",
        "LayoutName=A\nLayoutName=B\n# 0x0=1\n",
        "0x0300=1\n",          // only a key outside the table
        "nonsense\n\x01\x02\xff",
    };
    for (const char* text : texts) {
        // With no key inside the table, even after names or junk bytes, the parse succeeds and
        // returns no table.
        const LayoutTextResult out = ParseLayoutText(text, Options());
        EXPECT_EQ(out.result, OPOS_SUCCESS) << text;
        EXPECT_TRUE(out.tables.empty()) << text;
    }
}

TEST(LayoutText, SectionsFillConsecutiveSlotsUpToTheLast) {
    const std::string text =
        "0x0000=1\n"  // keys before any name: a table without a name
        "LayoutName=First\n"
        "LayoutName=Renamed\n"  // no key yet: renames
        "0x0001=2\n"
        "LayoutName=Second\n"
        "0x0002=3\n";
    // A name met before any key of its section renames that section. A name after keys starts the
    // next table, which begins from fresh codes.
    const LayoutTextResult all = ParseLayoutText(text, Options(4));
    ASSERT_EQ(all.tables.size(), 3u);
    EXPECT_EQ(all.tables[0].Name(), "");
    EXPECT_EQ(all.tables[1].Name(), "Renamed");
    EXPECT_EQ(all.tables[2].Name(), "Second");
    EXPECT_EQ(Cell(all.tables[1], 0x0001).code, 2);
    EXPECT_EQ(Cell(all.tables[1], 0x0000).code, 2001);  // a new table starts fresh
    EXPECT_EQ(Cell(all.tables[2], 0x0002).code, 3);

    // With two slots the third section is dropped, and the parse still reports success.
    const LayoutTextResult two = ParseLayoutText(text, Options(2));
    EXPECT_EQ(two.result, OPOS_SUCCESS);
    ASSERT_EQ(two.tables.size(), 2u);
    EXPECT_EQ(two.tables[1].Name(), "Renamed");
}

TEST(LayoutText, FullWidthBlankSeparatesOnlyUnderShiftJis) {
    const std::string text = "LayoutName=\x88\x81\x40X\x81\x40tail\n0x0000=5\x81\x40,0x0001=6\n";
    // Under Shift-JIS, 0x81 0x40 at a character boundary is the full-width blank, so it ends the
    // name and separates the two items.
    const LayoutTextResult sjis = ParseLayoutText(text, Options(4, 2, 16, true));
    ASSERT_EQ(sjis.tables.size(), 1u);
    // 0x88 0x81 is one character; only the 0x81 0x40 at a character boundary is a blank.
    EXPECT_EQ(sjis.tables[0].Name(), "\x88\x81@X");
    EXPECT_EQ(SetCells(sjis.tables[0]).size(), 2u);

    const LayoutTextResult ansi = ParseLayoutText(text, Options(4, 2, 16, false));
    ASSERT_EQ(ansi.tables.size(), 1u);
    EXPECT_EQ(ansi.tables[0].Name(), "\x88\x81@X\x81@tail");
    EXPECT_EQ(SetCells(ansi.tables[0]).size(), 1u);  // the key line ends at 0x81
}

TEST(LayoutText, HostileSizesAreBounded) {
    // A line past the limit is skipped whole; the lines around it are read.
    const std::string longLine = "0x0003=3," + std::string(kMaxLayoutLineLength, ' ') + "0x0004=4";
    const LayoutTextResult lines = ParseLayoutText("0x0001=1\n" + longLine + "\n0x0002=2\n", Options());
    ASSERT_EQ(lines.tables.size(), 1u);
    EXPECT_EQ(SetCells(lines.tables[0]).size(), 2u);

    // One byte past the text limit fails the whole parse with OPOS_E_FAILURE, while text of
    // exactly the limit is read.
    const LayoutTextResult big = ParseLayoutText(std::string(kMaxLayoutTextSize + 1, '\n'), Options());
    EXPECT_EQ(big.result, OPOS_E_FAILURE);
    EXPECT_TRUE(big.tables.empty());
    EXPECT_EQ(ParseLayoutText(std::string(kMaxLayoutTextSize, '\n'), Options()).result, OPOS_SUCCESS);

    // Many sections never make more tables than there are slots.
    std::string sections;
    for (int i = 0; i < 1000; ++i) sections += "LayoutName=T\n0x0000=1\n";
    // Each section has a key, so every one starts a table, and capacity 3 stops them at three.
    EXPECT_EQ(ParseLayoutText(sections, Options(3)).tables.size(), 3u);
}

// The layout texts of the keyboard's POS keyboard and of the remote keyboard unit's read alike;
// the tables they fill are sized and numbered by the family.
TEST(LayoutText, EdgeCasesOfBothFamilies) {
    struct Probe {
        size_t table;
        int32_t position, result;
        KeyCell cell;
    };
    struct Case {
        const char* name;
        LayoutNumbering numbering;
        int32_t rows, columns;
        size_t capacity;
        const char* text;
        int32_t result;
        std::vector<const char*> names;  // of the tables made, in slot order
        std::vector<Probe> probes;
    };
    // Remote tables count from 2000 and stop at 128 columns. The sister-line type counts from 1999
    // in a one-row table and from 2000 in a two-row one.
    const LayoutNumbering remote = RemoteNumbering(13);
    const LayoutNumbering sisterLine = RemoteNumbering(kSisterLineDeviceType);
    // Worked codes for unset cells: in a remote 7 x 17 table, 0x0102 is index 17 + 2 = 19, so it
    // reads 2019. In a one-row sister-line table, 0x0002 reads 1999 + 2 = 2001.
    const Case cases[] = {
        {"negative code is also the extra",
         kWedgeNumbering,
         1,
         256,
         4,
         "0x10=-5",
         OPOS_SUCCESS,
         {""},
         {{0, 0x10, OPOS_SUCCESS, {0x10, -5, -5}}}},
        {"positive code has no extra",
         kWedgeNumbering,
         1,
         256,
         4,
         "0x10=5",
         OPOS_SUCCESS,
         {""},
         {{0, 0x10, OPOS_SUCCESS, {0x10, 5, 0}}}},
        {"sections fill consecutive slots",
         kWedgeNumbering,
         2,
         16,
         3,
         "LayoutName=A\n0x0=1\nLayoutName=B\n0x1=2\nLayoutName=C\n0x2=3\n",
         OPOS_SUCCESS,
         {"A", "B", "C"},
         {{1, 0x1, OPOS_SUCCESS, {0x1, 2, 0}}, {1, 0x0, OPOS_SUCCESS, {0x0, 2001, 0}}}},
        {"no section past the last slot",
         kWedgeNumbering,
         2,
         16,
         2,
         "LayoutName=A\n0x0=1\nLayoutName=B\n0x1=2\nLayoutName=C\n0x2=3\n",
         OPOS_SUCCESS,
         {"A", "B"},
         {}},
        {"keyboard tables reach column 255",
         kWedgeNumbering,
         1,
         256,
         4,
         "0x00FF=9",
         OPOS_SUCCESS,
         {""},
         {{0, 0x00FF, OPOS_SUCCESS, {0xFF, 9, 0}}, {0, 0x0000, OPOS_SUCCESS, {0, 2001, 0}}}},
        {"remote double-zero key",
         remote,
         7,
         17,
         4,
         "LayoutName=SHOP\n0x0100=49, 0x0101=-1\n",
         OPOS_SUCCESS,
         {"SHOP"},
         {{0, 0x0100, OPOS_SUCCESS, {0x100, 49, 0}},
          {0, 0x0101, OPOS_SUCCESS, {0x101, -1, -1}},
          {0, 0x0102, OPOS_SUCCESS, {0x102, 2019, 0}}}},
        {"remote column limit",
         remote,
         2,
         128,
         4,
         "0x007F=1,0x0080=2",
         OPOS_SUCCESS,
         {""},
         {{0, 0x007F, OPOS_SUCCESS, {0x7F, 1, 0}}, {0, 0x0080, OPOS_E_ILLEGAL, {0, 0, 0}}}},
        {"remote one-row sister-line table",
         sisterLine,
         1,
         93,
         4,
         "0x0001=5",
         OPOS_SUCCESS,
         {""},
         {{0, 0x0000, OPOS_SUCCESS, {0, 1999, 0}}, {0, 0x0002, OPOS_SUCCESS, {2, 2001, 0}}}},
        {"remote two-row sister-line table",
         sisterLine,
         2,
         93,
         4,
         "0x0001=5",
         OPOS_SUCCESS,
         {""},
         {{0, 0x0000, OPOS_SUCCESS, {0, 2000, 0}}}},
        {"remote table past 128 columns", remote, 1, 129, 4, "0x0000=1", OPOS_E_ILLEGAL, {}, {}},
    };
    for (const Case& c : cases) {
        // The fifth option field chooses the family's numbering.
        LayoutTextOptions options{c.rows, c.columns, c.capacity, false, c.numbering};
        const LayoutTextResult out = ParseLayoutText(c.text, options);
        EXPECT_EQ(out.result, c.result) << c.name;
        ASSERT_EQ(out.tables.size(), c.names.size()) << c.name;
        for (size_t i = 0; i < c.names.size(); ++i) {
            EXPECT_EQ(out.tables[i].Name(), c.names[i]) << c.name;
            EXPECT_EQ(out.tables[i].Rows(), c.rows) << c.name;
            EXPECT_EQ(out.tables[i].Columns(), c.columns) << c.name;
        }
        for (const Probe& probe : c.probes) {
            // Outputs start at -7, so each refused probe shows GetKey writing zeros.
            KeyCell cell{-7, -7, -7};
            EXPECT_EQ(out.tables[probe.table].GetKey(probe.position, &cell.key, &cell.code, &cell.extra),
                      probe.result)
                << c.name << " " << probe.position;
            EXPECT_EQ(cell, probe.cell) << c.name << " " << probe.position;
        }
    }
}

TEST(LayoutText, NoTableCanBeMade) {
    struct Case {
        size_t capacity;
        int32_t rows, columns;
    };
    // Zero capacity leaves no slot, and 0 or 33 rows or 0 or 257 columns are outside Create's
    // range, so the parse is refused and returns no table.
    const Case cases[] = {{0, 1, 128}, {4, 0, 128}, {4, 33, 128}, {4, 1, 0}, {4, 1, 257}};
    for (const Case& c : cases) {
        const LayoutTextResult out = ParseLayoutText("0x0000=1", Options(c.capacity, c.rows, c.columns));
        EXPECT_EQ(out.result, OPOS_E_ILLEGAL) << c.capacity << " " << c.rows << "x" << c.columns;
        EXPECT_TRUE(out.tables.empty());
    }
}

}  // namespace
}  // namespace wedge
