// A rows x columns grid of bytes (characters or attributes), row after row. Access outside the grid
// is the caller's fault and is checked by Inside().
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace linedisplay {

class Plane {
  public:
    Plane() = default;
    Plane(int32_t rows, int32_t columns, uint8_t fill)
        : rows_(std::max(rows, 0)),
          columns_(std::max(columns, 0)),
          cells_(static_cast<size_t>(rows_) * static_cast<size_t>(columns_), fill) {}

    int32_t Rows() const { return rows_; }
    int32_t Columns() const { return columns_; }
    bool Inside(int32_t row, int32_t column) const {
        return row >= 0 && row < rows_ && column >= 0 && column < columns_;
    }
    uint8_t& At(int32_t row, int32_t column) { return cells_[Index(row, column)]; }
    uint8_t At(int32_t row, int32_t column) const { return cells_[Index(row, column)]; }
    // Cells counted row after row from the first.
    uint8_t& Linear(size_t index) { return cells_[index]; }
    uint8_t Linear(size_t index) const { return cells_[index]; }
    size_t Size() const { return cells_.size(); }
    uint8_t* Row(int32_t row) { return cells_.data() + Index(row, 0); }
    const uint8_t* Row(int32_t row) const { return cells_.data() + Index(row, 0); }

    void Fill(uint8_t value) { std::fill(cells_.begin(), cells_.end(), value); }
    void FillRow(int32_t row, uint8_t value) { std::fill_n(Row(row), columns_, value); }
    // Moves rows up (negative count: down) by `count`, filling the rows it frees.
    void ShiftRows(int32_t count, uint8_t fill);

  private:
    size_t Index(int32_t row, int32_t column) const {
        return static_cast<size_t>(row) * static_cast<size_t>(columns_) + static_cast<size_t>(column);
    }

    int32_t rows_ = 0;
    int32_t columns_ = 0;
    std::vector<uint8_t> cells_;
};

inline void Plane::ShiftRows(int32_t count, uint8_t fill) {
    if (count == 0 || rows_ == 0) {
        return;
    }
    const size_t width = static_cast<size_t>(columns_);
    const size_t moved = static_cast<size_t>(std::min(std::abs(count), rows_)) * width;
    if (count > 0) {
        std::copy(cells_.begin() + static_cast<std::ptrdiff_t>(moved), cells_.end(), cells_.begin());
        std::fill(cells_.end() - static_cast<std::ptrdiff_t>(moved), cells_.end(), fill);
    } else {
        std::copy_backward(cells_.begin(), cells_.end() - static_cast<std::ptrdiff_t>(moved), cells_.end());
        std::fill(cells_.begin(), cells_.begin() + static_cast<std::ptrdiff_t>(moved), fill);
    }
}

}  // namespace linedisplay
