/*
 * Keeps the windows of a line display as a stack, bottom to top in windows_, with window 0 created
 * first over the whole display and current_ pointing at the window that commands act on. Check
 * methods validate arguments, PrepareText rewrites text bytes for double-byte modes, and
 * BeginText, TextStep and EndText then write one byte per step into the current window's buffer.
 * Each change ends in Compose: FillViewport copies the visible part of the buffer into the
 * window's view planes, CopyToPlanes places that into the display planes, and Refresh sends
 * changed rows when immediateRefresh is set. While a slow text runs, its window is busy, so window
 * switches and destroys only record a pending target, which EndText selects. Destroyed windows
 * stay in the stack until CleanupPass finds them fully covered.
 */
#include "services/linedisplay/core/DisplayEngine.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "framework/core/ResultCodes.h"

namespace linedisplay {

namespace {

constexpr int32_t kMaxDeviceRows = 255;
constexpr int32_t kMaxTwoRowAddressedRows = 15;

// Turns a cell into a blank and keeps only the kAttributeMask bits of its attribute; used wherever
// one half of a double-byte character would otherwise be left behind.
void MakeBlank(uint8_t& character, uint8_t& attribute) {
    character = kBlank;
    attribute = static_cast<uint8_t>(attribute & kAttributeMask);
}

}  // namespace

DisplayConfig ClampConfig(DisplayConfig config) {
    if (config.deviceRows < 1) {
        config.deviceRows = 2;
    }
    config.deviceRows = std::min(config.deviceRows, kMaxDeviceRows);
    if (config.frames.twoRowAddressing) {
        // The row number travels in the high nibble of its byte.
        config.deviceRows = std::min(config.deviceRows, kMaxTwoRowAddressedRows);
    }
    if (config.deviceColumns < 1) {
        config.deviceColumns = 20;
    }
    config.deviceColumns = std::min(config.deviceColumns, static_cast<int32_t>(kMaxRowData));
    if (config.deviceDescriptors < 0 || config.deviceDescriptors > kMaxDescriptors) {
        config.deviceDescriptors = kMaxDescriptors;
    }
    // A zero limit takes deviceWindows, so with deviceWindows negative (no limit) the marquee
    // limit is negative as well, which also means no limit.
    if (config.activeMarqueeWindowsLimit == 0) {
        config.activeMarqueeWindowsLimit = config.deviceWindows;
    }
    return config;
}

// The buffer planes are rows by columns and the view planes are viewport-sized; all start blank
// with attribute 0.
Window::Window(int32_t number, int32_t viewportRow, int32_t viewportColumn, int32_t viewportHeight,
               int32_t viewportWidth, int32_t rows, int32_t columns)
    : number(number),
      viewportRow(viewportRow),
      viewportColumn(viewportColumn),
      viewportHeight(viewportHeight),
      viewportWidth(viewportWidth),
      rows(rows),
      columns(columns),
      characters(rows, columns, kBlank),
      attributes(rows, columns, 0),
      viewCharacters(viewportHeight, viewportWidth, kBlank),
      viewAttributes(viewportHeight, viewportWidth, 0) {}

// planes_ can be sized from config_ because config_ is declared, and so initialized, before it.
// Window 0 takes number 0 (the counter starts at 0) and covers the whole clamped display as both
// viewport and buffer, so current_ is set from the start.
DisplayEngine::DisplayEngine(const DisplayConfig& config, FrameWriter& writer)
    : config_(ClampConfig(config)), writer_(writer), planes_(config_.deviceRows, config_.deviceColumns) {
    auto window = std::make_shared<Window>(nextWindowNumber_++, 0, 0, config_.deviceRows,
                                           config_.deviceColumns, config_.deviceRows, config_.deviceColumns);
    windows_.push_back(window);
    current_ = window;
}

// Destroyed windows stay in windows_ until CleanupPass removes them, so they are skipped here, and
// a destroyed window can't be selected by its number.
WindowPtr DisplayEngine::Find(int32_t number) const {
    for (const WindowPtr& window : windows_) {
        if (window->number == number && !window->destroyed) {
            return window;
        }
    }
    return nullptr;
}

// ---- windows ----

int32_t DisplayEngine::CreateWindow(int32_t viewportRow, int32_t viewportColumn, int32_t viewportHeight,
                                    int32_t viewportWidth, int32_t windowHeight, int32_t windowWidth) {
    const DisplayConfig& c = config_;
    if (c.deviceWindows == 0) {
        return OPOS_E_ILLEGAL;
    }
    // windows_.size() - 1 counts every window besides window 0, destroyed ones included. At the
    // limit, a cleanup may make room by removing destroyed windows that are fully covered. For
    // example, with deviceWindows 2 and windows 0, 1 and 2 present, 3 - 1 = 2 >= 2 triggers the
    // cleanup.
    if (c.deviceWindows > 0 && static_cast<int32_t>(windows_.size()) - 1 >= c.deviceWindows) {
        CleanupPass();
        if (static_cast<int32_t>(windows_.size()) - 1 >= c.deviceWindows) {
            return OPOS_E_ILLEGAL;
        }
    }
    if (viewportRow < 0 || viewportRow >= c.deviceRows || viewportColumn < 0 ||
        viewportColumn >= c.deviceColumns) {
        return OPOS_E_ILLEGAL;
    }
    if (viewportHeight < 1 || viewportHeight > c.deviceRows || viewportWidth < 1 ||
        viewportWidth > c.deviceColumns) {
        return OPOS_E_ILLEGAL;
    }
    // The viewport may not be larger than the window buffer in either direction.
    if (viewportHeight > windowHeight || viewportWidth > windowWidth) {
        return OPOS_E_ILLEGAL;
    }
    // A window may be larger than its viewport in one direction only.
    if (windowHeight > viewportHeight && windowWidth > viewportWidth) {
        return OPOS_E_ILLEGAL;
    }
    // For example, on a 2 by 20 display, viewport row 1 with height 2 ends at row 3, which is past
    // 2: refused.
    if (viewportRow + viewportHeight > c.deviceRows || viewportColumn + viewportWidth > c.deviceColumns) {
        return OPOS_E_ILLEGAL;
    }
    // A window buffer wider or higher than a frame can carry is no use and bounds the allocation.
    if (static_cast<int64_t>(windowHeight) * windowWidth > int64_t{1} << 20) {
        return OPOS_E_ILLEGAL;
    }
    // Reuses the lowest number that no window in windows_ holds, destroyed or not, so a destroyed
    // window keeps its number until CleanupPass drops it. Only when every number below the counter
    // is taken does the counter grow. For example, windows 0, 1 and 3 give the new window 2.
    int32_t number = nextWindowNumber_;
    for (int32_t candidate = 0; candidate < nextWindowNumber_; ++candidate) {
        const bool used = std::any_of(windows_.begin(), windows_.end(),
                                      [candidate](const WindowPtr& w) { return w->number == candidate; });
        if (!used) {
            number = candidate;
            break;
        }
    }
    if (number == nextWindowNumber_) {
        ++nextWindowNumber_;
    }
    auto window = std::make_shared<Window>(number, viewportRow, viewportColumn, viewportHeight, viewportWidth,
                                           windowHeight, windowWidth);
    // The new window goes on top, at the end of windows_, and becomes current.
    windows_.push_back(window);
    current_ = window;
    return OPOS_SUCCESS;
}

int32_t DisplayEngine::DestroyWindow() {
    // Window 0 can't be destroyed.
    if (current_->number == 0) {
        return OPOS_E_ILLEGAL;
    }
    Window& window = *current_;
    // The window is only marked: it stays in windows_, and its cells stay on the planes, until
    // CleanupPass finds it fully covered.
    window.destroyed = true;
    // A destroyed window's marquee no longer counts toward the active marquee limit; the > 0 test
    // keeps the count from going negative.
    if (MarqueeRunning(window.marqueeType) && activeMarquees_ > 0) {
        --activeMarquees_;
    }
    window.marqueeType = kMarqueeNone;
    // While a slow text writes into the window, the switch to window 0 is left to EndText, which
    // selects pendingTarget once TextStep stops on the destroyed window.
    if (window.busy) {
        window.pendingSwitch = true;
        window.pendingTarget = 0;
        return OPOS_SUCCESS;
    }
    return SelectWindow(0, true) == OPOS_SUCCESS ? OPOS_SUCCESS : OPOS_E_FAILURE;
}

int32_t DisplayEngine::RefreshWindow(int32_t number) {
    WindowPtr window = Find(number);
    // A window with a running marquee can't be brought forward.
    if (!window || MarqueeRunning(window->marqueeType)) {
        return OPOS_E_ILLEGAL;
    }
    // Whether to defer depends on the current window being busy, not on the window being
    // refreshed.
    if (current_->busy) {
        current_->pendingSwitch = true;
        current_->pendingTarget = number;
    } else {
        SelectWindow(number, false);
    }
    // The window moves to the top of the stack even when the switch is deferred. find can't fail
    // here, since Find returned an element of windows_.
    windows_.erase(std::find(windows_.begin(), windows_.end(), window));
    windows_.push_back(window);
    return OPOS_SUCCESS;
}

int32_t DisplayEngine::SelectWindow(int32_t number, bool reapplyMarquee) {
    WindowPtr window = Find(number);
    if (!window) {
        return OPOS_E_ILLEGAL;
    }
    current_ = window;
    // Window 0 gets no marquee rule. Other windows get theirs applied again when they are selected
    // after a destroy or a deferred switch.
    if (reapplyMarquee && number != 0) {
        ApplyMarqueeRule(*window, window->marqueeType);
    }
    return OPOS_SUCCESS;
}

int32_t DisplayEngine::SetCurrentWindow(int32_t number) {
    // A deferred switch answers success even for a number no window has; the number is looked up
    // only when EndText selects it, and a failure there is ignored.
    if (current_->busy) {
        current_->pendingSwitch = true;
        current_->pendingTarget = number;
        return OPOS_SUCCESS;
    }
    return SelectWindow(number, false);
}

void DisplayEngine::CleanupPass() {
    const int32_t rows = config_.deviceRows;
    const int32_t columns = config_.deviceColumns;
    // One flag per display cell, set once a window already visited covers it.
    std::vector<bool> covered(static_cast<size_t>(rows) * static_cast<size_t>(columns), false);
    // Walks top to bottom (windows_ is bottom to top), so a window whose cells are all already
    // flagged is hidden by the windows above it.
    for (auto it = windows_.rbegin(); it != windows_.rend();) {
        Window& w = **it;
        bool anyFree = false;
        // The row and column limits keep the index inside covered even if a viewport reaches past
        // the display.
        for (int32_t r = w.viewportRow; r < w.viewportRow + w.viewportHeight && r < rows; ++r) {
            for (int32_t c = w.viewportColumn; c < w.viewportColumn + w.viewportWidth && c < columns; ++c) {
                const size_t index =
                    static_cast<size_t>(r) * static_cast<size_t>(columns) + static_cast<size_t>(c);
                anyFree = anyFree || !covered[index];
                covered[index] = true;
            }
        }
        // Only a window that is destroyed, fully hidden and not current is dropped. Its cells were
        // flagged above before this test, so they still count as covering the windows below it.
        if (w.destroyed && !anyFree && *it != current_) {
            if (MarqueeRunning(w.marqueeType) && activeMarquees_ > 0) {
                --activeMarquees_;
            }
            // std::next(it).base() is the forward iterator to the element it points at. erase
            // returns the element after it, and wrapping that as a reverse iterator points at the
            // element just below the erased one, so none is skipped.
            it = std::make_reverse_iterator(windows_.erase(std::next(it).base()));
        } else {
            ++it;
        }
    }
}

// ---- window properties ----

int32_t DisplayEngine::SetCursorRow(int32_t value) {
    if (current_->destroyed || value < 0 || value > current_->rows - 1) {
        return OPOS_E_ILLEGAL;
    }
    current_->cursorRow = value;
    return OPOS_SUCCESS;
}

int32_t DisplayEngine::SetCursorColumn(int32_t value) {
    // The column may equal columns, one past the last cell: TextStep then wraps to the next line
    // before writing.
    if (current_->destroyed || value < 0 || value > current_->columns) {
        return OPOS_E_ILLEGAL;
    }
    current_->cursorColumn = value;
    return OPOS_SUCCESS;
}

int32_t DisplayEngine::SetCursorUpdate(int32_t value) {
    if (current_->destroyed) {
        return OPOS_E_ILLEGAL;
    }
    current_->cursorUpdate = value;
    return OPOS_SUCCESS;
}

int32_t DisplayEngine::SetInterCharacterWait(int32_t value) {
    if (current_->destroyed || value < 0) {
        return OPOS_E_ILLEGAL;
    }
    if (value != 0 && config_.minMarqueeUnitWait > 0) {
        // A slow text shows through the whole viewport at each character.
        const int64_t least = int64_t{current_->viewportHeight} * config_.minMarqueeUnitWait;
        value = static_cast<int32_t>(std::max<int64_t>(value, std::min<int64_t>(least, INT32_MAX)));
    }
    current_->interCharacterWait = value;
    EnforceMinimumWaitsIfRunning(*current_);
    return OPOS_SUCCESS;
}

int32_t DisplayEngine::SetMarqueeFormat(int32_t value) {
    // Window 0 takes no marquee format, and only walk and place are accepted.
    if (current_->destroyed || current_->number == 0 || (value != kMarqueeWalk && value != kMarqueePlace)) {
        return OPOS_E_ILLEGAL;
    }
    current_->marqueeFormat = value;
    return OPOS_SUCCESS;
}

int32_t DisplayEngine::SetMarqueeUnitWait(int32_t value) {
    if (current_->destroyed || value < 0) {
        return OPOS_E_ILLEGAL;
    }
    current_->marqueeUnitWait = value;
    EnforceMinimumWaitsIfRunning(*current_);
    return OPOS_SUCCESS;
}

int32_t DisplayEngine::SetMarqueeRepeatWait(int32_t value) {
    if (current_->destroyed || value < 0) {
        return OPOS_E_ILLEGAL;
    }
    current_->marqueeRepeatWait = value;
    EnforceMinimumWaitsIfRunning(*current_);
    return OPOS_SUCCESS;
}

// ---- method checks ----

int32_t DisplayEngine::CheckDisplayText(int32_t attribute) const {
    // Without blink attributes only attribute 0 is accepted. Text is refused for a window whose
    // marquee runs.
    const int32_t highest = config_.blinkAttributes ? 2 : 0;
    if (MarqueeRunning(current_->marqueeType) || attribute < 0 || attribute > highest) {
        return OPOS_E_ILLEGAL;
    }
    return OPOS_SUCCESS;
}

int32_t DisplayEngine::CheckDisplayTextAt(int32_t row, int32_t column, int32_t attribute) const {
    // The column may equal columns, as SetCursorColumn allows.
    if (CheckDisplayText(attribute) != OPOS_SUCCESS || row < 0 || row >= current_->rows || column < 0 ||
        column > current_->columns) {
        return OPOS_E_ILLEGAL;
    }
    return OPOS_SUCCESS;
}

int32_t DisplayEngine::CheckClearText() const {
    return MarqueeRunning(current_->marqueeType) ? OPOS_E_ILLEGAL : OPOS_SUCCESS;
}

int32_t DisplayEngine::CheckScrollText(int32_t direction, int32_t units) const {
    // Scrolling is refused while an inter-character wait is set, and for a direction outside up to
    // right or for negative units.
    if (MarqueeRunning(current_->marqueeType) || current_->interCharacterWait != 0 || direction < kScrollUp ||
        direction > kScrollRight || units < 0) {
        return OPOS_E_ILLEGAL;
    }
    return OPOS_SUCCESS;
}

int32_t DisplayEngine::CheckSetDescriptor(int32_t descriptor, int32_t attribute) const {
    // The descriptor must be below the configured count, not only below kMaxDescriptors; a display
    // with no descriptors refuses them all.
    if (config_.deviceDescriptors == 0 || descriptor < 0 || descriptor >= config_.deviceDescriptors ||
        attribute < 0 || attribute > 2) {
        return OPOS_E_ILLEGAL;
    }
    return OPOS_SUCCESS;
}

int32_t DisplayEngine::CheckClearDescriptors() const {
    return config_.deviceDescriptors == 0 ? OPOS_E_ILLEGAL : OPOS_SUCCESS;
}

// ---- text ----

std::vector<uint8_t> DisplayEngine::PrepareText(const uint8_t* data, size_t length, bool at,
                                                int32_t column) const {
    // A copy, since the bytes are rewritten in place below.
    std::vector<uint8_t> bytes(data, data + length);
    if (mode_.characterSet == kCharacterSetJapanese && mode_.capCharacterSet != kCapCharacterSetKanji) {
        // A display without Kanji shows two blanks for a double-byte character.
        for (size_t i = 0; i < bytes.size(); ++i) {
            if (IsShiftJisLead(bytes[i])) {
                bytes[i] = kBlank;
                // A lead byte at the very end has no second byte, so only the lead is blanked.
                if (i + 1 < bytes.size()) {
                    bytes[++i] = kBlank;
                }
            }
        }
    }
    // A single-byte mode needs no pair repair and no column adjustment.
    if (!mode_.DoubleByte()) {
        return bytes;
    }
    // A lead followed by a byte that isn't a valid trail becomes a full-width blank pair; a lead
    // in the last position is left as it is.
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (mode_.IsLead(bytes[i]) && i + 1 < bytes.size()) {
            if (!mode_.IsTrail(bytes[i + 1])) {
                bytes[i] = mode_.WideBlankLead();
                bytes[i + 1] = mode_.WideBlankTrail();
            }
            // Skips the second byte so it isn't examined as a lead itself.
            ++i;
        }
    }
    // A character whose lead byte would land in the last column starts on the next line instead.
    const int32_t columns = current_->columns;
    std::vector<uint8_t> stored;
    stored.reserve(bytes.size() + bytes.size() / 2);
    // The column the next byte will land in, starting at the cursor or at the DisplayTextAt
    // column. Only its value modulo columns matters, and 64 bits keep a long text from overflowing
    // it.
    int64_t position = at ? column : current_->cursorColumn;
    for (size_t i = 0; i < bytes.size(); ++i) {
        const uint8_t b = bytes[i];
        // CR and LF both go back to column 0, as TextStep does.
        if (b == kCr || b == kLf) {
            stored.push_back(b);
            position = 0;
            continue;
        }
        if (mode_.IsLead(b)) {
            // For example, with 20 columns and position 19, (19 + 1) % 20 == 0, so the lead would
            // land in the last column. A blank takes column 19 and the pair starts at position 20,
            // which is column 0 of the next line.
            if ((position + 1) % columns == 0) {
                stored.push_back(kBlank);
                ++position;
            }
            stored.push_back(b);
            ++position;
            if (i + 1 < bytes.size()) {
                stored.push_back(bytes[++i]);
                ++position;
            }
            continue;
        }
        stored.push_back(b);
        ++position;
    }
    return stored;
}

