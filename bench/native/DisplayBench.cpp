// The line display's portable parts: building and checking frames, and the text engine composing
// DisplayText commands into rows and frames (sent to a line that takes everything).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "services/linedisplay/core/DisplayEngine.h"
#include "services/linedisplay/core/DisplayFrame.h"
#include "services/linedisplay/core/FrameWriter.h"

namespace {

using namespace linedisplay;

const std::string kRow = "ITEM 0001     $12.34";  // one 20-column row

// A line that takes every frame and never answers: only the engine's own work is measured.
class SinkLine final : public FrameLine {
  public:
    int32_t Write(const uint8_t* frame, size_t length) override {
        bytes += length;
        return 0;
    }
    int32_t Read(uint8_t*, size_t) override { return 0; }
    size_t bytes = 0;
};

void BM_DisplayRowFrame(benchmark::State& state) {
    const auto* data = reinterpret_cast<const uint8_t*>(kRow.data());
    uint8_t sequence = 1;
    size_t bytes = 0;
    for (auto _ : state) {
        Frame frame = BuildFrame(kCmdCharacters, false, 1, data, kRow.size());
        StampFrame(frame, sequence);
        sequence = static_cast<uint8_t>(sequence % 255 + 1);
        bytes += frame.size();
        benchmark::DoNotOptimize(frame.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_DisplayRowFrame);

void BM_DisplayCheckByte(benchmark::State& state) {
    const std::vector<uint8_t> bytes(static_cast<size_t>(state.range(0)), 0x5A);
    for (auto _ : state) benchmark::DoNotOptimize(CheckByte(bytes.data(), bytes.size()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_DisplayCheckByte)->Arg(kMaxFrameLength);

// DisplayText on window 0 of a 2 x 20 display, refreshed at once: the text of one row, of both rows,
// and of four rows (two scroll the window).
void BM_DisplayText(benchmark::State& state) {
    std::string text;
    for (int64_t i = 0; i < state.range(0); ++i) text += kRow;
    SinkLine line;
    FrameWriter writer(line);
    DisplayEngine engine(DisplayConfig{}, writer);
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    for (auto _ : state) {
        TextCommand command;
        command.data = engine.PrepareText(bytes, text.size(), false, 0);
        engine.ExecuteText(std::move(command));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_DisplayText)->Arg(1)->Arg(2)->Arg(4)->ArgName("rows");

}  // namespace
