// Monochrome Windows bitmap files (BMP) from their bytes. The printer prints black dots only, so a
// file must hold one bit per pixel with a palette of black and one other colour; anything else, and
// any file whose header does not match its bytes, is refused as a wrongly formatted bitmap (114 with
// 207). Opening and reading the file is the caller's: 109 when it cannot be opened, 114 with 207
// when it cannot be read whole.
#pragma once

#include <cstddef>
#include <cstdint>

#include "services/printer/core/MonoBitmap.h"

namespace printer {

// ResultCodeExtended of a bitmap the printer cannot take (with ResultCode 114).
constexpr int32_t kExtBitmapTooBig = 206;
constexpr int32_t kExtBitmapBadFormat = 207;

// Larger files are not read (111): 1-bit images of this size are far beyond what a station prints,
// and the caller should not hold them in memory to find that out.
constexpr size_t kMaxBitmapFileBytes = size_t{16} << 20;

struct BmpRead {
    int32_t result = 0;    // 0, or 114
    int32_t extended = 0;  // kExtBitmapBadFormat with 114
    MonoBitmap image;      // top row first, 1 for black, whatever the file's row order and palette
};

// The row orders a reader takes. A negative height stores the rows top first; the port printer's
// files must store them bottom first, as most writers do.
enum class BmpRowOrder { kEither, kBottomUpOnly };

// Reads the file's bytes. Accepted: "BM", an information header of 40 bytes or more, one plane, one
// bit per pixel, no compression, a width and height other than 0 (a negative height, where `orders`
// allows it, stores the rows top first), two palette entries that differ and one of which is black (0), and
// image bytes that lie inside the file and hold every row of the width (rows padded to 4 bytes). The image
// size field, when 0, is the rest of the file after the bits offset.
BmpRead ReadBmp(const uint8_t* bytes, size_t size, BmpRowOrder orders = BmpRowOrder::kEither);

}  // namespace printer
