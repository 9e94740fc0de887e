/*
 * Check keeps three flags across looks: lineUp_ while the power is there, returning_ while the
 * return window runs, and online_ as last reported. A failure clears the first two and answers
 * 107; the first look with power back starts the window and asks for a restart. Later looks answer
 * 107 until kReturnWindow passes. Change is set only when online_ flips.
 */
#include "services/printer/core/PowerGate.h"

#include "framework/core/ResultCodes.h"

namespace printer {

PowerGate::Verdict PowerGate::Check(bool powerFailed) {
    Verdict v;
    v.tick = clock_.TickCount();
    if (powerFailed) {
        v.lineLost = lineUp_;
        // Reported once per outage, also when it begins again inside a return window.
        if (online_) v.change = Change::kLost;
        online_ = false;
        v.resetSequence = true;
        lineUp_ = false;
        returning_ = false;
        v.result = OPOS_E_NOHARDWARE;
        return v;
    }
    if (!lineUp_) {
        v.resetSequence = true;
        v.restartLine = true;
        lineUp_ = true;
        returning_ = true;
        returnStart_ = v.tick;
        v.result = OPOS_E_NOHARDWARE;
        return v;
    }
    if (returning_) {
        v.resetSequence = true;
        // The window is measured from the restart look, so kOnline is reported on the first look
        // at least 4000 ms later.
        if (platform::TicksElapsed(returnStart_, clock_.TickCount()) < kReturnWindow) {
            v.result = OPOS_E_NOHARDWARE;
            return v;
        }
        returning_ = false;
        if (!online_) v.change = Change::kOnline;
        online_ = true;
    }
    return v;
}

}  // namespace printer
