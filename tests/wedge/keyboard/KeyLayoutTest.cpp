/*
 * Exercises the key layout table. Create sizes a grid and gives each cell a running code in
 * row-major order, and GetKey and SetKey address a cell by a position whose second byte is the row
 * and whose low byte is the column. A numbering picks the first code and the column limit for each
 * family. PositionOfEntry turns an entry index into such a position, BuildDefaultLayout fills a
 * table from a key list, and CopyLayoutCodes copies cell codes back into the list. The cases check
 * sizes, codes and refusals, and check that a refused call changes nothing.
 */
#include "services/wedge/keyboard/core/KeyLayout.h"

#include <gtest/gtest.h>

#include <vector>

#include "framework/core/ResultCodes.h"

namespace wedge {
namespace {

// Reads one cell through GetKey and, when asked, hands back its result code. The outputs start at
// -7, so any value in the returned cell proves GetKey wrote it, on failure as well as on success.
KeyCell Read(const CKeyLayout& table, int32_t position, int32_t* result = nullptr) {
    KeyCell cell{-7, -7, -7};  // outputs the read must overwrite
    const int32_t r = table.GetKey(position, &cell.key, &cell.code, &cell.extra);
    if (result) *result = r;
    return cell;
}

// A default-constructed table has no cells, so every position is refused and the read outputs come
// back as zero instead of the -7 preset.
TEST(KeyLayout, EmptyTableHasNoCellAndZeroesOutputs) {
    CKeyLayout table;
    EXPECT_EQ(table.Name(), "");
    EXPECT_EQ(table.Rows(), 0);
    EXPECT_EQ(table.Columns(), 0);
    EXPECT_EQ(table.SetKey(0, 1, 2, 3), OPOS_E_ILLEGAL);
    int32_t result = 0;
    EXPECT_EQ(Read(table, 0, &result), (KeyCell{0, 0, 0}));
    EXPECT_EQ(result, OPOS_E_ILLEGAL);
}

TEST(KeyLayout, CreateTakesOnlySizesInRangeAndKeepsTheTableOtherwise) {
    struct Case {
        int32_t rows, columns, result;
    };
    const Case cases[] = {
        {1, 1, OPOS_SUCCESS},     {32, 256, OPOS_SUCCESS}, {0, 1, OPOS_E_ILLEGAL},  {1, 0, OPOS_E_ILLEGAL},
        {33, 1, OPOS_E_ILLEGAL}, {1, 257, OPOS_E_ILLEGAL}, {-1, 4, OPOS_E_ILLEGAL}, {4, -1, OPOS_E_ILLEGAL},
    };
    for (const Case& c : cases) {
        CKeyLayout table;
        // Each case starts from a good 2 x 3 table, so a refused Create can be seen to keep the
        // old size and cells. Under this default numbering, rows run from 1 to 32 and columns from
        // 1 to 256.
        ASSERT_EQ(table.Create(2, 3), OPOS_SUCCESS);
        EXPECT_EQ(table.Create(c.rows, c.columns), c.result) << c.rows << "x" << c.columns;
        const bool made = c.result == OPOS_SUCCESS;
        EXPECT_EQ(table.Rows(), made ? c.rows : 2);
        EXPECT_EQ(table.Columns(), made ? c.columns : 3);
        // The cell vector matches Rows times Columns whether Create took the new size or kept the
        // old one.
        EXPECT_EQ(table.Cells().size(), static_cast<size_t>(table.Rows() * table.Columns()));
    }
}

TEST(KeyLayout, CreateNumbersCellsRowMajor) {
    CKeyLayout table;
    ASSERT_EQ(table.Create(3, 5), OPOS_SUCCESS);
    // The key is the position itself and the code is 2001 plus the row-major index. For example,
    // 0x0100 is row 1, column 0, index 1 * 5 + 0 = 5, so code 2006; 0x0204 is index 2 * 5 + 4 =
    // 14, so code 2015.
    EXPECT_EQ(Read(table, 0x0000), (KeyCell{0x0000, 2001, 0}));
    EXPECT_EQ(Read(table, 0x0004), (KeyCell{0x0004, 2005, 0}));
    EXPECT_EQ(Read(table, 0x0100), (KeyCell{0x0100, 2006, 0}));
    EXPECT_EQ(Read(table, 0x0204), (KeyCell{0x0204, 2015, 0}));
}

// The keyboard's tables and the remote keyboard unit's differ only in their column limit and their
// first code; one table runs both families' sizes and numbering.
TEST(KeyLayout, EachFamilySizesAndNumbersItsTables) {
    // Remote numbering starts at 2000 and stops at 128 columns. For the sister-line type, the
    // first code is 1999 in a one-row table and 2000 in a two-row one, as the cases below show.
    const LayoutNumbering remote = RemoteNumbering(13);
    const LayoutNumbering sisterLine = RemoteNumbering(kSisterLineDeviceType);
    struct Case {
        const char* family;
        LayoutNumbering numbering;
        int32_t rows, columns, result;
        int32_t firstCode, lastCode;  // of a made table
    };
    const Case cases[] = {
        {"wedge", kWedgeNumbering, 1, 1, OPOS_SUCCESS, 2001, 2001},
        {"wedge", kWedgeNumbering, 1, 93, OPOS_SUCCESS, 2001, 2093},
        {"wedge", kWedgeNumbering, 8, 17, OPOS_SUCCESS, 2001, 2136},
        {"wedge", kWedgeNumbering, 32, 256, OPOS_SUCCESS, 2001, 2001 + 32 * 256 - 1},
        {"wedge", kWedgeNumbering, 8, 129, OPOS_SUCCESS, 2001, 2001 + 8 * 129 - 1},
        {"wedge", kWedgeNumbering, 1, 257, OPOS_E_ILLEGAL, 0, 0},
        {"wedge", kWedgeNumbering, 33, 17, OPOS_E_ILLEGAL, 0, 0},
        {"remote", remote, 8, 17, OPOS_SUCCESS, 2000, 2135},
        {"remote", remote, 32, 128, OPOS_SUCCESS, 2000, 6095},
        {"remote", remote, 1, 93, OPOS_SUCCESS, 2000, 2092},
        {"remote", remote, 0, 17, OPOS_E_ILLEGAL, 0, 0},
        {"remote", remote, 33, 17, OPOS_E_ILLEGAL, 0, 0},
        {"remote", remote, 8, 0, OPOS_E_ILLEGAL, 0, 0},
        {"remote", remote, 8, 129, OPOS_E_ILLEGAL, 0, 0},
        {"sister line", sisterLine, 1, 93, OPOS_SUCCESS, 1999, 2091},
        {"sister line", sisterLine, 2, 93, OPOS_SUCCESS, 2000, 2185},
        {"sister line", sisterLine, 1, 129, OPOS_E_ILLEGAL, 0, 0},
        // A wider limit than the position's column byte still stops at 256 columns.
        {"too wide", LayoutNumbering{1000, 1, 1}, 1, 257, OPOS_E_ILLEGAL, 0, 0},
    };
    for (const Case& c : cases) {
        CKeyLayout table;
        EXPECT_EQ(table.Create(c.rows, c.columns, c.numbering), c.result)
            << c.family << " " << c.rows << "x" << c.columns;
        // A refused Create on a fresh table leaves it with no cells at all.
        if (c.result != OPOS_SUCCESS) {
            EXPECT_TRUE(table.Cells().empty()) << c.family << " " << c.rows << "x" << c.columns;
            continue;
        }
        ASSERT_EQ(table.Cells().size(), static_cast<size_t>(c.rows * c.columns));
        EXPECT_EQ(table.Cells().front(), (KeyCell{0, c.firstCode, 0}))
            << c.family << " " << c.rows << "x" << c.columns;
        // The last cell's key is its own position: row rows - 1 in the high byte and column
        // columns - 1 in the low byte.
        EXPECT_EQ(table.Cells().back(), (KeyCell{((c.rows - 1) << 8) + c.columns - 1, c.lastCode, 0}))
            << c.family << " " << c.rows << "x" << c.columns;
    }
}

TEST(KeyLayout, LookupsOfBothFamiliesOnAnEightBySeventeenTable) {
    struct Case {
        const char* family;
        LayoutNumbering numbering;
        int32_t position, result;
        KeyCell cell;
    };
    // On an 8 x 17 table, 0x0110 is row 1, column 16, so index 17 + 16 = 33. That gives code 2033
    // under remote numbering and 2034 under the keyboard's numbering, which counts from 2001.
    const Case cases[] = {
        {"remote", RemoteNumbering(13), 0x0110, OPOS_SUCCESS, {272, 2033, 0}},
        {"remote", RemoteNumbering(13), 0x0100, OPOS_SUCCESS, {256, 2017, 0}},
        {"remote", RemoteNumbering(13), 0x0810, OPOS_E_ILLEGAL, {0, 0, 0}},  // row 8 of rows 0 to 7
        {"remote", RemoteNumbering(13), 0x0011, OPOS_E_ILLEGAL, {0, 0, 0}},  // column 17
        {"wedge", kWedgeNumbering, 0x0110, OPOS_SUCCESS, {272, 2034, 0}},
        {"wedge", kWedgeNumbering, 0x0810, OPOS_E_ILLEGAL, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        CKeyLayout table;
        ASSERT_EQ(table.Create(8, 17, c.numbering), OPOS_SUCCESS);
        int32_t result = 0;
        EXPECT_EQ(Read(table, c.position, &result), c.cell) << c.family << " " << c.position;
        EXPECT_EQ(result, c.result) << c.family << " " << c.position;
        const std::vector<KeyCell> before = table.Cells();
        // SetKey uses the same bounds as GetKey, and a refused write must leave every cell as it
        // was.
        EXPECT_EQ(table.SetKey(c.position, 1, 2, 3), c.result) << c.family << " " << c.position;
        if (c.result != OPOS_SUCCESS) {
            EXPECT_EQ(table.Cells(), before) << c.family << " " << c.position;
        }
    }
}

TEST(KeyLayout, PositionsAddressRowByteAndColumnByte) {
    struct Case {
        int32_t position;
        bool inside;
        size_t cell;  // row-major index in a 2 x 4 table
    };
    // Only the low 16 bits of a positive position are used, so 0x10001 is cell 1 and 0x7FFF0102 is
    // row 1, column 2, index 6. Negative positions are refused, even INT32_MIN, whose low 16 bits
    // are zero.
    const Case cases[] = {
        {0x0000, true, 0},      {0x0003, true, 3},       {0x0100, true, 4},     {0x0103, true, 7},
        {0x0004, false, 0},     {0x0200, false, 0},      {0x00FF, false, 0},    {0xFF00, false, 0},
        {0x10001, true, 1},     {0x7FFF0102, true, 6},   {-1, false, 0},        {INT32_MIN, false, 0},
    };
    for (const Case& c : cases) {
        CKeyLayout table;
        ASSERT_EQ(table.Create(2, 4), OPOS_SUCCESS);
        const std::vector<KeyCell> before = table.Cells();
        // The extra is written as a negative value to show that the extra field is stored as
        // given.
        EXPECT_EQ(table.SetKey(c.position, 11, 22, -33), c.inside ? OPOS_SUCCESS : OPOS_E_ILLEGAL) << c.position;
        int32_t result = 0;
        const KeyCell read = Read(table, c.position, &result);
        EXPECT_EQ(result, c.inside ? OPOS_SUCCESS : OPOS_E_ILLEGAL) << c.position;
        std::vector<KeyCell> expected = before;
        if (c.inside) {
            expected[c.cell] = {11, 22, -33};
            EXPECT_EQ(read, (KeyCell{11, 22, -33})) << c.position;
        } else {
            EXPECT_EQ(read, (KeyCell{0, 0, 0})) << c.position;
        }
        // Comparing the whole table proves that a write touches only its one cell and a refused
        // write touches none.
        EXPECT_EQ(table.Cells(), expected) << c.position;
    }
}

TEST(KeyLayout, EntryIndexMapsToRowAndColumnByColumnCount) {
    struct Case {
        size_t index;
        int32_t columns, position;
    };
    // The row is index / columns and the column is index % columns, so 130 in 128 columns is row
    // 1, column 2, which is 0x0102. Row 256 no longer fits the row byte, and zero or negative
    // columns have no answer, so both give -1.
    const Case cases[] = {
        {0, 8, 0x0000},   {7, 8, 0x0007},     {8, 8, 0x0100},  {63, 8, 0x0707},  {5, 128, 0x0005},
        {130, 128, 0x0102}, {255, 1, 0xFF00}, {256, 1, -1},    {3, 0, -1},       {3, -4, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PositionOfEntry(c.index, c.columns), c.position) << c.index << " / " << c.columns;
    }
}

// Builds count entries whose break codes run up from 0x80 and whose key codes run up from
// firstCode, so each entry can be recognised by its index.
std::vector<PosKey> Keys(size_t count, int32_t firstCode) {
    std::vector<PosKey> keys(count);
    for (size_t i = 0; i < count; ++i) keys[i] = {0x80u + static_cast<uint32_t>(i), firstCode + static_cast<int32_t>(i)};
    return keys;
}

TEST(KeyLayout, DefaultTableHoldsEveryEntryThatHasACell) {
    const std::vector<PosKey> keys = Keys(50, 2001);
    CKeyLayout table;
    // 50 entries fit in the 54 cells of a 9 x 6 table. Each entry i lands at PositionOfEntry(i,
    // 6), with its break code as the key and its key code as the code.
    ASSERT_EQ(BuildDefaultLayout(9, 6, keys.data(), keys.size(), table), OPOS_SUCCESS);
    EXPECT_EQ(table.Name(), "NumberSerial");
    // Entries past the first row land in their own rows, not outside the table.
    for (size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(Read(table, PositionOfEntry(i, 6)), (KeyCell{static_cast<int32_t>(keys[i].breakCode), keys[i].keyCode, 0}))
            << i;
    }

    CKeyLayout small;
    // A 2 x 4 table holds only the first 8 entries, and the rest are left out without error. Entry
    // 7 sits at 0x0103 with break code 0x87 and code 2001 + 7 = 2008.
    ASSERT_EQ(BuildDefaultLayout(2, 4, keys.data(), keys.size(), small), OPOS_SUCCESS);
    EXPECT_EQ(Read(small, 0x0103), (KeyCell{0x87, 2008, 0}));
    // With no rows no table can be made, so the build fails.
    EXPECT_EQ(BuildDefaultLayout(0, 4, keys.data(), keys.size(), small), OPOS_E_ILLEGAL);
}

TEST(KeyLayout, CopyGivesEntriesPastTheFirstRowTheirCodes) {
    CKeyLayout table;
    ASSERT_EQ(table.Create(8, 8), OPOS_SUCCESS);
    ASSERT_EQ(table.SetKey(0x0000, 0, 3001, 0), OPOS_SUCCESS);
    ASSERT_EQ(table.SetKey(0x0100, 0, 3009, 0), OPOS_SUCCESS);
    ASSERT_EQ(table.SetKey(0x0501, 0, 3042, 0), OPOS_SUCCESS);
    std::vector<PosKey> keys = Keys(64, 1);
    // Entry i takes the code of the cell at row-major index i. Entry 8 is row 1, column 0, and
    // entry 41 is row 5, column 1, which are the cells set above.
    CopyLayoutCodes(table, keys.data(), keys.size());
    EXPECT_EQ(keys[0].keyCode, 3001);
    EXPECT_EQ(keys[8].keyCode, 3009);
    EXPECT_EQ(keys[41].keyCode, 3042);
    EXPECT_EQ(keys[63].keyCode, 2001 + 63);  // Create's code of cell (7, 7)
    // Only key codes are copied; break codes stay as the list had them.
    EXPECT_EQ(keys[41].breakCode, 0x80u + 41);
}

TEST(KeyLayout, CopyStopsAtTheSmallerOfCellsAndEntries) {
    CKeyLayout table;
    ASSERT_EQ(table.Create(2, 4), OPOS_SUCCESS);
    std::vector<PosKey> keys = Keys(10, 1);
    // The 2 x 4 table has 8 cells, so entries 8 and 9 keep their own codes, 9 and 10.
    CopyLayoutCodes(table, keys.data(), keys.size());
    for (size_t i = 0; i < 8; ++i) EXPECT_EQ(keys[i].keyCode, 2001 + static_cast<int32_t>(i)) << i;
    EXPECT_EQ(keys[8].keyCode, 9);
    EXPECT_EQ(keys[9].keyCode, 10);

    std::vector<PosKey> few = Keys(3, 1);
    CopyLayoutCodes(table, few.data(), few.size());
    EXPECT_EQ(few[2].keyCode, 2003);
    // A temporary empty table has no cells, so the list keeps what the previous copy gave it.
    CopyLayoutCodes(CKeyLayout(), few.data(), few.size());  // no cells: nothing copied
    EXPECT_EQ(few[2].keyCode, 2003);
}

}  // namespace
}  // namespace wedge