void DisplayEngine::ResetOffsetsAfterMarquee(Window& window) {
    // After a marquee has stopped (its type is none but previousType is still set), text and
    // scrolling start from the buffer's origin; clearing previousType makes this happen only once.
    if (window.marqueeType == kMarqueeNone && window.previousType != kMarqueeNone) {
        window.rowOffset = 0;
        window.columnOffset = 0;
        window.previousType = kMarqueeNone;
    }
}

void DisplayEngine::ApplyInitOffsets(Window& window) {
    // For example, with 10 rows, viewport height 2 and rowOffset 9, 10 - 9 < 2, so the offset
    // becomes 8 and the viewport shows the last two rows. The column offset always returns to 0.
    if (window.marqueeType == kMarqueeInit) {
        if (window.rows - window.rowOffset < window.viewportHeight) {
            window.rowOffset = window.rows - window.viewportHeight;
        }
        window.columnOffset = 0;
    }
}

TextRun DisplayEngine::BeginText(TextCommand command) {
    TextRun run;
    run.window = current_;
    Window& w = *run.window;
    ResetOffsetsAfterMarquee(w);
    // With CursorUpdate 0, EndText puts the cursor back where it was.
    run.restoreCursor = w.cursorUpdate == 0;
    run.savedRow = w.cursorRow;
    run.savedColumn = w.cursorColumn;
    // DisplayTextAt moves the cursor first. The clamp keeps it in the buffer, with the column
    // allowed to equal columns as SetCursorColumn allows.
    if (command.at) {
        w.cursorRow = std::clamp(command.row, 0, w.rows - 1);
        w.cursorColumn = std::clamp(command.column, 0, w.columns);
    }
    // A nonzero inter-character wait makes each step compose at once, which produces a slow text.
    run.wait = w.interCharacterWait != 0;
    run.command = std::move(command);
    return run;
}

