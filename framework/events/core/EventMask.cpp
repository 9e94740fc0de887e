/*
 * Looks up control-object callback names by bit and which of them an attach needs, works out the
 * mask the window keeps, and tests a record kind against it. Anything above bit 6 is masked off
 * before the names are asked for.
 */
#include "framework/events/core/EventMask.h"

namespace {

const char* const kNames[kControlObjectNameCount] = {
    "ControlObjectVersion", "SOData",         "SODirectIO",  "SOError",
    "SOOutputComplete",     "SOStatusUpdate", "SOProcessID",
};

constexpr int32_t kAllBits = (1 << kControlObjectNameCount) - 1;

}  // namespace

const char* ControlObjectName(int bit) {
    return bit >= 0 && bit < kControlObjectNameCount ? kNames[bit] : "";
}

bool IsRequiredName(int bit) {
    return bit >= 1 && bit <= 4;
}

std::optional<int32_t> ResolveMask(int32_t given, const std::function<bool(int bit)>& resolves) {
    given &= kAllBits;
    int32_t stored = given | (1 << kMaskBitVersion);
    for (int bit = 0; bit < kControlObjectNameCount; ++bit) {
        if ((given & (1 << bit)) == 0) continue;
        if (resolves(bit)) continue;
        if (IsRequiredName(bit)) return std::nullopt;
        // An optional name that is missing loses only its own bit. For example, given 34 (bits 1
        // and 5) with SOData known and bit 5 unknown, stored starts at 35 and ends at 3.
        stored &= ~(1 << bit);
    }
    return stored;
}

bool MaskHasKind(int32_t mask, int32_t kind) {
    return kind >= 1 && kind <= 5 && (mask & (1 << kind)) != 0;
}

int32_t VersionMiddle(int32_t version) {
    return version / 1000 % 1000;
}
