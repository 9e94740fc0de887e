/*
 * Builds the key layout tables that the remote POS keyboard starts with. Each model is a constant
 * list of cell runs. BuildModelLayout creates a table of the model's rows and columns, names it,
 * and walks every run column by column. Each cell it writes has position row × 256 + column and a
 * code that rises by one per column from the run's first code. BuildTables resets the slots, puts
 * a profile-sized table under the default name in slot 0, then puts the models into the following
 * slots in kModels order.
 */
#include "services/remotekeyboard/core/ModelLayouts.h"

#include <memory>
#include <utility>

#include "framework/core/ResultCodes.h"

namespace remotekeyboard {
namespace {

// Short alias so that the double-zero cells fit the one-line-per-row charts.
constexpr int32_t DZ = kDoubleZeroCode;

// One cell: a run of one column.
constexpr CellRun Key(int32_t row, int32_t column, int32_t code) {
    // First and last column match, and so do first and last code, so the build loop writes exactly
    // one cell.
    return CellRun{row, column, column, code, code};
}

// One line per row of the key chart.
// clang-format off

// The numeric block reads 7 8 9 / 4 5 6 / 1 2 3 / 0 0 00 by character code; 13 is the Enter key.
constexpr CellRun kT410K11[] = {
    {3, 9, 16, 2059, 2066},
    {4, 0, 7, 2067, 2074}, Key(4, 8, 55), Key(4, 9, 56), Key(4, 10, 57), {4, 11, 16, 2075, 2080},
    {5, 0, 7, 2081, 2088}, Key(5, 8, 52), Key(5, 9, 53), Key(5, 10, 54), {5, 11, 16, 2089, 2094},
    {6, 0, 5, 2095, 2100}, {6, 6, 7, 2112, 2113}, Key(6, 8, 49), Key(6, 9, 50), Key(6, 10, 51), Key(6, 11, 2114),
    {6, 12, 16, 2101, 2105},
    {7, 0, 7, 2106, 2113}, Key(7, 8, 48), Key(7, 9, 48), Key(7, 10, DZ), Key(7, 11, 2114), Key(7, 12, 13),
    Key(7, 13, 13), Key(7, 14, 2115), {7, 15, 16, 2115, 2116},
};

// Same 8 x 17 chart, with the numeric block at columns 2 to 4.
constexpr CellRun kT410K12[] = {
    {3, 3, 16, 2053, 2066},
    {4, 0, 1, 2067, 2068}, Key(4, 2, 55), Key(4, 3, 56), Key(4, 4, 57), {4, 5, 16, 2069, 2080},
    {5, 0, 1, 2081, 2082}, Key(5, 2, 52), Key(5, 3, 53), Key(5, 4, 54), {5, 5, 16, 2083, 2094},
    {6, 0, 1, 2107, 2108}, Key(6, 2, 49), Key(6, 3, 50), Key(6, 4, 51), {6, 5, 16, 2095, 2106},
    {7, 0, 1, 2107, 2108}, Key(7, 2, 48), Key(7, 3, 48), Key(7, 4, DZ), Key(7, 5, 13), Key(7, 6, 13),
    Key(7, 7, 2109), {7, 8, 16, 2109, 2117},
};

// Numeric block at columns 12 to 14; row 3 carries codes only from column 13 on.
constexpr CellRun kT410K13[] = {
    {3, 13, 16, 2063, 2066},
    {4, 0, 11, 2067, 2078}, Key(4, 12, 55), Key(4, 13, 56), Key(4, 14, 57), {4, 15, 16, 2079, 2080},
    {5, 0, 11, 2081, 2092}, Key(5, 12, 52), Key(5, 13, 53), Key(5, 14, 54), {5, 15, 16, 2093, 2094},
    {6, 0, 9, 2095, 2104}, {6, 10, 11, 2116, 2117}, Key(6, 12, 49), Key(6, 13, 50), Key(6, 14, 51),
    Key(6, 15, 2105), Key(6, 16, 2105),
    {7, 0, 11, 2106, 2117}, Key(7, 12, 48), Key(7, 13, 48), Key(7, 14, DZ), Key(7, 15, 13), Key(7, 16, 13),
};

// Code 0 in columns 6 and 10 of rows 2 to 7 fills the cells on either side of the numeric block at
// columns 7 to 9.
constexpr CellRun kT460KB11R[] = {
    Key(2, 6, 0), {2, 7, 9, 2034, 2036}, Key(2, 10, 0), {2, 11, 13, 2037, 2039},
    {3, 3, 5, 2043, 2045}, Key(3, 6, 0), Key(3, 7, 2046), {3, 8, 9, 2046, 2047}, Key(3, 10, 0),
    {3, 11, 13, 2048, 2050},
    {4, 0, 5, 2051, 2056}, Key(4, 6, 0), Key(4, 7, 55), Key(4, 8, 56), Key(4, 9, 57), Key(4, 10, 0),
    {4, 11, 13, 2057, 2059},
    {5, 0, 5, 2060, 2065}, Key(5, 6, 0), Key(5, 7, 52), Key(5, 8, 53), Key(5, 9, 54), Key(5, 10, 0),
    Key(5, 11, 2066), {5, 12, 13, 2066, 2067},
    {6, 0, 4, 2068, 2072}, Key(6, 5, 2076), Key(6, 6, 0), Key(6, 7, 49), Key(6, 8, 50), Key(6, 9, 51),
    Key(6, 10, 0), {6, 11, 12, 2077, 2078}, Key(6, 13, 2073),
    {7, 0, 1, 2074, 2075}, Key(7, 2, 2075), Key(7, 3, 13), Key(7, 4, 13), Key(7, 5, 2076), Key(7, 6, 0),
    Key(7, 7, 48), Key(7, 8, 48), Key(7, 9, DZ), Key(7, 10, 0), {7, 11, 13, 2077, 2079},
};

// Here the code-0 columns are 3 and 7, around the numeric block at columns 4 to 6.
constexpr CellRun kT460KB11L[] = {
    Key(2, 3, 0), {2, 4, 6, 2031, 2033}, Key(2, 7, 0), {2, 8, 13, 2034, 2039},
    Key(3, 3, 0), Key(3, 4, 2043), {3, 5, 6, 2043, 2044}, Key(3, 7, 0), {3, 8, 13, 2045, 2050},
    {4, 0, 2, 2051, 2053}, Key(4, 3, 0), Key(4, 4, 55), Key(4, 5, 56), Key(4, 6, 57), Key(4, 7, 0),
    {4, 8, 13, 2054, 2059},
    {5, 0, 1, 2060, 2061}, Key(5, 2, 2061), Key(5, 3, 0), Key(5, 4, 52), Key(5, 5, 53), Key(5, 6, 54),
    Key(5, 7, 0), {5, 8, 13, 2062, 2067},
    Key(6, 0, 2068), {6, 1, 2, 2075, 2076}, Key(6, 3, 0), Key(6, 4, 49), Key(6, 5, 50), Key(6, 6, 51),
    Key(6, 7, 0), Key(6, 8, 2077), {6, 9, 13, 2069, 2073},
    {7, 0, 2, 2074, 2076}, Key(7, 3, 0), Key(7, 4, 48), Key(7, 5, 48), Key(7, 6, DZ), Key(7, 7, 0),
    Key(7, 8, 2077), Key(7, 9, 13), Key(7, 10, 13), Key(7, 11, 2078), {7, 12, 13, 2078, 2079},
};

// The sister-line keyboards report key numbers: one row, the key number is the column.
constexpr CellRun kBrel53R[] = {
    Key(0, 0, 0), {0, 1, 6, 2000, 2005}, Key(0, 7, 0), {0, 8, 12, 2006, 2010}, {0, 13, 14, 2010, 2011},
    {0, 15, 16, 2011, 2012}, Key(0, 17, 0), {0, 18, 30, 2013, 2025}, Key(0, 31, 55), Key(0, 32, 56),
    Key(0, 33, 57), Key(0, 34, 2038), Key(0, 35, 0), {0, 36, 47, 2026, 2037}, Key(0, 48, 2037), Key(0, 49, 52),
    Key(0, 50, 53), Key(0, 51, 54), Key(0, 52, 2038), Key(0, 53, 0), {0, 54, 55, 2039, 2040},
    {0, 56, 66, 2040, 2050}, Key(0, 67, 49), Key(0, 68, 50), Key(0, 69, 51), Key(0, 70, 13), Key(0, 71, 0),
    {0, 72, 73, 2051, 2052}, {0, 74, 83, 2052, 2061}, Key(0, 84, 2061), Key(0, 85, 48), Key(0, 86, 48),
    Key(0, 87, DZ), Key(0, 88, 13), Key(0, 89, 0), {0, 90, 91, 2062, 2063}, Key(0, 92, 2063),
};

// One row of 93 key numbers. Only key 0 has code 0, and Enter is both key 72 and key 90.
constexpr CellRun kBrel53RKss700[] = {
    Key(0, 0, 0), {0, 1, 32, 2000, 2031}, Key(0, 33, 55), Key(0, 34, 56), Key(0, 35, 57),
    {0, 36, 50, 2032, 2046}, Key(0, 51, 52), Key(0, 52, 53), Key(0, 53, 54), {0, 54, 68, 2047, 2061},
    Key(0, 69, 49), Key(0, 70, 50), Key(0, 71, 51), Key(0, 72, 13), {0, 73, 86, 2062, 2075}, Key(0, 87, 48),
    Key(0, 88, 48), Key(0, 89, DZ), Key(0, 90, 13), {0, 91, 92, 2076, 2077},
};

// clang-format on

template <size_t N>
constexpr ModelLayout Model(const char* name, int32_t rows, int32_t columns, const CellRun (&runs)[N]) {
    // N is deduced from the array, so runCount always matches the runs it points at.
    return ModelLayout{name, rows, columns, runs, N};
}

// Index i goes to slot kFirstModelSlot + i. Rows and columns must cover every run: the T460 charts
// reach column 13, so they need 14 columns.
const std::array<ModelLayout, kModelLayoutCount> kModels = {
    Model("T410K11", 8, 17, kT410K11),
    Model("T410K12", 8, 17, kT410K12),
    Model("T410K13", 8, 17, kT410K13),
    Model("T460KB11R", 8, 14, kT460KB11R),
    Model("T460KB11L", 8, 14, kT460KB11L),
    Model("Brel53R", 1, 93, kBrel53R),
    Model("Brel53R_KSS700", 1, 93, kBrel53RKss700),
};

// Shifting by 8 gives row × 256 + column, the position PosKeyInput carries. On the one-row models
// the position is the key number itself.
constexpr int32_t kRowShift = 8;

}  // namespace

const std::array<ModelLayout, kModelLayoutCount>& ModelLayouts() {
    return kModels;
}

int32_t BuildModelLayout(const ModelLayout& model, int32_t deviceType, wedge::CKeyLayout& table) {
    // If Create fails, its result returns before any name or cell is set.
    const int32_t result = table.Create(model.rows, model.columns, wedge::RemoteNumbering(deviceType));
    if (result != OPOS_SUCCESS) return result;
    table.SetName(model.name);
    for (size_t i = 0; i < model.runCount; ++i) {
        const CellRun& run = model.runs[i];
        for (int32_t column = run.firstColumn; column <= run.lastColumn; ++column) {
            // For run {3, 9, 16, 2059, 2066}, column 9 gives position 777 with code 2059, and
            // column 16 gives 784 with 2059 + 7 = 2066.
            const int32_t position = (run.row << kRowShift) + column;
            const int32_t code = run.firstCode + (column - run.firstColumn);
            // The extra is -1 only on the double-zero cell and 0 on every other cell.
            table.SetKey(position, position, code, code == kDoubleZeroCode ? kDoubleZeroCode : 0);
        }
    }
    return OPOS_SUCCESS;
}

int32_t BuildTables(int32_t keyRows, int32_t keyColumns, int32_t maxUserTables, int32_t deviceType,
                    wedge::LayoutSlots& slots) {
    const wedge::LayoutNumbering numbering = wedge::RemoteNumbering(deviceType);
    // Reset runs before any Put, so the slots take this open's rows, columns, user-table count and
    // numbering first.
    slots.Reset(keyRows, keyColumns, maxUserTables, numbering);
    auto numberSerial = std::make_unique<wedge::CKeyLayout>();
    // The build ends with OPOS_E_FAILURE rather than Create's own code, which leaves slot 0 empty.
    if (numberSerial->Create(keyRows, keyColumns, numbering) != OPOS_SUCCESS) return OPOS_E_FAILURE;
    numberSerial->SetName(wedge::kDefaultLayoutName);
    slots.Put(0, std::move(numberSerial));
    for (size_t i = 0; i < kModels.size(); ++i) {
        auto table = std::make_unique<wedge::CKeyLayout>();
        // A failing model stops the loop; slots already filled keep their tables and later slots
        // stay empty.
        if (BuildModelLayout(kModels[i], deviceType, *table) != OPOS_SUCCESS) return OPOS_E_FAILURE;
        slots.Put(kFirstModelSlot + static_cast<int32_t>(i), std::move(table));
    }
    return OPOS_SUCCESS;
}

}  // namespace remotekeyboard
