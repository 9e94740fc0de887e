// A test that plays the host on a simulator's line itself: the port set to the device's settings,
// reads that give up after a short wait, and bounded loops on the data and the modem lines.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "platform/serial/SerialPort.h"
#include "tests/sim/pipe/HostLine.h"

namespace sim {

class TestHost {
  public:
    static constexpr DWORD kPatienceMs = 5000;  // only reached when a test fails

    explicit TestHost(std::unique_ptr<platform::SerialPort> port) : port_(std::move(port)) {}

    // The line set to `settings`; reads answer what has come, or nothing after 20 ms.
    bool Ready(const char* settings) {
        if (!port_ || !SetHostLine(*port_, settings)) return false;
        COMMTIMEOUTS t = {MAXDWORD, MAXDWORD, 20, 0, 0};
        return port_->SetCommTimeouts(&t) != FALSE;
    }
    bool Write(const std::vector<uint8_t>& bytes) {
        DWORD written = 0;
        return port_->WriteFile(bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
               written == bytes.size();
    }
    // What has come, after at most one read time-out.
    std::vector<uint8_t> ReadOnce() {
        uint8_t buffer[256];
        DWORD n = 0;
        if (!port_->ReadFile(buffer, sizeof buffer, &n, nullptr)) return {};
        return std::vector<uint8_t>(buffer, buffer + n);
    }
    // Until `count` bytes have come (more may come with them).
    std::vector<uint8_t> Read(size_t count) {
        std::vector<uint8_t> got;
        const DWORD start = ::GetTickCount();
        while (got.size() < count && ::GetTickCount() - start < kPatienceMs) {
            const std::vector<uint8_t> more = ReadOnce();
            got.insert(got.end(), more.begin(), more.end());
        }
        return got;
    }
    // The modem status bits under `mask`; 0xFFFFFFFF when the port cannot tell.
    DWORD Modem(DWORD mask) {
        DWORD status = 0;
        return port_->GetCommModemStatus(&status) ? status & mask : 0xFFFFFFFFu;
    }
    // Until the bits under `mask` read `wanted`.
    bool WaitForModem(DWORD mask, DWORD wanted) {
        const DWORD start = ::GetTickCount();
        while (Modem(mask) != wanted) {
            if (::GetTickCount() - start > kPatienceMs) return false;
            ReadOnce();  // modem changes arrive with the data
        }
        return true;
    }
    platform::SerialPort& Port() { return *port_; }

  private:
    std::unique_ptr<platform::SerialPort> port_;
};

}  // namespace sim
