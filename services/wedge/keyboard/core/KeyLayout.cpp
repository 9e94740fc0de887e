/*
 * Builds and addresses key layout tables. Create fills a fresh grid with numbered codes, and
 * SetKey and GetKey reach a cell through a position that packs row and column into two bytes. The
 * free functions map the POS key table's row-major entries to those positions, either to build the
 * default table or to copy a table's codes back into the key table.
 */
#include "services/wedge/keyboard/core/KeyLayout.h"

#include <algorithm>

#include "framework/core/ResultCodes.h"

namespace wedge {

const char kDefaultLayoutName[] = "NumberSerial";

namespace {

constexpr int32_t kRowShift = 8;
constexpr int32_t kByteMask = 0xFF;

}  // namespace

LayoutNumbering RemoteNumbering(int32_t deviceType) {
    // A sister-line keyboard's one-row table starts one lower; the family's other tables start at
    // the usual first remote code.
    const int32_t oneRow =
        deviceType == kSisterLineDeviceType ? kFirstRemoteLayoutCode - 1 : kFirstRemoteLayoutCode;
    return LayoutNumbering{kMaxRemoteLayoutColumns, kFirstRemoteLayoutCode, oneRow};
}

int32_t CKeyLayout::Create(int32_t rows, int32_t columns, const LayoutNumbering& numbering) {
    // The column limit is the family's limit, never more than the 256 a position's column byte can
    // hold.
    const int32_t maxColumns = std::min(numbering.maxColumns, kMaxLayoutColumns);
    if (rows < 1 || rows > kMaxLayoutRows || columns < 1 || columns > maxColumns) return OPOS_E_ILLEGAL;
    const int32_t first = numbering.FirstCode(rows);
    std::vector<KeyCell> cells(static_cast<size_t>(rows) * static_cast<size_t>(columns));
    for (int32_t r = 0; r < rows; ++r) {
        for (int32_t c = 0; c < columns; ++c) {
            // For example, with 2 rows and 3 columns, cell (1, 2) gets key 258 and code 2001 + 3 +
            // 2 = 2006.
            cells[static_cast<size_t>(r) * columns + c] = {(r << kRowShift) + c, first + r * columns + c, 0};
        }
    }
    cells_ = std::move(cells);
    rows_ = rows;
    columns_ = columns;
    return OPOS_SUCCESS;
}

std::optional<size_t> CKeyLayout::CellIndex(int32_t position) const {
    if (position < 0 || cells_.empty()) return std::nullopt;
    // For example, position 0x0102 is row 1, column 2; bits above 15 are dropped.
    const int32_t row = (position >> kRowShift) & kByteMask;
    const int32_t column = position & kByteMask;
    if (row >= rows_ || column >= columns_) return std::nullopt;
    return static_cast<size_t>(row) * columns_ + column;
}

int32_t CKeyLayout::SetKey(int32_t position, int32_t key, int32_t code, int32_t extra) {
    const std::optional<size_t> at = CellIndex(position);
    if (!at) return OPOS_E_ILLEGAL;
    cells_[*at] = {key, code, extra};
    return OPOS_SUCCESS;
}

int32_t CKeyLayout::GetKey(int32_t position, int32_t* key, int32_t* code, int32_t* extra) const {
    const std::optional<size_t> at = CellIndex(position);
    // Outside the table, the zero cell fills every requested output.
    const KeyCell cell = at ? cells_[*at] : KeyCell{};
    if (key) *key = cell.key;
    if (code) *code = cell.code;
    if (extra) *extra = cell.extra;
    return at ? OPOS_SUCCESS : OPOS_E_ILLEGAL;
}

int32_t PositionOfEntry(size_t index, int32_t columns) {
    if (columns < 1) return -1;
    const size_t row = index / static_cast<size_t>(columns);
    // Rows past 255 cannot be encoded, so -1 is returned and SetKey or GetKey then rejects it.
    if (row > static_cast<size_t>(kByteMask)) return -1;
    // For example, index 7 with 3 columns is row 2, column 1, which gives position 513.
    return static_cast<int32_t>(row << kRowShift) + static_cast<int32_t>(index % static_cast<size_t>(columns));
}

int32_t BuildDefaultLayout(int32_t rows, int32_t columns, const PosKey* keys, size_t count, CKeyLayout& table) {
    const int32_t result = table.Create(rows, columns);
    if (result != OPOS_SUCCESS) return result;
    table.SetName(kDefaultLayoutName);
    for (size_t i = 0; i < count; ++i) {
        // Entries past the table's cells get a position SetKey rejects, so they are skipped
        // silently.
        table.SetKey(PositionOfEntry(i, columns), static_cast<int32_t>(keys[i].breakCode), keys[i].keyCode, 0);
    }
    return OPOS_SUCCESS;
}

void CopyLayoutCodes(const CKeyLayout& table, PosKey* keys, size_t count) {
    const size_t cells = static_cast<size_t>(table.Rows()) * static_cast<size_t>(table.Columns());
    const size_t n = std::min(cells, count);
    for (size_t i = 0; i < n; ++i) {
        int32_t code = 0;
        // A cell that cannot be found leaves that entry's key code unchanged.
        if (table.GetKey(PositionOfEntry(i, table.Columns()), nullptr, &code, nullptr) == OPOS_SUCCESS) {
            keys[i].keyCode = code;
        }
    }
}

}  // namespace wedge
