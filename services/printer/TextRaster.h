// A line of double-byte text drawn by the system's fonts into a monochrome raster, for the printers
// that print such text as bit images: black dots are 1 bits, rows top first.
#pragma once

#include <cstdint>
#include <string>

#include "services/printer/core/MonoBitmap.h"

namespace printer {

// Draws text (ANSI bytes of characterSet: 874, 932, 936, 949, or another for the OEM set) with the
// face fontName (empty: the system's choice of a fixed-pitch face) at 16 rows by 10 dots, each byte
// advancing `advance` dots, into a raster of width x height. 0, or 111 when a drawing object cannot
// be had (every one made is released). Rows are padded to 16 bits.
int32_t RenderTextRaster(const std::string& text, int32_t advance, int32_t width, int32_t height,
                         int32_t characterSet, const std::string& fontName, MonoBitmap& out);

}  // namespace printer
