/*
 * Turns one round's view into steps. A valid shared position that differs from this instance's
 * stores it, answers any waiting method, and has the owner wake the others. An unchanged or
 * invalid one only serves a waiting position query. The firmware answer goes to this instance's
 * query, or else the owner wakes the others.
 */
#include "services/wedge/keylock/core/PositionSteps.h"

#include "services/wedge/keylock/core/KeylockSection.h"

namespace keylock {

PositionStep DecidePositionStep(const PositionView& view) {
    PositionStep step;
    const bool valid = view.sharedPosition >= kPositionLocked && view.sharedPosition <= kPositionCount;
    if (!valid || view.sharedPosition == view.keyPosition) {
        // Only the owner clears the answer flag, so the flag stays set until the owner's own
        // round.
        if (view.owner && view.positionAnswer) {
            step.clearPositionAnswer = true;
            // The query is this instance's, or another's that waits for the owner's word.
            step.answerQuery = view.requestFlag;
            step.wakeOthers = !view.requestFlag;
        } else if (!view.owner && view.requestFlag) {
            step.answerQuery = true;
        }
    } else {
        step.clearPositionAnswer = true;
        step.storePosition = true;
        step.handShake = view.waitingFlag || view.requestFlag;
        step.statusUpdate = true;
        // Only the owner wakes the others, because non-owners learn of a change from that wake-up.
        step.wakeOthers = view.owner;
    }
    if (view.firmwareAnswer) {
        step.answerFirmware = view.firmwareRequest;
        // When the firmware answer is in but this instance asked nothing, the owner wakes the
        // instance that asked; a non-owner does nothing.
        step.wakeOthersForFirmware = !view.firmwareRequest && view.owner;
    }
    return step;
}

}  // namespace keylock
