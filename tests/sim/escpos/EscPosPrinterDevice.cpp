#include "tests/sim/escpos/EscPosPrinterDevice.h"

namespace sim {

using escsim::EscPosPrinter;

namespace {

constexpr uint8_t kPrinterLines = kCts | kDsr;

}  // namespace

EscPosPrinterDevice::EscPosPrinterDevice(const platform::Clock* clock) : ServedDevice(kLineSettings, clock) {
    StartPump();
}

EscPosPrinterDevice::~EscPosPrinterDevice() {
    // The endpoint's thread calls into the device until it has ended.
    Shutdown();
}

uint8_t EscPosPrinterDevice::ModemStatusLocked() const {
    return sim_.ModemStatus();
}

uint8_t EscPosPrinterDevice::EndpointStatus(uint8_t current, uint8_t printer) const {
    // The printer drives CTS and DSR; the other lines stay as the endpoint has them.
    return static_cast<uint8_t>((current & ~kPrinterLines) | (printer & kPrinterLines));
}

void EscPosPrinterDevice::ConnectedLocked(DeviceLink& link) {
    // The printer may have changed its lines while no host was there.
    const uint8_t status = link.ModemStatus();
    const uint8_t wanted = EndpointStatus(status, sim_.ModemStatus());
    if (wanted != status) link.SetModemStatus(wanted);
}

void EscPosPrinterDevice::HostDataLocked(const uint8_t* data, size_t size, uint32_t now) {
    sim_.OnWrite(data, size, now);
}

void EscPosPrinterDevice::OutputLinesLocked(uint8_t lines, uint32_t now) {
    sim_.HostDtr((lines & platform::kLineDtr) != 0, now);
}

void EscPosPrinterDevice::FlushLocked(uint32_t now) {
    // Without a host the printer still goes on; what it sends is lost, as on a dead line.
    const std::vector<escsim::LineOutput> output = sim_.TakeOutput(now);
    // What the pump sends changes the printer too (its lines, the end of a reset): waiters look again.
    if (!output.empty()) changed_.notify_all();
    for (const escsim::LineOutput& out : output) {
        if (link_ == nullptr) continue;
        if (!out.isModem) {
            link_->Send(out.bytes.data(), out.bytes.size());
            continue;
        }
        link_->SetModemStatus(EndpointStatus(link_->ModemStatus(), out.modem));
    }
}

bool EscPosPrinterDevice::WaitForCommand(const std::vector<uint8_t>& prefix, size_t count,
                                         DWORD timeoutMs) const {
    return WaitUntil([&](const EscPosPrinter& printer) { return printer.Count(prefix) >= count; }, timeoutMs);
}

bool EscPosPrinterDevice::WaitForStatusBack(DWORD timeoutMs) const {
    return WaitUntil([](const EscPosPrinter& printer) { return printer.asbKinds() != 0; }, timeoutMs);
}

bool EscPosPrinterDevice::WaitForKicks(size_t count, DWORD timeoutMs) const {
    return WaitUntil([&](const EscPosPrinter& printer) { return printer.kicks().size() >= count; },
                     timeoutMs);
}

bool EscPosPrinterDevice::WaitForPrinted(const std::string& text, DWORD timeoutMs) const {
    return WaitUntil(
        [&](const EscPosPrinter& printer) { return printer.printed().find(text) != std::string::npos; },
        timeoutMs);
}

std::string EscPosPrinterDevice::Refusals() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return sim_.DescribeRefusals();
}

}  // namespace sim
