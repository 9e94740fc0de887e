/*
 * Advances the power phase by one wait result. A signalled wait marks a failure at once. The first
 * timed-out wait after a failure starts the recovery clock. A later timed-out wait ends the
 * recovery once the recovery time has passed, asking for a full refresh.
 */
#include "services/linedisplay/core/PowerMonitor.h"

namespace linedisplay {

PowerMonitor::Round PowerMonitor::OnWait(bool signalled, PowerProperties& properties) {
    Round round;
    const bool reporting = properties.deviceEnabled && properties.capPowerReporting;
    if (signalled) {
        properties.powerFailed = true;
        phase_ = kFailed;
        // Only a change of state is reported: a second signalled wait finds powerState already
        // 2004 and queues nothing, and with powerNotify off the state still changes but no update
        // is queued.
        if (reporting && properties.powerState == kPowerOnline) {
            properties.powerState = kPowerOffOffline;
            round.statusUpdate = properties.powerNotify ? kPowerOffOffline : 0;
        }
        round.recheckInMs = 0;
        return round;
    }
    if (phase_ == kFailed) {
        phase_ = kRecovering;
        recoveryStart_ = clock_.TickCount();
        round.recheckInMs = recoveryMs_;
        return round;
    }
    if (phase_ == kRecovering) {
        const uint32_t clear = platform::TicksElapsed(recoveryStart_, clock_.TickCount());
        // With the default 1500 ms and 400 ms elapsed since the recovery started, the next recheck
        // is asked for in 1100 ms.
        if (clear < recoveryMs_) {
            round.recheckInMs = recoveryMs_ - clear;
            return round;
        }
        phase_ = kNormal;
        round.fullRefresh = true;
        if (reporting && properties.powerState == kPowerOffOffline) {
            properties.powerState = kPowerOnline;
            round.statusUpdate = properties.powerNotify ? kPowerOnline : 0;
        }
    }
    round.refresh = true;
    return round;
}

}  // namespace linedisplay
