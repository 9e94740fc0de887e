// The remote line displays' core: the model table and profile, the frames on their way to the port
// server, and snapshots of what the unit's display shows after the shared engine sent its rows.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/core/Clock.h"
#include "services/linedisplay/core/DisplayEngine.h"
#include "services/remotekeyboard/core/PortFrameLine.h"
#include "services/remotekeyboard/core/RemoteDisplayRules.h"

namespace remotekbd {
namespace {

using linedisplay::DisplayEngine;
using Bytes = std::vector<uint8_t>;

// The port server as a test scripts it: the line state, and every frame WritePort took.
class ScriptedPort final : public DisplayPort {
  public:
    // Counts each online test; a line that is not online answers 107.
    int32_t CheckOnline() override {
        ++onlineTests;
        return online ? 0 : 107;
    }
    bool Busy() override { return busy; }
    // Each test counts ctsAfterTests down, and CTS rises on the test that takes it to zero and
    // stays up. With 3, the third call is the first to return true.
    bool Cts() override {
        if (ctsAfterTests > 0 && --ctsAfterTests == 0) cts = true;
        return cts;
    }
    // A nonzero writeAnswer makes every write fail with that value, and the frame is not recorded.
    int32_t WritePort(const uint8_t* frame, size_t length) override {
        if (writeAnswer != 0) return writeAnswer;
        frames.emplace_back(frame, frame + length);
        return 0;
    }
    // Counts the resets so a test can see the display was blanked.
    int32_t LogicalReset() override {
        ++resets;
        return 0;
    }

    bool online = true;
    bool busy = false;
    bool cts = true;
    int ctsAfterTests = 0;  // CTS rises at this test
    // The value WritePort returns in place of recording the frame; 0 lets it through.
    int32_t writeAnswer = 0;
    int onlineTests = 0;
    int resets = 0;
    std::vector<Bytes> frames;
};

// What the unit's display shows, from the frames it was sent: text and attribute rows (row numbers
// from 1, x 16 with two-row addressing) and the descriptor bitmaps of row 4.
struct UnitDisplay {
    // Rows start as '?' text and 0xEE attributes, so a row that was never sent shows up in a
    // comparison.
    UnitDisplay(int32_t rows, int32_t columns, bool twoRow)
        : twoRow(twoRow), text(rows, std::string(columns, '?')), attributes(rows, Bytes(columns, 0xEE)) {}

    void Take(const Bytes& frame) {
        ASSERT_GE(frame.size(), 8u);
        ASSERT_EQ(frame[0], 0x02);
        // The length byte must equal the whole frame's size, header and check byte included.
        ASSERT_EQ(frame[1], frame.size());
        ASSERT_EQ(frame[2], 0x05);
        ASSERT_EQ(frame[3], 0x00);      // the port server's sequence number
        ASSERT_EQ(frame.back(), 0x00);  // and check byte
        const uint8_t command = frame[4];
        int32_t row = frame[5];
        // With two-row addressing the row number sits in the high nibble, so row 2 arrives as 0x20
        // and the low nibble must be zero.
        if (twoRow) {
            ASSERT_EQ(row & 0x0F, 0) << "row byte " << row;
            row >>= 4;
        }
        // The row data lies between the six header bytes and the final check byte.
        const Bytes data(frame.begin() + 6, frame.end() - 1);
        // Row 4 is taken before the bounds check, so on a two-row unit it is always descriptor
        // data. Command 0x05 carries the on bitmap and any other command the blink bitmap.
        if (row == 4) {
            (command == 0x05 ? descriptorOn : descriptorBlink) = data;
            return;
        }
        ASSERT_GE(row, 1);
        ASSERT_LE(row, static_cast<int32_t>(text.size()));
        // Command 0x05 replaces a text row and 0x08 an attribute row; any other command fails the
        // test.
        if (command == 0x05) {
            text[row - 1].assign(data.begin(), data.end());
        } else {
            ASSERT_EQ(command, 0x08);
            attributes[row - 1] = data;
        }
    }

