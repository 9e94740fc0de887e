// The remote keyboard unit's line display: the shared engine composing DisplayText calls into rows
// and handing the changed ones, as frames, to the port server (one that takes everything), and a
// marquee round. Items per second are the engine's calls per second.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/core/Clock.h"
#include "services/linedisplay/core/DisplayEngine.h"
#include "services/remotekeyboard/core/PortFrameLine.h"
#include "services/remotekeyboard/core/RemoteDisplayRules.h"

namespace {

using namespace remotekbd;

const std::string kRow = "ITEM 0001     $12.34";  // one 20-column row

class SinkPort final : public DisplayPort {
  public:
    int32_t CheckOnline() override { return 0; }
    bool Busy() override { return false; }
    bool Cts() override { return true; }
    int32_t WritePort(const uint8_t*, size_t length) override {
        bytes += length;
        return 0;
    }
    int32_t LogicalReset() override { return 0; }
    size_t bytes = 0;
};

struct Display {
    explicit Display(const char* model, int32_t maxWindows)
        : profile(Profile(model, maxWindows)),
          line(port, clock, profile.base.ctsWaitTimeout, profile.base.ctsWaitRetryCount),
          writer(line),
          engine(DisplayConfigFor(profile), writer) {}

    static DisplayProfile Profile(const char* model, int32_t maxWindows) {
        linedisplay::RawProfile raw;
        raw.model = model;
        raw.maxWindows = maxWindows;
        return MakeDisplayProfile(raw, 0, 1252);
    }

    platform::ManualClock clock;
    SinkPort port;
    DisplayProfile profile;
    PortFrameLine line;
    linedisplay::FrameWriter writer;
    linedisplay::DisplayEngine engine;
};

// DisplayText on window 0 of the operator display (2 x 20), refreshed at once: one row, both rows,
// four rows (two scroll the window).
void BM_RemoteDisplayText(benchmark::State& state) {
    std::string text;
    for (int64_t i = 0; i < state.range(0); ++i) text += kRow;
    Display display("T410KOperator", 0);
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    for (auto _ : state) {
        linedisplay::TextCommand command;
        command.data = display.engine.PrepareText(bytes, text.size(), false, 0);
        display.engine.ExecuteText(std::move(command));
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_RemoteDisplayText)->Arg(1)->Arg(2)->Arg(4)->ArgName("rows");

// One round of the marquee and refresh thread with a left marquee over each display row.
void BM_RemoteMarqueeRound(benchmark::State& state) {
    Display display("Other", 4);
    linedisplay::DisplayEngine& e = display.engine;
    for (int32_t row : {0, 1}) {
        e.SelectWindow(0, false);
        e.CreateWindow(row, 0, 1, 20, 1, 60);
        e.ExecuteText({std::vector<uint8_t>(60, 'M'), 0, false, 0, 0});
        e.SetMarqueeType(linedisplay::kMarqueeLeft);
    }
    for (auto _ : state) {
        e.TickCountdowns(1000);
        e.MarqueeRound(true, false);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_RemoteMarqueeRound);

}  // namespace
