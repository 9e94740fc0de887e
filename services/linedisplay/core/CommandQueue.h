// The display commands the OPOS methods queue and the output thread executes in order. The queue is
// busy (the State property's 3) from the moment a command is queued until the last one has been
// executed; callers that must see the display settled wait for it to become idle.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "services/linedisplay/core/DisplayEngine.h"

namespace linedisplay {

enum class CommandType : int32_t {
    kText = 1,    // DisplayText: at the cursor of the current window
    kTextAt = 2,  // DisplayTextAt
    kClearText = 3,
    kScroll = 4,
    kSetDescriptor = 5,
    kClearDescriptors = 6,
    kDirectIO = 11,            // user characters or the response mode
    kRefreshDescriptors = 12,  // both descriptor frames again
};

struct DisplayCommand {
    CommandType type = CommandType::kText;
    std::vector<uint8_t> data;  // text bytes, or the DirectIO data
    int32_t window = 0;         // the current window when queued (for the trace)
    int32_t attribute = 0;      // display attribute, or descriptor attribute
    int32_t row = 0, column = 0;
    int32_t command = 0;  // DirectIO command number
    int32_t direction = 0, units = 0;
    int32_t descriptor = 0;
};

// The text a kText or kTextAt command carries, moved out of it, as the engine runs it.
TextCommand TakeText(DisplayCommand& command);

class CommandQueue {
  public:
    using Executor = std::function<void(DisplayCommand& command)>;

    // Appends a command: 0; 111 when the queue takes no commands (no output thread) or there is no
    // memory for it.
    int32_t Push(DisplayCommand command) noexcept;
    // Commands are taken only while an output thread runs.
    void SetAccepting(bool accepting);

    // Executes the queued commands one at a time, in order, until the queue is empty.
    void Drain(const Executor& execute);
    // Drops every queued command, then executes `command` on the calling thread; no queued command
    // runs at the same time.
    void ExecuteAlone(DisplayCommand& command, const Executor& execute);
    // Drops every queued command (one being executed runs to its end).
    void Purge();

    bool Busy() const;
    // Blocks until nothing is queued or being executed.
    void WaitIdle() const;

  private:
    mutable std::mutex mutex_;  // guards the members below
    mutable std::condition_variable idle_;
    std::deque<DisplayCommand> commands_;
    bool executing_ = false;
    bool accepting_ = false;
    std::mutex execution_;  // held while a command is executed
};

}  // namespace linedisplay
