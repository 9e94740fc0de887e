// A pumped device served on a named pipe or an in-process line, on the tick count or the test's
// clock, so in-process tests move both sides on one manual clock; scripted and inspected under the
// device's lock (With). A device says which modem status the endpoint starts with and what leaves
// its simulator; it starts the pump at the end of its constructor and calls Shutdown() first in its
// destructor.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "platform/core/Clock.h"
#include "platform/serial/SerialPort.h"
#include "tests/sim/pipe/InProcessEndpoint.h"
#include "tests/sim/pipe/PipeEndpoint.h"
#include "tests/sim/pipe/PumpedDevice.h"

namespace sim {

template <class Simulator>
class ServedDevice : public PumpedDevice<Simulator> {
  public:
    // Serves the simulator on "\\.\pipe\<name>" (pass the whole name) or on an in-process line whose
    // ports Factory() opens. Once per device; the endpoint starts with the device's modem status.
    // Throws std::system_error when the pipe cannot be made.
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

    // Scripts or inspects the simulator under the device's lock, at its current time; what it sends
    // because of it goes out at once.
    template <class F>
    auto With(F&& f) {
        std::lock_guard<std::mutex> lock(this->mutex_);
        struct Flush {
            ServedDevice& device;
            ~Flush() {
                device.FlushLocked(device.Now());
                device.changed_.notify_all();
            }
        } flush{*this};
        return f(this->sim_, Now());
    }

  protected:
    // `clock`, when given, must outlive the device; without one the simulator runs on the tick count.
    template <class... Args>
    ServedDevice(std::string lineSettings, const platform::Clock* clock, Args&&... args)
        : PumpedDevice<Simulator>(std::move(lineSettings), std::forward<Args>(args)...), clock_(clock) {}

    // Ends the endpoint's thread, then the pump, so that nothing calls into a device that is going
    // away: the layer that defines FlushLocked calls it first in its destructor.
    void Shutdown() {
        endpoint_.reset();
        this->StopPump();
    }

    uint32_t Now() const final { return clock_ != nullptr ? clock_->TickCount() : ::GetTickCount(); }
    // Under the lock: the modem status the endpoint starts with.
    virtual uint8_t ModemStatusLocked() const = 0;

  private:
    uint8_t StartingModemStatus() const {
        std::lock_guard<std::mutex> lock(this->mutex_);
        return ModemStatusLocked();
    }

    const platform::Clock* clock_;
    std::unique_ptr<DeviceEndpoint> endpoint_;
    platform::SerialPortFactory factory_;
};

}  // namespace sim
