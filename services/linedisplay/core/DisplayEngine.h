// The display model of the line display: the windows the application creates (window 0 covers the
// whole display), the text they hold, scrolling, descriptors, marquees and brightness, composed into
// the display planes and refreshed through a FrameWriter. One object per open device.
//
// Not thread-safe: the service holds its windows lock around every call, and drives time from
// outside (the marquee countdowns by TickCountdowns, the inter-character wait between TextStep
// calls). Methods answer OPOS result codes where a method or property setter answers one.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/core/Clock.h"
#include "services/linedisplay/core/CharacterSet.h"
#include "services/linedisplay/core/Descriptors.h"
#include "services/linedisplay/core/FrameWriter.h"
#include "services/linedisplay/core/Plane.h"
#include "services/linedisplay/core/Refresh.h"

namespace linedisplay {

enum MarqueeType : int32_t {
    kMarqueeNone = 0,
    kMarqueeUp = 1,
    kMarqueeDown = 2,
    kMarqueeLeft = 3,
    kMarqueeRight = 4,
    kMarqueeInit = 5,
};
enum MarqueeFormat : int32_t { kMarqueeWalk = 0, kMarqueePlace = 1 };
enum ScrollDirection : int32_t { kScrollUp = 1, kScrollDown = 2, kScrollLeft = 3, kScrollRight = 4 };

inline bool MarqueeRunning(int32_t type) {
    return type >= kMarqueeUp && type <= kMarqueeRight;
}

// The display as the profile gives it, after ClampConfig.
struct DisplayConfig {
    int32_t deviceRows = 2;
    int32_t deviceColumns = 20;
    int32_t deviceDescriptors = 20;
    int32_t deviceWindows = 0;              // MaxWindows: 0 window 0 only, negative no limit
    int32_t activeMarqueeWindowsLimit = 0;  // 0 means deviceWindows; negative no limit
    // Without the marquee and power thread every composition refreshes the display at once.
    bool immediateRefresh = true;
    // Where the display on its own line and the remote keyboard unit's displays differ.
    RowFrameRules frames{};
    // Attributes 1 and 2 (blinking) are accepted: CapBlink is not 0.
    bool blinkAttributes = true;
    // Per display row that running marquees cover, the least wait of a marquee step; 0: no least
    // wait. The unit's displays take a row only so fast.
    int32_t minMarqueeUnitWait = 0;
};

// Applies the profile defaults and the limits of the frames and the descriptor bitmaps: rows below
// 1 become 2 (above 255 the row number no longer fits its frame byte: 255; with two-row addressing
// above 15, since it goes in the high nibble: 15); columns below 1 become
// 20, above 117 (one frame per row) 117; negative descriptors become 20, above 20 become 20.
DisplayConfig ClampConfig(DisplayConfig config);

struct Window {
    Window(int32_t number, int32_t viewportRow, int32_t viewportColumn, int32_t viewportHeight,
           int32_t viewportWidth, int32_t rows, int32_t columns);

    int32_t number;
    int32_t viewportRow, viewportColumn, viewportHeight, viewportWidth;
    int32_t rows, columns;
    Plane characters, attributes;          // the window buffer
    Plane viewCharacters, viewAttributes;  // what the viewport shows
    int32_t rowOffset = 0, columnOffset = 0;
    bool neverStarted = true;
    int32_t lastRunningType = kMarqueeNone;
    int32_t previousType = kMarqueeNone;
    bool destroyed = false;
    bool busy = false;
    bool pendingSwitch = false;
    int32_t pendingTarget = 0;
    uint32_t unitCountdown = 0, repeatCountdown = 0;
    // The OPOS window properties while this window is current.
    int32_t cursorRow = 0, cursorColumn = 0, cursorUpdate = 1;
    int32_t marqueeType = kMarqueeNone, marqueeFormat = kMarqueeWalk;
    int32_t marqueeUnitWait = 0, marqueeRepeatWait = 0, interCharacterWait = 0;
};

using WindowPtr = std::shared_ptr<Window>;

// A DisplayText (at == false) or DisplayTextAt command, its bytes already prepared by PrepareText.
struct TextCommand {
    std::vector<uint8_t> data;
    int32_t attribute = 0;
    bool at = false;
    int32_t row = 0, column = 0;
};

// A text command in progress, one byte per TextStep.
struct TextRun {
    WindowPtr window;
    TextCommand command;
    size_t next = 0;
    bool wait = false;
    bool restoreCursor = false;
    int32_t savedRow = 0, savedColumn = 0;
    bool previousLead = false;
    // After a step: whether the inter-character wait is due now.
    bool SleepDue() const { return wait && !window->pendingSwitch; }
};

// How far the marquee countdowns fall: the milliseconds since the previous Elapsed call on an
// injected clock (wrap-safe), which DisplayEngine::TickCountdowns takes.
class MarqueeTimer {
  public:
    explicit MarqueeTimer(const platform::Clock& clock) : clock_(clock), last_(clock.TickCount()) {}
    uint32_t Elapsed() {
        const uint32_t now = clock_.TickCount();
        const uint32_t elapsed = platform::TicksElapsed(last_, now);
        last_ = now;
        return elapsed;
    }

  private:
    const platform::Clock& clock_;
    uint32_t last_;
};

class DisplayEngine {
  public:
    DisplayEngine(const DisplayConfig& config, FrameWriter& writer);
    DisplayEngine(const DisplayEngine&) = delete;
    DisplayEngine& operator=(const DisplayEngine&) = delete;

