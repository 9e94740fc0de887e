// The line display's text engine driven by a call sequence the input chooses, as the service drives
// it: the display methods checked when called and executed later by the output thread (a slow text
// one byte at a time, other calls in between), window and property setters, marquee time and rounds,
// the cleanup pass, character sets, brightness and a line that fails or answers garbage; on the
// settings of the display on its own line or of the remote keyboard unit's displays (row numbers in
// the high nibble, no attribute rows, no blink, shadows taken after the send, least marquee waits).
//
// After every call: each call answered 0 or 106; the planes are DeviceRows x DeviceColumns; every
// window keeps its geometry and a cursor inside it; the active-marquee count matches the windows;
// every frame sent was well formed and within its bounds (checked on the line and by the display
// model); running marquees wait at least their least wait per covered row; and a full refresh makes
// the model display show exactly the planes.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Clock.h"
#include "services/linedisplay/core/CommandQueue.h"
#include "services/linedisplay/core/DisplayEngine.h"
#include "tests/linedisplay/ModelLine.h"

namespace {

using namespace linedisplay;

void Require(bool condition) {
    if (!condition) std::abort();
}

void RequireOposCode(int32_t result) {
    Require(result == 0 || result == 106);
}

// Checks each frame on its way to the model line: STX, LEN, SEQ, check byte and, for row frames,
// a row of the display with DeviceColumns bytes or the descriptor row with three.
class CheckedLine final : public FrameLine {
  public:
    CheckedLine(FrameLine& inner, const DisplayConfig& config) : inner_(inner), config_(config) {}

    int32_t Write(const uint8_t* frame, size_t length) override {
        Require(length >= kMinFrameLength && length <= kMaxFrameLength);
        Require(frame[0] == kStx && frame[kOffLength] == length && frame[kOffSequence] != 0);
        Require(CheckByte(frame, length) == 0);
        const uint8_t command = frame[kOffCommand];
        std::vector<uint8_t> plain(frame, frame + length);
        if (command == kCmdCharacters || command == kCmdAttributes) {
            const size_t data = length - kRowFrameOverhead;
            int32_t row = frame[kOffParam];
            if (config_.frames.twoRowAddressing) {
                Require((row & 0x0F) == 0);
                row >>= 4;
                // The model display takes plain row numbers (the check byte stays right: LEN bytes
                // add up to 0 again once the check byte takes the difference).
                plain[kOffParam] = static_cast<uint8_t>(row);
                plain.back() = 0;
                plain.back() = CheckByte(plain.data(), plain.size());
            }
            const bool descriptor = row == kDescriptorRow && data == kDescriptorBytes;
            Require(descriptor || (row >= 1 && row <= config_.deviceRows &&
                                   data == static_cast<size_t>(config_.deviceColumns)));
            // Without attribute rows only the descriptors' blink bitmap goes as an attribute frame.
            Require(descriptor || command == kCmdCharacters || config_.frames.attributeRows);
        }
        return inner_.Write(plain.data(), plain.size());
    }
    int32_t Read(uint8_t* buffer, size_t capacity) override {
        Require(capacity == kReplyCapacity);
        return inner_.Read(buffer, capacity);
    }

