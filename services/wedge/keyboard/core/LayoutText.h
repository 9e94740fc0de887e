// Layout text files: the user key layouts loaded into the table slots from a first slot on. The
// file is read by the caller; this reads its text, line by line:
//   # a comment                  skipped, as are blank lines and lines that begin with '='
//   LayoutName=<name>            names the current table; when that table already has keys, it is
//                                stored and the name starts the next one
//   0x<position>=<code>, ...     keys of the current table
// A position is the cell's row x 256 + column in hexadecimal (0x0000 the first key of the first
// row, 0x0100 the first key of the second row). A code is hexadecimal after "0x", signed decimal
// after '-' (a negative code is also the key's extra value), else unsigned decimal, within 32 bits.
// A key line counts up to its first character that no item uses. Items that are not well formed,
// or name no cell of the table, are skipped; only a text past the size limit fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "services/wedge/keyboard/core/KeyLayout.h"

namespace wedge {

// A layout of 32 x 256 keys written out in full takes about 150 KB.
constexpr size_t kMaxLayoutTextSize = 1024 * 1024;
// A full row of 256 keys fits; longer lines are skipped whole rather than read in part.
constexpr size_t kMaxLayoutLineLength = 16 * 1024;

struct LayoutTextOptions {
    int32_t rows = 1;      // KeyRows
    int32_t columns = 256;  // KeyColumns
    size_t capacity = 0;   // the slots from the first one to the end of the table array
    bool shiftJis = false;  // the ANSI code page is 932: a full-width blank counts as two blanks
    LayoutNumbering numbering = kWedgeNumbering;  // how each table is sized and numbered afresh
};

struct LayoutTextResult {
    // 0; 106 when no table can be made (rows or columns out of range, no slot); 111 when the text
    // is longer than kMaxLayoutTextSize (nothing is read).
    int32_t result = 0;
    // The tables for the slots from the first one on, in order; each has at least one key set.
    std::vector<CKeyLayout> tables;
};

LayoutTextResult ParseLayoutText(std::string_view text, const LayoutTextOptions& options);

}  // namespace wedge
