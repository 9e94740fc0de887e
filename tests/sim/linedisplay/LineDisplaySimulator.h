// The line display on a serial line, for tests of the service: the display model of
// tests/linedisplay behind a sim::DeviceEndpoint (pipe or in-process). It answers like a healthy
// display and can be scripted to answer late, with a wrong sequence number or not at all; CTS is
// dropped through the endpoint (DeviceLink::SetModemStatus).
#pragma once

#include <windows.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "tests/linedisplay/DisplayDeviceModel.h"
#include "tests/sim/pipe/DeviceEndpoint.h"

namespace sim {

class LineDisplaySimulator final : public SimulatedDevice {
  public:
    using ReplyFault = displaysim::DisplayDeviceModel::ReplyFault;

    LineDisplaySimulator(int32_t rows = 2, int32_t columns = 20);

    void OnHostData(DeviceLink& link, const uint8_t* data, size_t size) override;

    // Scripted behaviour.
    void SetReplyFault(ReplyFault fault);
    void SetReplyDelay(DWORD milliseconds);  // replies go out this late
    void SetDeviceInformation(const std::string& text);

    // What the display shows and has seen (copies, safe while the host writes).
    std::string Text(int32_t row) const;
    std::vector<uint8_t> Attributes(int32_t row) const;
    std::vector<uint8_t> DescriptorOn() const;
    std::vector<uint8_t> DescriptorBlink() const;
    std::vector<uint8_t> UserCharacter(uint8_t code) const;
    bool Blanked() const;
    bool ResponseMode() const;
    std::vector<std::vector<uint8_t>> Frames() const;
    void ClearFrames();
    std::vector<std::string> Errors() const;

    // Bounded wait until at least `count` good frames have arrived since the last ClearFrames.
    bool WaitForFrames(size_t count, DWORD timeoutMs) const;

  private:
    mutable std::mutex mutex_;
    mutable std::condition_variable framesArrived_;
    displaysim::DisplayDeviceModel model_;
    DWORD replyDelay_ = 0;
};

}  // namespace sim
