// The line display engine serves the display on its own line and the remote keyboard unit's
// displays. Where they differ it takes a setting; each case here runs on both and shows the
// difference.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/core/Clock.h"
#include "services/linedisplay/core/DisplayEngine.h"
#include "services/linedisplay/core/PowerMonitor.h"
#include "services/remotekeyboard/core/RemoteDisplayRules.h"

namespace remotekbd {
namespace {

using linedisplay::DisplayConfig;
using linedisplay::DisplayEngine;

// A line that keeps every frame and refuses them while `refuse` is set.
class RecordingLine final : public linedisplay::FrameLine {
  public:
    // A refused frame returns 107 and is not recorded, so `frames` holds only what the line took;
    // the cases count it to see what the engine sent again.
    int32_t Write(const uint8_t* frame, size_t length) override {
        if (refuse) return 107;
        frames.emplace_back(frame, frame + length);
        return 0;
    }
    // Nothing is ever read back: each call reports 0 and leaves the buffer untouched.
    int32_t Read(uint8_t*, size_t) override { return 0; }
    bool refuse = false;
    std::vector<std::vector<uint8_t>> frames;
};

// The two displays differ in engine settings and in the power-recovery delay given to
// PowerMonitor, so a variant carries both.
struct Variant {
    DisplayConfig config;
    uint32_t powerRecoveryMs;
};

// The local display gets four device windows and the config as ClampConfig returns it, with the
// library's own recovery delay.
Variant LocalDisplay() {
    DisplayConfig config;
    config.deviceWindows = 4;
    return {linedisplay::ClampConfig(config), linedisplay::kPowerRecoveryMs};
}

// The model name selects the remote display's behaviour through MakeDisplayProfile; "Other" stands
// for the plain remote display, and the named models for the operator and sister-line displays.
// The recovery delay is 0.
Variant RemoteDisplay(const std::string& model) {
    linedisplay::RawProfile raw;
    raw.model = model;
    raw.maxWindows = 4;
    return {DisplayConfigFor(MakeDisplayProfile(raw, 0, 1252)), 0};
}

struct Bench {
    // Members are built in declaration order: line, then writer over line, then engine over
    // writer. Reordering the fields would hand out references to members not yet built.
    explicit Bench(const Variant& variant) : writer(line), engine(variant.config, writer) {}
    RecordingLine line;
    linedisplay::FrameWriter writer;
    DisplayEngine engine;
};

// Rounds of the marquee and power thread (100 ms apart) after the power-fail event cleared until
// the display is refreshed again.
int32_t RoundsToRecover(const Variant& variant) {
    // The manual clock moves only on Advance, so the round count is exact and does not depend on
    // real time.
    platform::ManualClock clock;
    linedisplay::PowerMonitor monitor(clock, false, variant.powerRecoveryMs);
    linedisplay::PowerProperties properties;
    // The first call sees the power-fail event set; every later call sees it cleared, and the
    // rounds count from there.
    monitor.OnWait(true, properties);
    // Each round moves the clock 100 ms and reports the first round that asks for a full refresh.
    // The local display needs 16 rounds and the remote one 2. The function gives -1 when 99 rounds
    // pass without a refresh.
    for (int32_t round = 1; round < 100; ++round) {
        clock.Advance(100);
        if (monitor.OnWait(false, properties).fullRefresh) return round;
    }
    return -1;
}

TEST(DisplayVariants, EachDisplayOnTheSharedEngine) {
    struct Case {
        const char* what;
        const char* remoteModel;
        // The Variant is taken by value so that a case may change its own copy, as the 40-row case
        // does.
        std::function<int32_t(Variant)> measure;
        int32_t local, remote;
    };
    const Case cases[] = {
        {"InterCharacterWait 50 on a two-row viewport", "Other",
         [](const Variant& v) {
             Bench b(v);
             b.engine.CreateWindow(0, 0, 2, 10, 2, 10);
             b.engine.SetInterCharacterWait(50);
             // The engine keeps its own value rather than the one set: 50 on the local display,
             // 600 on the remote one.
             return b.engine.Current().interCharacterWait;
         },
         50, 600},
        {"MarqueeUnitWait 100 with two marquees over one row each", "Other",
         [](const Variant& v) {
             Bench b(v);
             // Window 0 is selected before each CreateWindow, so both marquees are made from the
             // same starting point, one per row.
             for (int32_t row : {0, 1}) {
                 b.engine.SelectWindow(0, false);
                 b.engine.CreateWindow(row, 0, 1, 10, 1, 30);
                 b.engine.SetMarqueeUnitWait(100);
                 b.engine.SetMarqueeType(3);
             }
             return b.engine.Current().marqueeUnitWait;
         },
         100, 600},
        {"DisplayText with the blink attribute (sister line: CapBlink 0)", "Brel53ROperator",
         [](const Variant& v) { return Bench(v).engine.CheckDisplayText(2); }, 0, 106},
        {"row byte of row 2 (operator display: two-row addressing)", "T410KOperator",
         [](const Variant& v) {
             Bench b(v);
             b.engine.Refresh();
             // Byte 5 of the last frame is the row byte. Row 2 is sent as 2 locally and as 0x20 on
             // the operator display, which carries the row in the high nibble.
             return static_cast<int32_t>(b.line.frames.back()[5]);
         },
         2, 0x20},
        {"descriptor row byte (operator display)", "T410KOperator",
         [](const Variant& v) {
             Bench b(v);
             b.engine.SendDescriptors();
             return static_cast<int32_t>(b.line.frames.back()[5]);
         },
         4, 0x40},
        {"attribute rows in the first refresh (sister line: none)", "Brel53ROperator",
         [](const Variant& v) {
             Bench b(v);
             b.engine.Refresh();
             int32_t attributeRows = 0;
             // A frame whose byte 4 is 0x08 counts as an attribute row: the local display sends 2
             // of them and the sister line none.
             for (const auto& frame : b.line.frames) attributeRows += frame[4] == 0x08 ? 1 : 0;
             return attributeRows;
         },
         2, 0},
        {"a refused row at the next refresh", "Other",
         [](const Variant& v) {
             Bench b(v);
             b.engine.Refresh();
             b.line.refuse = true;
             // A changed character makes the next refresh write a row, which the line refuses. The
             // count after the third refresh shows whether the refused row is sent again: 0 frames
             // locally, 1 on the remote display.
             b.engine.Planes().characters.At(0, 0) = 'Z';
             b.engine.Refresh();
             b.line.refuse = false;
             b.line.frames.clear();
             b.engine.Refresh();
             return static_cast<int32_t>(b.line.frames.size());
         },
         0, 1},
        {"a full refresh with a refused row, then the next refresh", "Other",
         [](const Variant& v) {
             Bench b(v);
             // Every row of the first, full refresh is refused. The following refresh sends none
             // of them locally and 4 on the remote display.
             b.line.refuse = true;
             b.engine.Refresh();
             b.line.refuse = false;
             b.engine.Refresh();
             return static_cast<int32_t>(b.line.frames.size());
         },
         0, 4},
        {"quiet rounds until the display is redrawn after a power failure", "Other", RoundsToRecover, 16, 2},
        {"rows of a 40-row display (operator display: the row number in the high nibble)", "T410KOperator",
         [](Variant v) {
             // The row count is set before the engine is built; the operator display limits it to
             // 15 because the row number goes in a nibble.
             v.config.deviceRows = 40;
             Bench b(v);
             return b.engine.Config().deviceRows;
         },
         40, 15},
    };
    // Each variant gets its own Bench, so no case sees frames or state left by another.
    for (const Case& c : cases) {
        EXPECT_EQ(c.measure(LocalDisplay()), c.local) << "local: " << c.what;
        EXPECT_EQ(c.measure(RemoteDisplay(c.remoteModel)), c.remote) << "remote: " << c.what;
    }
}

}  // namespace
}  // namespace remotekbd
