#include "tests/sim/drawerpower/BoardDevice.h"

#include <vector>

namespace sim {

BoardDevice::BoardDevice() : PumpedDevice("19200,N,8,1") {
    StartPump();
}

BoardDevice::~BoardDevice() {
    StopPump();
}

void BoardDevice::FlushLocked(uint32_t now) {
    if (link_ == nullptr) return;
    const std::vector<uint8_t> out = sim_.TakeOutput(now);
    if (!out.empty()) link_->Send(out.data(), out.size());
    const bool cts = sim_.Cts(now);
    if (cts != cts_) {
        cts_ = cts;
        link_->SetModemStatus(cts ? static_cast<uint8_t>(link_->ModemStatus() | kCts)
                                  : static_cast<uint8_t>(link_->ModemStatus() & ~kCts));
    }
}

void BoardDevice::ConnectedLocked(DeviceLink& link) {
    cts_ = (link.ModemStatus() & kCts) != 0;
}

void BoardDevice::HostDataLocked(const uint8_t* data, size_t size, uint32_t now) {
    sim_.OnWrite(data, size, now);
}

void BoardDevice::OutputLinesLocked(uint8_t lines, uint32_t now) {
    sim_.OnDtr((lines & platform::kLineDtr) != 0, now);
}

void BoardDevice::SetPower(boardsim::PowerSignal signal, bool on) {
    With([&](boardsim::BoardSimulator& board, uint32_t now) { board.SetPower(signal, on, now); });
}

void BoardDevice::CloseDrawer(uint8_t drawer) {
    With([&](boardsim::BoardSimulator& board, uint32_t now) { board.CloseDrawer(drawer, now); });
}

bool BoardDevice::WaitForCommands(size_t count, DWORD timeoutMs) const {
    return WaitUntil([&](const boardsim::BoardSimulator& board) { return board.commands().size() >= count; },
                     timeoutMs);
}

}  // namespace sim