    const DisplayConfig& Config() const { return config_; }
    const CharacterMode& Mode() const { return mode_; }
    void SetCharacterMode(const CharacterMode& mode) { mode_ = mode; }
    DisplayPlanes& Planes() { return planes_; }
    const Descriptors& DescriptorLamps() const { return descriptors_; }

    // Windows, bottom to top.
    const std::vector<WindowPtr>& Windows() const { return windows_; }
    Window& Current() { return *current_; }
    const Window& Current() const { return *current_; }
    int32_t ActiveMarqueeCount() const { return activeMarquees_; }

    int32_t CreateWindow(int32_t viewportRow, int32_t viewportColumn, int32_t viewportHeight,
                         int32_t viewportWidth, int32_t windowHeight, int32_t windowWidth);
    int32_t DestroyWindow();
    int32_t RefreshWindow(int32_t number);
    int32_t SelectWindow(int32_t number, bool reapplyMarquee);
    // The CurrentWindow setter: deferred while the current window is busy with a slow text.
    int32_t SetCurrentWindow(int32_t number);
    // Removes destroyed windows that the windows above them cover completely.
    void CleanupPass();

    // Window property setters on the current window.
    int32_t SetCursorRow(int32_t value);
    int32_t SetCursorColumn(int32_t value);
    int32_t SetCursorUpdate(int32_t value);
    int32_t SetInterCharacterWait(int32_t value);
    int32_t SetMarqueeType(int32_t value);
    int32_t SetMarqueeFormat(int32_t value);
    int32_t SetMarqueeUnitWait(int32_t value);
    int32_t SetMarqueeRepeatWait(int32_t value);
    // With a least marquee wait: raises the waits of every window with a running marquee to the
    // covered display rows times that wait (InterCharacterWait only when it is not 0).
    void EnforceMinimumWaits();

    // Argument checks of the display methods (after the state checks): 0 or 106.
    int32_t CheckDisplayText(int32_t attribute) const;
    int32_t CheckDisplayTextAt(int32_t row, int32_t column, int32_t attribute) const;
    int32_t CheckClearText() const;
    int32_t CheckScrollText(int32_t direction, int32_t units) const;
    int32_t CheckSetDescriptor(int32_t descriptor, int32_t attribute) const;
    int32_t CheckClearDescriptors() const;

    // The bytes a text command stores, from the application's bytes: double-byte characters blanked
    // on a display without them, broken pairs made full-width blanks, and a blank before every lead
    // byte that would fall in the window's last column.
    std::vector<uint8_t> PrepareText(const uint8_t* data, size_t length, bool at, int32_t column) const;

    // Executing commands, as the output thread does.
    TextRun BeginText(TextCommand command);
    bool TextStep(TextRun& run);  // one byte; false when the text is done or its window destroyed
    void EndText(TextRun& run);
    void ExecuteText(TextCommand command);  // all of it, without waits
    void ClearText();
    void Scroll(int32_t direction, int32_t units);
    void SetDescriptor(int32_t descriptor, int32_t attribute);
    void ClearDescriptors();
    void SendDescriptors();

    // Fills the viewport from the window, copies it into the planes and, without the marquee
    // thread, refreshes the display.
    void Compose(Window& window);
    // Sends the rows that changed; the number of frames.
    int32_t Refresh();

    // Marquee: the countdowns fall with time; a round steps every window bottom to top (unless step
    // is false: the line is behind) and, in the normal power phase, refreshes the display (all of it
    // when fullRefresh).
    void TickCountdowns(uint32_t elapsedMs);
    void StepMarquee(Window& window);
    void MarqueeRound(bool refresh, bool fullRefresh, bool step = true);
    // Milliseconds from the last TickCountdowns until a round's step changes a viewport: the longer
    // countdown of each window whose step has work, the shortest of those; kNoTimeout when no
    // window's step has work (no marquee runs), so the marquee thread need not wake for steps.
    uint32_t NextStepDueIn() const;

    // DeviceBrightness: only 0 (blank) and 100 (full redraw); others 106.
    int32_t DeviceBrightness() const { return brightness_; }
    static int32_t CheckBrightness(int32_t value);
    void SetBrightness(int32_t value);
    // Sends what the brightness needs; true when the descriptors are to be sent again.
    bool ApplyBrightness();

  private:
    WindowPtr Find(int32_t number) const;  // not destroyed
    void ApplyMarqueeRule(Window& window, int32_t type);
    void ResetOffsetsAfterMarquee(Window& window);
    void ApplyInitOffsets(Window& window);
    void WriteCell(Window& window, uint8_t byte, int32_t attribute, bool lead, bool afterLead);
    void FillViewport(Window& window);
    void CopyToPlanes(Window& window);
    void StepVertical(Window& window);
    void StepHorizontal(Window& window);
    void UnitWait(Window& window) { window.unitCountdown = static_cast<uint32_t>(window.marqueeUnitWait); }
    void RepeatWait(Window& window) {
        window.repeatCountdown = static_cast<uint32_t>(window.marqueeRepeatWait);
    }
    bool MarqueeLimitReached() const;
    void EnforceMinimumWaitsIfRunning(const Window& window);

    DisplayConfig config_;
    FrameWriter& writer_;
    CharacterMode mode_;
    DisplayPlanes planes_;
    Descriptors descriptors_;
    std::vector<WindowPtr> windows_;
    WindowPtr current_;
    int32_t nextWindowNumber_ = 0;
    int32_t activeMarquees_ = 0;
    int32_t brightness_ = 100;
};

}  // namespace linedisplay
