// The POS keyboard's reading of a key or touch frame fed any bytes, with each key looked up in the
// built-in tables as the port-server thread does: it never reads past the frame, gives no more
// entries than the frame's data hold, and every touch carries its marks.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "services/remotekeyboard/core/KeyLayoutTables.h"
#include "services/remotekeyboard/core/PosKeyFrame.h"
#include "tests/fuzz/framework/FuzzCheck.h"

namespace {

constexpr int32_t kDeviceTypes[] = {13, 12, 16, 128};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const int32_t deviceType = kDeviceTypes[data[0] % 4];
    const int32_t table = (data[0] >> 2) % 8;  // 0 to 7: the profile's table and the model tables
    const int32_t version = (data[0] & 0x80) != 0 ? 1002 : 1001;
    // A copy of exactly the frame's bytes, so that ASan sees a read past it.
    const std::vector<uint8_t> frame(data + 1, data + size);
    const std::vector<remotekeyboard::PosKeyInput> inputs =
        remotekeyboard::ParsePosKeyFrame(frame.data(), frame.size(), deviceType);
    Require(frame.size() >= 5 + inputs.size() * 2 || inputs.empty(), "within the frame");

    static remotekeyboard::KeyLayoutTables tables;
    static const bool built = tables.Build(7, 17, 16, 13, false) == 0;
    Require(built, "the built-in tables");
    tables.Select(table);
    for (const remotekeyboard::PosKeyInput& input : inputs) {
        if (input.touch) {
            Require((input.touchData & 0x80008000u) == 0x80008000u, "a touch's marks");
            Require(input.eventType == 1 || input.eventType == 2, "down or up");
            continue;
        }
        Require(input.position >= 0 && input.position <= 0xFFFF, "a row and a column");
        if (const auto cell = tables.Lookup(input.position)) {
            const std::vector<int32_t> keys =
                remotekeyboard::KeyDataOf(cell->code, cell->extra, input.position, version);
            Require(keys.size() == 1 || keys.size() == 2, "one key, or the double zero");
        }
    }
    return 0;
}
