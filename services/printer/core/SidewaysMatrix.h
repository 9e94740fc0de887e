// Lays one station's text into the character matrix of sideways printing (RotatePrint left or
// right): SidewaysMaxLines lines of SidewaysMaxChars cells, one character byte and one flag byte per
// cell. Cells go in pairs (an even cell and the odd one after it) that the job assembler prints as
// one unit with the flags of the pair's first cell.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "services/printer/core/StationText.h"

namespace printer {

namespace cellflag {
constexpr uint8_t kDoubleByte = 0x01;  // half of a double-byte character
constexpr uint8_t kAltFont = 0x02;     // alternate font or bold
constexpr uint8_t kDoubleWide = 0x04;
constexpr uint8_t kDoubleHigh = 0x08;
}  // namespace cellflag

// Largest matrix laid out: the profile gives the size, so it is bounded here.
constexpr int32_t kMaxSidewaysLines = 255;
constexpr int32_t kMaxSidewaysChars = 1024;

struct SidewaysMatrix {
    int32_t lines = 0;  // rows of the matrix
    int32_t chars = 0;  // cells per row
    std::vector<uint8_t> cells;  // lines * chars, spaces where nothing was put
    std::vector<uint8_t> flags;  // lines * chars
    int32_t usedLines = 0;       // rows that the text reached
    int32_t widestCells = 0;     // the widest row, in cells

    uint8_t Cell(int32_t line, int32_t cell) const { return cells[static_cast<size_t>(line) * chars + cell]; }
    uint8_t Flags(int32_t line, int32_t cell) const { return flags[static_cast<size_t>(line) * chars + cell]; }
};

// Lays text[0..size) (a NUL ends it) into a matrix of maxLines x maxChars (each clamped to 0 and the
// bounds above). currentFont as for the line builder.
SidewaysMatrix BuildSidewaysMatrix(const StationText& station, const uint8_t* text, size_t size,
                                   int32_t& currentFont, int32_t maxLines, int32_t maxChars);

// Appends the in-band codes that change the printer's modes from one cell's flags to another's
// (0x07 for code page 874 or 0x0E for a double-byte half, 0x1E, 0x0F, 0x1B); to 0 closes them all.
void AppendModeChanges(uint8_t from, uint8_t to, bool thai, std::vector<uint8_t>& out);

}  // namespace printer
