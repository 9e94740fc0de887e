// The Tarn board on a serial line, for tests of the board link: the portable board simulator
// (tests/drawerpower) behind a sim::DeviceEndpoint. CTS is the board's ready signal and follows the
// simulator (off while it resets); a DTR pulse resets it. Answers and the status packets the board
// sends on its own go out from the endpoint's thread or from the device's pump. The drawers, the
// power signals (AC fail, battery low, fans, the dump switch) and faults are scripted under the
// device's lock from any thread.
#pragma once

#include <windows.h>

#include <cstdint>
#include <mutex>

#include "tests/drawerpower/BoardSimulator.h"
#include "tests/sim/pipe/PumpedDevice.h"

namespace sim {

class BoardDevice final : public PumpedDevice<boardsim::BoardSimulator> {
  public:
    BoardDevice();
    ~BoardDevice() override;
    BoardDevice(const BoardDevice&) = delete;
    BoardDevice& operator=(const BoardDevice&) = delete;

    // Scripts or inspects the board under the device's lock, at the current time; what the board
    // sends because of it goes out at once.
    template <class F>
    auto With(F&& f) {
        std::lock_guard<std::mutex> lock(mutex_);
        struct Flush {
            BoardDevice& device;
            ~Flush() {
                device.FlushLocked(::GetTickCount());
                device.changed_.notify_all();
            }
        } flush{*this};
        return f(sim_, ::GetTickCount());
    }
    void SetPower(boardsim::PowerSignal signal, bool on);
    // The drawer's sensor: a drawer opens only by its pulse; the test closes it.
    void CloseDrawer(uint8_t drawer);

    // Until the board has taken `count` commands in all.
    bool WaitForCommands(size_t count, DWORD timeoutMs) const;

  private:
    void ConnectedLocked(DeviceLink& link) override;
    void HostDataLocked(const uint8_t* data, size_t size, uint32_t now) override;
    void OutputLinesLocked(uint8_t lines, uint32_t now) override;
    void FlushLocked(uint32_t now) override;

    bool cts_ = true;
};

}  // namespace sim
