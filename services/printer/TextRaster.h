// A line of double-byte text drawn by the system's fonts into a monochrome raster, for the printers
// that print such text as bit images: black dots are 1 bits, rows top first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace printer {

struct TextRaster {
    int32_t width = 0;       // dots
    int32_t height = 0;      // rows
    int32_t rowBytes = 0;    // bytes per row (rows are padded to 16 bits)
    std::vector<uint8_t> bits;
};

// Draws text (ANSI bytes of characterSet: 874, 932, 936, 949, or another for the OEM set) with the
// face fontName (empty: the system's choice of a fixed-pitch face) at 16 rows by 10 dots, each byte
// advancing `advance` dots, into a raster of width x height. 0, or 111 when a drawing object cannot
// be had (every one made is released).
int32_t RenderTextRaster(const std::string& text, int32_t advance, int32_t width, int32_t height,
                         int32_t characterSet, const std::string& fontName, TextRaster& out);

}  // namespace printer