void DisplayEngine::WriteCell(Window& w, uint8_t byte, int32_t attribute, bool lead, bool afterLead) {
    // The buffer is row-major. The column must be below columns here, which TextStep ensures by
    // wrapping before it writes.
    const size_t cell = static_cast<size_t>(w.cursorRow) * static_cast<size_t>(w.columns) +
                        static_cast<size_t>(w.cursorColumn);
    if (mode_.DoubleByte()) {
        // Overwriting the trail of a character leaves its lead alone: blank it.
        if (cell > 0 && HasLead(w.attributes.Linear(cell - 1)) && !afterLead) {
            MakeBlank(w.characters.Linear(cell - 1), w.attributes.Linear(cell - 1));
        }
        // Overwriting a lead leaves its trail alone.
        if (HasLead(w.attributes.Linear(cell)) && cell + 1 < w.characters.Size()) {
            MakeBlank(w.characters.Linear(cell + 1), w.attributes.Linear(cell + 1));
        }
    }
    w.characters.Linear(cell) = byte;
    // The lead mark kept in the attribute byte is how later writes, scrolls and viewport fills
    // find the two halves of a character.
    w.attributes.Linear(cell) = static_cast<uint8_t>((attribute & kAttributeMask) | (lead ? kLeadMark : 0));
    ++w.cursorColumn;
}

