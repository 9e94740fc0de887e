// The frame of a device built on a portable simulator: the simulator under one lock, the connected
// endpoint, a pump that lets the simulator's time pass every 10 ms (answers with a delay, what it
// reports on its own), the host's DTR pulses, and bounded waits on the simulator's state. A device
// says what host bytes and line changes do to its simulator and what leaves it at each pass.
//
// A device calls StartPump() at the end of its constructor and StopPump() first in its destructor,
// so that the pump never calls into a device that is not (or no longer) whole.
#pragma once

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "platform/core/PipeFrames.h"
#include "tests/sim/pipe/DeviceEndpoint.h"

namespace sim {

template <class Simulator>
class PumpedDevice : public SimulatedDevice {
  public:
    void OnConnected(DeviceLink& link) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            link_ = &link;
            ++connections_;
            ConnectedLocked(link);
            FlushLocked(Now());
        }
        changed_.notify_all();
    }
    void OnDisconnected(DeviceLink& link) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (link_ == &link) link_ = nullptr;
        }
        changed_.notify_all();
    }
    void OnHostData(DeviceLink&, const uint8_t* data, size_t size) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            const uint32_t now = Now();
            HostDataLocked(data, size, now);
            FlushLocked(now);
        }
        changed_.notify_all();
    }
    void OnOutputLines(DeviceLink&, uint8_t lines) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            const uint32_t now = Now();
            const bool dtr = (lines & platform::kLineDtr) != 0;
            if (dtr_ && !dtr) ++dtrPulses_;
            dtr_ = dtr;
            OutputLinesLocked(lines, now);
            FlushLocked(now);
        }
        changed_.notify_all();
    }

    // Until done(simulator) holds; looked at whenever the simulator may have changed.
    template <class Done>
    bool WaitUntil(Done&& done, DWORD timeoutMs) const {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return done(sim_); });
    }
    bool Dtr() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return dtr_;
    }
    // DTR set and cleared again.
    int DtrPulses() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return dtrPulses_;
    }
    bool WaitForDtrPulses(int count, DWORD timeoutMs) const {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return dtrPulses_ >= count; });
    }
    size_t Connections() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return connections_;
    }

  protected:
    // The device's line settings (see SimulatedDevice), then the simulator's own arguments.
    template <class... Args>
    explicit PumpedDevice(std::string lineSettings, Args&&... args)
        : SimulatedDevice(std::move(lineSettings)), sim_(std::forward<Args>(args)...) {}

    void StartPump() { pump_ = std::thread([this] { Pump(); }); }
    void StopPump() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        if (pump_.joinable()) pump_.join();
    }

    // Under the lock: the host connected, sent bytes, changed its output lines; and what leaves the
    // simulator by now (sent under the lock, so bytes leave in order and the endpoint cannot go away
    // meanwhile: it disconnects through OnDisconnected, which takes the lock).
    virtual void ConnectedLocked(DeviceLink&) {}
    virtual void HostDataLocked(const uint8_t* data, size_t size, uint32_t now) = 0;
    virtual void OutputLinesLocked(uint8_t, uint32_t) {}
    virtual void FlushLocked(uint32_t now) = 0;
    // The simulator's time: the tick count, or a clock of the test's (a manual clock moves the
    // simulator with the host it serves in-process).
    virtual uint32_t Now() const { return ::GetTickCount(); }

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    Simulator sim_;
    DeviceLink* link_ = nullptr;  // the connected endpoint

  private:
    void Pump() {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!stopping_) {
            changed_.wait_for(lock, std::chrono::milliseconds(10));
            if (!stopping_) FlushLocked(Now());
        }
    }

    bool dtr_ = false;
    int dtrPulses_ = 0;
    size_t connections_ = 0;
    bool stopping_ = false;
    std::thread pump_;
};

}  // namespace sim
