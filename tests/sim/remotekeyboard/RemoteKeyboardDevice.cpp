#include "tests/sim/remotekeyboard/RemoteKeyboardDevice.h"

#include <utility>

#include "tests/sim/pipe/InProcessEndpoint.h"
#include "tests/sim/pipe/PipeEndpoint.h"

namespace sim {

using rkbdsim::RemoteKeyboardUnit;

RemoteKeyboardDevice::RemoteKeyboardDevice(rkbdsim::UnitConfig config, const platform::Clock* clock)
    : PumpedDevice(kLineSettings, config), clock_(clock) {
    StartPump();
}

RemoteKeyboardDevice::~RemoteKeyboardDevice() {
    // The endpoint's thread calls into the device until it has ended.
    endpoint_.reset();
    StopPump();
}

uint32_t RemoteKeyboardDevice::Now() const {
    return clock_ != nullptr ? clock_->TickCount() : ::GetTickCount();
}

uint8_t RemoteKeyboardDevice::ModemStatusLocked() const {
    return static_cast<uint8_t>(kDsr | (sim_.Cts() ? kCts : 0));
}

void RemoteKeyboardDevice::ServeOnPipe(const std::string& pipeName) {
    uint8_t status;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        status = ModemStatusLocked();
    }
    endpoint_ = std::make_unique<PipeEndpoint>(pipeName, *this, status);
}

void RemoteKeyboardDevice::ServeInProcess() {
    uint8_t status;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        status = ModemStatusLocked();
    }
    auto endpoint = std::make_unique<InProcessEndpoint>(*this, status);
    factory_ = endpoint->Factory();
    endpoint_ = std::move(endpoint);
}

platform::SerialPortFactory RemoteKeyboardDevice::Factory() const {
    return factory_;
}

void RemoteKeyboardDevice::ConnectedLocked(DeviceLink& link) {
    // The unit may have changed CTS while no host was there.
    const uint8_t status = link.ModemStatus();
    const uint8_t wanted = static_cast<uint8_t>(sim_.Cts() ? status | kCts : status & ~kCts);
    if (wanted != status) link.SetModemStatus(wanted);
}

void RemoteKeyboardDevice::HostDataLocked(const uint8_t* data, size_t size, uint32_t now) {
    sim_.OnWrite(data, size, now);
}

void RemoteKeyboardDevice::FlushLocked(uint32_t now) {
    // Without a host the unit still goes on; what it sends is lost, as on a dead line.
    const std::vector<rkbdsim::LineOutput> output = sim_.TakeOutput(now);
    // What the pump sends changes the unit too (CTS, the end of a reset): waiters look again.
    if (!output.empty()) changed_.notify_all();
    for (const rkbdsim::LineOutput& out : output) {
        if (link_ == nullptr) continue;
        if (!out.isCts) {
            link_->Send(out.bytes.data(), out.bytes.size());
            continue;
        }
        const uint8_t status = link_->ModemStatus();
        link_->SetModemStatus(static_cast<uint8_t>(out.cts ? status | kCts : status & ~kCts));
    }
}

bool RemoteKeyboardDevice::PressKey(uint8_t row, uint8_t column) {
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

bool RemoteKeyboardDevice::WaitForEnabled(uint8_t device, bool enabled, DWORD timeoutMs) const {
    return WaitUntil([&](const RemoteKeyboardUnit& unit) { return unit.Enabled(device) == enabled; },
                     timeoutMs);
}

std::string RemoteKeyboardDevice::Refusals() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return sim_.DescribeRefusals();
}

}  // namespace sim