bool DisplayEngine::TextStep(TextRun& run) {
    Window& w = *run.window;
    // A destroyed window ends the text at once.
    if (w.destroyed || run.next >= run.command.data.size()) {
        return false;
    }
    const uint8_t b = run.command.data[run.next++];
    const int32_t attribute = run.command.attribute;
    // A byte that follows a lead is its trail, never a new lead, whatever its value.
    const bool lead = mode_.DoubleByte() && !run.previousLead && mode_.IsLead(b);
    // For example, with 20 columns and the cursor at 19, a blank fills column 19 and the cursor
    // moves to 20, so the wrap below puts the pair on the next line.
    if (lead && w.cursorColumn + 1 == w.columns) {
        WriteCell(w, kBlank, attribute, false, false);
    }
    if (b == kCr) {
        w.cursorColumn = 0;
    } else if (w.cursorRow >= w.rows - 1 && (b == kLf || w.cursorColumn >= w.columns)) {
        w.characters.ShiftRows(1, kBlank);
        w.attributes.ShiftRows(1, 0);
        w.cursorRow = w.rows - 1;
        w.cursorColumn = 0;
    } else if (b == kLf || w.cursorColumn >= w.columns) {
        ++w.cursorRow;
        w.cursorColumn = 0;
    }
    // CR and LF store nothing and end any pending pair.
    if (b != kCr && b != kLf) {
        WriteCell(w, b, attribute, lead, run.previousLead);
        run.previousLead = lead;
    } else {
        run.previousLead = false;
    }
    // A busy window defers switches and destroys until EndText, and each byte shows at once.
    if (run.wait) {
        w.busy = true;
        ApplyInitOffsets(w);
        Compose(w);
    }
    // The run continues while bytes remain and the window survives; between steps the caller waits
    // when SleepDue says so.
    return run.next < run.command.data.size() && !w.destroyed;
}

