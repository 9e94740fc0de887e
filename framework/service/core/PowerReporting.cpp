/*
 * Every method takes the one mutex. A worker thread's DeviceLost or DeviceBack therefore cannot
 * interleave with Enabled, Disabled or the setter running on the control thread.
 */
#include "framework/service/core/PowerReporting.h"

#include "framework/core/ResultCodes.h"
#include "framework/service/core/CommonProperties.h"

void CPowerReporting::Reset(int32_t capPowerReporting) {
    std::lock_guard<std::mutex> lock(lock_);
    capPowerReporting_ = capPowerReporting;
    powerNotify_ = 0;
    powerState_ = opos::kPowerUnknown;
    enabled_ = false;
}

int32_t CPowerReporting::CapPowerReporting() const {
    std::lock_guard<std::mutex> lock(lock_);
    return capPowerReporting_;
}

int32_t CPowerReporting::PowerNotify() const {
    std::lock_guard<std::mutex> lock(lock_);
    return powerNotify_;
}

int32_t CPowerReporting::PowerState() const {
    std::lock_guard<std::mutex> lock(lock_);
    return powerState_;
}

int32_t CPowerReporting::SetPowerNotify(int32_t value) {
    std::lock_guard<std::mutex> lock(lock_);
    // Without power reporting, a value of 0 succeeds but stores nothing, so PowerNotify keeps the
    // 0 that Reset left. This method does not check whether the device is enabled.
    if (capPowerReporting_ == 0) return value == 0 ? OPOS_SUCCESS : OPOS_E_ILLEGAL;
    if (value != 0 && value != 1) return OPOS_E_ILLEGAL;
    powerNotify_ = value;
    return OPOS_SUCCESS;
}

std::optional<int32_t> CPowerReporting::Enabled() {
    std::lock_guard<std::mutex> lock(lock_);
    // enabled_ is set even when nothing is reported. A later DeviceLost then finds PowerState 2000
    // and also reports nothing.
    enabled_ = true;
    if (capPowerReporting_ == 0 || powerNotify_ == 0) {
        powerState_ = opos::kPowerUnknown;
        return std::nullopt;
    }
    powerState_ = opos::kPowerOnline;
    return opos::kPowerOnline;
}

void CPowerReporting::Disabled() {
    std::lock_guard<std::mutex> lock(lock_);
    // After this call, worker reports are dropped until the next Enabled.
    enabled_ = false;
    powerState_ = opos::kPowerUnknown;
}

std::optional<int32_t> CPowerReporting::DeviceLost() {
    std::lock_guard<std::mutex> lock(lock_);
    // A second loss finds 2004 rather than 2001 and returns nothing, which keeps each change
    // reported only once.
    if (!enabled_ || powerState_ != opos::kPowerOnline) return std::nullopt;
    powerState_ = opos::kPowerOffOffline;
    return powerState_;
}

std::optional<int32_t> CPowerReporting::DeviceBack() {
    std::lock_guard<std::mutex> lock(lock_);
    if (!enabled_ || powerState_ != opos::kPowerOffOffline) return std::nullopt;
    powerState_ = opos::kPowerOnline;
    return powerState_;
}
