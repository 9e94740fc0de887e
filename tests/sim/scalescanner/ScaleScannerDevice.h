// The single-cable scale and scanner unit on a serial line, for tests of the port server: the
// portable unit (ScaleScannerUnit) on a named pipe for a port server in another process or on an
// in-process line for the line object's tests (see CtsUnitDevice). CTS follows the unit; the host's
// DTR and RTS reach it, so it announces itself once the host has opened its port. Answers go out from
// the endpoint's thread, what is due later (answer delays, the announcement, CTS coming back) from
// the device's pump.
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
#include "tests/sim/scalescanner/ScaleScannerUnit.h"

namespace sim {

class ScaleScannerDevice final : public CtsUnitDevice<sssim::ScaleScannerUnit> {
  public:
    // The line settings the unit works on, unless a test says otherwise (ExpectLineSettings).
    static constexpr char kLineSettings[] = "9600,E,7,2";

    // `clock`, when given, must outlive the device; without one the unit runs on the tick count.
    // Serve it with ServeOnPipe or ServeInProcess; the endpoint starts with the unit's CTS (script an
    // absent unit with SetCts(false) before).
    explicit ScaleScannerDevice(const platform::Clock* clock = nullptr);
    ~ScaleScannerDevice() override;
    ScaleScannerDevice(const ScaleScannerDevice&) = delete;
    ScaleScannerDevice& operator=(const ScaleScannerDevice&) = delete;

    // The physical world (see ScaleScannerUnit).
    bool Scan(const std::string& label);  // false while the scanner is off
    void SendRecord(const std::string& text);
    void SendRaw(const std::vector<uint8_t>& bytes);
    void SetCts(bool on);
    void DropCts(uint32_t forMs);
    void PowerCycle(uint32_t offMs);
    void SetPowered(bool on);

    // Bounded waits, for the tests.
    // Until the unit has taken `count` records in all.
    bool WaitForRecords(size_t count, DWORD timeoutMs) const;
    // Until the unit has taken `count` records of this command.
    bool WaitForCommand(sssim::HostCommand command, size_t count, DWORD timeoutMs) const;
    // Until the host has switched the scanner on or off.
    bool WaitForScannerOn(bool on, DWORD timeoutMs) const;
    // Until the host's DTR and RTS have come on together `count` times on this connection (see
    // ScaleScannerUnit::lineRises).
    bool WaitForLineRises(int count, DWORD timeoutMs) const;
    // Until the unit has announced itself `count` times in all.
    bool WaitForAnnouncements(int count, DWORD timeoutMs) const;

    // The host's records so far, and what the host sent that the unit refused (empty in a healthy run).
    std::vector<sssim::HostRecord> Records() const;
    std::string Refusals() const;

  private:
    void ConnectedLocked(DeviceLink& link) override;
    void OutputLinesLocked(uint8_t lines, uint32_t now) override;
};

}  // namespace sim
