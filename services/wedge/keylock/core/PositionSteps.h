// What one round of the position thread does, decided from what it saw: the shared key position
// against this instance's, whether a position key answered a query, which of this instance's methods
// wait, and whether the firmware answer is in. The thread does the steps in the order of the fields.
#pragma once

#include <cstdint>

namespace keylock {

struct PositionView {
    bool owner = false;            // this instance has the hook and polls
    uint32_t sharedPosition = 0;   // read under the position mutex
    uint32_t keyPosition = 0;      // this instance's KeyPosition
    bool positionAnswer = false;   // a position key came while a query waited
    bool requestFlag = false;      // this instance's position query waits
    bool waitingFlag = false;      // this instance's WaitForKeylockChange waits
    bool firmwareAnswer = false;   // both firmware numbers arrived
    bool firmwareRequest = false;  // this instance's firmware query waits
};

struct PositionStep {
    bool clearPositionAnswer = false;
    // KeyPosition becomes the shared position: a change.
    bool storePosition = false;
    // A method of this instance waits for the change: answer it and wait for its acknowledgement.
    bool handShake = false;
    // After the hand-shake: a status update, unless a WaitForKeylockChange still waits (it clears its
    // flag before its last acknowledgement) or the device is disabled.
    bool statusUpdate = false;
    // Answers this instance's position query with the position unchanged.
    bool answerQuery = false;
    // Wake the other instances: they compare, or answer their own query.
    bool wakeOthers = false;
    bool answerFirmware = false;
    bool wakeOthersForFirmware = false;
};

// A shared position outside 1..4 is not the keyboard's and changes nothing.
PositionStep DecidePositionStep(const PositionView& view);

}  // namespace keylock
