// The MSR document's track joining fed with any sequence of frames, time-outs and clears. Each step
// is an operation byte (low two bits: 0 a frame from a type-12 unit, 1 from a type-128 unit,
// 2 the inter-track time-out, 3 ClearInput), then for a frame a size byte and that many bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "portservers/remotekeyboard/core/MsrTrackJoiner.h"

namespace {

// What leaves the joiner is always a whole frame whose length byte agrees with its size, and never
// more than four tracks of the longest frame.
void Check(const std::optional<rkbd::MsrTrackJoiner::Frame>& out) {
    if (!out) return;
    if (out->size() < 7 || out->size() > 4 * 255) std::abort();
    if ((*out)[1] != static_cast<uint8_t>(out->size())) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    rkbd::MsrTrackJoiner joiner;
    size_t i = 0;
    while (i < size) {
        const uint8_t op = data[i++] & 3;
        if (op == 2) {
            Check(joiner.Flush());
        } else if (op == 3) {
            joiner.Clear();
        } else {
            if (i >= size) break;
            size_t n = data[i++];
            if (n > size - i) n = size - i;
            Check(joiner.Take(data + i, n, op == 1));
            i += n;
        }
    }
    Check(joiner.Flush());
    return 0;
}
