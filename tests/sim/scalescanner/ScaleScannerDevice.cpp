#include "tests/sim/scalescanner/ScaleScannerDevice.h"

#include <utility>

#include "tests/sim/pipe/InProcessEndpoint.h"
#include "tests/sim/pipe/PipeEndpoint.h"

namespace sim {

using sssim::ScaleScannerUnit;

ScaleScannerDevice::ScaleScannerDevice(const platform::Clock* clock)
    : PumpedDevice(kLineSettings), clock_(clock) {
    StartPump();
}

ScaleScannerDevice::~ScaleScannerDevice() {
    // The endpoint's thread calls into the device until it has ended.
    endpoint_.reset();
    StopPump();
}

uint32_t ScaleScannerDevice::Now() const {
    return clock_ != nullptr ? clock_->TickCount() : ::GetTickCount();
}

uint8_t ScaleScannerDevice::ModemStatusLocked() const {
    return static_cast<uint8_t>(kDsr | (sim_.Cts() ? kCts : 0));
}

void ScaleScannerDevice::ServeOnPipe(const std::string& pipeName) {
    uint8_t status;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        status = ModemStatusLocked();
    }
    endpoint_ = std::make_unique<PipeEndpoint>(pipeName, *this, status);
}

void ScaleScannerDevice::ServeInProcess() {
    uint8_t status;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        status = ModemStatusLocked();
    }
    auto endpoint = std::make_unique<InProcessEndpoint>(*this, status);
    factory_ = endpoint->Factory();
    endpoint_ = std::move(endpoint);
}

platform::SerialPortFactory ScaleScannerDevice::Factory() const {
    return factory_;
}

void ScaleScannerDevice::ConnectedLocked(DeviceLink& link) {
    sim_.OnConnected(Now());
    // The unit may have changed CTS while no host was there.
    const uint8_t status = link.ModemStatus();
    const uint8_t wanted = static_cast<uint8_t>(sim_.Cts() ? status | kCts : status & ~kCts);
    if (wanted != status) link.SetModemStatus(wanted);
}

void ScaleScannerDevice::HostDataLocked(const uint8_t* data, size_t size, uint32_t now) {
    sim_.OnWrite(data, size, now);
}

void ScaleScannerDevice::OutputLinesLocked(uint8_t lines, uint32_t now) {
    sim_.OnLines((lines & platform::kLineDtr) != 0, (lines & platform::kLineRts) != 0, now);
}

void ScaleScannerDevice::FlushLocked(uint32_t now) {
    // Without a host the unit still goes on; what it sends is lost, as on a dead line.
    const std::vector<sssim::LineOutput> output = sim_.TakeOutput(now);
    // What the pump sends changes the unit too (CTS, the announcement): waiters look again.
    if (!output.empty()) changed_.notify_all();
    for (const sssim::LineOutput& out : output) {
        if (link_ == nullptr) continue;
        if (!out.isCts) {
            link_->Send(out.bytes.data(), out.bytes.size());
            continue;
        }
        const uint8_t status = link_->ModemStatus();
        link_->SetModemStatus(static_cast<uint8_t>(out.cts ? status | kCts : status & ~kCts));
    }
}

bool ScaleScannerDevice::Scan(const std::string& label) {
    return With([&](ScaleScannerUnit& unit, uint32_t now) { return unit.Scan(label, now); });
}

void ScaleScannerDevice::SendRecord(const std::string& text) {
    With([&](ScaleScannerUnit& unit, uint32_t now) { unit.SendRecord(text, now); });
}

void ScaleScannerDevice::SendRaw(const std::vector<uint8_t>& bytes) {
    With([&](ScaleScannerUnit& unit, uint32_t now) { unit.SendRaw(bytes, now); });
}

void ScaleScannerDevice::SetCts(bool on) {
    With([&](ScaleScannerUnit& unit, uint32_t now) { unit.SetCts(on, now); });
}

void ScaleScannerDevice::DropCts(uint32_t forMs) {
    With([&](ScaleScannerUnit& unit, uint32_t now) { unit.DropCts(forMs, now); });
}

void ScaleScannerDevice::PowerCycle(uint32_t offMs) {
    With([&](ScaleScannerUnit& unit, uint32_t now) { unit.PowerCycle(offMs, now); });
}

bool ScaleScannerDevice::WaitForRecords(size_t count, DWORD timeoutMs) const {
    return WaitUntil([&](const ScaleScannerUnit& unit) { return unit.records().size() >= count; }, timeoutMs);
}

bool ScaleScannerDevice::WaitForCommand(sssim::HostCommand command, size_t count, DWORD timeoutMs) const {
    return WaitUntil([&](const ScaleScannerUnit& unit) { return unit.Count(command) >= count; }, timeoutMs);
}

bool ScaleScannerDevice::WaitForScannerOn(bool on, DWORD timeoutMs) const {
    return WaitUntil([&](const ScaleScannerUnit& unit) { return unit.ScannerOn() == on; }, timeoutMs);
}

bool ScaleScannerDevice::WaitForAnnouncements(int count, DWORD timeoutMs) const {
    return WaitUntil([&](const ScaleScannerUnit& unit) { return unit.announcements() >= count; }, timeoutMs);
}

std::vector<sssim::HostRecord> ScaleScannerDevice::Records() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return sim_.records();
}

std::string ScaleScannerDevice::Refusals() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return sim_.DescribeRefusals();
}

}  // namespace sim
