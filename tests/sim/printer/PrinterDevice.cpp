/*
 * Binds the printer simulator to the pumped-device frame. Each host write becomes one OnWrite on
 * the simulator and one step of a write counter. Each flush (on connect, after host data or line
 * changes, and on every pump pass) sends what the simulator has due by then to the connected link.
 * The remaining methods script power, paper and cover, or read back printed paper and counts, all
 * under the device mutex. The waits wake on the frame's change notifications and on FlushLocked's
 * own.
 */
#include "tests/sim/printer/PrinterDevice.h"

#include <chrono>
#include <vector>

namespace sim {

// Both kinds of printer are set up for the profile's default line.
PrinterDevice::PrinterDevice(printersim::Kind kind) : PumpedDevice("19200,N,8,1", kind) {
    // The pump starts last, so its FlushLocked calls only ever reach a fully constructed device.
    StartPump();
}

PrinterDevice::~PrinterDevice() {
    // Joins the pump before any member goes away.
    StopPump();
}

void PrinterDevice::FlushLocked(uint32_t now) {
    // The request count before taking output shows whether this flush completed a delayed request,
    // so waiters on requests are woken.
    const size_t done = sim_.received().size();
    const std::vector<uint8_t> out = sim_.TakeOutput(now);
    // Output taken while no host is connected is discarded.
    if (!out.empty() && link_) link_->Send(out.data(), out.size());
    // Writes that waited for their answer delay may have been done now.
    if (sim_.received().size() != done) changed_.notify_all();
}

void PrinterDevice::HostDataLocked(const uint8_t* data, size_t size, uint32_t now) {
    // Counted before the simulator sees the bytes, so Writes includes writes that are never
    // answered.
    ++writes_;
    sim_.OnWrite(data, size, now);
}

void PrinterDevice::PowerFail(DeviceLink& link) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        sim_.PowerFail();
    }
    // The modem lines change after the lock is released; the simulator is already powered off by
    // then.
    link.SetModemStatus(link.ModemStatus() & ~(kCts | kDsr));
}

void PrinterDevice::PowerReturn(DeviceLink& link) {
    // CTS and DSR are raised before the simulator powers back on.
    link.SetModemStatus(link.ModemStatus() | kCts | kDsr);
    std::lock_guard<std::mutex> lock(mutex_);
    sim_.PowerReturn(GetTickCount());  // the announcement goes out with the next pump
}

void PrinterDevice::SetPaperEmpty(printersim::Station station, bool empty) {
    std::lock_guard<std::mutex> lock(mutex_);
    sim_.SetPaperEmpty(station, empty);
}

void PrinterDevice::SetCoverOpen(bool open) {
    std::lock_guard<std::mutex> lock(mutex_);
    sim_.SetCoverOpen(open);
}

printersim::Paper PrinterDevice::Printed(printersim::Station station) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return sim_.printed(station);
}

std::string PrinterDevice::Refusals() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return sim_.DescribeRefusals();
}

bool PrinterDevice::WaitForLines(printersim::Station station, size_t count, DWORD timeoutMs) const {
    return WaitUntil(
        [&](const printersim::PrinterSimulator& p) { return p.printed(station).lines.size() >= count; },
        timeoutMs);
}

bool PrinterDevice::WaitForRequests(size_t count, DWORD timeoutMs) const {
    return WaitUntil([&](const printersim::PrinterSimulator& p) { return p.received().size() >= count; },
                     timeoutMs);
}

size_t PrinterDevice::Writes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return writes_;
}

bool PrinterDevice::WaitForWrites(size_t count, DWORD timeoutMs) const {
    std::unique_lock<std::mutex> lock(mutex_);
    // writes_ changes only in HostDataLocked, and OnHostData notifies after it, so this wait wakes
    // on each write.
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return writes_ >= count; });
}

}  // namespace sim
