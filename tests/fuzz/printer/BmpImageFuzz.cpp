// Bitmap files of any bytes, and the rasters, bands and packets made of those the reader accepts:
// nothing is read past the file, an accepted image holds every row it claims, a raster keeps to the
// heights and the memory bound of its use, and every bitmap line and download block is a
// well-formed packet within its limits that carries the image's bytes.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "framework/core/ResultCodes.h"
#include "services/printer/core/BmpImage.h"
#include "services/printer/core/PrintJob.h"
#include "services/printer/core/PrinterPacket.h"
#include "services/printer/core/RasterImage.h"

namespace {

using namespace printer;
using Bytes = std::vector<uint8_t>;

// 64 KiB. Rasters whose bits exceed this are still converted and checked, but they skip the band,
// line and download checks.
constexpr size_t kLargestCheckedRaster = size_t{64} << 10;

// Aborts, so the fuzzer reports the input as a crash.
void Require(bool condition) {
    if (!condition) std::abort();
}

// Counts set bits to show that dots are neither lost nor added; for example, bytes {0x81, 0x0F}
// give 2 + 4 = 6.
int Dots(const Bytes& bytes) {
    int n = 0;
    for (const uint8_t b : bytes) n += __builtin_popcount(b);
    return n;
}

// Rows padded as stated, nothing set past the width.
void CheckBitmap(const MonoBitmap& image) {
    // A row needs at least ceil(width/8) bytes, so width 10 needs 2, and the bits hold exactly
    // stride times height bytes.
    Require(image.width >= 1 && image.height >= 1);
    Require(image.stride >= (static_cast<size_t>(image.width) + 7) / 8);
    Require(image.bits.size() == image.stride * static_cast<size_t>(image.height));
    for (int32_t y = 0; y < image.height; ++y) {
        // Scans each row's padding bits, most significant bit first: with width 10 and stride 4,
        // bits 10..31 of every row must be clear.
        for (size_t x = static_cast<size_t>(image.width); x < image.stride * 8; ++x) {
            Require(!(image.bits[static_cast<size_t>(y) * image.stride + x / 8] & (0x80u >> (x % 8))));
        }
    }
}

void CheckRead(const BmpRead& read, size_t fileSize) {
    // A rejected file may report only the extended bad-format code, and it carries no image bits.
    if (read.result != 0) {
        Require(read.result == OPOS_E_EXTENDED && read.extended == kExtBitmapBadFormat);
        Require(read.image.bits.empty());
        return;
    }
    CheckBitmap(read.image);
    // An accepted image has rows padded to a multiple of 4 bytes and cannot hold more bits than
    // the file had bytes.
    Require(read.image.stride % 4 == 0 && read.image.bits.size() <= fileSize);
}

void CheckRaster(const MonoBitmap& image, const RasterRequest& request, const RasterResult& r) {
    if (r.result != 0) {
        // A failure may report only one of three codes, and an extended one must mean the bitmap
        // is too big.
        Require(r.result == OPOS_E_ILLEGAL || r.result == OPOS_E_FAILURE || r.result == OPOS_E_EXTENDED);
        Require(r.result != OPOS_E_EXTENDED || r.extended == kExtBitmapTooBig);
        Require(r.raster.bits.empty());
        return;
    }
    const MonoBitmap& raster = r.raster;
    CheckBitmap(raster);
    const bool thermal = request.model.IsThermal();
    // Raster rows are padded to an even number of bytes: width 10 gives (10+15)/16*2 = 2 bytes,
    // and width 17 gives 4.
    Require(raster.width <= 4096 && raster.stride == (static_cast<size_t>(raster.width) + 15) / 16 * 2);
    Require(raster.bits.size() <= kMaxRasterBytes);
    // Heights come in whole bands of 5 rows for thermal and 6 for dot impact. Thermal rasters are
    // 25..255 rows, a stored dot-impact raster is exactly 48, and a printed one at least 6.
    Require(raster.height % (thermal ? 5 : 6) == 0);
    Require(raster.height >= (thermal ? 25 : request.use == RasterUse::kStore ? 48 : 6));
    if (thermal) Require(raster.height <= 255);
    if (!thermal && request.use == RasterUse::kStore) Require(raster.height == 48);

    // As is, from the left: the image's top rows dot for dot, and nothing else.
    if (request.width != kBitmapAsIs || request.alignment != kBitmapLeft) return;
    // Only the rows both images have are compared, since the raster may be shorter or taller than
    // the image. Matching the total dot count then shows that nothing is set outside those rows
    // and columns.
    const int32_t rows = std::min(image.height, raster.height);
    int expected = 0;
    for (int32_t y = 0; y < rows; ++y) {
        for (int32_t x = 0; x < image.width; ++x) {
            Require(raster.Black(x, y) == image.Black(x, y));
            expected += image.Black(x, y);
        }
    }
    Require(Dots(raster.bits) == expected);
}

void CheckBands(const MonoBitmap& raster, FuzzedDataProvider& in) {
    // Six-dot bands hold one byte per column for each 6 rows, rounded up, so height 25 gives 5
    // band rows. Bits 0x80 and 0x01 stay clear, and every dot survives the conversion.
    ColumnBands six = MakeColumnBands(raster, BandMode::kSixDot);
    const size_t width = static_cast<size_t>(raster.width);
    Require(six.stride == width && six.bytes.size() == (static_cast<size_t>(raster.height) + 5) / 6 * width);
    for (const uint8_t b : six.bytes) Require(!(b & 0x81));
    Require(Dots(six.bytes) == Dots(raster.bits));

    // After thinning, no byte shares a set bit with the column to its left in the same band row;
    // an index divisible by stride starts a new row and is skipped. Thinning a second time must
    // change nothing.
    ThinAdjacentDots(six);
    for (size_t i = 1; i < six.bytes.size(); ++i) {
        if (i % six.stride != 0) Require(!(six.bytes[i] & six.bytes[i - 1]));
    }
    const Bytes thinned = six.bytes;
    ThinAdjacentDots(six);
    Require(six.bytes == thinned);

    // Eight-dot bands round the height up to groups of 8 rows. Widening with any flags and a count
    // from -1 to 40 may change bytes but never the size.
    ColumnBands eight = MakeColumnBands(raster, BandMode::kEightDot);
    Require(eight.bytes.size() == (static_cast<size_t>(raster.height) + 7) / 8 * width);
    const size_t size = eight.bytes.size();
    const std::vector<uint8_t> flags = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange(0, 64));
    WidenDoubleWidthCells(eight, flags, in.ConsumeIntegralInRange(-1, 40));
    Require(eight.bytes.size() == size);
}