void DisplayEngine::EndText(TextRun& run) {
    Window& w = *run.window;
    w.busy = false;
    // A deferred switch or destroy takes priority over restoring the cursor: the pending target is
    // selected and the window isn't composed here.
    if (w.destroyed || w.pendingSwitch) {
        w.pendingSwitch = false;
        SelectWindow(w.pendingTarget, true);
        return;
    }
    if (run.restoreCursor) {
        w.cursorRow = run.savedRow;
        w.cursorColumn = run.savedColumn;
    }
    // Without the wait, the whole text is composed once here; with it, every step already
    // composed.
    if (!run.wait) {
        ApplyInitOffsets(w);
        Compose(w);
    }
}

void DisplayEngine::ExecuteText(TextCommand command) {
    TextRun run = BeginText(std::move(command));
    while (TextStep(run)) {
    }
    EndText(run);
}

void DisplayEngine::ClearText() {
    Window& w = *current_;
    // Blanks the whole buffer, not only the viewport, and returns the cursor and the offsets to
    // the origin.
    w.characters.Fill(kBlank);
    w.attributes.Fill(0);
    w.rowOffset = 0;
    w.columnOffset = 0;
    w.cursorRow = 0;
    w.cursorColumn = 0;
    Compose(w);
}

void DisplayEngine::Scroll(int32_t direction, int32_t units) {
    Window& w = *current_;
    ResetOffsetsAfterMarquee(w);
    units = std::max(units, 0);
    const bool vertical = direction == kScrollUp || direction == kScrollDown;
    // A window the size of its viewport in that direction moves its content; a larger one only
    // moves its offsets.
    const bool fits = vertical ? w.rows == w.viewportHeight : w.columns == w.viewportWidth;
    if (!fits) {
        switch (direction) {
            case kScrollUp:
                // In 64 bits: the application's units may be as large as a long goes.
                w.rowOffset = static_cast<int32_t>(
                    std::min<int64_t>(int64_t{w.rowOffset} + units, w.rows - w.viewportHeight));
                break;
            case kScrollDown:
                w.rowOffset = std::max(w.rowOffset - units, 0);
                break;
            case kScrollLeft:
                w.columnOffset = static_cast<int32_t>(
                    std::min<int64_t>(int64_t{w.columnOffset} + units, w.columns - w.viewportWidth));
                break;
            case kScrollRight:
                w.columnOffset = std::max(w.columnOffset - units, 0);
                break;
            default:
                return;
        }
        Compose(w);
        return;
    }
    if (vertical) {
        // More units than rows just blanks the whole buffer.
        const int32_t count = std::min(units, w.rows);
        const int32_t shift = direction == kScrollUp ? count : -count;
        w.characters.ShiftRows(shift, kBlank);
        w.attributes.ShiftRows(shift, 0);
    } else if (direction == kScrollLeft || direction == kScrollRight) {
        const int32_t count = std::min(units, w.columns);
        // The count > 0 test skips every row when units is 0.
        for (int32_t r = 0; r < w.rows && count > 0; ++r) {
            uint8_t* chars = w.characters.Row(r);
            uint8_t* attrs = w.attributes.Row(r);
            if (direction == kScrollLeft) {
                // Tested before the copy, because the lead at column count - 1 is shifted out by
                // it.
                const bool leadOut = mode_.DoubleByte() && HasLead(attrs[count - 1]);
                std::copy(chars + count, chars + w.columns, chars);
                std::copy(attrs + count, attrs + w.columns, attrs);
                std::fill(chars + w.columns - count, chars + w.columns, kBlank);
                std::fill(attrs + w.columns - count, attrs + w.columns, 0);
                if (leadOut) {
                    MakeBlank(chars[0], attrs[0]);  // the trail of a character that left
                }
            } else {
                std::copy_backward(chars, chars + w.columns - count, chars + w.columns);
                std::copy_backward(attrs, attrs + w.columns - count, attrs + w.columns);
                std::fill(chars, chars + count, kBlank);
                std::fill(attrs, attrs + count, 0);
            }
        }
    } else {
        return;
    }
    Compose(w);
}

