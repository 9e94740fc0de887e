// A touch-area definition text through the parser and into a POS keyboard's area table.
//
// Input: one setting byte, then the text. Byte 0: bit 0 Shift JIS, bits 1-7 the set of areas the
// application then enables (shifted down by one, so areas 1 to 7 and, from bit 7, area 8 alone).
//
// Properties: nothing is read outside the text (it sits in a buffer of its own size); the parse is
// deterministic; the answer is 0 exactly when an area counts; every area that counts sits at its
// number and lies on the panel; its record gives back its bit and edges; the table's defined set is
// the areas' set, its enabled set never holds an area not defined, and its text for the port server
// is two characters '0' to '?' per record byte.
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "framework/core/ResultCodes.h"
#include "services/remotekeyboard/core/TouchAreas.h"
#include "tests/fuzz/framework/FuzzCheck.h"

namespace {

using namespace remotekeyboard;

int32_t Edge(const TouchRecord& record, size_t at) {
    return record[at] | (record[at + 1] << 7);
}

void CheckArea(const TouchArea& area, size_t index) {
    Require(area.number == static_cast<int32_t>(index) + 1, "an area sits at its number");
    Require(0 <= area.left && area.left < area.right && area.right <= kTouchCoordinateLimit,
            "an area's left and right lie on the panel");
    Require(0 <= area.top && area.top < area.bottom && area.bottom <= kTouchCoordinateLimit,
            "an area's top and bottom lie on the panel");
    const TouchRecord record = EncodeTouchArea(area);
    Require(record[0] == TouchAreaBit(area.number), "a record starts with the area's bit");
    Require(Edge(record, 1) == area.left && Edge(record, 3) == area.right && Edge(record, 5) == area.top &&
                Edge(record, 7) == area.bottom,
            "a record gives back the edges");
    for (size_t i = 1; i < record.size(); i += 2)
        Require(record[i] < 0x80 && record[i + 1] < 0x40, "7 + 6 bits");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const bool shiftJis = (data[0] & 0x01) != 0;
    const int32_t enable = data[0] >> 1;
    const std::vector<char> text(data + 1, data + size);
    const std::string_view view(text.data(), text.size());

    const TouchDefinition definition = ParseTouchDefinition(view, shiftJis);
    const TouchDefinition again = ParseTouchDefinition(view, shiftJis);
    Require(definition.result == again.result && definition.areas == again.areas,
            "the parse is deterministic");
    Require((definition.result == OPOS_SUCCESS) == (definition.AreaSet() != 0),
            "0 exactly when an area counts");
    Require(definition.result == OPOS_SUCCESS || definition.result == OPOS_E_ILLEGAL, "0 or 106");
    for (size_t i = 0; i < definition.areas.size(); ++i) {
        if (definition.areas[i]) CheckArea(*definition.areas[i], i);
    }

    TouchAreaTable table;
    Require(table.Define(definition) == definition.AreaSet(), "the new areas are the definition's");
    Require(table.Defined() == definition.AreaSet(), "the defined set is the areas'");
    Require((table.Enable(enable) & ~table.Defined()) == 0, "only defined areas are enabled");
    const std::string records = table.NibbleCodedRecords(0xFF);
    const size_t areas = std::bitset<8>(static_cast<unsigned>(table.Defined())).count();
    Require(records.size() == areas * kTouchRecordSize * 2, "two characters per record byte");
    for (char c : records) Require(c >= '0' && c <= '?', "nibble characters");
    return 0;
}
