// The printer on a serial line, for tests of the service: the portable printer simulator
// (tests/printer) behind a sim::DeviceEndpoint. Each host write is one request. Answers due at once
// go out from the endpoint's thread, later ones (an answer delay, the announcement after power
// returns) from the device's own pump. DTR is watched; a power failure drops CTS and DSR. What the
// stations printed and the sensors are reached under the device's lock from any thread.
#pragma once

#include <windows.h>

#include <cstdint>
#include <mutex>
#include <string>

#include "tests/printer/PrinterSimulator.h"
#include "tests/sim/pipe/PumpedDevice.h"

namespace sim {

class PrinterDevice final : public PumpedDevice<printersim::PrinterSimulator> {
  public:
    explicit PrinterDevice(printersim::Kind kind = printersim::Kind::kThermal);
    ~PrinterDevice() override;
    PrinterDevice(const PrinterDevice&) = delete;
    PrinterDevice& operator=(const PrinterDevice&) = delete;

    // Scripts or inspects the printer under the device's lock.
    template <class F>
    auto With(F&& f) {
        std::lock_guard<std::mutex> lock(mutex_);
        return f(sim_);
    }
    void PowerFail(DeviceLink& link);
    void PowerReturn(DeviceLink& link);
    void SetPaperEmpty(printersim::Station station, bool empty);
    void SetCoverOpen(bool open);

    // A copy of what the station printed so far.
    printersim::Paper Printed(printersim::Station station) const;
    // What the host has sent that the printer would not take; empty in a healthy run.
    std::string Refusals() const;

    // Bounded waits, for the tests.
    // Until the station has printed `count` lines in all.
    bool WaitForLines(printersim::Station station, size_t count, DWORD timeoutMs) const;
    bool WaitForRequests(size_t count, DWORD timeoutMs) const;
    // Host writes that reached the printer, answered or not (requests count only once answered).
    size_t Writes() const;
    bool WaitForWrites(size_t count, DWORD timeoutMs) const;

  private:
    void HostDataLocked(const uint8_t* data, size_t size, uint32_t now) override;
    void FlushLocked(uint32_t now) override;

    size_t writes_ = 0;
};

}  // namespace sim
