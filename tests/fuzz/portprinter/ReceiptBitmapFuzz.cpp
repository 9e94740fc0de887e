// Bitmap files of any bytes as the port printer reads them, the pictures prepared from those it
// takes and the bytes that print and store them, and any registry text of a stored picture: nothing
// is read past the file, only rows stored bottom first are taken, a prepared picture keeps to the
// line, the storing height and the memory bound, every command's counts agree with the bytes it
// carries, and a registry text read back writes the same text.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "framework/core/ResultCodes.h"
#include "services/portprinter/core/ReceiptBitmaps.h"

namespace {

using namespace portprinter;

void Require(bool condition) {
    if (!condition) std::abort();
}

size_t U32(const Bytes& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<size_t>(b[at + 3]) << 24;
}

void CheckRegistryText(const std::string& text) {
    const BitmapRecord r = ParseBitmapRegistryText(text);
    Require(r.columns.empty());
    if (r.dataLength == 0) return;
    const BitmapRecord back = ParseBitmapRegistryText(BitmapRegistryText(r));
    Require(back.fullResolution == r.fullResolution && back.width == r.width && back.height == r.height &&
            back.position == r.position && back.dataLength == r.dataLength);
}

void CheckCommands(const MonoBitmap& image, bool fullResolution, int32_t position, bool upsideDown,
                   int32_t spacing, int32_t number) {
    const Bytes bands = BitImageBands(image, fullResolution, position, upsideDown, spacing);
    const size_t rows = fullResolution ? 24 : 8;
    const size_t count = (static_cast<size_t>(image.height) + rows - 1) / rows;
    const size_t perBand = 10 + static_cast<size_t>(image.width) * (rows / 8);
    Require(bands.size() == (upsideDown ? 6u : 0u) + 6 + count * perBand);

    const size_t stored = static_cast<size_t>(StoredImageBytes(image.width, image.height));
    const Bytes columns = ColumnBytes(image);
    Require(columns.size() == stored && RasterRows(image).size() == stored);
    const Bytes define = DefineGraphics(number, true, image);
    Require(define.size() == 7 + U32(define, 3) && U32(define, 3) == stored + 11);

    BitmapRecord record;
    record.width = image.width;
    record.height = image.height;
    record.columns = columns;
    const Bytes nv = NvBitmapDefinition({record, BitmapRecord{}});
    Require(nv.size() == 7 + stored && nv[2] == 1);
    Require(static_cast<size_t>(nv[3] | nv[4] << 8) * 8 * (nv[5] | nv[6] << 8) == stored);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    // The settings come from the input's end, so that a seed is a bitmap file with a few bytes after.
    BitmapTarget target;
    static constexpr int32_t kLineWidths[] = {576, 546, 512, 420, 384, 360};
    target.lineWidth =
        in.ConsumeBool() ? in.PickValueInArray(kLineWidths) : in.ConsumeIntegralInRange(-2, 5000);
    target.width = in.ConsumeBool() ? kBitmapAsIs : in.ConsumeIntegralInRange(-12, 5000);
    target.fullResolution = in.ConsumeBool();
    target.storing = in.ConsumeBool();
    const int32_t position = in.ConsumeIntegralInRange(-4, 70000);
    const bool upsideDown = in.ConsumeBool();
    const int32_t spacing = in.ConsumeIntegralInRange(-1, 300);
    const int32_t number = in.ConsumeIntegralInRange(1, 2);
    CheckRegistryText(in.ConsumeRandomLengthString(32));

    // The file in a buffer of its own size, so that a read past its end is caught.
    const Bytes file = in.ConsumeRemainingBytes<uint8_t>();
    const printer::BmpRead read = ReadReceiptBitmap(file.data(), file.size());
    const printer::BmpRead either = printer::ReadBmp(file.data(), file.size(), printer::BmpRowOrder::kEither);
    if (read.result != 0) {
        Require(read.result == OPOS_E_EXTENDED && read.extended == printer::kExtBitmapBadFormat);
        // Refused only for what either order refuses too, or for rows stored top first.
        Require(either.result != 0 || (file.size() >= 26 && static_cast<int32_t>(U32(file, 22)) < 0));
        return 0;
    }
    Require(either.result == 0 && either.image.bits == read.image.bits &&
            either.image.width == read.image.width);

    const PreparedBitmap p = PrepareBitmap(read.image, target);
    if (p.result != 0) {
        Require(p.result == OPOS_E_ILLEGAL ||
                (p.result == OPOS_E_EXTENDED && p.extended == printer::kExtBitmapTooBig));
        Require(p.image.bits.empty());
        return 0;
    }
    const MonoBitmap& image = p.image;
    Require(image.width >= 1 && image.height >= 1 && image.width <= target.lineWidth);
    Require(image.bits.size() >= image.stride * static_cast<size_t>(image.height));
    Require(static_cast<size_t>(image.width + 7) / 8 * static_cast<size_t>(image.height) <= kMaxPrintedBytes);
    if (target.storing) Require(image.height <= kMaxStoredHeight);
    if (target.width == kBitmapAsIs)
        Require(image.width == read.image.width && image.height == read.image.height);
    // The bytes of a large picture are made as those of a small one; checking them would only slow
    // the search down.
    if (image.bits.size() > (size_t{16} << 10)) return 0;
    CheckCommands(image, target.fullResolution, position, upsideDown, spacing, number);
    return 0;
}
