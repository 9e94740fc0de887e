/*
 * Wraps the remote keyboard unit as a device that CtsUnitDevice serves. Every physical action runs
 * through With, which passes the unit and the device's current time (the test's clock, or the tick
 * count) under the device mutex, and returns the unit's own result. Each wait is a predicate over
 * the unit handed to WaitUntil. It is re-checked whenever the device signals a change and gives up
 * after the timeout. Refusals reads the unit's description of what it refused, under the same
 * lock.
 */
#include "tests/sim/remotekeyboard/RemoteKeyboardDevice.h"

namespace sim {

using rkbdsim::RemoteKeyboardUnit;

// The unit's default line settings and the optional clock go to the base; the config is forwarded
// as the unit's own constructor argument.
RemoteKeyboardDevice::RemoteKeyboardDevice(rkbdsim::UnitConfig config, const platform::Clock* clock)
    : CtsUnitDevice(kLineSettings, clock, config) {}

bool RemoteKeyboardDevice::PressKey(uint8_t row, uint8_t column) {
    // The unit's result is returned unchanged; false means the host has not enabled the device.
    return With([&](RemoteKeyboardUnit& unit, uint32_t now) { return unit.PressKey(row, column, now); });
}

bool RemoteKeyboardDevice::PressKeyNumber(uint8_t number) {
    return With([&](RemoteKeyboardUnit& unit, uint32_t now) { return unit.PressKeyNumber(number, now); });
}

bool RemoteKeyboardDevice::Touch(uint16_t x, uint16_t y, bool release) {
    return With([&](RemoteKeyboardUnit& unit, uint32_t now) { return unit.Touch(x, y, release, now); });
}

bool RemoteKeyboardDevice::TurnKey(uint8_t position) {
    return With([&](RemoteKeyboardUnit& unit, uint32_t now) { return unit.TurnKey(position, now); });
}

bool RemoteKeyboardDevice::Swipe(const std::vector<rkbdsim::Track>& tracks, uint32_t gapMs) {
    // The gap is passed on to the unit, which spaces the tracks by it; tracks that fall due later
    // leave with the pump.
    return With([&](RemoteKeyboardUnit& unit, uint32_t now) { return unit.Swipe(tracks, now, gapMs); });
}

bool RemoteKeyboardDevice::WaitForFrames(size_t count, DWORD timeoutMs) const {
    return WaitUntil([&](const RemoteKeyboardUnit& unit) { return unit.frames().size() >= count; },
                     timeoutMs);
}

bool RemoteKeyboardDevice::WaitForCommand(uint8_t device, uint8_t command, size_t count,
                                          DWORD timeoutMs) const {
    return WaitUntil([&](const RemoteKeyboardUnit& unit) { return unit.Count(device, command) >= count; },
                     timeoutMs);
}

bool RemoteKeyboardDevice::WaitForDisplayText(uint8_t display, int row, const std::string& text,
                                              DWORD timeoutMs) const {
    // Row numbers start at 1, and the text must match the row exactly, not just as a prefix.
    return WaitUntil([&](const RemoteKeyboardUnit& unit) { return unit.Display(display).Text(row) == text; },
                     timeoutMs);
}

bool RemoteKeyboardDevice::WaitForEnabled(uint8_t device, bool enabled, DWORD timeoutMs) const {
    // Also returns true at once if the device is already in the wanted state when the wait starts.
    return WaitUntil([&](const RemoteKeyboardUnit& unit) { return unit.Enabled(device) == enabled; },
                     timeoutMs);
}

std::string RemoteKeyboardDevice::Refusals() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return sim_.DescribeRefusals();
}

}  // namespace sim
