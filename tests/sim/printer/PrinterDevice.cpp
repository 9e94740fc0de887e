#include "tests/sim/printer/PrinterDevice.h"

#include <chrono>
#include <vector>

namespace sim {

namespace {
constexpr auto kPumpInterval = std::chrono::milliseconds(10);
}

PrinterDevice::PrinterDevice(printersim::Kind kind) : printer_(kind), pump_([this] { Pump(); }) {}

PrinterDevice::~PrinterDevice() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    pump_.join();
}

void PrinterDevice::FlushLocked(uint32_t now) {
    const size_t done = printer_.received().size();
    const std::vector<uint8_t> out = printer_.TakeOutput(now);
    // Sent under the lock, so answers leave in order and the endpoint cannot go away meanwhile
    // (it disconnects through OnDisconnected, which takes the lock).
    if (!out.empty() && link_) link_->Send(out.data(), out.size());
    // Writes that waited for their answer delay may have been done now.
    if (printer_.received().size() != done) changed_.notify_all();
}

void PrinterDevice::Pump() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        changed_.wait_for(lock, kPumpInterval);
        if (!stopping_) FlushLocked(GetTickCount());
    }
}

void PrinterDevice::OnConnected(DeviceLink& link) {
    std::lock_guard<std::mutex> lock(mutex_);
    link_ = &link;
}

void PrinterDevice::OnDisconnected(DeviceLink& link) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (link_ == &link) link_ = nullptr;
}

void PrinterDevice::OnHostData(DeviceLink&, const uint8_t* data, size_t size) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const uint32_t now = GetTickCount();
        ++writes_;
        printer_.OnWrite(data, size, now);
        FlushLocked(now);
    }
    changed_.notify_all();
}

void PrinterDevice::OnOutputLines(DeviceLink&, uint8_t lines) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const bool dtr = (lines & platform::kLineDtr) != 0;
        if (dtr_ && !dtr) ++dtrPulses_;
        dtr_ = dtr;
    }
    changed_.notify_all();
}

void PrinterDevice::PowerFail(DeviceLink& link) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        printer_.PowerFail();
    }
    link.SetModemStatus(link.ModemStatus() & ~(kCts | kDsr));
}

void PrinterDevice::PowerReturn(DeviceLink& link) {
    link.SetModemStatus(link.ModemStatus() | kCts | kDsr);
    std::lock_guard<std::mutex> lock(mutex_);
    printer_.PowerReturn(GetTickCount());  // the announcement goes out with the next pump
}

void PrinterDevice::SetPaperEmpty(printersim::Station station, bool empty) {
    std::lock_guard<std::mutex> lock(mutex_);
    printer_.SetPaperEmpty(station, empty);
}

void PrinterDevice::SetCoverOpen(bool open) {
    std::lock_guard<std::mutex> lock(mutex_);
    printer_.SetCoverOpen(open);
}

printersim::Paper PrinterDevice::Printed(printersim::Station station) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return printer_.printed(station);
}

bool PrinterDevice::WaitForLines(printersim::Station station, size_t count, DWORD timeoutMs) const {
    return WaitUntil(
        [&](const printersim::PrinterSimulator& p) { return p.printed(station).lines.size() >= count; },
        timeoutMs);
}

bool PrinterDevice::Dtr() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return dtr_;
}

int PrinterDevice::DtrPulses() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return dtrPulses_;
}

bool PrinterDevice::WaitForDtrPulses(int count, DWORD timeoutMs) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return dtrPulses_ >= count; });
}

bool PrinterDevice::WaitForRequests(size_t count, DWORD timeoutMs) const {
    return WaitUntil([&](const printersim::PrinterSimulator& p) { return p.received().size() >= count; },
                     timeoutMs);
}

}  // namespace sim

namespace sim {

bool PrinterDevice::WaitForWrites(size_t count, DWORD timeoutMs) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return writes_ >= count; });
}

}  // namespace sim
