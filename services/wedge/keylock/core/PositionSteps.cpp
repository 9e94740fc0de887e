#include "services/wedge/keylock/core/PositionSteps.h"

#include "services/wedge/keylock/core/KeylockSection.h"

namespace keylock {

PositionStep DecidePositionStep(const PositionView& view) {
    PositionStep step;
    const bool valid = view.sharedPosition >= kPositionLocked && view.sharedPosition <= kPositionCount;
    if (!valid || view.sharedPosition == view.keyPosition) {
        if (view.owner && view.positionAnswer) {
            step.clearPositionAnswer = true;
            // The query is this instance's, or another's that waits for the pulse.
            step.answerQuery = view.requestFlag;
            step.pulse = !view.requestFlag;
        } else if (!view.owner && view.requestFlag) {
            step.answerQuery = true;
        }
    } else {
        step.clearPositionAnswer = true;
        step.storePosition = true;
        step.handShake = view.waitingFlag || view.requestFlag;
        step.statusUpdate = true;
        step.pulse = view.owner;
    }
    if (view.firmwareAnswer) {
        step.answerFirmware = view.firmwareRequest;
        step.pulseFirmware = !view.firmwareRequest && view.owner;
    }
    return step;
}

}  // namespace keylock
