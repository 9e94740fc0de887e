// A layout text file through the parser, and each table it makes into the key codes.
//
// Input: three setting bytes, then the text. Byte 0: rows 1 to 32 (low 5 bits); byte 1: columns
// 1 to 256; byte 2: bits 0-2 the slots free (1 to 8), bit 3 Shift JIS, bit 4 the remote keyboard
// unit's numbering, bit 5 its sister-line keyboard (device type 128).
//
// Properties: nothing is read outside the text (it sits in a buffer of its own size); the parse is
// deterministic; a size the family refuses makes no table; no more tables than slots, each of the
// asked size; every cell that a key line set
// is the cell its position names (the parser stores the position as the key) and holds an extra
// value only when it is its negative code; reading a table back by position gives its cells; the
// copy into the key codes writes only the entries the table covers.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "framework/core/ResultCodes.h"
#include "services/wedge/keyboard/core/KeyLayout.h"
#include "services/wedge/keyboard/core/LayoutText.h"
#include "tests/fuzz/framework/FuzzCheck.h"

namespace {

using namespace wedge;

constexpr size_t kKeyCount = 64;
constexpr size_t kGuard = 4;
constexpr int32_t kGuardCode = -12345;

void CheckTable(const CKeyLayout& table, const LayoutTextOptions& options) {
    Require(table.Rows() == options.rows && table.Columns() == options.columns, "a table has the asked size");
    Require(table.Cells().size() == static_cast<size_t>(options.rows) * static_cast<size_t>(options.columns),
            "a table has rows x columns cells");
    CKeyLayout fresh;
    Require(fresh.Create(options.rows, options.columns, options.numbering) == OPOS_SUCCESS,
            "the asked size can be made");
    for (int32_t r = 0; r < options.rows; ++r) {
        for (int32_t c = 0; c < options.columns; ++c) {
            const int32_t position = (r << 8) | c;
            const size_t at = static_cast<size_t>(r) * options.columns + c;
            KeyCell read;
            Require(table.GetKey(position, &read.key, &read.code, &read.extra) == OPOS_SUCCESS,
                    "every cell is inside");
            Require(read == table.Cells()[at], "a position reads its own cell");
            if (read == fresh.Cells()[at]) continue;
            Require(read.key == position, "a set cell is the one its position names");
            Require(read.extra == 0 || (read.extra < 0 && read.extra == read.code),
                    "an extra value is the key's negative code");
        }
    }
    KeyCell outside{1, 1, 1};
    Require(table.GetKey((options.rows << 8), &outside.key, &outside.code, &outside.extra) == OPOS_E_ILLEGAL &&
                outside == KeyCell{},
            "a row past the table is outside");
}

void CheckCopy(const CKeyLayout& table) {
    std::vector<PosKey> keys(kKeyCount + kGuard, PosKey{0, kGuardCode});
    CopyLayoutCodes(table, keys.data(), kKeyCount);
    const size_t covered = std::min(kKeyCount, table.Cells().size());
    for (size_t i = 0; i < keys.size(); ++i) {
        if (i < covered) {
            Require(keys[i].keyCode == table.Cells()[i].code, "entry i takes the code of cell i, row-major");
        } else {
            Require(keys[i].keyCode == kGuardCode, "entries past the table are left alone");
        }
    }
}

bool SameTables(const LayoutTextResult& a, const LayoutTextResult& b) {
    if (a.result != b.result || a.tables.size() != b.tables.size()) return false;
    for (size_t i = 0; i < a.tables.size(); ++i) {
        if (a.tables[i].Name() != b.tables[i].Name() || a.tables[i].Cells() != b.tables[i].Cells()) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    LayoutTextOptions options;
    options.rows = 1 + (data[0] & 0x1F);
    options.columns = 1 + data[1];
    options.capacity = 1 + (data[2] & 0x07);
    options.shiftJis = (data[2] & 0x08) != 0;
    if (data[2] & 0x10) options.numbering = RemoteNumbering((data[2] & 0x20) ? kSisterLineDeviceType : 13);
    const std::vector<char> text(data + 3, data + size);
    const std::string_view view(text.data(), text.size());

    const LayoutTextResult out = ParseLayoutText(view, options);
    if (options.columns > options.numbering.maxColumns) {
        Require(out.result == OPOS_E_ILLEGAL && out.tables.empty(),
                "a size the family refuses makes no table");
        return 0;
    }
    Require(out.result == OPOS_SUCCESS, "a text within the size limit is read");
    Require(SameTables(out, ParseLayoutText(view, options)), "the parse is deterministic");
    Require(out.tables.size() <= options.capacity, "no more tables than slots");
    for (const CKeyLayout& table : out.tables) {
        CheckTable(table, options);
        CheckCopy(table);
    }
    return 0;
}
