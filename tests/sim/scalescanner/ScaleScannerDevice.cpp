/*
 * Puts the simulated scale/scanner unit behind a CtsUnitDevice endpoint running with fixed line
 * settings. The endpoint's thread reports connections and DTR/RTS changes through the Locked
 * overrides. Test-side actions go through With, which hands the unit the current time, and waits
 * use WaitUntil with a predicate on the unit and a timeout. Records and Refusals read the unit's
 * logs under mutex_ and return copies.
 */
#include "tests/sim/scalescanner/ScaleScannerDevice.h"

namespace sim {

using sssim::ScaleScannerUnit;

ScaleScannerDevice::ScaleScannerDevice(const platform::Clock* clock) : CtsUnitDevice(kLineSettings, clock) {}

ScaleScannerDevice::~ScaleScannerDevice() {
    // The endpoint's thread calls the overrides below until it has ended.
    Shutdown();
}

void ScaleScannerDevice::ConnectedLocked(DeviceLink& link) {
    // The unit is told of the connection before the base class handles it.
    sim_.OnConnected(Now());
    CtsUnitDevice::ConnectedLocked(link);
}

void ScaleScannerDevice::OutputLinesLocked(uint8_t lines, uint32_t now) {
    // Only the DTR and RTS bits of the line mask reach the unit, each passed as a flag.
    sim_.OnLines((lines & platform::kLineDtr) != 0, (lines & platform::kLineRts) != 0, now);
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

void ScaleScannerDevice::SetPowered(bool on) {
    With([&](ScaleScannerUnit& unit, uint32_t now) { unit.SetPowered(on, now); });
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

bool ScaleScannerDevice::WaitForLineRises(int count, DWORD timeoutMs) const {
    return WaitUntil([&](const ScaleScannerUnit& unit) { return unit.lineRises() >= count; }, timeoutMs);
}

bool ScaleScannerDevice::WaitForAnnouncements(int count, DWORD timeoutMs) const {
    return WaitUntil([&](const ScaleScannerUnit& unit) { return unit.announcements() >= count; }, timeoutMs);
}

std::vector<sssim::HostRecord> ScaleScannerDevice::Records() const {
    // The lock keeps the endpoint thread from changing the records while they are copied into the
    // returned vector.
    std::lock_guard<std::mutex> lock(mutex_);
    return sim_.records();
}

std::string ScaleScannerDevice::Refusals() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return sim_.DescribeRefusals();
}

}  // namespace sim
