// The ESC/POS printer with its two drawers on a serial line, for tests of the port server: the
// portable printer (EscPosPrinter) behind a sim::DeviceEndpoint, on a named pipe for a port server
// in another process or on an in-process line for the line object's tests. CTS and DSR follow the
// printer; the host's DTR resets it. Answers go out from the endpoint's thread, what is due later
// (confirmations after the print delay, the end of a reset) from the device's pump. The printer's
// time is the tick count or the test's clock, so in-process tests move both sides on one clock.
//
// Everything is scripted and inspected under the device's lock from any thread (With), and the
// waits are bounded and wake on every change of the printer.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/Clock.h"
#include "tests/sim/escpos/EscPosPrinter.h"
#include "tests/sim/pipe/ServedDevice.h"

namespace sim {

class EscPosPrinterDevice final : public ServedDevice<escsim::EscPosPrinter> {
  public:
    // The line settings the printer works on, unless a test says otherwise (ExpectLineSettings).
    static constexpr char kLineSettings[] = "19200,N,8,1";

    // `clock`, when given, must outlive the device; without one the printer runs on the tick count.
    explicit EscPosPrinterDevice(const platform::Clock* clock = nullptr);
    ~EscPosPrinterDevice() override;
    EscPosPrinterDevice(const EscPosPrinterDevice&) = delete;
    EscPosPrinterDevice& operator=(const EscPosPrinterDevice&) = delete;

    // Bounded waits, for the tests.
    // Until the printer has taken `count` commands that begin with `prefix`.
    bool WaitForCommand(const std::vector<uint8_t>& prefix, size_t count, DWORD timeoutMs) const;
    // Until automatic status back is on (the host's initialisation reached the printer).
    bool WaitForStatusBack(DWORD timeoutMs) const;
    // Until `count` drawer kicks were taken.
    bool WaitForKicks(size_t count, DWORD timeoutMs) const;
    // Until the paper log holds `text`.
    bool WaitForPrinted(const std::string& text, DWORD timeoutMs) const;

    // What the host has sent that the printer would not take; empty in a healthy run.
    std::string Refusals() const;

  private:
    void HostDataLocked(const uint8_t* data, size_t size, uint32_t now) override;
    void OutputLinesLocked(uint8_t lines, uint32_t now) override;
    void ConnectedLocked(DeviceLink& link) override;
    void FlushLocked(uint32_t now) override;
    uint8_t ModemStatusLocked() const override;
    uint8_t EndpointStatus(uint8_t current, uint8_t printer) const;
};

}  // namespace sim
