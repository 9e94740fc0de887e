// The receipt's pictures: a bitmap file's image brought to the size it prints or is stored at, the
// ESC * bands that print it at once, the two ways the printers keep pictures (the PX520's FS q
// definition of all of them, the PX620's GS 8 L graphics one by one, deleted with GS ( L), and the
// registry text that remembers what a PX620 holds.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "services/portprinter/core/EscPosCommands.h"
#include "services/printer/core/BmpImage.h"
#include "services/printer/core/MonoBitmap.h"

namespace portprinter {

using printer::MonoBitmap;

// Width -11: the picture at its own size.
constexpr int32_t kBitmapAsIs = -11;
// A stored picture is at most this many dots high, and both stored pictures together at most this
// many image bytes.
constexpr int32_t kMaxStoredHeight = 288;
constexpr int32_t kMaxStoredBytes = 65536;
// A picture printed at once is kept to this many image bytes: the file limit alone would let a
// one-dot-wide file stretch to gigabytes.
constexpr int32_t kMaxPrintedBytes = 1 << 20;

// The file's bytes as the port printer takes them: rows stored bottom first.
printer::BmpRead ReadReceiptBitmap(const uint8_t* bytes, size_t size);

struct BitmapTarget {
    int32_t width = 0;           // dots, or kBitmapAsIs
    int32_t lineWidth = 576;     // dots
    bool fullResolution = true;  // RecLetterQuality; half resolution prints every dot twice as wide
    bool storing = false;        // SetBitmap rather than PrintBitmap
};

struct PreparedBitmap {
    int32_t result = 0;  // 0, 106, or 114 with `extended` 206
    int32_t extended = 0;
    MonoBitmap image;  // in printer dots, top row first
};

// The width asked for, before any file is read: 0, beyond the line, or negative other than
// kBitmapAsIs: 106.
int32_t CheckBitmapWidth(const BitmapTarget& target);

// The file's image at the size the target asks for: as is, or stretched to the width (half of it at
// half resolution) keeping the proportions (at half resolution a printed picture is two thirds as
// high, as its dots are). A width of 0 or beyond the line, or negative other than kBitmapAsIs: 106;
// too wide for the line as is, too high to store, or too large: 114 / 206.
PreparedBitmap PrepareBitmap(const MonoBitmap& file, const BitmapTarget& target);

// PrintBitmap's job: ESC 3 24, then per band of 24 rows (8 at half resolution) ESC $ position,
// ESC * with the column bytes and LF, then ESC 3 with twice the line spacing; the upside-down mode
// is switched off around it.
Bytes BitImageBands(const MonoBitmap& image, bool fullResolution, int32_t position, bool upsideDown,
                    int32_t lineSpacing);

// The printer image's size in bytes: width and height each rounded up to 8 dots.
int32_t StoredImageBytes(int32_t width, int32_t height);

// One stored picture: what SetBitmap recorded.
struct BitmapRecord {
    bool fullResolution = false;
    int32_t width = 0;
    int32_t height = 0;
    int32_t position = 0;
    int32_t dataLength = 0;  // non-zero: stored on a PX620
    Bytes columns;           // PX520: the FS q column bytes; non-empty: stored on a PX520

    bool Stored() const { return dataLength != 0 || !columns.empty(); }
};

// PX520: each byte eight dots of a column, the top one in the high bit, columns left to right,
// StoredImageBytes in all.
Bytes ColumnBytes(const MonoBitmap& image);
// PX620: rows top first, the left dot in the high bit, padded with white rows to a multiple of 8.
Bytes RasterRows(const MonoBitmap& image);

// 1C 71 n and each stored picture in number order (width and height in units of 8 dots, its
// columns). Nothing stored: 1C 71 00.
Bytes NvBitmapDefinition(const std::array<BitmapRecord, 2>& records);
// GS 8 L: define picture `number` (1, 2) of the receipt (k1 'L') or another station ('J').
Bytes DefineGraphics(int32_t number, bool receipt, const MonoBitmap& image);
// GS ( L: delete it.
Bytes DeleteGraphics(int32_t number, bool receipt);

// The registry text of a PX620's record: "T,WWWW,HHHH,PPPP,LLLL" (F at half resolution) in upper-case
// hexadecimal, or "" when nothing is stored.
std::string BitmapRegistryText(const BitmapRecord& record);
// The record back from the text as the profile gives it (upper-cased and trimmed first); anything
// but exactly that form is nothing stored.
BitmapRecord ParseBitmapRegistryText(const std::string& text);

}  // namespace portprinter
