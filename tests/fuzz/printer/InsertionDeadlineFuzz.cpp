// The slip insertion time-out for any time-out, start tick and looks: it is reached exactly when the
// time summed in 64 bits reaches the time-out, also across wraps of the tick count, and stays reached;
// the owner's pause between looks is the time-out up to kMaxSlice.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "services/printer/core/InsertionDeadline.h"

namespace {

void Require(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    uint32_t tick = in.ConsumeIntegral<uint32_t>();
    const uint32_t timeout =
        in.ConsumeBool() ? in.ConsumeIntegralInRange<uint32_t>(0, 5000) : in.ConsumeIntegral<uint32_t>();
    printer::InsertionDeadline deadline(tick, timeout);
    Require(deadline.Slice() == std::min(timeout, printer::InsertionDeadline::kMaxSlice));

    uint64_t elapsed = 0;
    bool reached = false;
    while (in.remaining_bytes() > 0) {
        // At least one look per wrap of the tick count, as the owner looks every Slice().
        const uint32_t pause =
            in.ConsumeBool() ? in.ConsumeIntegralInRange<uint32_t>(0, 1000) : in.ConsumeIntegral<uint32_t>();
        tick += pause;
        elapsed += pause;
        const bool now = deadline.Reached(tick);
        Require(now == (elapsed >= timeout));
        Require(now || !reached);
        reached = now;
    }
    return 0;
}
