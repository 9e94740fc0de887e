// A device around a portable unit that talks to the host with serial bytes and its CTS alone (the
// remote keyboard unit, the scale and scanner unit). The unit gives what it sends as
// simcore::LineOutput (TakeOutput(now)), its CTS as the host sees it (Cts()) and takes the host's
// bytes (OnWrite). The device serves it on a named pipe or an in-process line, keeps the endpoint's
// CTS with the unit's (DSR stays on), and runs the unit on the tick count or on the test's clock, so
// in-process tests move both sides on one manual clock.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/Clock.h"
#include "platform/serial/SerialPort.h"
#include "tests/sim/core/UnitOutput.h"
#include "tests/sim/pipe/InProcessEndpoint.h"
#include "tests/sim/pipe/PipeEndpoint.h"
#include "tests/sim/pipe/PumpedDevice.h"

namespace sim {

template <class Unit>
class CtsUnitDevice : public PumpedDevice<Unit> {
  public:
    // Serves the unit on "\\.\pipe\<name>" (pass the whole name) or on an in-process line whose ports
    // Factory() opens. Once per device; the endpoint starts with the unit's CTS. Throws
    // std::system_error when the pipe cannot be made.
    void ServeOnPipe(const std::string& pipeName) {
        endpoint_ = std::make_unique<PipeEndpoint>(pipeName, *this, StartingModemStatus());
    }
    void ServeInProcess() {
        auto endpoint = std::make_unique<InProcessEndpoint>(*this, StartingModemStatus());
        factory_ = endpoint->Factory();
        endpoint_ = std::move(endpoint);
    }
    platform::SerialPortFactory Factory() const { return factory_; }  // in-process only
    DeviceEndpoint& Endpoint() { return *endpoint_; }

    // Scripts or inspects the unit under the device's lock, at the unit's current time; what the unit
    // sends because of it goes out at once.
    template <class F>
    auto With(F&& f) {
        std::lock_guard<std::mutex> lock(this->mutex_);
        struct Flush {
            CtsUnitDevice& device;
            ~Flush() {
                device.FlushLocked(device.Now());
                device.changed_.notify_all();
            }
        } flush{*this};
        return f(this->sim_, Now());
    }

  protected:
    // `clock`, when given, must outlive the device; without one the unit runs on the tick count.
    template <class... Args>
    CtsUnitDevice(std::string lineSettings, const platform::Clock* clock, Args&&... args)
        : PumpedDevice<Unit>(std::move(lineSettings), std::forward<Args>(args)...), clock_(clock) {
        this->StartPump();
    }
    ~CtsUnitDevice() override { Shutdown(); }

    // Ends the endpoint's thread, then the pump. A device that overrides what the endpoint calls
    // calls this first in its destructor, so that nothing calls into a device that is going away.
    void Shutdown() {
        endpoint_.reset();
        this->StopPump();
    }

    void ConnectedLocked(DeviceLink& link) override {
        // The unit may have changed CTS while no host was there.
        const uint8_t status = link.ModemStatus();
        const uint8_t wanted = static_cast<uint8_t>(this->sim_.Cts() ? status | kCts : status & ~kCts);
        if (wanted != status) link.SetModemStatus(wanted);
    }
    void HostDataLocked(const uint8_t* data, size_t size, uint32_t now) override {
        this->sim_.OnWrite(data, size, now);
    }
    void FlushLocked(uint32_t now) final {
        // Without a host the unit still goes on; what it sends is lost, as on a dead line.
        const std::vector<simcore::LineOutput> output = this->sim_.TakeOutput(now);
        // What the pump sends changes the unit too (CTS, what was due later): waiters look again.
        if (!output.empty()) this->changed_.notify_all();
        DeviceLink* link = this->link_;
        for (const simcore::LineOutput& out : output) {
            if (link == nullptr) continue;
            if (!out.isCts) {
                link->Send(out.bytes.data(), out.bytes.size());
                continue;
            }
            const uint8_t status = link->ModemStatus();
            link->SetModemStatus(static_cast<uint8_t>(out.cts ? status | kCts : status & ~kCts));
        }
    }
    uint32_t Now() const final { return clock_ != nullptr ? clock_->TickCount() : ::GetTickCount(); }

  private:
    uint8_t StartingModemStatus() const {
        std::lock_guard<std::mutex> lock(this->mutex_);
        return static_cast<uint8_t>(kDsr | (this->sim_.Cts() ? kCts : 0));
    }

    const platform::Clock* clock_;
    std::unique_ptr<DeviceEndpoint> endpoint_;
    platform::SerialPortFactory factory_;
};

}  // namespace sim
