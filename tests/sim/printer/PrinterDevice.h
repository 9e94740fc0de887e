// The printer on a serial line, for tests of the service: the portable printer simulator
// (tests/printer) behind a sim::DeviceEndpoint. Each host write is one request. Answers due at once
// go out from the endpoint's thread, later ones (an answer delay, the announcement after power
// returns) from the device's own pump. DTR is watched; a power failure drops CTS and DSR. What the
// stations printed and the sensors are reached under the device's lock from any thread.
#pragma once

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "tests/printer/PrinterSimulator.h"
#include "tests/sim/pipe/DeviceEndpoint.h"

namespace sim {

class PrinterDevice final : public SimulatedDevice {
  public:
    explicit PrinterDevice(printersim::Kind kind = printersim::Kind::kThermal);
    ~PrinterDevice() override;
    PrinterDevice(const PrinterDevice&) = delete;
    PrinterDevice& operator=(const PrinterDevice&) = delete;

    void OnConnected(DeviceLink& link) override;
    void OnHostData(DeviceLink& link, const uint8_t* data, size_t size) override;
    void OnOutputLines(DeviceLink& link, uint8_t lines) override;
    void OnDisconnected(DeviceLink& link) override;

    // Scripts or inspects the printer under the device's lock.
    template <class F>
    auto With(F&& f) {
        std::lock_guard<std::mutex> lock(mutex_);
        return f(printer_);
    }
    void PowerFail(DeviceLink& link);
    void PowerReturn(DeviceLink& link);
    void SetPaperEmpty(printersim::Station station, bool empty);
    void SetCoverOpen(bool open);

    // A copy of what the station printed so far.
    printersim::Paper Printed(printersim::Station station) const;

    bool Dtr() const;
    int DtrPulses() const;  // DTR set and cleared again
    // Bounded waits, for the tests.
    // Until done(printer) holds; it is looked at under the device's lock whenever the printer may
    // have changed.
    template <class Done>
    bool WaitUntil(Done&& done, DWORD timeoutMs) const {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return done(printer_); });
    }
    // Until the station has printed `count` lines in all.
    bool WaitForLines(printersim::Station station, size_t count, DWORD timeoutMs) const;
    bool WaitForDtrPulses(int count, DWORD timeoutMs) const;
    bool WaitForRequests(size_t count, DWORD timeoutMs) const;
    // Host writes that reached the printer, answered or not (requests count only once answered).
    bool WaitForWrites(size_t count, DWORD timeoutMs) const;

  private:
    void Pump();
    void FlushLocked(uint32_t now);  // mutex_ held

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    printersim::PrinterSimulator printer_;
    DeviceLink* link_ = nullptr;  // the connected endpoint
    bool dtr_ = false;
    int dtrPulses_ = 0;
    size_t writes_ = 0;
    bool stopping_ = false;
    std::thread pump_;
};

}  // namespace sim