  private:
    FrameLine& inner_;
    const DisplayConfig& config_;
};

// The display configuration from the input. A three-column display is left out: its rows and the
// descriptor bitmaps would be the same frame to the display model.
DisplayConfig MakeConfig(FuzzedDataProvider& input) {
    // Displays near the real ones mostly: the largest cost a hundred times more per call.
    const bool large = input.ConsumeIntegralInRange<int>(0, 7) == 0;
    DisplayConfig config;
    config.deviceRows = input.ConsumeIntegralInRange<int32_t>(-1, large ? 300 : 5);
    config.deviceColumns = input.ConsumeIntegralInRange<int32_t>(-1, large ? 130 : 24);
    config.deviceDescriptors = input.ConsumeIntegralInRange<int32_t>(-1, 25);
    config.deviceWindows = input.ConsumeIntegralInRange<int32_t>(-1, 6);
    config.activeMarqueeWindowsLimit = input.ConsumeIntegralInRange<int32_t>(-1, 4);
    config.immediateRefresh = input.ConsumeBool();
    if (input.ConsumeBool()) {  // the remote keyboard unit's displays
        config.frames.twoRowAddressing = input.ConsumeBool();
        config.frames.attributeRows = input.ConsumeBool();
        config.frames.shadowAfterSend = true;
        config.blinkAttributes = input.ConsumeBool();
        config.minMarqueeUnitWait = input.ConsumeBool() ? input.ConsumeIntegralInRange<int32_t>(101, 1000)
                                                        : input.ConsumeIntegral<int32_t>();
    }
    config = ClampConfig(config);
    if (config.deviceColumns == static_cast<int32_t>(kDescriptorBytes)) config.deviceColumns = 4;
    return config;
}

// An application's number: near the interesting range mostly, any long now and then.
int32_t Number(FuzzedDataProvider& input, int32_t low, int32_t high) {
    return input.ConsumeIntegralInRange<int32_t>(0, 7) != 0 ? input.ConsumeIntegralInRange<int32_t>(low, high)
                                                            : input.ConsumeIntegral<int32_t>();
}

const CharacterMode kModes[] = {
    {101, 998},
    {kCharacterSetJapanese, kCapCharacterSetKana},
    {kCharacterSetJapanese, kCapCharacterSetKanji},
    {kCharacterSetKorean, 998},
    {kCharacterSetJapanese, 998},
};

// The window property setters with the largest value worth trying (beyond it, any value is as good).
struct WindowSetter {
    int32_t (DisplayEngine::*set)(int32_t);
    int32_t (*high)(const DisplayConfig&);
};
const WindowSetter kWindowSetters[] = {
    {&DisplayEngine::SetCurrentWindow, [](const DisplayConfig&) { return 6; }},
    {&DisplayEngine::SetCursorRow, [](const DisplayConfig& c) { return 3 * c.deviceRows + 2; }},
    {&DisplayEngine::SetCursorColumn, [](const DisplayConfig& c) { return 3 * c.deviceColumns + 2; }},
    {&DisplayEngine::SetCursorUpdate, [](const DisplayConfig&) { return 2; }},
    {&DisplayEngine::SetInterCharacterWait, [](const DisplayConfig&) { return 3; }},
    {&DisplayEngine::SetMarqueeType, [](const DisplayConfig&) { return 6; }},
    {&DisplayEngine::SetMarqueeFormat, [](const DisplayConfig&) { return 2; }},
    {&DisplayEngine::SetMarqueeUnitWait, [](const DisplayConfig&) { return 300; }},
    {&DisplayEngine::SetMarqueeRepeatWait, [](const DisplayConfig&) { return 300; }},
};

// The engine with its writer, line and display model, and the output thread's queue.
class Session {
  public:
    explicit Session(const DisplayConfig& config)
        : config_(config),
          model_(config.deviceRows, config.deviceColumns),
          modelLine_(model_),
          line_(modelLine_, config_),
          writer_(line_),
          engine_(config, writer_),
          timer_(clock_) {
        Require(engine_.Config().deviceRows == config.deviceRows &&
                engine_.Config().deviceColumns == config.deviceColumns);
    }

    void Call(FuzzedDataProvider& input);
    void CheckState();
    void CheckLeastWaits();

  private:
    int32_t Rows() const { return config_.deviceRows; }
    int32_t Columns() const { return config_.deviceColumns; }

    void QueueText(FuzzedDataProvider& input, bool at);
    void Queue(int32_t check, DisplayCommand command);
    void OutputStep();
    void WaitIdle();
    void Execute(DisplayCommand& command);
    void CompareWithDisplay();

