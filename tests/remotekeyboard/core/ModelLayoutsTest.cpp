/*
 * Checks the built-in key tables of the remote keyboard models against their key charts. Each
 * table from BuildModelLayout must equal a fresh CKeyLayout of the model's size whose listed cells
 * are overwritten. The listed cells come from the chart strings in kModelCases, which Expected
 * parses, and single keys are read back through GetKey. Further tests check the run data inside
 * ModelLayouts() and the slot set that BuildTables fills: slot 0 holds NumberSerial, the next
 * slots hold the models, and the user slots are left for Load and Select.
 */
#include "services/remotekeyboard/core/ModelLayouts.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "framework/core/ResultCodes.h"

namespace remotekeyboard {
namespace {

using wedge::CKeyLayout;
using wedge::KeyCell;

// Each model's overwritten cells, row by row, as its key chart lists them: items "c: k" or
// "c1-c2: k1-k2" (columns c1 to c2 take k1 to k2 in step), "double zero" for the double-zero key.
struct ModelCase {
    // A 1-based slot number; the model data is ModelLayouts().at(slot - 1).
    size_t slot;
    const char* name;
    int32_t rows, columns;
    // One string per listed row, "row R: items"; rows that are not listed keep the fresh codes.
    std::vector<const char*> overrides;
};

// clang-format off
const ModelCase kModelCases[] = {
    {1, "T410K11", 8, 17,
     {
         "row 3: 9-16: 2059-2066",
         "row 4: 0-7: 2067-2074; 8: 55; 9: 56; 10: 57; 11-16: 2075-2080",
         "row 5: 0-7: 2081-2088; 8: 52; 9: 53; 10: 54; 11-16: 2089-2094",
         "row 6: 0-5: 2095-2100; 6-7: 2112-2113; 8: 49; 9: 50; 10: 51; 11: 2114; 12-16: 2101-2105",
         "row 7: 0-7: 2106-2113; 8: 48; 9: 48; 10: double zero; 11: 2114; 12: 13; 13: 13; 14: 2115; "
             "15-16: 2115-2116",
     }},
    {2, "T410K12", 8, 17,
     {
         "row 3: 3-16: 2053-2066",
         "row 4: 0-1: 2067-2068; 2: 55; 3: 56; 4: 57; 5-16: 2069-2080",
         "row 5: 0-1: 2081-2082; 2: 52; 3: 53; 4: 54; 5-16: 2083-2094",
         "row 6: 0-1: 2107-2108; 2: 49; 3: 50; 4: 51; 5-16: 2095-2106",
         "row 7: 0-1: 2107-2108; 2: 48; 3: 48; 4: double zero; 5: 13; 6: 13; 7: 2109; 8-16: 2109-2117",
     }},
    {3, "T410K13", 8, 17,
     {
         "row 3: 13-16: 2063-2066",
         "row 4: 0-11: 2067-2078; 12: 55; 13: 56; 14: 57; 15-16: 2079-2080",
         "row 5: 0-11: 2081-2092; 12: 52; 13: 53; 14: 54; 15-16: 2093-2094",
         "row 6: 0-9: 2095-2104; 10-11: 2116-2117; 12: 49; 13: 50; 14: 51; 15: 2105; 16: 2105",
         "row 7: 0-11: 2106-2117; 12: 48; 13: 48; 14: double zero; 15: 13; 16: 13",
     }},
    {4, "T460KB11R", 8, 14,
     {
         "row 2: 6: 0; 7-9: 2034-2036; 10: 0; 11-13: 2037-2039",
         "row 3: 3-5: 2043-2045; 6: 0; 7: 2046; 8-9: 2046-2047; 10: 0; 11-13: 2048-2050",
         "row 4: 0-5: 2051-2056; 6: 0; 7: 55; 8: 56; 9: 57; 10: 0; 11-13: 2057-2059",
         "row 5: 0-5: 2060-2065; 6: 0; 7: 52; 8: 53; 9: 54; 10: 0; 11: 2066; 12-13: 2066-2067",
         "row 6: 0-4: 2068-2072; 5: 2076; 6: 0; 7: 49; 8: 50; 9: 51; 10: 0; 11-12: 2077-2078; 13: 2073",
         "row 7: 0-1: 2074-2075; 2: 2075; 3: 13; 4: 13; 5: 2076; 6: 0; 7: 48; 8: 48; "
             "9: double zero; 10: 0; 11-13: 2077-2079",
     }},
    {5, "T460KB11L", 8, 14,
     {
         "row 2: 3: 0; 4-6: 2031-2033; 7: 0; 8-13: 2034-2039",
         "row 3: 3: 0; 4: 2043; 5-6: 2043-2044; 7: 0; 8-13: 2045-2050",
         "row 4: 0-2: 2051-2053; 3: 0; 4: 55; 5: 56; 6: 57; 7: 0; 8-13: 2054-2059",
         "row 5: 0-1: 2060-2061; 2: 2061; 3: 0; 4: 52; 5: 53; 6: 54; 7: 0; 8-13: 2062-2067",
         "row 6: 0: 2068; 1-2: 2075-2076; 3: 0; 4: 49; 5: 50; 6: 51; 7: 0; 8: 2077; 9-13: 2069-2073",
         "row 7: 0-2: 2074-2076; 3: 0; 4: 48; 5: 48; 6: double zero; 7: 0; 8: 2077; 9: 13; 10: 13; "
             "11: 2078; 12-13: 2078-2079",
     }},
    {6, "Brel53R", 1, 93,
     {
         "row 0: 0: 0; 1-6: 2000-2005; 7: 0; 8-12: 2006-2010; 13-14: 2010-2011; 15-16: 2011-2012; "
             "17: 0; 18-30: 2013-2025; 31: 55; 32: 56; 33: 57; 34: 2038; 35: 0; 36-47: 2026-2037; "
             "48: 2037; 49: 52; 50: 53; 51: 54; 52: 2038; 53: 0; 54-55: 2039-2040; 56-66: 2040-2050; "
             "67: 49; 68: 50; 69: 51; 70: 13; 71: 0; 72-73: 2051-2052; 74-83: 2052-2061; 84: 2061; "
             "85: 48; 86: 48; 87: double zero; 88: 13; 89: 0; 90-91: 2062-2063; 92: 2063",
     }},
    {7, "Brel53R_KSS700", 1, 93,
     {
         "row 0: 0: 0; 1-32: 2000-2031; 33: 55; 34: 56; 35: 57; 36-50: 2032-2046; 51: 52; 52: 53; "
             "53: 54; 54-68: 2047-2061; 69: 49; 70: 50; 71: 51; 72: 13; 73-86: 2062-2075; 87: 48; "
             "88: 48; 89: double zero; 90: 13; 91-92: 2076-2077",
     }},
};
// clang-format on

// A fresh table of the model's size with the listed cells overwritten.
std::vector<KeyCell> Expected(const ModelCase& m, int32_t deviceType) {
    // The fresh codes depend on the device type through RemoteNumbering, so the expected table is
    // built for each device type.
    CKeyLayout fresh;
    EXPECT_EQ(fresh.Create(m.rows, m.columns, wedge::RemoteNumbering(deviceType)), OPOS_SUCCESS);
    std::vector<KeyCell> cells = fresh.Cells();
    for (const char* line : m.overrides) {
        std::string text(line);
        // Skipping the four characters of "row " leaves atoi reading the row digits up to the
        // first colon.
        const int32_t row = std::atoi(text.c_str() + 4);
        // The items start after the first colon, which ends the "row R" part.
        std::istringstream items(text.substr(text.find(':') + 1));
        std::string item;
        while (std::getline(items, item, ';')) {
            int32_t c1 = 0, c2 = 0, k1 = 0, k2 = 0;
            const size_t colon = item.find(':');
            const std::string columns = item.substr(0, colon), codes = item.substr(colon + 1);
            // A single column such as "8" scans one number, so the run is that column alone (c2 =
            // c1). "9-16" gives c1 9 and c2 16.
            if (std::sscanf(columns.c_str(), "%d-%d", &c1, &c2) != 2) c2 = c1;
            // The double-zero key has code -1, and its extra field is -1 as well.
            if (codes.find("double zero") != std::string::npos) {
                k1 = k2 = -1;
            } else if (std::sscanf(codes.c_str(), "%d-%d", &k1, &k2) != 2) {
                k2 = k1;
            }
            // The columns and codes of a run must span the same count: "9-16: 2059-2066" spans 7
            // and 7.
            EXPECT_EQ(c2 - c1, k2 - k1) << m.name << " " << item;
            for (int32_t c = c1; c <= c2; ++c) {
                // The key position is the row in the high byte and the column in the low byte: row
                // 4, column 8 gives 0x0408.
                const int32_t position = (row << 8) + c;
                const int32_t code = k1 + (c - c1);
                // Cells are stored row after row, so the index is row * columns + c; at() throws
                // on a listed column outside the table.
                cells.at(static_cast<size_t>(row * m.columns + c)) = {position, code, code == -1 ? -1 : 0};
            }
        }
    }
    return cells;
}

KeyCell Lookup(const CKeyLayout& table, int32_t row, int32_t column) {
    // The -7 values show up in a failure message should GetKey leave a field unwritten.
    KeyCell cell{-7, -7, -7};
    EXPECT_EQ(table.GetKey((row << 8) + column, &cell.key, &cell.code, &cell.extra), OPOS_SUCCESS);
    return cell;
}

TEST(ModelLayouts, EveryModelTableIsAFreshTableWithItsListedCellsOverwritten) {
    // All four device types must give the same overwritten cells on top of their own fresh codes.
    for (int32_t deviceType : {13, 12, 16, 128}) {
        for (const ModelCase& m : kModelCases) {
            const ModelLayout& model = ModelLayouts().at(m.slot - 1);
            CKeyLayout table;
            ASSERT_EQ(BuildModelLayout(model, deviceType, table), OPOS_SUCCESS) << m.name;
            EXPECT_EQ(table.Name(), m.name);
            EXPECT_EQ(table.Rows(), m.rows) << m.name;
            EXPECT_EQ(table.Columns(), m.columns) << m.name;
            EXPECT_EQ(table.Cells(), Expected(m, deviceType)) << m.name << " device type " << deviceType;
        }
    }
}

// A run that leaves its table, or whose columns and codes span different counts, would write to
// the wrong cells when BuildModelLayout applies it.
TEST(ModelLayouts, EveryRunSpansAsManyCodesAsColumnsInsideItsTable) {
    for (const ModelLayout& model : ModelLayouts()) {
        for (size_t i = 0; i < model.runCount; ++i) {
            const CellRun& run = model.runs[i];
            EXPECT_EQ(run.lastColumn - run.firstColumn, run.lastCode - run.firstCode)
                << model.name << " run " << i;
            EXPECT_TRUE(run.row >= 0 && run.row < model.rows) << model.name << " run " << i;
            EXPECT_TRUE(run.firstColumn >= 0 && run.firstColumn <= run.lastColumn &&
                        run.lastColumn < model.columns)
                << model.name << " run " << i;
        }
    }
}

// With device type 13 the fresh codes count from 2000 row after row, as the untouched cases show.
// For example, row 3, column 1 of a 14-column table is 2000 + 3*14 + 1 = 2043, the same code that
// column 3 is given: one large key.
TEST(ModelLayouts, KeysTheApplicationSees) {
    struct Case {
        size_t slot;
        int32_t row, column;
        KeyCell cell;
    };
    const Case cases[] = {
        {1, 4, 8, {0x0408, 55, 0}},    // the 7 key
        {1, 7, 10, {0x070A, -1, -1}},  // the double-zero key
        {1, 0, 0, {0x0000, 2000, 0}},  // untouched rows keep the fresh codes
        {1, 3, 8, {0x0308, 2059, 0}},  // so does an untouched cell of a listed row
        {4, 3, 1, {0x0301, 2043, 0}},  // same code as row 3, column 3: one large key
        {4, 3, 3, {0x0303, 2043, 0}},  {4, 3, 0, {0x0300, 2042, 0}},
        {4, 1, 13, {0x010D, 2027, 0}}, {4, 2, 6, {0x0206, 0, 0}},  // no key of its own, still found
        {6, 0, 0, {0x0000, 0, 0}},     {6, 0, 1, {0x0001, 2000, 0}},
        {6, 0, 87, {0x0057, -1, -1}},  {7, 0, 92, {0x005C, 2077, 0}},
    };
    for (const Case& c : cases) {
        CKeyLayout table;
        ASSERT_EQ(BuildModelLayout(ModelLayouts().at(c.slot - 1), 13, table), OPOS_SUCCESS);
        EXPECT_EQ(Lookup(table, c.row, c.column), c.cell) << c.slot << " " << c.row << "," << c.column;
    }
}

TEST(ModelLayouts, SisterLineTablesOverwriteEveryCell) {
    // So the one-row first code of device type 128 never shows in them.
    for (size_t slot : {6u, 7u}) {
        // The two builds must agree cell for cell: the sister-line device type may not change any
        // model table.
        CKeyLayout sisterLine, other;
        ASSERT_EQ(BuildModelLayout(ModelLayouts().at(slot - 1), wedge::kSisterLineDeviceType, sisterLine), 0);
        ASSERT_EQ(BuildModelLayout(ModelLayouts().at(slot - 1), 13, other), 0);
        EXPECT_EQ(sisterLine.Cells(), other.Cells()) << slot;
    }
}

// In these cases the slot count is 16 plus maxUserTables: 16 gives 32, 1 gives 17, 112 gives 128
// and 0 gives 16. A size that is refused (0 rows, 129 columns) still gives 32 slots, but none of
// them is made.
TEST(ModelLayouts, OpenServiceBuildsTheProfileTableAndTheModels) {
    struct Case {
        int32_t keyRows, keyColumns, maxUserTables, deviceType;
        int32_t result;
        size_t slots;
        int32_t firstCode;  // of slot 0 when made
    };
    const Case cases[] = {
        {7, 17, 16, 13, OPOS_SUCCESS, 32, 2000},    {1, 93, 1, 128, OPOS_SUCCESS, 17, 1999},
        {2, 93, 112, 128, OPOS_SUCCESS, 128, 2000}, {1, 93, 16, 12, OPOS_SUCCESS, 32, 2000},
        {32, 128, 16, 16, OPOS_SUCCESS, 32, 2000},  {0, 17, 16, 13, OPOS_E_FAILURE, 32, 0},
        {7, 129, 16, 13, OPOS_E_FAILURE, 32, 0},    {7, 17, 0, 13, OPOS_SUCCESS, 16, 2000},
    };
    for (const Case& c : cases) {
        wedge::LayoutSlots slots;
        EXPECT_EQ(BuildTables(c.keyRows, c.keyColumns, c.maxUserTables, c.deviceType, slots), c.result)
            << c.keyRows << "x" << c.keyColumns;
        ASSERT_EQ(slots.SlotCount(), c.slots) << c.keyRows << "x" << c.keyColumns;
        EXPECT_EQ(slots.CurrentNumber(), 0);
        for (size_t n = 0; n < slots.SlotCount(); ++n) {
            // Only slot 0 and one slot per model, up to kModelLayoutCount, are made; the user
            // slots stay empty until Load.
            const bool made = c.result == OPOS_SUCCESS && n <= kModelLayoutCount;
            EXPECT_EQ(slots.Slot(n) != nullptr, made) << "slot " << n;
        }
        if (c.result != OPOS_SUCCESS) continue;
        const CKeyLayout& numberSerial = *slots.Slot(0);
        EXPECT_EQ(numberSerial.Name(), "NumberSerial");
        EXPECT_EQ(numberSerial.Rows(), c.keyRows);
        EXPECT_EQ(numberSerial.Columns(), c.keyColumns);
        // The first code is 2000, except for one row of 93 columns on device type 128 with one
        // user table, where it is 1999.
        EXPECT_EQ(numberSerial.Cells().front().code, c.firstCode);
        for (const ModelCase& m : kModelCases) EXPECT_EQ(slots.Slot(m.slot)->Name(), m.name);
    }
}

TEST(ModelLayouts, TablesLoadedBesideTheModelsAreSizedAndNumberedLikeSlotZero) {
    wedge::LayoutSlots slots;
    ASSERT_EQ(BuildTables(1, 93, 16, wedge::kSisterLineDeviceType, slots), OPOS_SUCCESS);
    // Slot 15 lies outside the user slots and is refused; user tables start at slot 16.
    EXPECT_EQ(slots.Load(15, "0x0001=49", false), OPOS_E_ILLEGAL);
    ASSERT_EQ(slots.Load(16, "LayoutName=SHOP\n0x0001=49, 0x0002=-1\n", false), OPOS_SUCCESS);
    ASSERT_EQ(slots.Select(16), OPOS_SUCCESS);
    const CKeyLayout& shop = *slots.Current();
    EXPECT_EQ(shop.Name(), "SHOP");
    EXPECT_EQ(shop.Rows(), 1);
    EXPECT_EQ(shop.Columns(), 93);
    KeyCell cell;
    // Keys the loaded text does not list get slot 0's numbering: key 3 of this one-row table has
    // code 2002.
    EXPECT_EQ(shop.GetKey(0x0003, &cell.key, &cell.code, &cell.extra), OPOS_SUCCESS);
    EXPECT_EQ(cell, (KeyCell{3, 2002, 0}));
    EXPECT_EQ(shop.GetKey(0x0002, &cell.key, &cell.code, &cell.extra), OPOS_SUCCESS);
    EXPECT_EQ(cell, (KeyCell{2, -1, -1}));

    // The models stay when the user tables go.
    EXPECT_EQ(slots.SelectDefault(), OPOS_SUCCESS);
    // SelectDefault empties the user slots but keeps the model slots, as the Select(7) below
    // shows.
    EXPECT_EQ(slots.Slot(16), nullptr);
    EXPECT_EQ(slots.Select(7), OPOS_SUCCESS);
    EXPECT_EQ(slots.Current()->Name(), "Brel53R_KSS700");
    // No table was made for slot 8 here, so it cannot be selected.
    EXPECT_EQ(slots.Select(8), OPOS_E_ILLEGAL);
}

}  // namespace
}  // namespace remotekeyboard
