// The remote keyboard unit on a serial line, for tests of the port server: the portable unit
// (RemoteKeyboardUnit) on a named pipe for a port server in another process or on an in-process line
// for the line object's tests (see CtsUnitDevice). CTS follows the unit. Answers go out from the
// endpoint's thread, what is due later (answer delays, acknowledgements after the reset time, the
// tracks of a swipe) from the device's pump.
//
// Everything is scripted and inspected under the device's lock from any thread (With), and the
// waits are bounded and wake on every change of the unit.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/Clock.h"
#include "tests/sim/pipe/CtsUnitDevice.h"
#include "tests/sim/remotekeyboard/RemoteKeyboardUnit.h"

namespace sim {

class RemoteKeyboardDevice final : public CtsUnitDevice<rkbdsim::RemoteKeyboardUnit> {
  public:
    // The line settings the unit works on, unless a test says otherwise (ExpectLineSettings).
    static constexpr char kLineSettings[] = "9600,N,8,1";

    // `clock`, when given, must outlive the device; without one the unit runs on the tick count.
    // Serve it with ServeOnPipe or ServeInProcess.
    explicit RemoteKeyboardDevice(rkbdsim::UnitConfig config = rkbdsim::UnitConfig{},
                                  const platform::Clock* clock = nullptr);
    RemoteKeyboardDevice(const RemoteKeyboardDevice&) = delete;
    RemoteKeyboardDevice& operator=(const RemoteKeyboardDevice&) = delete;

    // The physical world (see RemoteKeyboardUnit); false when the host has not enabled the device.
    bool PressKey(uint8_t row, uint8_t column);
    bool PressKeyNumber(uint8_t number);
    bool Touch(uint16_t x, uint16_t y, bool release = false);
    bool TurnKey(uint8_t position);
    bool Swipe(const std::vector<rkbdsim::Track>& tracks, uint32_t gapMs = 0);

    // Bounded waits, for the tests.
    // Until the unit has taken `count` frames in all.
    bool WaitForFrames(size_t count, DWORD timeoutMs) const;
    // Until the unit has taken `count` frames of this device and command.
    bool WaitForCommand(uint8_t device, uint8_t command, size_t count, DWORD timeoutMs) const;
    // Until the host has switched the device on or off.
    bool WaitForEnabled(uint8_t device, bool enabled, DWORD timeoutMs) const;
    // Until the line display (kCustomerDisplay or kMainDisplay) shows `text` in row `row` (from 1).
    bool WaitForDisplayText(uint8_t display, int row, const std::string& text, DWORD timeoutMs) const;

    // What the host has sent so far; empty in a healthy run.
    std::string Refusals() const;
};

}  // namespace sim
