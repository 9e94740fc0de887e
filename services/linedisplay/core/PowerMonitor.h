// The power phases of the marquee and power thread, fed with the result of each wait on the
// machine-wide power-fail event and a clock: a failure is reported at once, the recovery only after
// the event has stayed clear for the recovery time (1500 ms for a display on its own line; 0 for the
// remote keyboard unit's, which then recovers at the second quiet round), followed by a full redraw.
#pragma once

#include <cstdint>

#include "platform/core/Clock.h"

namespace linedisplay {

constexpr int32_t kPowerUnknown = 2000;
constexpr int32_t kPowerOnline = 2001;
constexpr int32_t kPowerOffOffline = 2004;
constexpr uint32_t kPowerRecoveryMs = 1500;

// The properties the power reports depend on; owned by the service, changed here.
struct PowerProperties {
    bool deviceEnabled = false;
    bool capPowerReporting = false;
    bool powerNotify = false;
    int32_t powerState = kPowerUnknown;
    bool powerFailed = false;
};

class PowerMonitor {
  public:
    enum Phase { kFailed = 0, kRecovering = 1, kNormal = 2 };

    struct Round {
        int32_t statusUpdate = 0;  // a StatusUpdate to queue (2004 or 2001), or 0
        bool refresh = false;      // normal phase: marquees step and the display is refreshed
        bool fullRefresh = false;  // every row and the descriptors go out again
        // How long after this wait the event must be looked at again although it has not changed:
        // 0 while a failure is seen (the next wait that times out starts the recovery), the rest of
        // the recovery wait, or never (kNoTimeout) in the normal phase.
        uint32_t recheckInMs = platform::kNoTimeout;
    };

    PowerMonitor(const platform::Clock& clock, bool failedAtStart, uint32_t recoveryMs = kPowerRecoveryMs)
        : clock_(clock), recoveryMs_(recoveryMs), phase_(failedAtStart ? kFailed : kNormal) {}

    // One wait on the event has ended: signalled or timed out.
    Round OnWait(bool signalled, PowerProperties& properties);
    Phase CurrentPhase() const { return phase_; }

  private:
    const platform::Clock& clock_;
    uint32_t recoveryMs_;
    Phase phase_;
    uint32_t recoveryStart_ = 0;
};

}  // namespace linedisplay
