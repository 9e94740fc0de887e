// A device around a portable unit that talks to the host with serial bytes and its CTS alone (the
// remote keyboard unit, the scale and scanner unit). The unit gives what it sends as
// simcore::LineOutput (TakeOutput(now)), its CTS as the host sees it (Cts()) and takes the host's
// bytes (OnWrite). The device serves it on a named pipe or an in-process line, keeps the endpoint's
// CTS with the unit's (DSR stays on), and runs the unit on the tick count or on the test's clock, so
// in-process tests move both sides on one manual clock.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/Clock.h"
#include "tests/sim/core/UnitOutput.h"
#include "tests/sim/pipe/ServedDevice.h"

namespace sim {

template <class Unit>
class CtsUnitDevice : public ServedDevice<Unit> {
  protected:
    // `clock`, when given, must outlive the device; without one the unit runs on the tick count.
    template <class... Args>
    CtsUnitDevice(std::string lineSettings, const platform::Clock* clock, Args&&... args)
        : ServedDevice<Unit>(std::move(lineSettings), clock, std::forward<Args>(args)...) {
        this->StartPump();
    }
    ~CtsUnitDevice() override { this->Shutdown(); }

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
    uint8_t ModemStatusLocked() const final {
        return static_cast<uint8_t>(kDsr | (this->sim_.Cts() ? kCts : 0));
    }
};

}  // namespace sim
