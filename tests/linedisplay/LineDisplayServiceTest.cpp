// The line display service object end to end: a stand-in control object calls it by name, the device
// profile is in the registry, and the simulated display hangs on the port through the named-pipe
// transport of the serial seam. What the display shows is read from the simulator's planes and the
// frames it received; every wait is bounded and ends on the simulator's or the control object's
// state. The event log is captured through the service's event-log seam.
#include "services/linedisplay/LineDisplay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "framework/service/core/CommonProperties.h"
#include "platform/com/ComPtr.h"
#include "tests/harness/CapturedEventLog.h"
#include "tests/harness/ChildProcess.h"
#include "tests/harness/DeviceProfile.h"
#include "tests/harness/MessagePump.h"
#include "tests/harness/StandInControlObject.h"
#include "tests/harness/UniqueName.h"
#include "tests/sim/linedisplay/LineDisplaySimulator.h"
#include "tests/sim/pipe/PipeEndpoint.h"

namespace linedisplay {
namespace {

namespace prop = opos::property;

// The ProgID written into the device profile. Open hands the control object a service made in this
// process; only LibraryOpensByProgId has COM create it through this ProgID.
constexpr char kProgId[] = "OPOS.LINEDISPLAY.LineDisplayService.vd70.1";
constexpr DWORD kPatienceMs = 8000;  // only reached when a test fails
// A character frame for a 20-column row is 20 data bytes plus STX, length, mode, SEQ, command,
// PARAM and check byte, 27 in all. Descriptor frames carry 3 data bytes and are 10 long, so this
// size filters them out.
constexpr size_t kRowFrame = 20 + 7;

// Line display property indices, passed by number to SetPropertyNumber and GetPropertyNumber.
enum : long {
    kPropCurrentWindow = 5003,
    kPropDeviceBrightness = 5007,
    kPropMarqueeRepeatWait = 5013,
    kPropMarqueeType = 5014,
    kPropMarqueeUnitWait = 5015,
    kPropMarqueeFormat = 5017,
};

using harness::UniqueName;

// The display plane holds spaces in unused cells, so expected rows are compared at full width.
std::string Padded(std::string text, size_t width = 20) {
    text.resize(width, ' ');
    return text;
}

// The character rows the display received for row `row` (1-based as in the frames), in order,
// consecutive repeats dropped, each cut to `width` cells from `column`.
std::vector<std::string> RowHistory(const sim::LineDisplaySimulator& display, uint8_t row, size_t column,
                                    size_t width) {
    std::vector<std::string> states;
    for (const auto& frame : display.Frames()) {
        // Only 27-byte character frames for the wanted row count; attribute and descriptor frames
        // are skipped.
        if (frame.size() != kRowFrame || frame[kOffCommand] != kCmdCharacters || frame[kOffParam] != row)
            continue;
        // Row data starts at byte 6, right after PARAM.
        std::string cells(frame.begin() + 6 + static_cast<std::ptrdiff_t>(column),
                          frame.begin() + 6 + static_cast<std::ptrdiff_t>(column + width));
        // Repeats are dropped so that a resend of unchanged text does not break a run. For "abc"
        // shown one character at a time with width 4, the history is "a   ", "ab  ", "abc ".
        if (states.empty() || states.back() != cells) states.push_back(cells);
    }
    return states;
}

bool ContainsRun(const std::vector<std::string>& states, const std::vector<std::string>& run) {
    // An empty run never matches, so no test can pass on an empty expectation.
    if (run.empty() || states.size() < run.size()) return false;
    // The run must appear as consecutive states, in order, anywhere in the history.
    for (size_t start = 0; start + run.size() <= states.size(); ++start) {
        if (std::equal(run.begin(), run.end(), states.begin() + static_cast<std::ptrdiff_t>(start)))
            return true;
    }
    return false;
}

class LineDisplayServiceTest : public testing::Test {
  protected:
    // Device and pipe names are unique per process and per call, so no two tests share a profile
    // or a pipe.
    LineDisplayServiceTest()
        : device_(UniqueName("LdTest")),
          pipe_("\\\\.\\pipe\\" + UniqueName("tallyra-ld-")),
          profile_("LineDisplay", device_, kProgId) {
        // The profile points the service's port at this test's pipe and turns the event log on.
        profile_.SetString("Port", pipe_).SetString("EventLog", "Enable").SetDword("CTSWaitRetryCount", 2);
    }
    // Closes the service while the endpoint and the simulator, which are destroyed after this
    // body, still serve the pipe.
    ~LineDisplayServiceTest() override { co_.Close(); }

