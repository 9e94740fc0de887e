// The dot-impact pass on any text and any station settings of the four dot-impact models, one
// station or two: the result is 0, 106 or 111 and a failed job leaves no packet; every packet is
// framed as the assembler keeps it (N + 1 bytes, no flags, the reserved check byte last) within
// kMaxPacketData data bytes; a line packet is never empty and only a two-station command carries two
// halves; an image packet carries its part, the rows and half a band no wider than one packet.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "services/printer/core/DotLineBuilder.h"
#include "services/printer/core/PrinterPacket.h"
#include "tests/fuzz/printer/FuzzStationText.h"

namespace {

using namespace printer;

void Require(bool condition) {
    if (!condition) std::abort();
}

bool IsPrintCommand(uint8_t command) { return command >= cmd::kPrintReceipt && command <= cmd::kPrintJrnSlp; }

void CheckPacket(const std::vector<uint8_t>& p) {
    Require(p.size() >= 4 && p[0] >= 3 && p.size() == p[0] + size_t{1} && p.back() == 0 && p[1] == 0);
    if (p[0] == 3) return;  // a command without argument
    const size_t data = p[0] - 4u;
    Require(data <= kMaxPacketData);
    if (p[2] == kImageCommand) {
        Require(p[3] == data && data >= 3 && data - 2 <= static_cast<size_t>(kMaxImageColumns));
        Require((p[4] & 0x0F) <= 3 && (p[4] & 0xE0) != 0 && p[5] == 2);
        return;
    }
    Require(IsPrintCommand(p[2]) && p[3] >= 1 && p[3] <= data);
    if (p[3] == data) return;
    // [length 1][data 1][length 2][data 2], both halves printed.
    Require(p[2] == cmd::kPrintRecJrn || p[2] == cmd::kPrintJrnSlp);
    const size_t second = 4u + p[3];
    Require(p[second] >= 1 && second + 1u + p[second] == p[0]);
}

void CheckJob(const TextJob& job) {
    Require(job.result == 0 || job.result == 106 || job.result == 111);
    if (job.result != 0) Require(job.packets.empty());
    for (const auto& p : job.packets) CheckPacket(p);
}

// A rasterizer that draws what the input says, or fails, or answers too few bits.
TextRasterizer RasterizerFrom(FuzzedDataProvider& in) {
    const int mode = in.ConsumeIntegralInRange(0, 3);
    if (mode == 0) return {};
    const uint8_t fill = in.ConsumeIntegral<uint8_t>();
    return [mode, fill](const uint8_t* text, size_t size, int32_t advance, int32_t width, std::vector<uint8_t>& bits) {
        Require(advance == kRasterAdvance && width > 0 && width % 16 == 0 && width <= 512);
        Require(size <= kMaxLineData && (size == 0 || text));
        bits.assign(static_cast<size_t>(kRasterRows * width / 8), fill);
        if (mode == 2) bits.resize(bits.size() / 2);
        return mode == 3 ? 1 : 0;
    };
}

StationText DotStationFrom(FuzzedDataProvider& in) {
    StationText s = StationFrom(in);
    s.model = PrinterModel{kKindDotImpact, in.ConsumeIntegralInRange<int32_t>(kVariantBrelDot, kVariantHangulDot)};
    const int32_t sets[] = {0, 101, 437, 850, 932, 936, 949, 999, 1252};
    s.characterSet = sets[in.ConsumeIntegralInRange(0, 8)];
    s.slipMargin = in.ConsumeBool() ? in.ConsumeIntegralInRange(-1, 40) : in.ConsumeIntegral<int32_t>();
    s.lineWidth = in.ConsumeBool() ? in.ConsumeIntegralInRange(-1, 600) : in.ConsumeIntegral<int32_t>();
    s.topLogo = in.ConsumeRandomLengthString(24);
    s.bottomLogo = in.ConsumeRandomLengthString(24);
    return s;
}

// The text in a buffer of exactly its size, so that a read past its end is caught.
struct Text {
    explicit Text(const std::string& s) : bytes(new uint8_t[s.empty() ? 1 : s.size()]), size(s.size()) {
        std::copy(s.begin(), s.end(), bytes.get());
    }
    std::unique_ptr<uint8_t[]> bytes;
    size_t size;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    if (in.ConsumeBool()) {
        const StationText s = DotStationFrom(in);
        const TextRasterizer rasterizer = RasterizerFrom(in);
        const Text text(in.ConsumeRemainingBytesAsString());
        const TextJob job = BuildDotTextJob(s, text.bytes.get(), text.size, rasterizer);
        CheckJob(job);
        for (const auto& p : job.packets) {
            if (p[0] > 4 && IsPrintCommand(p[2])) Require(p[2] == s.PrintCommand());
        }
        return 0;
    }
    StationText journal = DotStationFrom(in);
    StationText other = DotStationFrom(in);
    other.model = journal.model;
    other.characterSet = journal.characterSet;
    other.dbcsMode = journal.dbcsMode;
    const int32_t choices[] = {3, 5, 0x8003, 0x8005, 6, in.ConsumeIntegral<int32_t>()};
    const int32_t stations = choices[in.ConsumeIntegralInRange(0, 5)];
    const TextRasterizer rasterizer = RasterizerFrom(in);
    const Text text2(in.ConsumeRandomLengthString(300));
    const Text text1(in.ConsumeRemainingBytesAsString());
    const TextJob job = BuildTwoStationJob(stations, journal, other, text1.bytes.get(), text1.size,
                                           text2.bytes.get(), text2.size, rasterizer);
    CheckJob(job);
    return 0;
}
