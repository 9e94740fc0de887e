// The unit's records are ASCII: tests write and read them as text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace veltro {

using Bytes = std::vector<uint8_t>;

inline Bytes B(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

inline std::string S(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace veltro