    // The display on the pipe, with CTS on unless told otherwise.
    void Attach(uint8_t modem = sim::kCts | sim::kDsr) {
        // A new endpoint replaces any earlier one. The modem bits decide what the service sees as
        // CTS and DSR.
        endpoint_ = std::make_unique<sim::PipeEndpoint>(pipe_, display_, modem);
    }
    long Open() {
        ServiceEnvironment services;
        services.eventLog = log_.Factory();
        // A power-fail event of this test's own: the machine-wide one would fail other tests' claims.
        services.powerFailEvent = [this] {
            // A named event: PowerFailureAndRecovery opens the same name to set and reset it from
            // the test.
            return platform::UniqueHandle(::CreateEventA(nullptr, TRUE, FALSE, powerFailName_.c_str()));
        };
        auto service = platform::ComPtr<CLineDisplay>::Adopt(new CLineDisplay(services));
        // Returns the result code of the open.
        return co_.OpenWith(service.Get(), "LineDisplay", device_);
    }
    // Opened, claimed and enabled; the first full redraw has arrived.
    void Ready() {
        // The pipe is served before Open. A claim fails with 107 while CTS is off, so Attach uses
        // the default modem bits.
        Attach();
        ASSERT_EQ(Open(), 0);
        ASSERT_EQ(co_.CallLong(L"Claim", {1000}), 0);
        ASSERT_EQ(Set(prop::kDeviceEnabled, 1), 0);
        // The claim's full redraw: every row, attributes and characters, and the descriptors.
        ASSERT_TRUE(harness::PumpUntil(
            [&] {
                // Each frame kind of the full redraw must have arrived, in any order and among any
                // other frames.
                const auto kinds = FrameKinds();
                return std::all_of(kFullRedraw.begin(), kFullRedraw.end(), [&](const auto& frame) {
                    return std::find(kinds.begin(), kinds.end(), frame) != kinds.end();
                });
            },
            kPatienceMs));
        // No text has been written yet, so after the redraw both rows are all spaces.
        ASSERT_TRUE(RowsShow(Padded(""), Padded("")));
    }
    long Set(long index, long value) {
        // The method's own return value is ignored; the outcome is read from ResultCode
        // afterwards.
        co_.Call(L"SetPropertyNumber", {index, value});
        return co_.GetPropertyNumber(prop::kResultCode);
    }
    bool RowsShow(const std::string& row0, const std::string& row1) {
        // Pumps messages while polling the simulator's planes, until both rows match or the
        // patience runs out.
        return harness::PumpUntil([&] { return display_.Text(0) == row0 && display_.Text(1) == row1; },
                                  kPatienceMs);
    }
    bool DescriptorsShow(const std::vector<uint8_t>& on, const std::vector<uint8_t>& blink) {
        const bool shown = harness::PumpUntil(
            [&] { return display_.DescriptorOn() == on && display_.DescriptorBlink() == blink; }, kPatienceMs);
        // Checked again after the wait so that a timeout reports which bitmap differed and how.
        EXPECT_EQ(display_.DescriptorOn(), on);
        EXPECT_EQ(display_.DescriptorBlink(), blink);
        return shown;
    }
    bool StatusUpdates(size_t count) {
        // Status updates accumulate over the whole test, so count is a running total.
        return harness::PumpUntil([&] { return StatusValues().size() >= count; }, kPatienceMs);
    }
    std::vector<long> StatusValues() {
        std::vector<long> values;
        // Only the first value of each status-update event is kept.
        for (const auto& e : co_.Events().Events())
            if (e.kind == harness::RecordedEvent::Kind::StatusUpdate) values.push_back(e.values[0]);
        return values;
    }
    using FrameKind = std::pair<uint8_t, uint8_t>;
    // The rows go out within Claim; the descriptor row follows from the output thread.
    const std::vector<FrameKind> kFullRedraw{{kCmdAttributes, 1},           {kCmdCharacters, 1},
                                             {kCmdAttributes, 2},           {kCmdCharacters, 2},
                                             {kCmdCharacters, kDescriptorRow}, {kCmdAttributes, kDescriptorRow}};

    // (command, row) of every frame received.
    std::vector<std::pair<uint8_t, uint8_t>> FrameKinds() {
        std::vector<std::pair<uint8_t, uint8_t>> kinds;
        // PARAM is the row in row frames, so each pair reads as (command, row).
        for (const auto& frame : display_.Frames()) kinds.emplace_back(frame[kOffCommand], frame[kOffParam]);
        return kinds;
    }

