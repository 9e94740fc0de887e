/*
 * Puts a display model behind a serial endpoint and guards it with one mutex, so that the endpoint
 * thread feeding host bytes and the test thread reading the display's state never touch the model
 * at once. OnHostData feeds the model under the lock and signals `framesArrived_`. It then sends
 * the model's replies, late if a delay is set. WaitForFrames sleeps on that signal until the
 * model's frame count reaches the wanted number.
 */
#include "tests/sim/linedisplay/LineDisplaySimulator.h"

#include <chrono>
#include <thread>

namespace sim {

// The endpoint passes host bytes on to this device only while the host's port is set to
// 9600,N,8,1.
LineDisplaySimulator::LineDisplaySimulator(int32_t rows, int32_t columns)
    : SimulatedDevice("9600,N,8,1"), model_(rows, columns) {}

void LineDisplaySimulator::OnHostData(DeviceLink& link, const uint8_t* data, size_t size) {
    std::vector<uint8_t> replies;
    DWORD delay = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        replies = model_.Feed(data, size);
        delay = replyDelay_;
    }
    // Waiters are woken after every feed, even one that added no frame; their predicate counts the
    // frames again.
    framesArrived_.notify_all();
    if (replies.empty()) {
        return;
    }
    // The sleep happens after the lock is released, so the test's getters and WaitForFrames are
    // not held up by a slow reply.
    if (delay != 0) {
        // A slow display: the endpoint thread may take its time, the host only sees a late reply.
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    }
    link.Send(replies.data(), replies.size());
}

void LineDisplaySimulator::SetReplyFault(ReplyFault fault) {
    std::lock_guard<std::mutex> lock(mutex_);
    model_.SetReplyFault(fault);
}

void LineDisplaySimulator::SetReplyDelay(DWORD milliseconds) {
    std::lock_guard<std::mutex> lock(mutex_);
    replyDelay_ = milliseconds;
}

void LineDisplaySimulator::SetDeviceInformation(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    model_.SetDeviceInformation(text);
}

std::string LineDisplaySimulator::Text(int32_t row) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return model_.Text(row);
}

std::vector<uint8_t> LineDisplaySimulator::Attributes(int32_t row) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return model_.Attributes(row);
}

std::vector<uint8_t> LineDisplaySimulator::DescriptorOn() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // The copy is built while the lock is held, so the bytes cannot change under the caller.
    return {model_.DescriptorOn().begin(), model_.DescriptorOn().end()};
}

std::vector<uint8_t> LineDisplaySimulator::DescriptorBlink() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return {model_.DescriptorBlink().begin(), model_.DescriptorBlink().end()};
}

std::vector<uint8_t> LineDisplaySimulator::UserCharacter(uint8_t code) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return model_.UserCharacter(code);
}

bool LineDisplaySimulator::Blanked() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return model_.Blanked();
}

bool LineDisplaySimulator::ResponseMode() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return model_.ResponseMode();
}

std::vector<std::vector<uint8_t>> LineDisplaySimulator::Frames() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return model_.Frames();
}

void LineDisplaySimulator::ClearFrames() {
    std::lock_guard<std::mutex> lock(mutex_);
    model_.ClearFrames();
}

std::vector<std::string> LineDisplaySimulator::Errors() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return model_.Errors();
}

bool LineDisplaySimulator::WaitForFrames(size_t count, DWORD timeoutMs) const {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate reads the model under the same mutex that OnHostData feeds it under.
    // ClearFrames sends no signal, so a count reached before a clear is only seen again after new
    // frames arrive.
    return framesArrived_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                   [&] { return model_.Frames().size() >= count; });
}

}  // namespace sim
