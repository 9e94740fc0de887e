// Bitmaps on the printer: an image scaled and placed on a station's line (the raster), the column
// bands a dot-impact head prints, and the packets that print a raster at once (raw bit-image lines)
// or store it in the printer (download blocks).
//
// A raster is as wide as the station's line in dots (300 is taken as 400 on dot-impact printers),
// its rows padded to 16 bits, and as high as the use wants: thermal rasters in steps of 5 rows up to
// 255, dot-impact ones in steps of 6, up to 48 when stored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "services/printer/core/MonoBitmap.h"
#include "services/printer/core/PrintJob.h"
#include "services/printer/core/PrinterProfile.h"

namespace printer {

// Width of PrintBitmap and SetBitmap: the image's own dots, unscaled.
constexpr int32_t kBitmapAsIs = -11;
// Alignment, or else a position in dots (0 and above).
constexpr int32_t kBitmapLeft = -1;
constexpr int32_t kBitmapCentre = -2;
constexpr int32_t kBitmapRight = -3;

// Larger rasters are refused with 111: a dot-impact print has no height limit of its own, and a
// small image scaled to the line could otherwise ask for any amount of memory.
constexpr size_t kMaxRasterBytes = size_t{4} << 20;

// Printed now (PrintBitmap) or stored in the printer (SetBitmap); the two differ in height.
enum class RasterUse { kPrint, kStore };

struct RasterRequest {
    PrinterModel model;
    RasterUse use = RasterUse::kPrint;
    int32_t lineWidth = 0;            // the station's LineWidth in dots
    int32_t width = kBitmapAsIs;      // printed width in dots, or kBitmapAsIs
    int32_t alignment = kBitmapLeft;  // kBitmapLeft/Centre/Right, or the left edge in dots
};

struct RasterResult {
    int32_t result = 0;    // 0, 106, 111, or 114 with extended
    int32_t extended = 0;  // kExtBitmapTooBig or kExtBitmapBadFormat
    MonoBitmap raster;     // top row first, 1 for black
};

// The raster of an image:
// - as is: the image's own width, which must fit the line (else 114 with 206);
// - scaled: to the width (at most the line's), the height in the same proportion; shrinking keeps a
//   dot black when any image dot it covers is black, so thin lines survive;
// - an image higher than the use allows gives its top rows;
// - placed left, centred, right, or at a position in dots (106 when it does not fit the line).
// The raster is at least 25 rows high on thermal printers and 6 (printed) or 48 (stored) on
// dot-impact printers, blank below the image. 106 for a line width outside 1..4096 dots or a width
// below 1; 111 for a raster above kMaxRasterBytes.
RasterResult ConvertImage(const MonoBitmap& image, const RasterRequest& request);

// ReadBmp, then ConvertImage; the first failure is the result.
RasterResult ConvertBitmapFile(const uint8_t* bytes, size_t size, const RasterRequest& request);

// Column bands: for every band of rows and every dot column, one byte holding the band's dots of
// that column, the top row in the lowest bit used. Six-dot bands use bits 1..6 (the dot-impact head),
// eight-dot bands bits 0..7 (raster text). The last band may have fewer rows.
enum class BandMode { kSixDot, kEightDot };

struct ColumnBands {
    size_t stride = 0;           // bytes of one band: one per dot column
    std::vector<uint8_t> bytes;  // the bands one after another
};

ColumnBands MakeColumnBands(const MonoBitmap& raster, BandMode mode);

// A pin cannot fire in two adjacent columns: within each band, left to right, a column keeps only
// the dots the column before it (as already thinned) does not have. FF FF FF becomes FF 00 FF.
void ThinAdjacentDots(ColumnBands& bands);

// Raster text: stretches each double-width cell to twice its width in every band. cellFlags holds a
// flag per text byte (bit 0 double-byte, bit 2 double width); a byte's cell starts at its index
// times advance dots and is advance dots wide, twice that for a double-byte character. A
// double-width character takes four text bytes when double-byte and two when single-byte; the
// bytes after its first are its own blank cells and are skipped. What would land past a band's end
// is dropped.
void WidenDoubleWidthCells(ColumnBands& bands, const std::vector<uint8_t>& cellFlags, int32_t advance);

// The lines that print the bands at once: one raw bit-image line per band, [0][print command][the
// band's column bytes], the last one short when the bytes end inside a band; then the marker that
// completes the job once every line was answered.
void AppendBitmapLines(const ColumnBands& bands, uint8_t printCommand, PacketList& list);

// The blocks that store a raster in the printer. Thermal printers keep three stored bitmaps: the
// number (0..2, after the Bitmap_Shift rule) goes into every block, with the raster's rows as they
// are; dot-impact printers keep one, sent as its thinned six-dot bands, and ignore the number.
// Answers 106 for a thermal number outside 0..2 or an empty raster, 111 when the image needs more
// blocks than the printer takes or is higher than a block can state; then nothing is appended.
int32_t AppendStoredBitmap(const MonoBitmap& raster, const PrinterModel& model, int32_t number,
                           PacketList& list);

// The GDI character set of the raster-text font for a CharacterSet: Thai, Shift JIS, GB2312 and
// Hangeul for 874, 932, 936 and 949, OEM for any other.
uint8_t RasterFontCharSet(int32_t characterSet);

}  // namespace printer
