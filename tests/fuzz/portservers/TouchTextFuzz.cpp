// DirectIO 7 and 8's touch area text, as any service object may send it: the first input byte picks
// text decoding or raw record bytes, the rest is the text or the bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "portservers/remotekeyboard/core/DocumentCommands.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const bool text = (data[0] & 1) != 0;
    const uint8_t* rest = data + 1;
    const size_t length = size - 1;
    const rkbd::TouchRecords records =
        text ? rkbd::DecodeTouchText(std::string_view(reinterpret_cast<const char*>(rest), length))
             : rkbd::ReadTouchRecords(rest, length);
    // Whole records only, never more than the input could hold.
    if (records.bytes.size() != records.count * rkbd::kTouchAreaRecord) std::abort();
    if (records.bytes.size() > length) std::abort();
    rkbd::TouchAreaTable table{};
    rkbd::PlaceTouchRecords(records, &table);
    // Every position that took a record holds one whose lowest set bit names it.
    for (size_t position = 0; position < rkbd::kTouchAreas; ++position) {
        const uint8_t first = table[position][0];
        const bool placed = (records.placedMask >> position) & 1;
        if (placed != (first != 0)) std::abort();
        if (placed && (first & (1u << position)) == 0) std::abort();
        if (placed && (first & ((1u << position) - 1)) != 0) std::abort();
    }
    return 0;
}
