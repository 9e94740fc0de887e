// A monochrome image in memory: rows top first, each `stride` bytes, the leftmost dot in the high bit
// of a row's first byte, 1 for black. Bits past the width in a row's last bytes mean nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace printer {

struct MonoBitmap {
    int32_t width = 0;   // dots
    int32_t height = 0;  // rows
    size_t stride = 0;   // bytes per row
    std::vector<uint8_t> bits;

    // Outside the image, or past the bytes held, reads as white.
    bool Black(int32_t x, int32_t y) const {
        if (x < 0 || y < 0 || x >= width || y >= height) return false;
        const size_t at = static_cast<size_t>(y) * stride + static_cast<size_t>(x) / 8;
        return at < bits.size() && (bits[at] & (0x80u >> (x % 8)));
    }
};

}  // namespace printer
