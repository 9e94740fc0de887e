#include "tests/sim/core/RefusalText.h"

#include <cstdio>

namespace simcore {

std::string RefusalLine(uint32_t at, const char* reason, const std::vector<uint8_t>& bytes) {
    constexpr size_t kShownBytes = 32;
    std::string text = "at " + std::to_string(at) + ": " + reason + ":";
    for (size_t i = 0; i < bytes.size() && i < kShownBytes; ++i) {
        char hex[4];
        std::snprintf(hex, sizeof hex, " %02X", static_cast<unsigned>(bytes[i]));
        text += hex;
    }
    if (bytes.size() > kShownBytes) text += " ...";
    return text + "\n";
}

}  // namespace simcore