// Each band row becomes one packet of 0, the receipt command and up to stride column bytes,
// followed by a four-zero end packet. The joined payloads must rebuild the bands exactly.
void CheckLines(const MonoBitmap& raster, int32_t lineWidth) {
    const ColumnBands bands = MakeColumnBands(raster, BandMode::kSixDot);
    PacketList list;
    AppendBitmapLines(bands, cmd::kPrintReceipt, list);
    Require(list.size() == bands.bytes.size() / bands.stride + 1);
    Require(list.back() == Bytes({0, 0, 0, 0}));
    Bytes columns;
    for (size_t i = 0; i + 1 < list.size(); ++i) {
        const Bytes& p = list[i];
        Require(p.size() >= 3 && p.size() <= bands.stride + 2 && p[0] == 0 && p[1] == cmd::kPrintReceipt);
        columns.insert(columns.end(), p.begin() + 2, p.end());
    }
    Require(columns == bands.bytes);

    JobTarget target;
    target.station = kStationReceipt;
    target.lineWidth = lineWidth;
    // Passed through a job, each line becomes a raw request of exactly RawRequestLength bytes: the
    // line's bytes cut to that length or zero-filled to it. The last request is the marker.
    const size_t raw = RawRequestLength(lineWidth);
    const PacketList lines = list;
    const std::vector<Request> requests = JobRequests(std::move(list), target);
    Require(requests.size() == lines.size() && requests.back().last);
    Require(FormOf(requests.back().packet) == PacketForm::kMarker);
    for (size_t i = 0; i + 1 < requests.size(); ++i) {
        const Bytes& p = requests[i].packet;
        Require(FormOf(p) == PacketForm::kRaw && p.size() == raw);
        const size_t kept = std::min(raw, lines[i].size());
        Require(std::equal(p.begin(), p.begin() + static_cast<ptrdiff_t>(kept), lines[i].begin()));
        for (size_t j = kept; j < raw; ++j) Require(p[j] == 0);
    }
}