    DisplayConfig config_;
    displaysim::DisplayDeviceModel model_;
    displaysim::ModelLine modelLine_;
    CheckedLine line_;
    FrameWriter writer_;
    DisplayEngine engine_;
    platform::ManualClock clock_{0xFFFFF000u};  // the tick count wraps on the way
    MarqueeTimer timer_;
    std::deque<DisplayCommand> queue_;
    std::optional<TextRun> run_;  // a text with an inter-character wait, one byte per output step
};

void Session::Queue(int32_t check, DisplayCommand command) {
    RequireOposCode(check);
    if (check == 0) queue_.push_back(std::move(command));
}

void Session::QueueText(FuzzedDataProvider& input, bool at) {
    DisplayCommand command;
    command.type = at ? CommandType::kTextAt : CommandType::kText;
    command.row = Number(input, -1, Rows() + 1);
    command.column = Number(input, -1, Columns() + 1);
    command.attribute = Number(input, -1, 3);
    const std::string text = input.ConsumeRandomLengthString(2 * Columns() + 8);
    const int32_t check = at ? engine_.CheckDisplayTextAt(command.row, command.column, command.attribute)
                             : engine_.CheckDisplayText(command.attribute);
    RequireOposCode(check);
    if (check != 0 || text.empty()) return;
    command.data =
        engine_.PrepareText(reinterpret_cast<const uint8_t*>(text.data()), text.size(), at, command.column);
    // Blanks may come before lead bytes: at most one per two bytes.
    Require(command.data.size() >= text.size() && command.data.size() <= text.size() + text.size() / 2 + 1);
    queue_.push_back(std::move(command));
}

void Session::Execute(DisplayCommand& command) {
    switch (command.type) {
        case CommandType::kText:
        case CommandType::kTextAt: {
            run_ = engine_.BeginText(TakeText(command));
            if (!run_->wait) {
                while (engine_.TextStep(*run_)) {
                }
                engine_.EndText(*run_);
                run_.reset();
            }
            return;
        }
        case CommandType::kClearText:
            engine_.ClearText();
            return;
        case CommandType::kScroll:
            engine_.Scroll(command.direction, command.units);
            return;
        case CommandType::kSetDescriptor:
            engine_.SetDescriptor(command.descriptor, command.attribute);
            return;
        case CommandType::kClearDescriptors:
            engine_.ClearDescriptors();
            return;
        case CommandType::kRefreshDescriptors:
            engine_.SendDescriptors();
            return;
        default:
            return;
    }
}

// One turn of the output thread: the next byte of a slow text, or the next command.
void Session::OutputStep() {
    if (run_) {
        if (!engine_.TextStep(*run_)) {
            engine_.EndText(*run_);
            run_.reset();
        }
        return;
    }
    if (queue_.empty()) return;
    DisplayCommand command = std::move(queue_.front());
    queue_.pop_front();
    Execute(command);
}

void Session::WaitIdle() {
    while (run_ || !queue_.empty()) OutputStep();
}

void Session::Call(FuzzedDataProvider& input) {
    DisplayCommand command;
    const int op = input.ConsumeIntegralInRange<int>(0, 27);
    switch (op) {
        case 0: {
            const int32_t vr = Number(input, -1, Rows());
            const int32_t vc = Number(input, -1, Columns());
            const int32_t vh = Number(input, 0, Rows() + 1);
            const int32_t vw = Number(input, 0, Columns() + 1);
            const int32_t wh = Number(input, 0, 3 * Rows() + 2);
            const int32_t ww = Number(input, 0, 3 * Columns() + 2);
            RequireOposCode(engine_.CreateWindow(vr, vc, vh, vw, wh, ww));
            return;
        }
        case 1:
            RequireOposCode(engine_.DestroyWindow());
            return;
        case 2:
            RequireOposCode(engine_.RefreshWindow(Number(input, -1, 6)));
            return;
        case 3:
            QueueText(input, false);
            return;
        case 4:
            QueueText(input, true);
            return;
        case 5:
            command.type = CommandType::kClearText;
            Queue(engine_.CheckClearText(), command);
            return;
        case 6:
            command.type = CommandType::kScroll;
            command.direction = Number(input, 0, 5);
            command.units = Number(input, -1, 2 * std::max(Rows(), Columns()));
            Queue(engine_.CheckScrollText(command.direction, command.units), command);
            return;
        case 7:
            command.type = CommandType::kSetDescriptor;
            command.descriptor = Number(input, -1, kMaxDescriptors + 1);
            command.attribute = Number(input, -1, 3);
            Queue(engine_.CheckSetDescriptor(command.descriptor, command.attribute), command);
            return;
        case 8:
            command.type = CommandType::kClearDescriptors;
            Queue(engine_.CheckClearDescriptors(), command);
            return;
        case 9:
        case 10:
        case 11:
        case 12:
        case 13:
        case 14:
        case 15:
        case 16:
        case 17: {
            const WindowSetter& setter = kWindowSetters[op - 9];
            RequireOposCode((engine_.*setter.set)(Number(input, -1, setter.high(config_))));
            return;
        }
        case 18:
            OutputStep();
            return;
        case 19:
            WaitIdle();
            return;
        case 20:
            clock_.Advance(input.ConsumeBool() ? input.ConsumeIntegralInRange<uint32_t>(0, 400)
                                               : input.ConsumeIntegral<uint32_t>());
            engine_.TickCountdowns(timer_.Elapsed());
            return;
        case 21: {
            const bool refresh = input.ConsumeBool();
            engine_.MarqueeRound(refresh, refresh && input.ConsumeBool());
            return;
        }
        case 22:
            engine_.CleanupPass();
            return;
        case 23:
            engine_.SetCharacterMode(input.PickValueInArray(kModes));
            return;
        case 24: {
            const int32_t value =
                input.ConsumeBool() ? input.PickValueInArray({0, 100}) : Number(input, -1, 101);
            const int32_t check = DisplayEngine::CheckBrightness(value);
            RequireOposCode(check);
            if (check != 0) return;
            engine_.SetBrightness(value);
            if (engine_.ApplyBrightness()) {
                command.type = CommandType::kRefreshDescriptors;
                queue_.push_back(command);
            }
            return;
        }
        case 25:
            modelLine_.cts = input.ConsumeBool();
            modelLine_.failWrites = input.ConsumeBool();
            modelLine_.Inject(input.ConsumeBytes<uint8_t>(input.ConsumeIntegralInRange<size_t>(0, 24)));
            return;
        case 26: {
            const bool on = input.ConsumeBool();
            writer_.SetResponseMode(on);
            writer_.SendResponseMode(on);
            return;
        }
        default:
            CompareWithDisplay();
            return;
    }
}

// Sends the whole display again and compares what the model display then shows with the planes.
void Session::CompareWithDisplay() {
    if (writer_.Blank() || !modelLine_.cts || modelLine_.failWrites) return;
    engine_.Planes().Invalidate();
    const int32_t frames = engine_.Refresh();
    Require(frames >= 0 && frames <= 2 * Rows());
    engine_.SendDescriptors();
    const DisplayPlanes& planes = engine_.Planes();
    for (int32_t r = 0; r < Rows(); ++r) {
        const std::string shown = model_.Text(r);
        const std::vector<uint8_t> attributes = model_.Attributes(r);
        for (int32_t c = 0; c < Columns(); ++c) {
            const uint8_t b = planes.characters.At(r, c);
            Require(static_cast<uint8_t>(shown[static_cast<size_t>(c)]) ==
                    (SendableByte(engine_.Mode(), b) ? b : kBlank));
            if (config_.frames.attributeRows) {
                Require(attributes[static_cast<size_t>(c)] == (planes.attributes.At(r, c) & kAttributeMask));
            }
        }
    }
    Require(model_.DescriptorOn() == engine_.DescriptorLamps().On());
    Require(model_.DescriptorBlink() == engine_.DescriptorLamps().Blink());
}

// Every running marquee waits at least the least wait times the display rows running marquees cover.
void Session::CheckLeastWaits() {
    const int64_t least = config_.minMarqueeUnitWait;
    if (least <= 0) return;
    std::vector<bool> covered(static_cast<size_t>(Rows()), false);
    for (const WindowPtr& w : engine_.Windows()) {
        if (!MarqueeRunning(w->marqueeType)) continue;
        for (int32_t r = w->viewportRow; r < w->viewportRow + w->viewportHeight; ++r) {
            covered[static_cast<size_t>(r)] = true;
        }
    }
    const int64_t wait =
        std::min<int64_t>(least * std::count(covered.begin(), covered.end(), true), INT32_MAX);
    for (const WindowPtr& w : engine_.Windows()) {
        if (!MarqueeRunning(w->marqueeType)) continue;
        Require(w->marqueeUnitWait >= wait && w->marqueeRepeatWait >= wait);
        Require(w->interCharacterWait == 0 || w->interCharacterWait >= wait);
    }
}

void Session::CheckState() {
    const DisplayPlanes& planes = engine_.Planes();
    for (const Plane* plane :
         {&planes.characters, &planes.attributes, &planes.shadowCharacters, &planes.shadowAttributes}) {
        Require(plane->Rows() == Rows() && plane->Columns() == Columns());
        Require(plane->Size() == static_cast<size_t>(Rows()) * static_cast<size_t>(Columns()));
    }
    const std::vector<WindowPtr>& windows = engine_.Windows();
    Require(std::find_if(windows.begin(), windows.end(),
                         [&](const WindowPtr& w) { return w.get() == &engine_.Current(); }) != windows.end());
    int32_t running = 0;
    bool windowZero = false;
    for (const WindowPtr& w : windows) {
        windowZero = windowZero || (w->number == 0 && !w->destroyed);
        Require(w->viewportRow >= 0 && w->viewportColumn >= 0 && w->viewportHeight >= 1 &&
                w->viewportWidth >= 1);
        Require(w->viewportRow + w->viewportHeight <= Rows() &&
                w->viewportColumn + w->viewportWidth <= Columns());
        Require(w->characters.Rows() == w->rows && w->characters.Columns() == w->columns);
        Require(w->attributes.Rows() == w->rows && w->attributes.Columns() == w->columns);
        Require(w->viewCharacters.Rows() == w->viewportHeight &&
                w->viewCharacters.Columns() == w->viewportWidth);
        Require(w->viewAttributes.Rows() == w->viewportHeight &&
                w->viewAttributes.Columns() == w->viewportWidth);
        Require(w->cursorRow >= 0 && w->cursorRow < w->rows && w->cursorColumn >= 0 &&
                w->cursorColumn <= w->columns);
        Require(std::count_if(windows.begin(), windows.end(),
                              [&](const WindowPtr& o) { return o->number == w->number; }) == 1);
        running += MarqueeRunning(w->marqueeType) ? 1 : 0;
    }
    Require(windowZero);
    Require(engine_.ActiveMarqueeCount() == running);
    CheckLeastWaits();
    const int32_t limit = engine_.Config().activeMarqueeWindowsLimit;
    Require(limit < 0 || running <= limit);
    Require(model_.Errors().empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    Session session(MakeConfig(input));
    session.CheckState();
    while (input.remaining_bytes() > 0) {
        session.Call(input);
        session.CheckState();
    }
    return 0;
}
