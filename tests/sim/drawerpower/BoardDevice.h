// The Tarn board on a serial line, for tests of the board link: the portable board simulator
// (tests/drawerpower) behind a sim::DeviceEndpoint. CTS is the board's ready signal and follows the
// simulator (off while it resets); a DTR pulse resets it. Answers and the status packets the board
// sends on its own go out from the endpoint's thread or from the device's pump. The drawers, the
// power signals (AC fail, battery low, fans, the dump switch) and faults are scripted under the
// device's lock from any thread.
#pragma once

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "tests/drawerpower/BoardSimulator.h"
#include "tests/sim/pipe/DeviceEndpoint.h"

namespace sim {

class BoardDevice final : public SimulatedDevice {
  public:
    BoardDevice();
    ~BoardDevice() override;
    BoardDevice(const BoardDevice&) = delete;
    BoardDevice& operator=(const BoardDevice&) = delete;

    void OnConnected(DeviceLink& link) override;
    void OnHostData(DeviceLink& link, const uint8_t* data, size_t size) override;
    void OnOutputLines(DeviceLink& link, uint8_t lines) override;
    void OnDisconnected(DeviceLink& link) override;

    // Scripts or inspects the board under the device's lock, at the current time; what the board
    // sends because of it goes out at once.
    template <class F>
    auto With(F&& f) {
        std::unique_lock<std::mutex> lock(mutex_);
        struct Flush {
            BoardDevice& device;
            ~Flush() { device.FlushLocked(::GetTickCount()); device.changed_.notify_all(); }
        } flush{*this};
        return f(board_, ::GetTickCount());
    }
    void SetPower(boardsim::PowerSignal signal, bool on);
    // The drawer's sensor: a drawer opens only by its pulse; the test closes it.
    void CloseDrawer(uint8_t drawer);

    int DtrPulses() const;
    size_t Connections() const;

    // Until done(board) holds; looked at whenever the board may have changed.
    template <class Done>
    bool WaitUntil(Done&& done, DWORD timeoutMs) const {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return done(board_); });
    }
    // Until the board has taken `count` commands in all.
    bool WaitForCommands(size_t count, DWORD timeoutMs) const;

  private:
    void Pump();
    void FlushLocked(uint32_t now);  // mutex_ held

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    boardsim::BoardSimulator board_;
    DeviceLink* link_ = nullptr;  // the connected endpoint
    bool cts_ = true;
    bool dtr_ = false;
    int dtrPulses_ = 0;
    size_t connections_ = 0;
    bool stopping_ = false;
    std::thread pump_;
};

}  // namespace sim
