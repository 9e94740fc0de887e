// A FrameLine on the display model: frames go straight into the model, its replies wait to be read.
// CTS and the write can be made to fail; reads are counted.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "services/linedisplay/core/DisplayEngine.h"
#include "services/linedisplay/core/FrameWriter.h"
#include "tests/linedisplay/DisplayDeviceModel.h"

namespace displaysim {

// Write and Read are the only way frames and replies pass between the engine's writer and the
// model, and reads lets a test see whether a reply was ever waited for.
class ModelLine final : public linedisplay::FrameLine {
  public:
    explicit ModelLine(DisplayDeviceModel& model) : model_(model) {}

    // The cts check comes before failWrites, so with both set the result is 107. On either failure
    // the model never sees the frame and no reply is queued.
    int32_t Write(const uint8_t* frame, size_t length) override {
        if (!cts) {
            return 107;
        }
        if (failWrites) {
            return 111;
        }
        // Replies go behind anything already queued, so replies to earlier frames are read first.
        const auto replies = model_.Feed(frame, length);
        input_.insert(input_.end(), replies.begin(), replies.end());
        return 0;
    }

    // Returns min(capacity, queued) bytes and never blocks. With 10 bytes queued and capacity 6,
    // it returns 6 and leaves 4 for the next read. An empty queue returns 0, but reads still goes
    // up.
    int32_t Read(uint8_t* buffer, size_t capacity) override {
        ++reads;
        const size_t n = std::min(capacity, input_.size());
        std::copy_n(input_.begin(), n, buffer);
        // The delivered bytes are erased so each byte is read only once.
        input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(n));
        return static_cast<int32_t>(n);
    }

    // Appends behind any queued replies, so a test can put bytes on the line that no frame asked
    // for.
    void Inject(const std::vector<uint8_t>& bytes) {
        input_.insert(input_.end(), bytes.begin(), bytes.end());
    }

    bool cts = true;
    bool failWrites = false;
    // The class never resets this; tests set it back to 0 before counting.
    int reads = 0;

  private:
    // Held by reference, so the model must outlive the line; DisplayBench declares model before
    // line for this.
    DisplayDeviceModel& model_;
    std::vector<uint8_t> input_;
};

// A display engine wired to a model display over a ModelLine.
struct DisplayBench {
    // Members are built in declaration order (model, line, writer, engine), each from the one
    // before. The model is sized from the clamped config, while the engine gets the config as
    // passed.
    explicit DisplayBench(linedisplay::DisplayConfig config = {})
        : model(linedisplay::ClampConfig(config).deviceRows, linedisplay::ClampConfig(config).deviceColumns),
          line(model),
          writer(line),
          engine(config, writer) {}

    // Sends the first full refresh and forgets its frames.
    void Settle() {
        // Clearing afterwards leaves only the frames of the test's own later steps in the model.
        engine.Refresh();
        model.ClearFrames();
    }
    // Writes text with no position: PrepareText gets false and column 0, and the command's at
    // stays unset.
    void Text(const std::string& text, int32_t attribute = 0) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
        linedisplay::TextCommand command;
        command.data = engine.PrepareText(bytes, text.size(), false, 0);
        command.attribute = attribute;
        engine.ExecuteText(std::move(command));
    }
    // The column goes to PrepareText as well as to the command, together with at and row.
    void TextAt(int32_t row, int32_t column, const std::string& text, int32_t attribute = 0) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
        linedisplay::TextCommand command;
        command.data = engine.PrepareText(bytes, text.size(), true, column);
        command.attribute = attribute;
        command.at = true;
        command.row = row;
        command.column = column;
        engine.ExecuteText(std::move(command));
    }
    // Gives one string per model row, in order from row 0.
    std::vector<std::string> Shown() const {
        std::vector<std::string> rows;
        for (int32_t r = 0; r < model.Rows(); ++r) {
            rows.push_back(model.Text(r));
        }
        return rows;
    }

    DisplayDeviceModel model;
    ModelLine line;
    linedisplay::FrameWriter writer;
    linedisplay::DisplayEngine engine;
};

}  // namespace displaysim
