// The code mapping list that DirectIO 14 fills: character codes (a Shift JIS pair as lead x 256 +
// trail) that print as another code, which the print-data interpreter consults before its own
// conversion. The list is kept sorted by code, one entry per code:
//   entry = code + printed code x 0x10000
// Mappings arrive as text, "0x<code>=<printed code>" pairs separated by commas, either from the
// application or from a mapping file; the file itself is read by the caller.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace printer {

class CodeMappingList {
  public:
    // value 0 removes the key's entry; key 0 empties the list.
    void SetCodeMapping(uint16_t key, uint16_t value);
    // The code printed for code, or -1 when the list maps it to nothing.
    int32_t LookupCodeMapping(int32_t code) const;
    void Clear() { entries_.clear(); }

    // Sets the pairs of the text in order. The text counts up to its first character that no pair
    // uses; an item that is not a well-formed pair is skipped: the code is hexadecimal after "0x",
    // the printed code hexadecimal after "0x" or decimal of at least three digits, both within
    // 16 bits.
    void ParseCodeMappings(std::string_view text);
    // A mapping file's contents, line by line: blank lines, '#' comments and lines that start with
    // '=' are skipped; any other line may hold several pairs. codePage932: the system code page is
    // Shift JIS, whose full-width space counts as two spaces.
    void ParseCodeMappingFile(std::string_view contents, bool codePage932);

    const std::vector<uint32_t>& Entries() const { return entries_; }

  private:
    std::vector<uint32_t> entries_;
};

}  // namespace printer
