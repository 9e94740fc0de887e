// Output collected instead of sent: text printed while the receipt is turned sideways (laid out as
// one page when the rotation ends) and everything printed inside a transaction (sent as one output
// with one OutputID when it ends). The lists are shared by the application's thread and ClearOutput;
// one lock guards them and is never held while a job is sent.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

#include "services/portprinter/core/EscPosCommands.h"

namespace portprinter {

// Job flags, as the port server carries them.
constexpr int32_t kJobSynchronous = 0x0002;
constexpr int32_t kJobAsynchronous = 0x0004;
constexpr int32_t kJobSideways = 0x0010;
constexpr int32_t kJobTransaction = 0x0020;
constexpr int32_t kJobLastOfOutput = 0x8000;

struct OutputJob {
    Bytes data;
    int32_t outputId = 0;
    int32_t flags = 0;
    int32_t station = 2;
};

// What a flush needs from the service object.
struct FlushSteps {
    // The model's normal state, put before each sideways job's text.
    std::function<Bytes()> normalState;
    // The page for the joined sideways text; empty when nothing prints.
    std::function<Bytes(const Bytes& text)> buildPage;
    std::function<int32_t()> nextOutputId;
    // Sends one job of the output and answers its result.
    std::function<int32_t(const OutputJob& job)> send;
};

class CollectedOutput {
  public:
    // A job with kJobSideways joins the sideways list, any other the transaction list.
    void Collect(OutputJob job);

    // Ends a rotation or a transaction. While turned sideways, the sideways text first becomes one
    // page. Inside a transaction the sideways jobs join it and nothing is sent; otherwise the
    // transaction's jobs and then the sideways ones go out as one output (one OutputID when
    // asynchronous, the last job marked), one by one. A failed send drops the rest of that output
    // and answers the send's code.
    int32_t Flush(bool sideways, bool inTransaction, bool async, const FlushSteps& steps);

    // Drops everything collected or waiting to be sent; answers the flags of the dropped jobs that
    // ended an output, OR-ed (a waiter of their class is released).
    int32_t Purge();

    bool Empty() const;

  private:
    std::optional<OutputJob> TakeNextToSend();
    // After a failed job: the rest of its output.
    void DropRestOfOutput(int32_t failedFlags);

    mutable std::mutex lock_;
    std::deque<OutputJob> sideways_;
    std::deque<OutputJob> transaction_;
    std::deque<OutputJob> sending_;
};

// ESC { n: the upside-down mode on or off.
Bytes UpsideDownSwitch(bool on);

// A rotation the receipt can take: 1 always; 257 turned right, 258 left, 259 upside down each with
// its capability. 0, else 106.
struct RotationCaps {
    bool right90 = false;
    bool left90 = false;
    bool rotate180 = false;
};
int32_t CheckRotation(int32_t station, int32_t rotation, const RotationCaps& caps);

}  // namespace portprinter
