// The scanner's read path without the line: a stream of labels as the scanners send it, cut into
// reads as the read thread asks for them, framed, cut into labels and decoded.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "services/scanner/core/Labels.h"
#include "services/scanner/core/MessageFramer.h"
#include "tests/sim/scanner/ScannerMessages.h"

namespace {

using scanner::ScannerType;

// A mix of the labels a handheld scanner (or the given family) reads at a till.
std::vector<std::string> TillLabels(int type) {
    const sim::ScannerMessages messages(type);
    const struct {
        sim::Symbology symbology;
        const char* data;
    } reads[] = {
        {sim::Symbology::kEan13, "4901234567894"}, {sim::Symbology::kEan8, "49123456"},
        {sim::Symbology::kUpcA, "012345678905"},   {sim::Symbology::kCode128, "code128"},
        {sim::Symbology::kCode39, "CODE39"},       {sim::Symbology::kInterleaved2of5, "123456"},
    };
    std::vector<std::string> labels;
    for (const auto& read : reads) {
        if (auto label = messages.Label(read.symbology, read.data)) labels.push_back(*label);
    }
    return labels;
}

std::string Stream(const std::vector<std::string>& labels, size_t bytes) {
    std::string stream;
    for (size_t i = 0; stream.size() < bytes; ++i) stream += labels[i % labels.size()];
    return stream;
}

// Framing and cutting: reads of at most ReadRoom() bytes, each block cut into its labels.
void BM_ScannerFramingAndCutting(benchmark::State& state) {
    const std::string stream = Stream(TillLabels(1), 64 * 1024);
    const auto* bytes = reinterpret_cast<const uint8_t*>(stream.data());
    size_t labels = 0;
    for (auto _ : state) {
        scanner::MessageFramer framer(0x0D);
        for (size_t at = 0; at < stream.size();) {
            const size_t take = std::min(framer.ReadRoom(), stream.size() - at);
            const std::vector<uint8_t> block = framer.TakeRead(bytes + at, take);
            at += take;
            if (!block.empty()) labels += scanner::CutLabels(block, 0x0D).size();
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
    state.SetItemsProcessed(static_cast<int64_t>(labels));
}
BENCHMARK(BM_ScannerFramingAndCutting);

// ScanDataType and ScanDataLabel of each label (without its end byte), for every family.
void BM_ScannerDecodeLabels(benchmark::State& state) {
    const int type = static_cast<int>(state.range(0));
    std::vector<std::string> labels = TillLabels(type);
    size_t labelBytes = 0;
    for (std::string& label : labels) {
        label.pop_back();
        labelBytes += label.size();
    }
    for (auto _ : state) {
        for (const std::string& label : labels) {
            benchmark::DoNotOptimize(scanner::DecodeScanData(label, static_cast<ScannerType>(type)));
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * labelBytes));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * labels.size()));
}
BENCHMARK(BM_ScannerDecodeLabels)->DenseRange(1, 8)->ArgName("type");

// Splitting dual bar-code messages of the families that read them.
void BM_ScannerSplitDualLabels(benchmark::State& state) {
    const int type = static_cast<int>(state.range(0));
    const std::string dual = *sim::ScannerMessages(type).DualLabel("4901234567894", "4512345678900");
    const std::vector<uint8_t> message(dual.begin(), dual.end());
    for (auto _ : state) {
        std::vector<uint8_t> copy = message;
        scanner::SplitDualLabels(copy, static_cast<ScannerType>(type), 0x0D);
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * message.size()));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_ScannerSplitDualLabels)->Arg(2)->Arg(3)->Arg(7)->ArgName("type");

}  // namespace
