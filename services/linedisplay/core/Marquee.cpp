// Marquees: a window's text moved through its viewport one unit per step.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "framework/core/ResultCodes.h"
#include "services/linedisplay/core/DisplayEngine.h"

namespace linedisplay {

namespace {

// Empties the viewport to blanks with attribute 0, the state that a marquee cycle and the init
// type start from.
void ClearViewport(Window& w) {
    w.viewCharacters.Fill(kBlank);
    w.viewAttributes.Fill(0);
}

// Viewport row vr takes window row wr from the column offset (blanks outside the window).
void CopyWindowRow(Window& w, int32_t vr, int32_t wr) {
    for (int32_t vc = 0; vc < w.viewportWidth; ++vc) {
        const int32_t wc = w.columnOffset + vc;
        const bool inside = w.characters.Inside(wr, wc);
        w.viewCharacters.At(vr, vc) = inside ? w.characters.At(wr, wc) : kBlank;
        w.viewAttributes.At(vr, vc) = inside ? w.attributes.At(wr, wc) : 0;
    }
}

// Viewport cell (vr, vc) takes window cell (wr, wc), or a blank outside the window.
void CopyWindowCell(Window& w, int32_t vr, int32_t vc, int32_t wr, int32_t wc) {
    if (!w.viewCharacters.Inside(vr, vc)) {
        return;
    }
    const bool inside = w.characters.Inside(wr, wc);
    w.viewCharacters.At(vr, vc) = inside ? w.characters.At(wr, wc) : kBlank;
    w.viewAttributes.At(vr, vc) = inside ? w.attributes.At(wr, wc) : 0;
}

// Blanks a viewport cell but keeps the attribute bits under kAttributeMask and drops the rest; a
// cell outside the viewport is ignored.
void BlankViewCell(Window& w, int32_t vr, int32_t vc) {
    if (w.viewCharacters.Inside(vr, vc)) {
        w.viewCharacters.At(vr, vc) = kBlank;
        w.viewAttributes.At(vr, vc) = static_cast<uint8_t>(w.viewAttributes.At(vr, vc) & kAttributeMask);
    }
}

// True when window cell (wr, wc) exists and carries the lead flag of a double-byte character;
// outside the window it is false.
bool WindowLead(const Window& w, int32_t wr, int32_t wc) {
    return w.attributes.Inside(wr, wc) && HasLead(w.attributes.At(wr, wc));
}

// True only when every viewport cell is a blank with attribute 0.
bool ViewportBlank(const Window& w) {
    for (size_t i = 0; i < w.viewCharacters.Size(); ++i) {
        if (w.viewCharacters.Linear(i) != kBlank || w.viewAttributes.Linear(i) != 0) {
            return false;
        }
    }
    return true;
}

// Whether StepMarquee does more than copy the viewport once the window's countdowns are out.
bool StepHasWork(const Window& w) {
    switch (w.marqueeType) {
        case kMarqueeNone:
            return w.previousType == kMarqueeInit;  // the window's top left comes into view
        case kMarqueeInit:
            return !ViewportBlank(w);  // text written during init is hidden again
        default:
            return MarqueeRunning(w.marqueeType);  // one unit, or the end of a cycle
    }
}

}  // namespace

bool DisplayEngine::MarqueeLimitReached() const {
    // A negative limit (from MaxWindows without limit) limits nothing.
    return config_.activeMarqueeWindowsLimit >= 0 && activeMarquees_ >= config_.activeMarqueeWindowsLimit;
}

// Window 0 and a destroyed window refuse a type change; setting the current type again succeeds
// and changes nothing; any type outside kMarqueeNone to kMarqueeInit is illegal.
int32_t DisplayEngine::SetMarqueeType(int32_t value) {
    Window& w = *current_;
    if (w.number == 0 || w.destroyed) {
        return OPOS_E_ILLEGAL;
    }
    if (value == w.marqueeType) {
        return OPOS_SUCCESS;
    }
    if (value < kMarqueeNone || value > kMarqueeInit) {
        return OPOS_E_ILLEGAL;
    }
    const bool wasRunning = MarqueeRunning(w.marqueeType);
    // Starting a marquee that was not running is refused once the active-marquee limit is reached;
    // switching from one running type to another does not count again.
    if (MarqueeRunning(value) && !wasRunning && MarqueeLimitReached()) {
        return OPOS_E_ILLEGAL;
    }
    ApplyMarqueeRule(w, value);
    // activeMarquees_ counts running windows: it goes up on a start and down on a stop, and it
    // never goes below 0.
    if (MarqueeRunning(value) && !wasRunning && !MarqueeLimitReached()) {
        ++activeMarquees_;
    } else if (!MarqueeRunning(value) && wasRunning && activeMarquees_ > 0) {
        --activeMarquees_;
    }
    // A newly running window can cover more device rows and so raise the least wait of every
    // running window.
    EnforceMinimumWaitsIfRunning(w);
    return OPOS_SUCCESS;
}

void DisplayEngine::EnforceMinimumWaitsIfRunning(const Window& window) {
    if (config_.minMarqueeUnitWait > 0 && MarqueeRunning(window.marqueeType)) {
        EnforceMinimumWaits();
    }
}

// Every running marquee gets waits of at least minMarqueeUnitWait times the number of device rows
// covered by running viewports, each row counted once. Example: viewports on row 0 and on rows 0
// to 1, with a minimum of 50, cover 2 rows, so each wait is raised to 100.
void DisplayEngine::EnforceMinimumWaits() {
    if (config_.minMarqueeUnitWait <= 0) {
        return;
    }
    std::vector<bool> covered(static_cast<size_t>(config_.deviceRows), false);
    for (const WindowPtr& w : windows_) {
        if (!MarqueeRunning(w->marqueeType)) {
            continue;
        }
        for (int32_t r = w->viewportRow; r < w->viewportRow + w->viewportHeight && r < config_.deviceRows;
             ++r) {
            // Rows above the device count as row 0, and rows at or past deviceRows are not
            // counted.
            covered[static_cast<size_t>(std::max(r, 0))] = true;
        }
    }
    const int64_t rows = std::count(covered.begin(), covered.end(), true);
    const int32_t least =
        static_cast<int32_t>(std::min<int64_t>(rows * config_.minMarqueeUnitWait, INT32_MAX));
    for (const WindowPtr& w : windows_) {
        if (!MarqueeRunning(w->marqueeType)) {
            continue;
        }
        w->marqueeUnitWait = std::max(w->marqueeUnitWait, least);
        w->marqueeRepeatWait = std::max(w->marqueeRepeatWait, least);
        // An inter-character wait of 0 stays 0; only a wait that is set gets raised.
        if (w->interCharacterWait != 0) {
            w->interCharacterWait = std::max(w->interCharacterWait, least);
        }
    }
}

// For a running type, the offsets move to the start edge (the last row for down, the last column
// for right, 0 otherwise) when the window has never run or its type differs from lastRunningType.
// Stopping keeps the offsets and records the type that ran.
void DisplayEngine::ApplyMarqueeRule(Window& w, int32_t type) {
    if (MarqueeRunning(type)) {
        if (w.neverStarted || w.marqueeType != w.lastRunningType) {
            w.rowOffset = type == kMarqueeDown ? w.rows - 1 : 0;
            w.columnOffset = type == kMarqueeRight ? w.columns - 1 : 0;
            w.neverStarted = false;
            w.lastRunningType = w.marqueeType;
            w.previousType = w.marqueeType;
            w.marqueeType = type;
        }
        return;
    }
    if (MarqueeRunning(w.marqueeType)) {
        w.lastRunningType = w.marqueeType;
    }
    w.previousType = w.marqueeType;
    w.marqueeType = type;
}

// Lowers both countdowns of each window by the elapsed time and stops at 0: a countdown of 30
// after 50 ms becomes 0 and does not wrap as an unsigned value.
void DisplayEngine::TickCountdowns(uint32_t elapsedMs) {
    for (const WindowPtr& w : windows_) {
        w->unitCountdown -= std::min(w->unitCountdown, elapsedMs);
        w->repeatCountdown -= std::min(w->repeatCountdown, elapsedMs);
    }
}

// Milliseconds until the soonest window with work is due, which is when both of its countdowns are
// out; kNoTimeout when no window has work.
uint32_t DisplayEngine::NextStepDueIn() const {
    uint32_t next = platform::kNoTimeout;
    for (const WindowPtr& w : windows_) {
        if (StepHasWork(*w)) {
            next = std::min(next, std::max(w->unitCountdown, w->repeatCountdown));
        }
    }
    return next;
}

// Steps every window when step is set, then redraws; a full refresh invalidates the planes first
// so that everything is drawn again.
void DisplayEngine::MarqueeRound(bool refresh, bool fullRefresh, bool step) {
    for (const WindowPtr& w : windows_) {
        if (step) {
            StepMarquee(*w);
        }
    }
    if (!refresh) {
        return;
    }
    if (fullRefresh) {
        planes_.Invalidate();
    }
    Refresh();
}

void DisplayEngine::StepMarquee(Window& w) {
    // A window that is still waiting only has its viewport copied to the planes.
    if (w.repeatCountdown != 0 || w.unitCountdown != 0) {
        CopyToPlanes(w);
        return;
    }
    // At the start edge of a cycle the viewport is emptied, so the text enters a blank viewport.
    const bool cycleStart = (w.marqueeType == kMarqueeLeft && w.columnOffset == 0) ||
                            (w.marqueeType == kMarqueeRight && w.columnOffset == w.columns - 1) ||
                            (w.marqueeType == kMarqueeUp && w.rowOffset == 0) ||
                            (w.marqueeType == kMarqueeDown && w.rowOffset == w.rows - 1);
    if (cycleStart) {
        ClearViewport(w);
    }
    switch (w.marqueeType) {
        case kMarqueeNone:
            // Leaving init shows the window from its top left: both offsets go to 0 and each
            // viewport row takes the window row of the same index. Resetting previousType makes
            // this happen only once.
            if (w.previousType == kMarqueeInit) {
                w.rowOffset = 0;
                w.columnOffset = 0;
                for (int32_t vr = 0; vr < w.viewportHeight; ++vr) {
                    CopyWindowRow(w, vr, vr);
                }
                w.previousType = kMarqueeNone;
            }
            CopyToPlanes(w);
            return;
        case kMarqueeInit:
            // Init keeps the viewport blank and hides any text written in the meantime.
            ClearViewport(w);
            CopyToPlanes(w);
            return;
        case kMarqueeUp:
        case kMarqueeDown:
            StepVertical(w);
            return;
        case kMarqueeLeft:
        case kMarqueeRight:
            StepHorizontal(w);
            return;
        default:
            CopyToPlanes(w);
            return;
    }
}

void DisplayEngine::StepVertical(Window& w) {
    const int32_t vh = w.viewportHeight;
    const bool place = w.marqueeFormat == kMarqueePlace;
    // In the place format, the first vh units fill viewport rows in place from the top. After
    // that, each unit moves the viewport by one row and fills its bottom row with window row
    // rowOffset, and past the last row the offset wraps to 0. Example: with 4 rows and a viewport
    // of 2, offsets 0 and 1 fill in place, 2 and 3 scroll in, and 4 wraps.
    if (w.marqueeType == kMarqueeUp) {
        if (place && w.rowOffset < vh) {
            CopyWindowRow(w, w.rowOffset, w.rowOffset);
            ++w.rowOffset;
            UnitWait(w);
        } else if (w.rowOffset < w.rows) {
            w.viewCharacters.ShiftRows(1, kBlank);
            w.viewAttributes.ShiftRows(1, 0);
            CopyWindowRow(w, vh - 1, w.rowOffset);
            ++w.rowOffset;
            UnitWait(w);
        } else {
            w.rowOffset = 0;
            RepeatWait(w);
        }
    } else {
        // Down mirrors this from the last row: with 4 rows and a viewport of 2, offset 3 fills
        // viewport row 1 and offset 2 fills row 0, then offsets 1 and 0 scroll in at the top, and
        // -1 wraps to 3.
        if (place && w.rows - w.rowOffset - 1 < vh) {
            CopyWindowRow(w, w.rowOffset + vh - w.rows, w.rowOffset);
            --w.rowOffset;
            UnitWait(w);
        } else if (w.rowOffset >= 0) {
            w.viewCharacters.ShiftRows(-1, kBlank);
            w.viewAttributes.ShiftRows(-1, 0);
            CopyWindowRow(w, 0, w.rowOffset);
            --w.rowOffset;
            UnitWait(w);
        } else {
            w.rowOffset = w.rows - 1;
            RepeatWait(w);
        }
    }
    CopyToPlanes(w);
}

void DisplayEngine::StepHorizontal(Window& w) {
    const int32_t vw = w.viewportWidth;
    const bool place = w.marqueeFormat == kMarqueePlace;
    // On a double-byte code page, a character's lead and trail cells must be shown together, never
    // just one half.
    const bool care = mode_.DoubleByteCodePage();
    const int32_t c = w.columnOffset;
    if (w.marqueeType == kMarqueeLeft) {
        // Place format: column c of each row is filled in place. A lead is held blank until the
        // next unit brings in its trail, and that unit also copies the lead at c - 1.
        if (place && c < vw) {
            for (int32_t i = 0; i < w.viewportHeight; ++i) {
                const int32_t wr = w.rowOffset + i;
                CopyWindowCell(w, i, c, wr, c);
                if (care && WindowLead(w, wr, c)) {
                    BlankViewCell(w, i, c);  // its trail comes with the next unit
                }
                if (care && c > 0 && WindowLead(w, wr, c - 1)) {
                    CopyWindowCell(w, i, c - 1, wr, c - 1);  // the whole character is in now
                }
            }
            ++w.columnOffset;
            UnitWait(w);
        } else if (c < w.columns) {
            for (int32_t i = 0; i < w.viewportHeight; ++i) {
                const int32_t wr = w.rowOffset + i;
                uint8_t* chars = w.viewCharacters.Row(i);
                uint8_t* attrs = w.viewAttributes.Row(i);
                std::copy(chars + 1, chars + vw, chars);
                std::copy(attrs + 1, attrs + vw, attrs);
                CopyWindowCell(w, i, vw - 1, wr, c);
                if (care && c - vw >= 0 && WindowLead(w, wr, c - vw)) {
                    BlankViewCell(w, i, 0);  // a trail whose lead left
                }
                if (care && WindowLead(w, wr, c)) {
                    BlankViewCell(w, i, vw - 1);
                }
                if (care && c > 0 && vw > 1 && WindowLead(w, wr, c - 1)) {
                    CopyWindowCell(w, i, vw - 2, wr, c - 1);
                }
            }
            ++w.columnOffset;
            UnitWait(w);
        } else {
            // Past the last column the offset wraps to 0 and the repeat wait starts.
            w.columnOffset = 0;
            RepeatWait(w);
        }
    } else {
        // Window column c lands in viewport cell c + vw - columns: with 10 columns and vw 4,
        // column 9 goes to cell 3 and column 8 to cell 2.
        if (place && w.columns - c - 1 < vw) {
            const int32_t vc = c + vw - w.columns;
            for (int32_t i = 0; i < w.viewportHeight; ++i) {
                const int32_t wr = w.rowOffset + i;
                CopyWindowCell(w, i, vc, wr, c);
                if (care && c > 0 && WindowLead(w, wr, c - 1)) {
                    BlankViewCell(w, i, vc);  // a trail whose lead is not in yet
                }
                if (care && WindowLead(w, wr, c)) {
                    // A lead placed now also brings its trail at c + 1 into the cell to its right.
                    CopyWindowCell(w, i, vc + 1, wr, c + 1);
                }
            }
            --w.columnOffset;
            UnitWait(w);
        } else if (c >= 0) {
            // Each row moves one cell right and cell 0 takes window column c. A lead entering at
            // cell 0 brings its trail into cell 1, and a trail in cell 0 whose lead is not yet
            // shown is blanked.
            for (int32_t i = 0; i < w.viewportHeight; ++i) {
                const int32_t wr = w.rowOffset + i;
                uint8_t* chars = w.viewCharacters.Row(i);
                uint8_t* attrs = w.viewAttributes.Row(i);
                std::copy_backward(chars, chars + vw - 1, chars + vw);
                std::copy_backward(attrs, attrs + vw - 1, attrs + vw);
                CopyWindowCell(w, i, 0, wr, c);
                if (care && c > 0 && WindowLead(w, wr, c - 1)) {
                    BlankViewCell(w, i, 0);
                }
                if (care && WindowLead(w, wr, c) && vw > 1) {
                    CopyWindowCell(w, i, 1, wr, c + 1);
                }
                if (care && HasLead(attrs[vw - 1])) {
                    BlankViewCell(w, i, vw - 1);  // a lead whose trail left
                }
            }
            --w.columnOffset;
            UnitWait(w);
        } else {
            // Past column 0 the offset wraps to the last column and the repeat wait starts.
            w.columnOffset = w.columns - 1;
            RepeatWait(w);
        }
    }
    CopyToPlanes(w);
}

}  // namespace linedisplay
