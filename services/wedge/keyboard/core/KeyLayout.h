// A key layout table: a name and rows x columns cells of (key, code, extra), row-major. Layout
// files and the service address a cell by its position, row x 256 + column; the key table of the
// POS keys counts its entries row-major, so its entry i is the cell (i / columns, i % columns).
// The keyboard's POS keyboard and the remote keyboard unit's share the table; they differ in how
// wide a table may be and where the codes of a fresh table start (LayoutNumbering).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace wedge {

constexpr int32_t kMaxLayoutRows = 32;
constexpr int32_t kMaxLayoutColumns = 256;
constexpr int32_t kFirstLayoutCode = 2001;
extern const char kDefaultLayoutName[];  // "NumberSerial"

// The remote keyboard unit's tables: at most 128 columns, codes from 2000; a one-row table of its
// sister-line keyboard (device type 128) starts at 1999, so that its key number 1 has code 2000.
constexpr int32_t kMaxRemoteLayoutColumns = 128;
constexpr int32_t kFirstRemoteLayoutCode = 2000;
constexpr int32_t kSisterLineDeviceType = 128;

// How a family of keyboards sizes and numbers a fresh table.
struct LayoutNumbering {
    int32_t maxColumns = kMaxLayoutColumns;
    int32_t firstCode = kFirstLayoutCode;
    int32_t firstCodeOfOneRow = kFirstLayoutCode;  // a table of a single row starts here

    int32_t FirstCode(int32_t rows) const { return rows == 1 ? firstCodeOfOneRow : firstCode; }
};

// The keyboard's own POS keyboard.
constexpr LayoutNumbering kWedgeNumbering{};
// The remote keyboard unit's POS keyboard of the given device type.
LayoutNumbering RemoteNumbering(int32_t deviceType);

struct KeyCell {
    int32_t key = 0;
    int32_t code = 0;
    int32_t extra = 0;
    bool operator==(const KeyCell& o) const { return key == o.key && code == o.code && extra == o.extra; }
};

class CKeyLayout {
  public:
    CKeyLayout() = default;  // no name, no rows, no columns, no cells

    // Rows 1 to 32 and columns 1 to numbering.maxColumns (never past 256, the column byte of a
    // position): the cells are made afresh, cell (r, c) holding (r x 256 + c, first + r x columns
    // + c, 0) with first = numbering.FirstCode(rows), and 0 is answered; otherwise 106, nothing
    // changes.
    int32_t Create(int32_t rows, int32_t columns, const LayoutNumbering& numbering = kWedgeNumbering);

    // Row = bits 8 to 15 of position, column = bits 0 to 7; higher bits are ignored and a negative
    // position names no cell. Inside the table: the cell takes the values, 0. Otherwise 106 and
    // nothing changes.
    int32_t SetKey(int32_t position, int32_t key, int32_t code, int32_t extra);
    // The same addressing: inside, the cell's values and 0; outside or without cells, all three
    // outputs 0 and 106. A null output is not written.
    int32_t GetKey(int32_t position, int32_t* key, int32_t* code, int32_t* extra) const;

    const std::string& Name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }
    int32_t Rows() const { return rows_; }
    int32_t Columns() const { return columns_; }
    const std::vector<KeyCell>& Cells() const { return cells_; }

  private:
    std::optional<size_t> CellIndex(int32_t position) const;

    std::string name_;
    int32_t rows_ = 0;
    int32_t columns_ = 0;
    std::vector<KeyCell> cells_;
};

// The position of the key table's entry `index` in a table of `columns` columns; -1 (no cell) when
// columns is not positive or the row would not fit the position's row byte.
int32_t PositionOfEntry(size_t index, int32_t columns);

// One entry of the POS key table: the break code the hook matches and the key code it delivers.
struct PosKey {
    uint32_t breakCode = 0;
    int32_t keyCode = 0;
};

// The default table "NumberSerial": Create(rows, columns), then every entry that has a cell stored
// there as (break code, key code, 0). Create's answer.
int32_t BuildDefaultLayout(int32_t rows, int32_t columns, const PosKey* keys, size_t count, CKeyLayout& table);

// Selecting a table: the first min(rows x columns, count) entries take the code of their cell.
void CopyLayoutCodes(const CKeyLayout& table, PosKey* keys, size_t count);

}  // namespace wedge
