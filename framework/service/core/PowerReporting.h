// PowerNotify, PowerState and when a power change becomes a StatusUpdate, for every device class.
//
// PowerState leaves 2000 (unknown) only when the device is enabled with CapPowerReporting and
// PowerNotify set: it is then 2001 (online) and the enable itself reports 2001. While it stays
// enabled, a lost device (power failure, CTS gone, unit absent) turns 2001 into 2004 and reports it,
// and a device back again turns 2004 into 2001 and reports that; each change is reported once.
// Disabling returns to 2000 without a report. So PowerNotify 0 means no power reports at all.
//
// Thread-safe: the control object's thread enables and sets PowerNotify, a device's worker threads
// report what they see.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>

class CPowerReporting {
  public:
    // OpenService: the class's CapPowerReporting (0 none, 1 standard); PowerNotify 0, PowerState 2000.
    void Reset(int32_t capPowerReporting);

    int32_t CapPowerReporting() const;
    int32_t PowerNotify() const;
    int32_t PowerState() const;

    // The PowerNotify setter (its caller answers 106 while the device is enabled): with
    // CapPowerReporting, 0 or 1 is stored (0) and anything else answers 106; without, 0 answers 0
    // storing nothing and anything else 106.
    int32_t SetPowerNotify(int32_t value);

    // The device has been enabled: the status to report (2001), or nothing.
    std::optional<int32_t> Enabled();
    void Disabled();
    // A worker saw the device go (2004) or come back (2001): the status to report, or nothing.
    std::optional<int32_t> DeviceLost();
    std::optional<int32_t> DeviceBack();

  private:
    mutable std::mutex lock_;
    int32_t capPowerReporting_ = 1;
    int32_t powerNotify_ = 0;
    int32_t powerState_ = 2000;
    bool enabled_ = false;
};
