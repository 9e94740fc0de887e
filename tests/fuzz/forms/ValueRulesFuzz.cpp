// The testers read numbers from whatever a user typed: any text must give a number or a refusal,
// and a whole-number answer must agree with the leading number of the same text.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "forms/core/ValueRules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const double leading = forms::LeadingNumber(text);
    if (std::isnan(leading)) std::abort();
    const std::optional<int32_t> whole = forms::WholeNumberAnswer(text);
    if (whole && static_cast<double>(*whole) != std::nearbyint(leading)) std::abort();
    const std::optional<int16_t> rounds = forms::LoopRounds(text);
    if (!text.empty() && rounds && static_cast<double>(*rounds) != std::nearbyint(leading)) std::abort();
    return 0;
}
