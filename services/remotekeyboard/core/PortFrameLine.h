// The remote displays' frames on their way to the port server: the display engine's writer hands
// each frame here, and it goes to the port server (SOIF WritePort) once the unit is there, not busy
// and CTS is on, tried again every CTSWaitTimeout ms at most CTSWaitRetryCount more times. The port
// server stamps the frame's sequence number and check byte itself; no answer of the unit comes back
// to the display.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/core/Clock.h"
#include "services/linedisplay/core/FrameWriter.h"

namespace remotekbd {

// The port server and its line as the display's frames see them.
class DisplayPort {
  public:
    virtual ~DisplayPort() = default;
    // 0 while neither the power-fail event nor the port's NotExist event is set; else 107.
    virtual int32_t CheckOnline() = 0;
    virtual bool Busy() = 0;
    virtual bool Cts() = 0;
    // SOIF WritePort through the calling thread's client: the port server's answer.
    virtual int32_t WritePort(const uint8_t* frame, size_t length) = 0;
    // SOIF LogicalReset through the calling thread's client: the port server sends the display's
    // reset, which blanks it.
    virtual int32_t LogicalReset() = 0;
};

class PortFrameLine final : public linedisplay::FrameLine {
  public:
    // Refused frames after which the whole display is sent again.
    static constexpr int32_t kFailuresBeforeFullRefresh = 3;

    PortFrameLine(DisplayPort& port, const platform::Clock& clock, int32_t ctsWaitTimeoutMs,
                  int32_t ctsWaitRetryCount)
        : port_(port), clock_(clock), waitMs_(ctsWaitTimeoutMs), retries_(ctsWaitRetryCount) {}

    // 0 or the port server's answer once the line was ready; 107 when it never was (the unit absent
    // or power failed: after one wait). The engine's blank frame (DeviceBrightness 0) becomes the
    // port server's reset of the display.
    int32_t Write(const uint8_t* frame, size_t length) override;
    int32_t Read(uint8_t* /*buffer*/, size_t /*capacity*/) override { return 0; }

    // More than kFailuresBeforeFullRefresh frames were refused since the last full refresh.
    bool FullRefreshDue() const { return failures_.load() > kFailuresBeforeFullRefresh; }
    void ResetFailures() { failures_.store(0); }

  private:
    DisplayPort& port_;
    const platform::Clock& clock_;
    const int32_t waitMs_;
    const int32_t retries_;
    std::atomic<int32_t> failures_{0};
};

}  // namespace remotekbd