    std::string device_;
    std::string pipe_;
    // One event per test, so no other test's claim sees this test's power failure.
    std::string powerFailName_ = UniqueName("tallyra-ld-powerfail-");
    harness::DeviceProfile profile_;
    sim::LineDisplaySimulator display_{2, 20};
    // Empty until Attach; tests that change the modem status reach the endpoint through this
    // member.
    std::unique_ptr<sim::PipeEndpoint> endpoint_;
    harness::CapturedEventLog log_;
    // Declared last, so it is destroyed first, after the destructor body has already closed it.
    harness::StandInControlObject co_;
};

using Calls = std::function<void(harness::StandInControlObject& co)>;

struct TextCase {
    const char* name;
    Calls calls;
    std::string row0, row1;
};

class DisplayTextTest : public LineDisplayServiceTest, public testing::WithParamInterface<TextCase> {};

// With MaxWindows 0 every change goes out at once; with windows, on the marquee thread's next round.
TEST_P(DisplayTextTest, PlanesShowExactlyTheText) {
    // Set before Ready, which opens the service with this profile.
    profile_.SetDword("MaxWindows", 2);
    Ready();
    // A failed ASSERT inside the calls returns only from the lambda, so the row check below still
    // runs and reports.
    GetParam().calls(co_);
    EXPECT_TRUE(RowsShow(GetParam().row0, GetParam().row1))
        << "[" << display_.Text(0) << "] [" << display_.Text(1) << "]";
    // The simulator logged no error, so every frame the service sent was well formed.
    EXPECT_TRUE(display_.Errors().empty());
}

void Text(harness::StandInControlObject& co, const char* text, long attribute = 0) {
    // An ASSERT in this void helper ends only the helper, not the case that called it.
    ASSERT_EQ(co.CallLong(L"DisplayText", {text, attribute}), 0);
}

// 25 characters fill row 0 and put five on row 1. 45 characters fill both rows, and the last five
// scroll everything up one row, leaving the second 20 on row 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, DisplayTextTest,
    testing::Values(TextCase{"DisplayText", [](auto& co) { Text(co, "Hello"); }, Padded("Hello"), Padded("")},
                    TextCase{"DisplayTextAt",
                             [](auto& co) {
                                 // Row 1, column 15: "World" fills the last five cells of row 1.
                                 ASSERT_EQ(co.CallLong(L"DisplayTextAt", {1, 15, "World", 0}), 0);
                             },
                             Padded(""), Padded("               World")},
                    TextCase{"WrapsToTheNextRow", [](auto& co) { Text(co, "ABCDEFGHIJKLMNOPQRSTUVWXY"); },
                             "ABCDEFGHIJKLMNOPQRST", Padded("UVWXY")},
                    TextCase{"ScrollsUpPastTheLastRow",
                             [](auto& co) { Text(co, "ABCDEFGHIJKLMNOPQRSTabcdefghijklmnopqrst12345"); },
                             "abcdefghijklmnopqrst", Padded("12345")},
                    TextCase{"CarriageReturnOverwrites", [](auto& co) { Text(co, "ABC\rD"); }, Padded("DBC"),
                             Padded("")},
                    TextCase{"LineFeedStartsTheNextRow", [](auto& co) { Text(co, "AB\nCD"); }, Padded("AB"),
                             Padded("CD")},
                    TextCase{"ClearText",
                             [](auto& co) {
                                 // This text is written and then cleared, so both rows end blank.
                                 Text(co, "gone");
                                 ASSERT_EQ(co.CallLong(L"ClearText"), 0);
                             },
                             Padded(""), Padded("")},
                    TextCase{"ScrollTextUp",
                             [](auto& co) {
                                 // The first 20 characters fill row 0, so "second row" lands on
                                 // row 1.
                                 Text(co, "first row           second row");
                                 // Scrolling up by one row moves row 1 into row 0 and blanks row
                                 // 1.
                                 ASSERT_EQ(co.CallLong(L"ScrollText", {1, 1}), 0);
                             },
                             Padded("second row"), Padded("")},
                    TextCase{"ScrollTextRight",
                             [](auto& co) {
                                 Text(co, "ABC");
                                 // Scrolling right by 2 shifts "ABC" two columns along.
                                 ASSERT_EQ(co.CallLong(L"ScrollText", {4, 2}), 0);
                             },
                             Padded("  ABC"), Padded("")},
                    TextCase{"WindowShowsInItsViewport",
                             [](auto& co) {
                                 Text(co, "base");
                                 // A 1 x 10 window whose viewport starts at row 1, column 10. Text
                                 // written afterwards lands in that viewport, while window 0 keeps
                                 // "base".
                                 ASSERT_EQ(co.CallLong(L"CreateWindow", {1, 10, 1, 10, 1, 10}), 0);
                                 Text(co, "in window");
                             },
                             Padded("base"), "          in window "},
                    TextCase{"DestroyedWindowStaysVisible",
                             [](auto& co) {
                                 // A 1 x 5 window at the top left; its text still shows after the
                                 // window is destroyed.
                                 ASSERT_EQ(co.CallLong(L"CreateWindow", {0, 0, 1, 5, 1, 5}), 0);
                                 Text(co, "12345");
                                 ASSERT_EQ(co.CallLong(L"DestroyWindow"), 0);
                                 // Destroying the window makes window 0 current again.
                                 ASSERT_EQ(co.GetPropertyNumber(kPropCurrentWindow), 0);
                                 ASSERT_EQ(co.CallLong(L"DisplayTextAt", {1, 0, "back in 0", 0}), 0);
                             },
                             Padded("12345"), Padded("back in 0")},
                    TextCase{"WiderWindowScrollsLeft",
                             [](auto& co) {
                                 // Viewport 1 x 10 over a 1 x 20 window: 20 characters fill the
                                 // window, and the viewport shows the first 10.
                                 ASSERT_EQ(co.CallLong(L"CreateWindow", {0, 0, 1, 10, 1, 20}), 0);
                                 Text(co, "0123456789ABCDEFGHIJ");
                                 // Scrolling left by 5 brings characters 5 through 14,
                                 // "56789ABCDE", into the viewport.
                                 ASSERT_EQ(co.CallLong(L"ScrollText", {3, 5}), 0);
                             },
                             Padded("56789ABCDE"), Padded("")}),
    [](const testing::TestParamInfo<TextCase>& info) { return info.param.name; });

struct RefusalCase {
    const char* name;
    Calls calls;
};

TEST_F(LineDisplayServiceTest, MissingDeviceKeyAnswers104) {
    Attach();
    auto service = platform::ComPtr<CLineDisplay>::Adopt(new CLineDisplay());
    // The registry has no device key under this name, so the open fails with 104.
    EXPECT_EQ(co_.OpenWith(service.Get(), "LineDisplay", device_ + "-none"), 104);
}

TEST_F(LineDisplayServiceTest, MethodsCheckTheStateFirst) {
    Attach();
    ASSERT_EQ(Open(), 0);
    // Open but not claimed: output is refused with 103.
    EXPECT_EQ(co_.CallLong(L"DisplayText", {"x", 0}), 103);
    long data = 0;
    BSTR text = ::SysAllocString(L"");
    EXPECT_EQ(co_.CallLong(L"DirectIO", {111, &data, &text}), 0);  // statistics need no claim
    data = 0;
    // Command 2, unlike the statistics command, needs the claim.
    EXPECT_EQ(co_.CallLong(L"DirectIO", {2, &data, &text}), 103);
    ASSERT_EQ(co_.CallLong(L"Claim", {1000}), 0);
    // Claimed but not enabled: output, DirectIO and CheckHealth all answer 105.
    EXPECT_EQ(co_.CallLong(L"DisplayText", {"x", 0}), 105);
    EXPECT_EQ(co_.CallLong(L"DirectIO", {2, &data, &text}), 105);
    EXPECT_EQ(co_.CallLong(L"CheckHealth", {1}), 105);
    ::SysFreeString(text);
    EXPECT_TRUE(display_.WaitForFrames(4, kPatienceMs));  // the redraw of the Claim
    // The claim sends no response-mode frame.
    for (const auto& kind : FrameKinds()) EXPECT_NE(kind.first, kCmdResponseMode);
}

// Text goes out on the frame of its row only; an unchanged row sends nothing.
TEST_F(LineDisplayServiceTest, OnlyChangedRowsAreSent) {
    Ready();
    display_.ClearFrames();
    // Row index 1 is frame row 2, and only that row's character frame goes out.
    ASSERT_EQ(co_.CallLong(L"DisplayTextAt", {1, 0, "X", 0}), 0);
    ASSERT_TRUE(RowsShow(Padded(""), Padded("X")));
    EXPECT_EQ(FrameKinds(), (std::vector<std::pair<uint8_t, uint8_t>>{{kCmdCharacters, 2}}));

    display_.ClearFrames();
    // The attribute frame goes out before the character frame of the same row.
    ASSERT_EQ(co_.CallLong(L"DisplayTextAt", {0, 0, "Y", 1}), 0);  // blinking: attributes change too
    ASSERT_TRUE(RowsShow(Padded("Y"), Padded("X")));
    ASSERT_TRUE(display_.WaitForFrames(2, kPatienceMs));
    EXPECT_EQ(FrameKinds(),
              (std::vector<std::pair<uint8_t, uint8_t>>{{kCmdAttributes, 1}, {kCmdCharacters, 1}}));
    // Only the cell written gets attribute 1.
    EXPECT_EQ(display_.Attributes(0)[0], 1);
    EXPECT_EQ(display_.Attributes(0)[1], 0);

    display_.ClearFrames();
    // Same text and attribute as before, so row 1 sends nothing and only row 2's character frame
    // follows.
    ASSERT_EQ(co_.CallLong(L"DisplayTextAt", {0, 0, "Y", 1}), 0);  // the same again
    ASSERT_EQ(co_.CallLong(L"DisplayTextAt", {1, 1, "Z", 0}), 0);
    ASSERT_TRUE(RowsShow(Padded("Y"), Padded("XZ")));
    EXPECT_EQ(FrameKinds(), (std::vector<std::pair<uint8_t, uint8_t>>{{kCmdCharacters, 2}}));
}

TEST_F(LineDisplayServiceTest, DescriptorsAndBlinking) {
    Ready();
    // Of the two descriptors, the one set with attribute 2 shows in both bitmaps and the one set
    // with attribute 1 only in the lit bitmap.
    ASSERT_EQ(co_.CallLong(L"SetDescriptor", {3, 2}), 0);
    ASSERT_EQ(co_.CallLong(L"SetDescriptor", {8, 1}), 0);
    // The descriptor row goes out as two frames, the lit bits and then the blinking ones.
    EXPECT_TRUE(DescriptorsShow({0x10, 0x80, 0}, {0x10, 0, 0}));
    // Descriptor 20 and attribute 3 are both refused with 106.
    EXPECT_EQ(co_.CallLong(L"SetDescriptor", {20, 1}), 106);
    EXPECT_EQ(co_.CallLong(L"SetDescriptor", {0, 3}), 106);

    ASSERT_EQ(co_.CallLong(L"ClearDescriptors"), 0);
    EXPECT_TRUE(DescriptorsShow({0, 0, 0}, {0, 0, 0}));

    // Attribute 1 on "ab" marks exactly the first two cells.
    ASSERT_EQ(co_.CallLong(L"DisplayText", {"ab", 1}), 0);
    ASSERT_TRUE(RowsShow(Padded("ab"), Padded("")));
    EXPECT_EQ(display_.Attributes(0),
              (std::vector<uint8_t>{1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    // Attribute 3 is refused for text too.
    EXPECT_EQ(co_.CallLong(L"DisplayText", {"ab", 3}), 106);
}

// Brightness 0 blanks the display and keeps every later change off the line; 100 sends it all.
TEST_F(LineDisplayServiceTest, BrightnessBlanksAndRedraws) {
    Ready();
    ASSERT_EQ(co_.CallLong(L"DisplayText", {"lit", 0}), 0);
    ASSERT_TRUE(RowsShow(Padded("lit"), Padded("")));
    // Brightness 0 sends a blank frame, but the planes keep "lit".
    ASSERT_EQ(Set(kPropDeviceBrightness, 0), 0);
    ASSERT_TRUE(harness::PumpUntil([&] { return display_.Blanked(); }, kPatienceMs));
    // Frames are cleared so that the check below sees only what follows the blank.
    display_.ClearFrames();
    ASSERT_EQ(co_.CallLong(L"DisplayText", {" dark", 0}), 0);
    // Back at 100, the text written in the dark arrives with the redraw.
    ASSERT_EQ(Set(kPropDeviceBrightness, 100), 0);
    ASSERT_TRUE(RowsShow(Padded("lit dark"), Padded("")));
    ASSERT_TRUE(display_.WaitForFrames(4, kPatienceMs));
    const auto kinds = FrameKinds();
    // The redraw is the first thing on the line: nothing of the dark text went out before it.
    using Kinds = std::vector<std::pair<uint8_t, uint8_t>>;
    const Kinds redraw{{kCmdAttributes, 1}, {kCmdCharacters, 1}, {kCmdAttributes, 2}, {kCmdCharacters, 2}};
    EXPECT_EQ(Kinds(kinds.begin(), kinds.begin() + 4), redraw);
    // Only 0 and 100 are accepted; 50 is refused with 106.
    EXPECT_EQ(Set(kPropDeviceBrightness, 50), 106);
}

// A text with an inter-character wait reaches the display one character at a time.
TEST_F(LineDisplayServiceTest, InterCharacterWaitShowsEachCharacter) {
    Ready();
    ASSERT_EQ(Set(5012, 20), 0);
    EXPECT_EQ(co_.CallLong(L"ScrollText", {1, 1}), 106);  // no scrolling while characters wait
    ASSERT_EQ(co_.CallLong(L"DisplayText", {"abc", 0}), 0);
    EXPECT_TRUE(harness::PumpUntil(
        [&] {
            // Row 1's first four cells must pass through "a   ", "ab  " and "abc " in consecutive
            // frames.
            return ContainsRun(RowHistory(display_, 1, 0, 4), {"a   ", "ab  ", "abc "});
        },
        kPatienceMs));
}

// The profile's character set takes effect at the first enable, not at OpenService.
TEST_F(LineDisplayServiceTest, ConfiguredCharacterSetAtFirstEnable) {
    // Set before Open, which reads the profile.
    profile_.SetDword("CharacterSet", 998);
    Attach();
    ASSERT_EQ(Open(), 0);
    // Before the first enable the character set still reads 101.
    EXPECT_EQ(co_.GetPropertyNumber(5001), 101);
    ASSERT_EQ(co_.CallLong(L"Claim", {1000}), 0);
    ASSERT_EQ(Set(prop::kDeviceEnabled, 1), 0);
    EXPECT_EQ(co_.GetPropertyNumber(5001), 998);
    // The application sets 101 while enabled; disabling and enabling again must keep that choice.
    ASSERT_EQ(Set(5001, 101), 0);
    ASSERT_EQ(Set(prop::kDeviceEnabled, 0), 0);
    ASSERT_EQ(Set(prop::kDeviceEnabled, 1), 0);
    EXPECT_EQ(co_.GetPropertyNumber(5001), 101);  // later enables keep the application's choice
}

struct PropertyCase {
    const char* name;
    long index, value;
    long result;
    // -1 means the value is not read back.
    long readBack;  // the property afterwards (-1: not read)
};

class PropertyTest : public LineDisplayServiceTest, public testing::WithParamInterface<PropertyCase> {};

// SetPropertyNumber on a claimed and enabled display without windows (MaxWindows 0).
TEST_P(PropertyTest, SetPropertyNumberRules) {
    const PropertyCase& c = GetParam();
    Ready();
    EXPECT_EQ(Set(c.index, c.value), c.result);
    if (c.readBack != -1) {
        EXPECT_EQ(co_.GetPropertyNumber(c.index), c.readBack);
    }
}

// 998 is taken as set. 997 answers 0 but reads back 101, and 50 is refused. Cursor row 2 is past
// rows 0..1, while column 20, one past the last cell, is accepted.
INSTANTIATE_TEST_SUITE_P(Cases, PropertyTest,
                         testing::Values(PropertyCase{"PowerNotifyWhileEnabled", prop::kPowerNotify, 0, 106, 0},
                                         PropertyCase{"CharacterSetListed", 5001, 998, 0, 998},
                                         PropertyCase{"CharacterSetUnlisted", 5001, 997, 0, 101},
                                         PropertyCase{"CharacterSetTooSmall", 5001, 50, 106, 101},
                                         PropertyCase{"MarqueeTypeOnWindowZero", kPropMarqueeType, 3, 106, 0},
                                         PropertyCase{"CursorRowPastTheRows", 5005, 2, 106, 0},
                                         PropertyCase{"CursorColumnAtTheColumns", 5004, 20, 0, 20},
                                         PropertyCase{"CurrentWindowUnknown", kPropCurrentWindow, 1, 106, 0},
                                         PropertyCase{"ReadOnlyState", prop::kState, 1, 106, 2},
                                         PropertyCase{"UnknownIndex", 4711, 1, 106, 0}),
                         [](const testing::TestParamInfo<PropertyCase>& info) { return info.param.name; });

TEST_F(LineDisplayServiceTest, PowerNotifyNeedsPowerReporting) {
    Attach();
    ASSERT_EQ(Open(), 0);
    EXPECT_EQ(co_.GetPropertyNumber(prop::kCapPowerReporting), 0);  // MaxWindows 0: no power reporting
    EXPECT_EQ(Set(prop::kPowerNotify, 1), 106);
    // Turning notification off needs no capability.
    EXPECT_EQ(Set(prop::kPowerNotify, 0), 0);
}

struct MarqueeCase {
    const char* name;
    long type;
    long windowHeight, windowWidth;
    const char* text;
    std::vector<std::string> cycle;  // the viewport's states over one cycle
};

class MarqueeTest : public LineDisplayServiceTest, public testing::WithParamInterface<MarqueeCase> {};

// Text entering from the right: after k units the viewport shows the first k characters
// right-aligned. That gives "         A" for k = 1 and "       ABC" for k = 3, until all 20
// characters have passed through.
std::vector<std::string> LeftWalk(const std::string& text) {
    std::vector<std::string> states;
    for (size_t k = 1; k <= text.size(); ++k) {
        const std::string shown = std::string(10, ' ') + text.substr(0, k);
        states.push_back(shown.substr(shown.size() - 10));
    }
    return states;
}

// Text entering from the left: after k units the viewport shows the last k characters
// left-aligned, "T         " for k = 1.
std::vector<std::string> RightWalk(const std::string& text) {
    std::vector<std::string> states;
    for (size_t k = 1; k <= text.size(); ++k) {
        states.push_back((text.substr(text.size() - k) + std::string(10, ' ')).substr(0, 10));
    }
    return states;
}

// A walk marquee in a 1 x 10 viewport at the top left: the row frames show the text moving through
// the viewport one unit per step, and the cycle starts again.
TEST_P(MarqueeTest, WalksThroughTheViewport) {
    const MarqueeCase& c = GetParam();
    // Allows one window and sets the marquee refresh interval before Ready, which opens the
    // service.
    profile_.SetDword("MaxWindows", 1).SetDword("MarqueeRefreshInterval", 10);
    Ready();
    // A 1 x 10 viewport at the top left over a larger window: 1 x 20 for the left and right walks,
    // 2 x 10 for up and down.
    ASSERT_EQ(co_.CallLong(L"CreateWindow", {0, 0, 1, 10, c.windowHeight, c.windowWidth}), 0);
    // The text is loaded while MarqueeType is 5. The format and the unit and repeat waits follow,
    // and the walking type is set last.
    ASSERT_EQ(Set(kPropMarqueeType, 5), 0);
    ASSERT_EQ(co_.CallLong(L"DisplayText", {c.text, 0}), 0);
    ASSERT_EQ(Set(kPropMarqueeFormat, 0), 0);
    ASSERT_EQ(Set(kPropMarqueeUnitWait, 20), 0);
    ASSERT_EQ(Set(kPropMarqueeRepeatWait, 40), 0);
    ASSERT_EQ(Set(kPropMarqueeType, c.type), 0);
    EXPECT_EQ(co_.CallLong(L"DisplayText", {"x", 0}), 106);  // the marquee runs

    // Two cycles back to back prove that the walk starts again after the repeat wait.
    std::vector<std::string> twice = c.cycle;
    twice.insert(twice.end(), c.cycle.begin(), c.cycle.end());
    EXPECT_TRUE(
        harness::PumpUntil([&] { return ContainsRun(RowHistory(display_, 1, 0, 10), twice); }, kPatienceMs));
    // Stops the marquee before the fixture tears down.
    ASSERT_EQ(Set(kPropMarqueeType, 0), 0);
}

// For up and down, the 20-character text fills the 2 x 10 window, and each state shows one of its
// rows.
INSTANTIATE_TEST_SUITE_P(
    Directions, MarqueeTest,
    testing::Values(MarqueeCase{"Left", 3, 1, 20, "ABCDEFGHIJKLMNOPQRST", LeftWalk("ABCDEFGHIJKLMNOPQRST")},
                    MarqueeCase{"Right", 4, 1, 20, "ABCDEFGHIJKLMNOPQRST", RightWalk("ABCDEFGHIJKLMNOPQRST")},
                    MarqueeCase{"Up", 1, 2, 10, "upper row lower row ", {"upper row ", "lower row "}},
                    MarqueeCase{"Down", 2, 2, 10, "upper row lower row ", {"lower row ", "upper row "}}),
    [](const testing::TestParamInfo<MarqueeCase>& info) { return info.param.name; });

TEST_F(LineDisplayServiceTest, CtsOffAtClaimAnswers107AndLogsEachAttempt) {
    // DSR only, so the service sees CTS off.
    Attach(sim::kDsr);
    ASSERT_EQ(Open(), 0);
    EXPECT_EQ(co_.CallLong(L"Claim", {1000}), 107);
    EXPECT_EQ(co_.CallLong(L"Claim", {1000}), 107);
    const auto entries = log_.Entries();
    // One error entry is logged per failed claim.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].eventId, 0xC000006Bu);
    EXPECT_EQ(entries[0].type, EVENTLOG_ERROR_TYPE);
    ASSERT_GE(entries[0].insertions.size(), 2u);
    // The port as the event log names it: the pipe's name without the local-device prefix.
    EXPECT_NE(entries[0].insertions[0].find("tallyra-ld-"), std::string::npos) << entries[0].insertions[0];
    // The second insertion begins with the device name.
    EXPECT_EQ(entries[0].insertions[1].rfind(device_, 0), 0u) << entries[0].insertions[1];
    EXPECT_EQ(co_.GetPropertyNumber(prop::kClaimed), 0);  // not claimed

    // The claim mutex was given back: once CTS is on, the claim succeeds.
    endpoint_->SetModemStatus(sim::kCts | sim::kDsr);
    EXPECT_EQ(co_.CallLong(L"Claim", {1000}), 0);
}

struct DirectIOCase {
    const char* name;
    long command;
    const wchar_t* text;
    sim::LineDisplaySimulator::ReplyFault fault;
    long result;
};

class DirectIOTest : public LineDisplayServiceTest, public testing::WithParamInterface<DirectIOCase> {};

TEST_P(DirectIOTest, AnswersWhatTheDisplayDid) {
    const DirectIOCase& c = GetParam();
    Ready();
    display_.SetReplyFault(c.fault);
    display_.ClearFrames();
    long data = 0;
    // The text goes in as a BSTR passed by pointer and is freed after the call.
    BSTR text = ::SysAllocString(c.text);
    EXPECT_EQ(co_.CallLong(L"DirectIO", {c.command, &data, &text}), c.result);
    ::SysFreeString(text);
    // A refused command sends nothing to the display.
    if (c.result == 106) {
        EXPECT_TRUE(display_.Frames().empty());
    }
    if (c.command == 1 && c.result == 0) {
        EXPECT_EQ(display_.UserCharacter(32), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    }
    if (c.command == 2 && c.result == 0) {
        EXPECT_TRUE(display_.ResponseMode());
    }
}

using Fault = sim::LineDisplaySimulator::ReplyFault;
// Command 1 takes a code, a count and 8 pattern values in decimal. Too few patterns, or a field of
// nine digits, is refused before any frame goes out, and a silent display fails command 1 with
// 111. Command 2 turns response mode on, command 3 fails with 111 against a wrong SEQ, and command
// 4 is unknown.
INSTANTIATE_TEST_SUITE_P(
    Cases, DirectIOTest,
    testing::Values(DirectIOCase{"UserCharacter", 1, L"32,1,1,2,3,4,5,6,7,8", Fault::kNone, 0},
                    DirectIOCase{"TooFewPatterns", 1, L"32,1,1,2,3", Fault::kNone, 106},
                    DirectIOCase{"FieldTooLong", 1, L"32,1,000000001,2,3,4,5,6,7,8", Fault::kNone, 106},
                    DirectIOCase{"UserCharacterUnanswered", 1, L"32,1,1,2,3,4,5,6,7,8", Fault::kSilent, 111},
                    DirectIOCase{"ResponseModeOn", 2, L"", Fault::kNone, 0},
                    DirectIOCase{"ResponseModeOffWrongSequence", 3, L"", Fault::kWrongSequence, 111},
                    DirectIOCase{"Unknown", 4, L"", Fault::kNone, 106}),
    [](const testing::TestParamInfo<DirectIOCase>& info) { return info.param.name; });

TEST_F(LineDisplayServiceTest, DirectIOWithCtsOffAnswers107) {
    Ready();
    // CheckHealth level 2 is polled until it reports 107, so the service has seen CTS drop before
    // DirectIO is tried.
    endpoint_->SetModemStatus(sim::kDsr);
    ASSERT_TRUE(harness::PumpUntil([&] { return co_.CallLong(L"CheckHealth", {2}) == 107; }, kPatienceMs));
    long data = 0;
    BSTR text = ::SysAllocString(L"");
    EXPECT_EQ(co_.CallLong(L"DirectIO", {2, &data, &text}), 107);
    ::SysFreeString(text);
}

TEST_F(LineDisplayServiceTest, CheckHealthAsksTheDisplay) {
    Ready();
    // With CTS on and a reply, level 1 succeeds.
    EXPECT_EQ(co_.CallLong(L"CheckHealth", {1}), 0);
    EXPECT_EQ(co_.GetPropertyString(prop::kCheckHealthText), "VFD CTS Detected Successfully");
    // ResultCodeExtended is the status byte of this very exchange (the device-information reply
    // carries its command there).
    EXPECT_EQ(co_.GetPropertyNumber(prop::kResultCodeExtended), 0x07);
    display_.SetReplyFault(Fault::kSilent);
    // Level 2 against a silent display fails with 111.
    EXPECT_EQ(co_.CallLong(L"CheckHealth", {2}), 111);
    EXPECT_EQ(co_.GetPropertyNumber(prop::kResultCodeExtended), 0x20);  // no reply came
    EXPECT_EQ(co_.GetPropertyString(prop::kCheckHealthText), "VFD CTS Detected Successfully");  // level 2 keeps it
    // With the display still silent, level 1 now answers 107 with the failed-detection text.
    EXPECT_EQ(co_.CallLong(L"CheckHealth", {1}), 107);
    EXPECT_EQ(co_.GetPropertyString(prop::kCheckHealthText), "VFD CTS Detect Failed");
    // Level 3 is refused with 106 and sets its own text.
    EXPECT_EQ(co_.CallLong(L"CheckHealth", {3}), 106);
    EXPECT_EQ(co_.GetPropertyString(prop::kCheckHealthText), "Interactive HCheck: Not Supported");
}

// The power-fail event: set, the display is reported off; clear for the recovery
// time, it is reported online and redrawn completely, descriptors included.
TEST_F(LineDisplayServiceTest, PowerFailureAndRecovery) {
    profile_.SetDword("MaxWindows", 1).SetDword("MarqueeRefreshInterval", 10);
    Attach();
    ASSERT_EQ(Open(), 0);
    ASSERT_EQ(co_.CallLong(L"Claim", {1000}), 0);
    // PowerNotify is set before enabling, because it is refused with 106 while enabled.
    ASSERT_EQ(Set(prop::kPowerNotify, 1), 0);
    ASSERT_EQ(Set(prop::kDeviceEnabled, 1), 0);
    ASSERT_TRUE(StatusUpdates(1));
    // Enabling reports the display online, 2001.
    EXPECT_EQ(co_.GetPropertyNumber(prop::kPowerState), 2001);
    ASSERT_EQ(co_.CallLong(L"DisplayText", {"power", 0}), 0);
    ASSERT_TRUE(RowsShow(Padded("power"), Padded("")));

    // Opening the event by the name the service was given reaches the service's own event.
    platform::UniqueHandle powerFail(::CreateEventA(nullptr, TRUE, FALSE, powerFailName_.c_str()));
    ::SetEvent(powerFail.Get());
    const bool failed = StatusUpdates(2);
    // Frames are cleared at once so the recovery redraw is all that is counted below.
    display_.ClearFrames();
    ::ResetEvent(powerFail.Get());
    // The assertion waits until after ResetEvent, so the event is never left set when the test
    // fails.
    ASSERT_TRUE(failed);
    EXPECT_EQ(co_.GetPropertyNumber(prop::kPowerState), 2004);

    ASSERT_TRUE(StatusUpdates(3));
    // Online, off, then online again.
    EXPECT_EQ(StatusValues(), (std::vector<long>{2001, 2004, 2001}));
    EXPECT_EQ(co_.GetPropertyNumber(prop::kPowerState), 2001);
    // Four row frames and two descriptor frames.
    ASSERT_TRUE(display_.WaitForFrames(6, kPatienceMs));
    const auto kinds = FrameKinds();
    for (const std::pair<uint8_t, uint8_t>& expected : {std::pair<uint8_t, uint8_t>{kCmdAttributes, 1},
                                                        {kCmdCharacters, 1},
                                                        {kCmdAttributes, 2},
                                                        {kCmdCharacters, 2},
                                                        {kCmdCharacters, 4},
                                                        {kCmdAttributes, 4}}) {
        EXPECT_NE(std::find(kinds.begin(), kinds.end(), expected), kinds.end())
            << int(expected.first) << "/" << int(expected.second);
    }
    // The redraw restores the text shown before the failure.
    EXPECT_EQ(display_.Text(0), Padded("power"));
}

// The library as an application meets it: registered, created by ProgID from the profile.
TEST_F(LineDisplayServiceTest, LibraryOpensByProgId) {
    // The library must sit next to this test program; regsvr32 /s registers it without showing a
    // dialog.
    const std::wstring library = harness::BesideThisProgram(L"LineDisplayService.dll");
    ASSERT_EQ(harness::RunAndWait(L"regsvr32.exe /s \"" + library + L"\""), 0u);
    Attach();
    // Open takes no service object here, so the control object creates the service from the
    // profile's ProgID.
    ASSERT_EQ(co_.Open("LineDisplay", device_), 0);
    EXPECT_EQ(co_.GetPropertyString(prop::kDeviceName), "Korvane Line Display");
    EXPECT_EQ(co_.GetPropertyNumber(prop::kServiceObjectVersion), 1003005);
    ASSERT_EQ(co_.CallLong(L"Claim", {1000}), 0);
    ASSERT_EQ(Set(prop::kDeviceEnabled, 1), 0);
    ASSERT_EQ(co_.CallLong(L"DisplayText", {"by ProgID", 0}), 0);
    EXPECT_TRUE(RowsShow(Padded("by ProgID"), Padded("")));
    EXPECT_EQ(co_.CallLong(L"Release"), 0);
    // Release and Close both succeed, so the test leaves nothing claimed or open.
    EXPECT_EQ(co_.Close(), 0);
}

}  // namespace
}  // namespace linedisplay
