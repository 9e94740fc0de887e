// The character generators of the dot-impact printers: national characters at codes 0x01..0x1F that
// code pages 437, 850 and 1252 map onto, and the double-byte tables of the JapaneseDot and HangulDot
// printers. The double-byte tables are data (services/printer/data/*.table), embedded at build time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace printer {

// In a JapaneseDot or HangulDot line the printer selects one of three character sets by these codes;
// a set's code is written again to leave it. kDoubleWide toggles double width.
namespace dotshift {
constexpr uint8_t kSetB = 0x0B;
constexpr uint8_t kSetE = 0x0E;
constexpr uint8_t kSetF = 0x0F;
constexpr uint8_t kDoubleWide = 0x09;
}  // namespace dotshift

// The printer's code of a single byte of text under the CharacterSet: bytes below 0x80 as they are
// (0x18 is 0x00 under 437 and 850), the upper half through the 437, 850 or 1252 table (999 uses
// 1252's), and a space under any other.
uint8_t DotSingleByteCode(uint8_t byte, int32_t characterSet);

struct DbcsEntry {
    uint16_t key = 0;     // lead byte × 256 + trail byte
    uint8_t code = 0;     // printer code
    uint8_t shift = 0;    // dotshift::kSetB, kSetE or kSetF
    uint8_t columns = 1;  // 1 or 2
    bool operator==(const DbcsEntry& o) const {
        return key == o.key && code == o.code && shift == o.shift && columns == o.columns;
    }
};

struct DbcsTableError {
    size_t line = 0;  // 1-based
    std::string reason;
};

// A double-byte table, sorted by key.
class DbcsTable {
  public:
    // Parses the text form (see the data files):
    //   KEY CODE SET COLUMNS   one entry a line: 4 hex digits, 2 hex digits, 0B/0E/0F, 1 or 2
    //   # ...                  comment to the end of the line; blank lines are skipped
    // Entries come in any order, each key once. nullopt with the first error's line and reason.
    static std::optional<DbcsTable> Parse(std::string_view text, DbcsTableError& error);

    // The entry of a key, by halving search; nullopt when the pair has none (it prints two spaces).
    std::optional<DbcsEntry> FindDbcsEntry(uint16_t key) const;
    const std::vector<DbcsEntry>& Entries() const { return entries_; }

  private:
    std::vector<DbcsEntry> entries_;
};

// The tables the printers use, parsed once from the embedded data; a table whose data does not
// parse is empty (a test guards the data).
const DbcsTable& JapaneseDotTable();
const DbcsTable& HangulDotTable();

// The embedded text of the data files (generated at build time).
std::string_view JapaneseDotTableText();
std::string_view HangulDotTableText();

}  // namespace printer
