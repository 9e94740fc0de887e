// Helpers of the serial-port tests: a device that records what the host sent, an OVERLAPPED with its
// own event, and the transports a port can be opened on.
#pragma once

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/serial/SerialPort.h"
#include "platform/win32/Handles.h"
#include "tests/sim/pipe/DeviceEndpoint.h"

namespace serial_test {

// Longest wait for anything that should happen promptly; only reached when a test fails.
constexpr DWORD kPatienceMs = 5000;

// Records the host's bytes, and its line and settings frames as "L03" / "S9600,E,8,1" in order. It
// takes any line settings unless given the ones it works on.
class RecordingDevice final : public sim::SimulatedDevice {
  public:
    explicit RecordingDevice(std::string neededLineSettings = {})
        : SimulatedDevice(std::move(neededLineSettings)) {}

    void OnHostData(sim::DeviceLink&, const uint8_t* data, size_t size) override {
        Append([&] { data_.append(reinterpret_cast<const char*>(data), size); });
    }
    void OnOutputLines(sim::DeviceLink&, uint8_t lines) override {
        char text[8];
        std::snprintf(text, sizeof(text), "L%02X", lines);
        Append([&] { frames_.push_back(text); });
    }
    void OnLineSettings(sim::DeviceLink&, const std::string& settings) override {
        Append([&] { frames_.push_back("S" + settings); });
    }

    std::string Data() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return data_;
    }
    std::vector<std::string> Frames() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return frames_;
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        data_.clear();
        frames_.clear();
    }
    bool WaitForData(size_t size) const {
        return WaitUntil([&] { return data_.size() >= size; });
    }
    bool WaitForFrames(size_t count) const {
        return WaitUntil([&] { return frames_.size() >= count; });
    }

  private:
    template <class Change>
    void Append(Change change) {
        std::lock_guard<std::mutex> lock(mutex_);
        change();
        changed_.notify_all();
    }
    template <class Predicate>
    bool WaitUntil(Predicate predicate) const {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(kPatienceMs), predicate);
    }

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::string data_;
    std::vector<std::string> frames_;
};

// An OVERLAPPED with its own manual-reset event.
struct Overlapped {
    Overlapped() : event(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) { overlapped.hEvent = event.Get(); }
    OVERLAPPED* Get() { return &overlapped; }
    bool Signaled(DWORD timeoutMs = kPatienceMs) const {
        return ::WaitForSingleObject(event.Get(), timeoutMs) == WAIT_OBJECT_0;
    }
    OVERLAPPED overlapped = {};
    platform::UniqueHandle event;
};

enum class Transport { kPipe, kInProcess };

// A transport's name as a test parameter: "Pipe", "InProcess".
struct TransportName {
    template <class ParamInfo>
    std::string operator()(const ParamInfo& info) const {
        return info.param == Transport::kPipe ? "Pipe" : "InProcess";
    }
};

// A device endpoint on the given transport, and the factory of ports that reach it.
struct Line {
    std::unique_ptr<sim::DeviceEndpoint> endpoint;
    platform::SerialPortFactory factory;
    std::string portName;
};
Line MakeLine(Transport transport, sim::SimulatedDevice& device, uint8_t modemStatus);
// Opens the line's port for the first time; once it returns, the device has the output lines as the
// open raised them. Null when the open failed.
std::unique_ptr<platform::SerialPort> OpenFirstPort(const Line& line, const RecordingDevice& device);

// A pipe name no other test uses.
std::string UniquePipeName();

}  // namespace serial_test