// Stores the raster as bitmap number in a list that starts with a cut command; on failure the list
// must still hold only that command.
void CheckDownload(const MonoBitmap& raster, const PrinterModel& model, int32_t number) {
    const bool thermal = model.IsThermal();
    PacketList list{MakeCommand(cmd::kCut)};
    const int32_t r = AppendStoredBitmap(raster, model, number, list);
    if (r != 0) {
        Require(r == OPOS_E_ILLEGAL || r == OPOS_E_FAILURE);
        Require(list.size() == 1);
        return;
    }
    // Thermal stores take 1..51 framed blocks and dot impact 1..16. Byte 0 is the size less 1 and
    // equals byte 3 plus 4. Byte 2 is 0xC8 on every thermal block but the last and 0xD0 otherwise.
    // Byte 4 numbers the block, with thermal adding 64 per bitmap number, so thermal number 2,
    // block 1 gives 129.
    const size_t blocks = list.size() - 1;
    Require(blocks >= 1 && blocks <= (thermal ? 51u : 16u));
    Bytes data;
    for (size_t i = 1; i < list.size(); ++i) {
        const Bytes& p = list[i];
        const bool last = i + 1 == list.size();
        Require(FormOf(p) == PacketForm::kFramed && p.size() == p[0] + 1u && p[0] == p[3] + 4u);
        Require(p[3] >= 3 && p[3] - 2u <= (thermal ? 240u : 200u) && p[3] <= kMaxPacketData);
        Require(p[2] == (last || !thermal ? 0xD0 : 0xC8));
        Require(p[4] == (thermal ? i + 64 * static_cast<size_t>(number) : i));
        // Each block's data runs from byte 6 to the byte before the last. Joined, the data must
        // equal the raster bits for thermal and the thinned six-dot bands for dot impact.
        data.insert(data.end(), p.begin() + 6, p.end() - 1);
    }
    if (thermal) {
        Require(data == raster.bits);
    } else {
        ColumnBands bands = MakeColumnBands(raster, BandMode::kSixDot);
        ThinAdjacentDots(bands);
        Require(data == bands.bytes);
    }
    JobTarget target;
    target.station = kStationReceipt;
    const std::vector<Request> requests = JobRequests(std::move(list), target);
    // Framed packets must stay framed when a job wraps them.
    for (const Request& q : requests) Require(FormOf(q.packet) == PacketForm::kFramed);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    // The settings come from the input's end, so that a seed is a bitmap file with a few bytes after.
    RasterRequest request;
    request.model = in.ConsumeBool() ? PrinterModel{kKindThermal, kVariantThermal}
                                     : PrinterModel{kKindDotImpact, kVariantBrelDot};
    request.use = in.ConsumeBool() ? RasterUse::kStore : RasterUse::kPrint;
    static constexpr int32_t kLineWidths[] = {300, 400, 576, 512, 360, 432, 16};
    // Either one of a fixed list of widths or any value in -2..4200, so values out of range are
    // tried too.
    request.lineWidth = in.ConsumeBool() ? in.PickValueInArray(kLineWidths) : in.ConsumeIntegralInRange(-2, 4200);
    request.width = in.ConsumeBool() ? kBitmapAsIs : in.ConsumeIntegralInRange(-12, 4200);
    // Both negative codes -1..-4 and offsets 0..4200 are produced.
    request.alignment = in.ConsumeBool() ? -in.ConsumeIntegralInRange(1, 4) : in.ConsumeIntegralInRange(0, 4200);
    const int32_t number = in.ConsumeIntegralInRange(-1, 3);
    // The widening flags are copied out before the rest of the input becomes the file, and
    // CheckBands replays them through a provider of their own.
    Bytes widen(in.ConsumeIntegralInRange<size_t>(0, 80));
    for (uint8_t& b : widen) b = in.ConsumeIntegral<uint8_t>();

    // The file in a buffer of its own size, so that a read past its end is caught.
    const Bytes file = in.ConsumeRemainingBytes<uint8_t>();
    const BmpRead read = ReadBmp(file.data(), file.size());
    CheckRead(read, file.size());
    if (read.result != 0) return 0;

    const RasterResult raster = ConvertImage(read.image, request);
    CheckRaster(read.image, request, raster);
    // The bands and packets of a large raster are made as those of a small one; checking them would
    // only slow the search down.
    if (raster.result != 0 || raster.raster.bits.size() > kLargestCheckedRaster) return 0;

    FuzzedDataProvider widening(widen.data(), widen.size());
    CheckBands(raster.raster, widening);
    CheckLines(raster.raster, request.lineWidth);
    CheckDownload(raster.raster, request.model, number);
    return 0;
}