    bool twoRow;
    std::vector<std::string> text;
    std::vector<Bytes> attributes;
    Bytes descriptorOn, descriptorBlink;
};

// The remote display's engine on a scripted port server.
struct RemoteBench {
    // Members are built in declaration order (clock, port, profile, line, writer, engine, unit),
    // so line, engine and unit can use profile. The CTS timeout and retry count come from the
    // profile.
    explicit RemoteBench(const std::string& model = "Other", int32_t maxWindows = 0, int32_t rows = 2,
                         int32_t columns = 20)
        : profile(Profile(model, maxWindows, rows, columns)),
          line(port, clock, profile.base.ctsWaitTimeout, profile.base.ctsWaitRetryCount),
          writer(line),
          engine(DisplayConfigFor(profile), writer),
          unit(profile.base.deviceRows, profile.base.deviceColumns, profile.model.twoRowAddressing) {
        // The engine starts in the profile's configured and capability character sets, as the
        // character mode tests expect.
        engine.SetCharacterMode({profile.base.configuredCharacterSet, profile.base.capCharacterSet});
    }

    static DisplayProfile Profile(const std::string& model, int32_t maxWindows, int32_t rows,
                                  int32_t columns) {
        linedisplay::RawProfile raw;
        raw.model = model;
        raw.maxWindows = maxWindows;
        raw.deviceRows = rows;
        raw.deviceColumns = columns;
        // The least marquee unit wait is 0, so the profile's own least applies.
        return MakeDisplayProfile(raw, 0, 1252);
    }

    // The frames sent since the last call, taken into the unit's display; their count.
    size_t Deliver() {
        // The count is taken before the frames are fed to the unit display and cleared, so each
        // call reports only frames written since the previous call.
        const size_t count = port.frames.size();
        for (const Bytes& frame : port.frames) unit.Take(frame);
        port.frames.clear();
        return count;
    }
    // The text goes through the engine's preparation step before it is executed, as it would from
    // a client, with one attribute for the whole command.
    void Text(const std::string& text, int32_t attribute = 0) {
        linedisplay::TextCommand command;
        command.data =
            engine.PrepareText(reinterpret_cast<const uint8_t*>(text.data()), text.size(), false, 0);
        command.attribute = attribute;
        engine.ExecuteText(std::move(command));
    }

