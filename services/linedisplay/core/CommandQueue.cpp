/*
 * Holds a mutex-guarded FIFO of display commands. Push appends only while accepting, and Drain
 * pops commands and runs them one at a time. ExecuteAlone discards whatever is queued and runs a
 * single command. Both hold execution_ while a command runs, so two commands never run at once.
 * Busy and WaitIdle use executing_ and the idle_ condition to see whether anything is queued or
 * still running.
 */
#include "services/linedisplay/core/CommandQueue.h"

#include <new>
#include <utility>

namespace linedisplay {

// Moves the data out, which leaves the command's data moved-from. `at` is true only for kTextAt.
TextCommand TakeText(DisplayCommand& command) {
    TextCommand text;
    text.data = std::move(command.data);
    text.attribute = command.attribute;
    text.at = command.type == CommandType::kTextAt;
    text.row = command.row;
    text.column = command.column;
    return text;
}

// Returns 111 when the queue is not accepting or on bad_alloc; no exception escapes.
int32_t CommandQueue::Push(DisplayCommand command) noexcept {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!accepting_) {
        return 111;
    }
    try {
        commands_.push_back(std::move(command));
    } catch (const std::bad_alloc&) {
        return 111;
    }
    return 0;
}

void CommandQueue::SetAccepting(bool accepting) {
    std::lock_guard<std::mutex> lock(mutex_);
    accepting_ = accepting;
}

// Releases mutex_ during execute so that Push and Busy stay responsive. Takes execution_ again for
// each command, so ExecuteAlone can run between two queued commands.
void CommandQueue::Drain(const Executor& execute) {
    for (;;) {
        std::lock_guard<std::mutex> running(execution_);
        DisplayCommand command;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (commands_.empty()) {
                return;
            }
            command = std::move(commands_.front());
            commands_.pop_front();
            executing_ = true;
        }
        execute(command);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            executing_ = false;
        }
        idle_.notify_all();
    }
}

// Clears the queue again after taking execution_, because commands pushed while the running
// command finished would otherwise run later.
void CommandQueue::ExecuteAlone(DisplayCommand& command, const Executor& execute) {
    Purge();
    std::lock_guard<std::mutex> running(execution_);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        commands_.clear();  // anything queued while the last command finished
        executing_ = true;
    }
    execute(command);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        executing_ = false;
    }
    idle_.notify_all();
}

void CommandQueue::Purge() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        commands_.clear();
    }
    // Wakes WaitIdle when the purge left nothing running.
    idle_.notify_all();
}

bool CommandQueue::Busy() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return executing_ || !commands_.empty();
}

void CommandQueue::WaitIdle() const {
    std::unique_lock<std::mutex> lock(mutex_);
    idle_.wait(lock, [this] { return !executing_ && commands_.empty(); });
}

}  // namespace linedisplay
