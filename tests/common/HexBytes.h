// Bytes as upper-case hexadecimal pairs separated by spaces ("1B 40"), as the tests state them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace testhex {

inline std::string Hex(const std::vector<uint8_t>& bytes) {
    std::string out;
    for (const uint8_t b : bytes) {
        char s[4];
        std::snprintf(s, sizeof s, "%02X ", b);
        out += s;
    }
    if (!out.empty()) out.pop_back();
    return out;
}

}  // namespace testhex