// ---- descriptors ----

void DisplayEngine::SetDescriptor(int32_t descriptor, int32_t attribute) {
    // A descriptor beyond the configured count is ignored, but both bitmaps are still sent.
    if (descriptor < config_.deviceDescriptors) {
        descriptors_.Set(descriptor, attribute);
    }
    SendDescriptors();
}

void DisplayEngine::ClearDescriptors() {
    descriptors_.Clear();
    SendDescriptors();
}

void DisplayEngine::SendDescriptors() {
    // Both bitmaps go to the descriptor row, ON as a characters frame and BLINK as an attributes
    // frame, with all kDescriptorBytes bytes each time.
    const bool twoRow = config_.frames.twoRowAddressing;
    writer_.Send(
        BuildFrame(kCmdCharacters, twoRow, kDescriptorRow, descriptors_.On().data(), kDescriptorBytes), false,
        ReplyRule::kInResponseMode);
    writer_.Send(
        BuildFrame(kCmdAttributes, twoRow, kDescriptorRow, descriptors_.Blink().data(), kDescriptorBytes),
        false, ReplyRule::kInResponseMode);
}

// ---- composition ----

void DisplayEngine::FillViewport(Window& w) {
    const bool doubleByte = mode_.DoubleByte();
    for (int32_t vr = 0; vr < w.viewportHeight; ++vr) {
        const int32_t wr = w.rowOffset + vr;
        for (int32_t vc = 0; vc < w.viewportWidth; ++vc) {
            const int32_t wc = w.columnOffset + vc;
            // A cell outside the buffer shows as a blank.
            const bool inside = w.characters.Inside(wr, wc);
            w.viewCharacters.At(vr, vc) = inside ? w.characters.At(wr, wc) : kBlank;
            w.viewAttributes.At(vr, vc) = inside ? w.attributes.At(wr, wc) : 0;
        }
        // The edge repair below needs a double-byte mode and a viewport row inside the buffer.
        if (!doubleByte || wr < 0 || wr >= w.rows) {
            continue;
        }
        // Half characters at the viewport's edges show as blanks.
        if (w.columnOffset > 0 && w.columnOffset - 1 < w.columns &&
            HasLead(w.attributes.At(wr, w.columnOffset - 1))) {
            MakeBlank(w.viewCharacters.At(vr, 0), w.viewAttributes.At(vr, 0));
        }
        const int32_t last = w.viewportWidth - 1;
        // A lead in the last viewport column would show without its trail.
        if (HasLead(w.viewAttributes.At(vr, last))) {
            MakeBlank(w.viewCharacters.At(vr, last), w.viewAttributes.At(vr, last));
        }
    }
}

