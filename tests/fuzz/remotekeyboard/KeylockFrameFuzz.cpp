// The keylock's reading of a key-position frame fed any bytes: it never reads past them and gives
// no more positions than the frame holds after its header.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "services/remotekeyboard/core/RemoteKeyboardRules.h"
#include "tests/fuzz/framework/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A copy of exactly `size` bytes, so that ASan sees a read past the frame.
    const std::vector<uint8_t> frame(data, data + size);
    const std::vector<uint8_t> positions = remotekbd::KeyPositionsInFrame(frame.data(), frame.size());
    Require(positions.size() + 5 <= frame.size() || positions.empty(), "within the frame");
    for (size_t i = 0; i < positions.size(); ++i)
        Require(positions[i] == frame[5 + i], "the frame's own bytes");
    return 0;
}
