#include "services/wedge/channel/core/TypematicCode.h"

#include <algorithm>
#include <iterator>

namespace wedge {
namespace {

constexpr uint16_t kDelayMs[4] = {250, 500, 750, 1000};

// The rate in characters per second that the driver turns into each rate code; 0 for a code that no
// rate produces. Rate 2 gives code 31 (the mark 7F depends on it), so code 28, which would need the
// same rate, cannot be produced either.
constexpr uint16_t kRateForCode[32] = {
    28, 27, 24, 22, 20, 18, 17, 16,  // 0-7
    15, 14, 12, 11, 10, 9,  0,  8,   // 8-15
    0,  7,  6,  0,  5,  0,  0,  4,   // 16-23
    0,  0,  3,  0,  0,  0,  0,  2,   // 24-31
};

}  // namespace

std::optional<TypematicPair> TypematicPairFor(uint8_t byte) {
    if (byte > 0x7F) return std::nullopt;
    const uint16_t rate = kRateForCode[byte & 0x1F];
    if (rate == 0) return std::nullopt;
    return TypematicPair{kDelayMs[(byte >> 5) & 3], rate};
}

std::optional<uint8_t> TypematicByteFor(TypematicPair pair) {
    const auto delay = std::find(std::begin(kDelayMs), std::end(kDelayMs), pair.delayMs);
    if (delay == std::end(kDelayMs) || pair.rate == 0) return std::nullopt;
    const auto code = std::find(std::begin(kRateForCode), std::end(kRateForCode), pair.rate);
    if (code == std::end(kRateForCode)) return std::nullopt;
    return static_cast<uint8_t>((std::distance(std::begin(kDelayMs), delay) << 5) |
                                std::distance(std::begin(kRateForCode), code));
}

std::optional<std::array<TypematicPair, 2>> TypematicRequests(uint8_t command) {
    const std::optional<TypematicPair> mark = TypematicPairFor(kCommandMark);
    const std::optional<TypematicPair> pair = TypematicPairFor(command);
    if (!mark || !pair) return std::nullopt;
    return std::array<TypematicPair, 2>{*mark, *pair};
}

std::array<uint8_t, 4> ControllerBytes(uint8_t command) {
    return {kSetTypematic, kCommandMark, kSetTypematic, command};
}

uint64_t ControllerPauseLoops(int32_t commandByteDelay, bool windows98OrLater) {
    int64_t units = commandByteDelay;
    if (units < 0) units = windows98OrLater ? 8 : 0;
    return static_cast<uint64_t>(units) * 65536u;
}

}  // namespace wedge