void DisplayEngine::CopyToPlanes(Window& w) {
    Plane& chars = planes_.characters;
    Plane& attrs = planes_.attributes;
    const bool doubleByte = mode_.DoubleByte();
    for (int32_t vr = 0; vr < w.viewportHeight; ++vr) {
        const int32_t pr = w.viewportRow + vr;
        if (pr < 0 || pr >= chars.Rows()) {
            continue;
        }
        const int32_t left = w.viewportColumn;
        const int32_t right = w.viewportColumn + w.viewportWidth;  // one past the viewport
        if (doubleByte) {
            // Before the viewport overwrites its cells, a character straddling either edge on the
            // planes is cut: a lead just left of the viewport would lose its trail, so it is
            // blanked, and the trail just right of a lead in the viewport's last column is blanked
            // too.
            if (left > 0 && HasLead(attrs.At(pr, left - 1))) {
                MakeBlank(chars.At(pr, left - 1), attrs.At(pr, left - 1));
            }
            if (right < chars.Columns() && HasLead(attrs.At(pr, right - 1))) {
                MakeBlank(chars.At(pr, right), attrs.At(pr, right));
            }
        }
        for (int32_t vc = 0; vc < w.viewportWidth; ++vc) {
            // The Inside test guards a viewport that would run past the planes.
            if (chars.Inside(pr, left + vc)) {
                chars.At(pr, left + vc) = w.viewCharacters.At(vr, vc);
                attrs.At(pr, left + vc) = w.viewAttributes.At(vr, vc);
            }
        }
    }
}

void DisplayEngine::Compose(Window& window) {
    // FillViewport must run first, because CopyToPlanes copies the view planes it fills.
    FillViewport(window);
    CopyToPlanes(window);
    if (config_.immediateRefresh) {
        Refresh();
    }
}

int32_t DisplayEngine::Refresh() {
    return RefreshRows(planes_, mode_, writer_, config_.frames);
}

// ---- brightness ----

int32_t DisplayEngine::CheckBrightness(int32_t value) {
    return value == 0 || value == 100 ? OPOS_SUCCESS : OPOS_E_ILLEGAL;
}

void DisplayEngine::SetBrightness(int32_t value) {
    // Only records the value and tells the writer whether to blank; ApplyBrightness does the
    // sending.
    brightness_ = value;
    writer_.SetBlank(value == 0);
}

bool DisplayEngine::ApplyBrightness() {
    if (brightness_ == 0) {
        writer_.SendBlank();
        return false;
    }
    if (brightness_ == 100) {
        // Invalidating the planes makes the refresh send the full display again, as a return to
        // full brightness needs.
        planes_.Invalidate();
        Refresh();
        // The descriptors need sending again only when the display has any.
        return config_.deviceDescriptors != 0;
    }
    return false;
}

}  // namespace linedisplay