    platform::ManualClock clock;
    ScriptedPort port;
    DisplayProfile profile;
    PortFrameLine line;
    linedisplay::FrameWriter writer;
    DisplayEngine engine;
    UnitDisplay unit;
};

TEST(RemoteDisplayModel, ModelTableByWholeValueWithoutCase) {
    struct Case {
        const char* model;
        int32_t unit, deviceType;
        bool twoRow, attributeRows;
        int32_t capBlink, fixedCap;
    };
    // The model is matched on its whole value, ignoring case. A partial match, a prefix or an
    // empty string falls back to unit 5, device type 13, with attribute rows and cap blink 2.
    const Case cases[] = {
        {"T410KOperator", 6, 13, true, true, 2, 0},
        {"t410koperator", 6, 13, true, true, 2, 0},
        {"bREL53roPERATOR", 5, 128, false, false, 0, 998},
        {"Brel53ROperatorX", 5, 13, false, true, 2, 0},  // the whole value, not a part of it
        {"T410K", 5, 13, false, true, 2, 0},
        {"", 5, 13, false, true, 2, 0},
    };
    for (const Case& c : cases) {
        const DisplayModel m = DisplayModelFor(c.model);
        EXPECT_EQ(m.unit, c.unit) << c.model;
        EXPECT_EQ(m.deviceType, c.deviceType) << c.model;
        EXPECT_EQ(m.twoRowAddressing, c.twoRow) << c.model;
        EXPECT_EQ(m.attributeRows, c.attributeRows) << c.model;
        EXPECT_EQ(m.capBlink, c.capBlink) << c.model;
        EXPECT_EQ(m.fixedCapCharacterSet, c.fixedCap) << c.model;
    }
}

TEST(RemoteDisplayProfile, DefaultsAndBounds) {
    struct Case {
        const char* what;
        std::function<void(linedisplay::RawProfile&)> set;
        int32_t minWait;
        std::function<bool(const DisplayProfile&)> holds;
    };
    // Each case changes one raw field and checks the result. A least unit wait of 100 or less
    // leaves 300, and 101 is kept. Descriptors above 20 or below 0 become 20, while 0 stays.
    // Operator display rows are cut to 15, the most a row nibble holds, but customer displays keep
    // 16. Columns are cut to 117.
    const Case cases[] = {
        {"defaults", [](linedisplay::RawProfile&) {}, 0,
         [](const DisplayProfile& p) {
             return p.base.port == "COM7" && p.base.model == "T410KOperator" && p.model.unit == 6 &&
                    p.base.marqueeRefreshInterval == 100 && p.minMarqueeUnitWait == 300 &&
                    p.base.ctsWaitTimeout == 10 && p.base.ctsWaitRetryCount == 20 && p.base.deviceRows == 2 &&
                    p.base.deviceColumns == 20 && p.base.deviceDescriptors == 20 &&
                    p.base.characterSetList == "101,998" &&
                    p.base.characterSets == std::vector<uint32_t>{101, 998};
         }},
        {"refresh interval 100 stays 100", [](linedisplay::RawProfile& r) { r.marqueeRefreshInterval = 100; },
         0, [](const DisplayProfile& p) { return p.base.marqueeRefreshInterval == 100; }},
        {"refresh interval 150", [](linedisplay::RawProfile& r) { r.marqueeRefreshInterval = 150; }, 0,
         [](const DisplayProfile& p) { return p.base.marqueeRefreshInterval == 150; }},
        {"least unit wait 100 or less", [](linedisplay::RawProfile&) {}, 100,
         [](const DisplayProfile& p) { return p.minMarqueeUnitWait == 300; }},
        {"least unit wait 101", [](linedisplay::RawProfile&) {}, 101,
         [](const DisplayProfile& p) { return p.minMarqueeUnitWait == 101; }},
        // The descriptor table and the three bitmap bytes hold 20: a larger profile value is cut.
        {"descriptors beyond the table", [](linedisplay::RawProfile& r) { r.deviceDescriptors = 5000; }, 0,
         [](const DisplayProfile& p) { return p.base.deviceDescriptors == 20; }},
        {"descriptors 0 stay 0", [](linedisplay::RawProfile& r) { r.deviceDescriptors = 0; }, 0,
         [](const DisplayProfile& p) { return p.base.deviceDescriptors == 0; }},
        {"descriptors negative", [](linedisplay::RawProfile& r) { r.deviceDescriptors = -3; }, 0,
         [](const DisplayProfile& p) { return p.base.deviceDescriptors == 20; }},
        {"operator display rows beyond the row nibble",
         [](linedisplay::RawProfile& r) {
             r.model = "T410KOperator";
             r.deviceRows = 16;
         },
         0, [](const DisplayProfile& p) { return p.base.deviceRows == 15; }},
        {"customer display rows", [](linedisplay::RawProfile& r) {
             r.model = "Other";
             r.deviceRows = 16;
         }, 0, [](const DisplayProfile& p) { return p.base.deviceRows == 16; }},
        {"columns beyond a frame", [](linedisplay::RawProfile& r) { r.deviceColumns = 500; }, 0,
         [](const DisplayProfile& p) { return p.base.deviceColumns == 117; }},
        {"sister line is ASCII whatever the profile",
         [](linedisplay::RawProfile& r) {
             r.model = "Brel53ROperator";
             r.capCharacterSet = "KANJI";
         },
         0, [](const DisplayProfile& p) { return p.base.capCharacterSet == 998 && p.model.capBlink == 0; }},
        {"ActiveMarqueeWindowsLimit 0 is MaxWindows", [](linedisplay::RawProfile& r) { r.maxWindows = 4; }, 0,
         [](const DisplayProfile& p) { return p.base.activeMarqueeWindowsLimit == 4; }},
    };
    // Each case starts from a default raw profile, so only the field it sets differs.
    for (const Case& c : cases) {
        linedisplay::RawProfile raw;
        c.set(raw);
        EXPECT_TRUE(c.holds(MakeDisplayProfile(raw, c.minWait, 1252))) << c.what;
    }
}

// The profile asked for 1000 descriptors, yet only indexes 0 to 19 are accepted and 20 or more
// answer 106. This matches the cut to 20 that the profile test checks.
TEST(RemoteDisplayProfile, DescriptorsBeyondTheTableAreRefusedNotWritten) {
    linedisplay::RawProfile raw;
    raw.deviceDescriptors = 1000;
    const DisplayProfile profile = MakeDisplayProfile(raw, 0, 1252);
    platform::ManualClock clock;
    ScriptedPort port;
    PortFrameLine line(port, clock, 10, 1);
    linedisplay::FrameWriter writer(line);
    DisplayEngine engine(DisplayConfigFor(profile), writer);
    EXPECT_EQ(engine.CheckSetDescriptor(19, 1), 0);
    EXPECT_EQ(engine.CheckSetDescriptor(20, 1), 106);
    EXPECT_EQ(engine.CheckSetDescriptor(999, 1), 106);
}

// The internal health check reads the unit line's CTS from the port server's modem status word.
TEST(RemoteDisplayHealth, CtsOnPassesAndCtsOffIsBusy) {
    // CTS is bit 0x10 of the modem status word: 0xB0 has it and passes, while 0xA0 lacks it and
    // answers 113, whatever the other bits are.
    struct Case {
        int32_t modemStatus;
        int32_t result;
        const char* text;
    } cases[] = {{0x10, 0, "VFD CTS Detected Successfully"},
                 {0xB0, 0, "VFD CTS Detected Successfully"},
                 {0x00, 113, "VFD CTS Detect Failed"},
                 {0xA0, 113, "VFD CTS Detect Failed"}};
    for (const Case& c : cases) {
        const DisplayHealth health = InternalHealth(c.modemStatus);
        EXPECT_EQ(health.result, c.result) << c.modemStatus;
        EXPECT_STREQ(health.text, c.text) << c.modemStatus;
    }
}

TEST(PortFrameLine, SendsWhenReadyAndRetriesAsTheLineSays) {
    struct Case {
        const char* what;
        bool online, busy, cts;
        int ctsAfterTests;
        int32_t writeAnswer;
        int32_t result;
        uint32_t sleptMs;  // CTSWaitTimeout 10, 3 retries
        size_t written;
    };
    // Timeout 10 and 3 retries. CTS rising at the third test costs two 10 ms waits. When CTS never
    // rises or the line stays busy, the writer waits three times (30 ms) and answers 107. An
    // absent unit waits once, and a refusal from the port server is passed back without waiting.
    const Case cases[] = {
        {"ready", true, false, true, 0, 0, 0, 0, 1},
        {"CTS rises at the third test", true, false, false, 3, 0, 0, 20, 1},
        {"CTS never rises", true, false, false, 0, 0, 107, 30, 0},
        {"busy throughout", true, true, true, 0, 0, 107, 30, 0},
        {"unit absent: one wait only", false, false, true, 0, 0, 107, 10, 0},
        {"the port server refuses", true, false, true, 0, 111, 111, 0, 0},
    };
    for (const Case& c : cases) {
        platform::ManualClock clock;
        ScriptedPort port;
        port.online = c.online;
        port.busy = c.busy;
        port.cts = c.cts;
        port.ctsAfterTests = c.ctsAfterTests;
        port.writeAnswer = c.writeAnswer;
        PortFrameLine line(port, clock, 10, 3);
        // The frame is sent with sequence 0x17 and check byte 0x99 so the test can see both
        // replaced by zero in the written frame.
        const Bytes frame{0x02, 0x08, 0x05, 0x17, 0x05, 0x01, 'A', 0x99};
        EXPECT_EQ(line.Write(frame.data(), frame.size()), c.result) << c.what;
        EXPECT_EQ(clock.TickCount(), c.sleptMs) << c.what;
        ASSERT_EQ(port.frames.size(), c.written) << c.what;
        if (c.written == 1) {
            // The port server numbers the frame and makes its check byte.
            EXPECT_EQ(port.frames[0], (Bytes{0x02, 0x08, 0x05, 0x00, 0x05, 0x01, 'A', 0x00})) << c.what;
        }
    }
}

// DeviceBrightness 0 blanks the display by the port server's reset, 100 sends every row again.
TEST(RemoteDisplayPlanes, BrightnessZeroResetsTheDisplayAndHundredRedrawsIt) {
    RemoteBench bench;
    bench.Text("Shown");
    bench.Deliver();
    // Brightness 0 goes out as a logical reset of the port server, not as frames.
    bench.engine.SetBrightness(0);
    bench.engine.ApplyBrightness();
    EXPECT_EQ(bench.port.resets, 1);
    bench.Text(" dark");
    EXPECT_EQ(bench.Deliver(), 0u);  // nothing reaches the display while it is dark
    bench.engine.SetBrightness(100);
    EXPECT_TRUE(bench.engine.ApplyBrightness());  // the descriptors go again too
    // The text written while dark was kept in the engine, so the redraw at 100 shows both parts.
    EXPECT_EQ(bench.Deliver(), 4u);
    EXPECT_EQ(bench.unit.text[0], "Shown dark          ");
}

TEST(PortFrameLine, MoreThanThreeRefusedFramesAskForAFullRefresh) {
    platform::ManualClock clock;
    ScriptedPort port;
    port.cts = false;
    // With no retries and CTS low, every write is refused at once. The fourth failure, not the
    // third, sets the full-refresh flag, and ResetFailures clears it.
    PortFrameLine line(port, clock, 10, 0);
    const Bytes frame{0x02, 0x08, 0x05, 0x00, 0x05, 0x01, 'A', 0x00};
    for (int i = 0; i < 3; ++i) line.Write(frame.data(), frame.size());
    EXPECT_FALSE(line.FullRefreshDue());
    line.Write(frame.data(), frame.size());
    EXPECT_TRUE(line.FullRefreshDue());
    line.ResetFailures();
    EXPECT_FALSE(line.FullRefreshDue());
}

TEST(RemoteDisplayPlanes, FirstRefreshThenOnlyChangedRows) {
    RemoteBench bench;
    // The first refresh sends every row's text and attribute frames, since nothing is known to be
    // on the unit yet.
    bench.engine.Refresh();
    EXPECT_EQ(bench.Deliver(), 4u);
    bench.Text("Hello");
    EXPECT_EQ(bench.Deliver(), 1u);  // row 1's text only: its attributes did not change
    EXPECT_EQ(bench.unit.text[0], "Hello               ");
    EXPECT_EQ(bench.unit.text[1], std::string(20, ' '));
    // The line feed moves to row 2, and attribute 1 covers only the five cells written. The text
    // and attribute rows both change, hence two frames.
    bench.Text("\nWorld", 1);
    EXPECT_EQ(bench.Deliver(), 2u);
    EXPECT_EQ(bench.unit.text[1], "World               ");
    EXPECT_EQ(bench.unit.attributes[1], (Bytes{1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(RemoteDisplayPlanes, WrapScrollAndTheOperatorDisplaysRowNumbers) {
    RemoteBench bench("T410KOperator");
    // After 20 characters the cursor rests past the last column without wrapping; only the next
    // character wraps it.
    bench.Text(std::string(20, 'a'));
    EXPECT_EQ(bench.engine.Current().cursorColumn, 20);
    // "b" wraps to row 2, and the 19 "c" fill it. "d" then wraps past the last row, so the display
    // scrolls: row 1 gets the second line and row 2 holds "d".
    bench.Text("b" + std::string(19, 'c') + "d");  // wraps to row 2, then scrolls at its end
    bench.Deliver();
    EXPECT_EQ(bench.unit.text[0], "b" + std::string(19, 'c'));
    EXPECT_EQ(bench.unit.text[1], "d" + std::string(19, ' '));
    bench.Text("\rX");  // CR: back to column 0 of the same row, no scroll
    bench.Deliver();
    EXPECT_EQ(bench.unit.text[1], "X" + std::string(19, ' '));
}

TEST(RemoteDisplayPlanes, DoubleByteCharacterAtTheLastColumnMovesToTheNextRow) {
    RemoteBench bench;
    // Code page 932: 0x88 starts a two-byte character, which cannot fit in column 19. The last
    // column is left blank and the pair goes to the next row.
    bench.engine.SetCharacterMode({932, 11});
    bench.Text(std::string(19, 'a') + "\x88\x9f");
    bench.Deliver();
    EXPECT_EQ(bench.unit.text[0], std::string(19, 'a') + " ");
    EXPECT_EQ(bench.unit.text[1], std::string("\x88\x9f") + std::string(18, ' '));
}

TEST(RemoteDisplayPlanes, DestroyedWindowStaysUntilCoveredAndKeepsItsNumber) {
    RemoteBench bench("Other", 4);
    DisplayEngine& e = bench.engine;
    ASSERT_EQ(e.CreateWindow(0, 0, 1, 10, 1, 10), 0);  // window 1
    ASSERT_EQ(e.CreateWindow(0, 5, 1, 10, 1, 10), 0);  // window 2, half under window 1 after refresh
    bench.Text("2222222222");
    ASSERT_EQ(e.RefreshWindow(1), 0);
    // Window 2 is drawn first, then window 1 over columns 0 to 9, so only 5 of window 2's 10
    // columns stay visible.
    e.Compose(e.Current());
    bench.Text("1111111111");
    e.Refresh();
    bench.Deliver();
    EXPECT_EQ(bench.unit.text[0], "111111111122222     ");
    ASSERT_EQ(e.SetCurrentWindow(2), 0);
    ASSERT_EQ(e.DestroyWindow(), 0);
    // A destroyed window stays in the list while any of its cells still show, so the count is
    // still 3.
    e.CleanupPass();
    EXPECT_EQ(e.Windows().size(), 3u);  // still shows half
    ASSERT_EQ(e.CreateWindow(1, 0, 1, 5, 1, 5), 0);
    EXPECT_EQ(e.Current().number, 3);  // 2 is still taken
    ASSERT_EQ(e.SetCurrentWindow(0), 0);
    // This window covers columns 10 to 19, hiding the rest of window 2, so the next cleanup pass
    // can drop it.
    ASSERT_EQ(e.CreateWindow(0, 10, 1, 10, 1, 10), 0);  // covers the rest of window 2
    e.CleanupPass();
    EXPECT_EQ(e.Windows().size(), 4u);
    ASSERT_EQ(e.SetCurrentWindow(0), 0);
    ASSERT_EQ(e.CreateWindow(1, 5, 1, 5, 1, 5), 0);
    EXPECT_EQ(e.Current().number, 2);  // freed: its number comes back
}

// Down and right cut their units to the window as up and left do: a huge count only blanks it.
TEST(RemoteDisplayPlanes, ScrollCutsUnitsInEveryDirection) {
    // Each of the four directions is tried on a fresh bench with a count far beyond the window's
    // size; both rows must end blank rather than overflow or wrap.
    for (const int32_t direction : {1, 2, 3, 4}) {
        RemoteBench bench;
        bench.Text("abcdefghij\nklmnopqrst");
        bench.engine.Scroll(direction, 0x7FFFFFFF);
        bench.engine.Refresh();
        bench.Deliver();
        EXPECT_EQ(bench.unit.text[0], std::string(20, ' ')) << direction;
        EXPECT_EQ(bench.unit.text[1], std::string(20, ' ')) << direction;
    }
    RemoteBench bench;
    bench.Text("abcdefghij\nklmnopqrst");
    // Direction 2 moves the text down one row, pushing out "klmnopqrst". Direction 4 then moves it
    // right by two columns.
    bench.engine.Scroll(2, 1);
    bench.engine.Scroll(4, 2);
    bench.Deliver();
    EXPECT_EQ(bench.unit.text[0], std::string(20, ' '));
    EXPECT_EQ(bench.unit.text[1], "  abcdefghij        ");
}

TEST(RemoteDisplayPlanes, DescriptorsTravelAsRowFour) {
    RemoteBench bench("T410KOperator");
    // Descriptor 0 in mode 1 sets bit 0x80 of the first on byte. Descriptor 9 in mode 2 sets bit
    // 0x40 of the second byte in both the on and blink bitmaps, so blinking also sets the on bit.
    bench.engine.SetDescriptor(0, 1);
    bench.engine.SetDescriptor(9, 2);
    bench.Deliver();
    EXPECT_EQ(bench.unit.descriptorOn, (Bytes{0x80, 0x40, 0x00}));
    EXPECT_EQ(bench.unit.descriptorBlink, (Bytes{0x00, 0x40, 0x00}));
    bench.engine.ClearDescriptors();
    bench.Deliver();
    EXPECT_EQ(bench.unit.descriptorOn, (Bytes{0, 0, 0}));
}

TEST(RemoteDisplayPlanes, SisterLineGetsNoAttributeRows) {
    RemoteBench bench("Brel53ROperator");
    bench.engine.Refresh();
    // This model takes text frames only: every frame written by the refresh carries command 0x05,
    // and an attribute of 1 is refused with 106.
    for (const Bytes& frame : bench.port.frames) EXPECT_EQ(frame[4], 0x05);
    EXPECT_EQ(bench.Deliver(), 2u);
    EXPECT_EQ(bench.engine.CheckDisplayText(1), 106);
    EXPECT_EQ(bench.engine.CheckDisplayText(0), 0);
}

// A frame the port server did not take leaves its row to be sent again at the next refresh.
TEST(RemoteDisplayPlanes, RefusedRowIsSentAgain) {
    RemoteBench bench;
    bench.engine.Refresh();
    bench.Deliver();
    // With CTS low the row's frame is refused; the row stays marked as changed, so the next
    // refresh sends it once CTS is back.
    bench.port.cts = false;
    bench.Text("Lost?");
    EXPECT_EQ(bench.Deliver(), 0u);
    bench.port.cts = true;
    bench.engine.Refresh();
    EXPECT_EQ(bench.Deliver(), 1u);
    EXPECT_EQ(bench.unit.text[0], "Lost?               ");
}

TEST(RemoteDisplayPlanes, MarqueeWaitsHaveTheirLeastPerRow) {
    RemoteBench bench("Other", 4);
    DisplayEngine& e = bench.engine;
    ASSERT_EQ(e.CreateWindow(0, 0, 1, 20, 1, 40), 0);
    // Asking for 100 gives 300 with one marquee window and 600 once a second window on another row
    // also marquees. The first window's unit and repeat waits are raised to match.
    ASSERT_EQ(e.SetMarqueeUnitWait(100), 0);
    ASSERT_EQ(e.SetMarqueeType(3), 0);
    EXPECT_EQ(e.Current().marqueeUnitWait, 300);
    ASSERT_EQ(e.SetCurrentWindow(0), 0);
    ASSERT_EQ(e.CreateWindow(1, 0, 1, 20, 1, 40), 0);
    ASSERT_EQ(e.SetMarqueeUnitWait(100), 0);
    ASSERT_EQ(e.SetMarqueeType(3), 0);
    EXPECT_EQ(e.Current().marqueeUnitWait, 600);
    EXPECT_EQ(e.Windows()[1]->marqueeUnitWait, 600);  // raised with the other
    EXPECT_EQ(e.Windows()[1]->marqueeRepeatWait, 600);
}

TEST(RemoteDisplayPlanes, MarqueeLeftStepsThroughTheViewport) {
    RemoteBench bench("Other", 4);
    DisplayEngine& e = bench.engine;
    ASSERT_EQ(e.CreateWindow(0, 0, 1, 5, 1, 8), 0);
    ASSERT_EQ(e.SetMarqueeType(5), 0);
    bench.Text("ABCDEFGH");
    // Type 5 leaves the window blank while its marquee is in its start state.
    e.MarqueeRound(true, false);
    bench.Deliver();
    EXPECT_EQ(bench.unit.text[0].substr(0, 5), "     ");  // hidden while in init
    ASSERT_EQ(e.SetMarqueeType(3), 0);
    std::vector<std::string> shown;
    // Each step lets 1000 ms pass on the countdowns before a marquee round. The text enters from
    // the right one column per step.
    for (int step = 0; step < 3; ++step) {
        e.TickCountdowns(1000);
        e.MarqueeRound(true, false);
        bench.Deliver();
        shown.push_back(bench.unit.text[0].substr(0, 5));
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"    A", "   AB", "  ABC"}));
}

}  // namespace
}  // namespace remotekbd
