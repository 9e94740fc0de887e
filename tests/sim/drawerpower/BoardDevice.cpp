#include "tests/sim/drawerpower/BoardDevice.h"

#include <vector>

namespace sim {

namespace {
constexpr auto kPumpInterval = std::chrono::milliseconds(10);
}

BoardDevice::BoardDevice() : pump_([this] { Pump(); }) {}

BoardDevice::~BoardDevice() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    pump_.join();
}

void BoardDevice::FlushLocked(uint32_t now) {
    if (link_ == nullptr) return;
    // Sent under the lock, so bytes leave in order and the endpoint cannot go away meanwhile (it
    // disconnects through OnDisconnected, which takes the lock).
    const std::vector<uint8_t> out = board_.TakeOutput(now);
    if (!out.empty()) link_->Send(out.data(), out.size());
    const bool cts = board_.Cts(now);
    if (cts != cts_) {
        cts_ = cts;
        link_->SetModemStatus(cts ? static_cast<uint8_t>(link_->ModemStatus() | kCts)
                                  : static_cast<uint8_t>(link_->ModemStatus() & ~kCts));
    }
}

void BoardDevice::Pump() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        changed_.wait_for(lock, kPumpInterval);
        if (!stopping_) FlushLocked(::GetTickCount());
    }
}

void BoardDevice::OnConnected(DeviceLink& link) {
    std::lock_guard<std::mutex> lock(mutex_);
    link_ = &link;
    ++connections_;
    cts_ = (link.ModemStatus() & kCts) != 0;
    FlushLocked(::GetTickCount());
}

void BoardDevice::OnDisconnected(DeviceLink& link) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (link_ == &link) link_ = nullptr;
    }
    changed_.notify_all();
}

void BoardDevice::OnHostData(DeviceLink&, const uint8_t* data, size_t size) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const uint32_t now = ::GetTickCount();
        board_.OnWrite(data, size, now);
        FlushLocked(now);
    }
    changed_.notify_all();
}

void BoardDevice::OnOutputLines(DeviceLink&, uint8_t lines) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const uint32_t now = ::GetTickCount();
        const bool dtr = (lines & platform::kLineDtr) != 0;
        if (dtr_ && !dtr) ++dtrPulses_;
        dtr_ = dtr;
        board_.OnDtr(dtr, now);
        FlushLocked(now);
    }
    changed_.notify_all();
}

void BoardDevice::SetPower(boardsim::PowerSignal signal, bool on) {
    With([&](boardsim::BoardSimulator& board, uint32_t now) { board.SetPower(signal, on, now); });
}

void BoardDevice::CloseDrawer(uint8_t drawer) {
    With([&](boardsim::BoardSimulator& board, uint32_t now) { board.CloseDrawer(drawer, now); });
}

int BoardDevice::DtrPulses() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return dtrPulses_;
}

size_t BoardDevice::Connections() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return connections_;
}

bool BoardDevice::WaitForCommands(size_t count, DWORD timeoutMs) const {
    return WaitUntil([&](const boardsim::BoardSimulator& board) { return board.commands().size() >= count; },
                     timeoutMs);
}

}  // namespace sim
