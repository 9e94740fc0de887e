// The double-byte table loader on any text: it answers a table, or an error on a line of the text
// with a reason; a table holds its entries sorted by key, each key once, every field in range; each
// entry is found by its key and no other key is; and the table written back out parses to itself.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "services/printer/core/DotCharacters.h"

namespace {

using namespace printer;

void Require(bool condition) {
    if (!condition) std::abort();
}

std::string Written(const DbcsTable& table) {
    std::string text;
    char line[32];
    for (const DbcsEntry& e : table.Entries()) {
        std::snprintf(line, sizeof line, "%04X %02X %02X %u\n", e.key, e.code, e.shift, e.columns);
        text += line;
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    DbcsTableError error;
    const std::optional<DbcsTable> table = DbcsTable::Parse(text, error);
    if (!table) {
        const size_t lines = static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
        Require(error.line >= 1 && error.line <= lines && !error.reason.empty());
        return 0;
    }
    const auto& entries = table->Entries();
    for (size_t i = 0; i < entries.size(); ++i) {
        const DbcsEntry& e = entries[i];
        Require(i == 0 || entries[i - 1].key < e.key);
        Require(e.shift == dotshift::kSetB || e.shift == dotshift::kSetE || e.shift == dotshift::kSetF);
        Require(e.columns == 1 || e.columns == 2);
        Require(table->FindDbcsEntry(e.key) == e);
        // The keys between two entries have none.
        if (i + 1 < entries.size() && entries[i + 1].key > e.key + 1) {
            Require(!table->FindDbcsEntry(static_cast<uint16_t>(e.key + 1)));
        }
    }
    if (entries.empty() || entries.front().key > 0) Require(!table->FindDbcsEntry(0));
    const std::optional<DbcsTable> again = DbcsTable::Parse(Written(*table), error);
    Require(again && again->Entries() == entries);
    return 0;
}
