/*
 * Tests DecidePositionStep, which turns one snapshot of keylock state into the actions to take for
 * it. The snapshot holds hook ownership, the shared section's position against this instance's
 * stored keyPosition, and the answer, request and waiting flags. The helpers build views and
 * expected steps, and ExpectStep compares every flag of the result, including the two firmware
 * flags that Step leaves unset.
 */
#include <gtest/gtest.h>

#include "services/wedge/keylock/core/PositionSteps.h"

namespace keylock {
namespace {

struct StepCase {
    const char* name;
    PositionView view;
    PositionStep want;
};

// The answer, request, waiting and firmware flags stay at PositionView's defaults.
PositionView View(bool owner, uint32_t shared, uint32_t key) {
    PositionView view;
    view.owner = owner;
    view.sharedPosition = shared;
    view.keyPosition = key;
    return view;
}

PositionView With(PositionView view, bool answer, bool request, bool waiting) {
    view.positionAnswer = answer;
    view.requestFlag = request;
    view.waitingFlag = waiting;
    return view;
}

// answerFirmware and wakeOthersForFirmware are not set here, so the Decisions cases expect their
// default values.
PositionStep Step(bool clear, bool store, bool handShake, bool status, bool answerQuery, bool wakeOthers) {
    PositionStep step;
    step.clearPositionAnswer = clear;
    step.storePosition = store;
    step.handShake = handShake;
    step.statusUpdate = status;
    step.answerQuery = answerQuery;
    step.wakeOthers = wakeOthers;
    return step;
}

void ExpectStep(const PositionStep& got, const PositionStep& want, const char* name) {
    EXPECT_EQ(got.clearPositionAnswer, want.clearPositionAnswer) << name;
    EXPECT_EQ(got.storePosition, want.storePosition) << name;
    EXPECT_EQ(got.handShake, want.handShake) << name;
    EXPECT_EQ(got.statusUpdate, want.statusUpdate) << name;
    EXPECT_EQ(got.answerQuery, want.answerQuery) << name;
    EXPECT_EQ(got.wakeOthers, want.wakeOthers) << name;
    EXPECT_EQ(got.answerFirmware, want.answerFirmware) << name;
    EXPECT_EQ(got.wakeOthersForFirmware, want.wakeOthersForFirmware) << name;
}

// A shared position in 1..4 that differs from the stored one clears the answer, stores the
// position and reports it, and only the owner also wakes others. The handshake is added only when
// a query or wait is pending. With the same position, a request flag lets the instance answer the
// query, but an owner with a positionAnswer and without a request wakes others instead. Shared
// positions 0 and 5 change nothing.
TEST(PositionSteps, Decisions) {
    const StepCase cases[] = {
        {"owner idle", View(true, 2, 2), Step(false, false, false, false, false, false)},
        {"non-owner idle", View(false, 2, 2), Step(false, false, false, false, false, false)},
        {"owner sees a change", View(true, 3, 2), Step(true, true, false, true, false, true)},
        {"non-owner sees a change", View(false, 3, 2), Step(true, true, false, true, false, false)},
        {"change while waiting", With(View(false, 1, 2), false, false, true), Step(true, true, true, true, false, false)},
        {"change while querying", With(View(true, 1, 2), true, true, false), Step(true, true, true, true, false, true)},
        {"owner: own query, same position", With(View(true, 2, 2), true, true, false),
         Step(true, false, false, false, true, false)},
        {"owner: another's query, same position", With(View(true, 2, 2), true, false, false),
         Step(true, false, false, false, false, true)},
        {"non-owner's query, same position", With(View(false, 2, 2), false, true, false),
         Step(false, false, false, false, true, false)},
        {"owner: same position, no key came", With(View(true, 2, 2), false, true, false),
         Step(false, false, false, false, false, false)},
        {"position 0 is not the keyboard's", View(true, 0, 2), Step(false, false, false, false, false, false)},
        {"position 5 is not the keyboard's", View(false, 5, 2), Step(false, false, false, false, false, false)},
    };
    for (const StepCase& c : cases) ExpectStep(DecidePositionStep(c.view), c.want, c.name);
}

// With a firmware answer present, the instance holding the request answers it. An owner without
// the request wakes the others, and a non-owner without it does nothing.
TEST(PositionSteps, FirmwareAnswer) {
    struct Case {
        bool owner;
        bool request;
        bool answer;
        bool wake;
    } cases[] = {{true, true, true, false}, {false, true, true, false}, {true, false, false, true}, {false, false, false, false}};
    for (const Case& c : cases) {
        PositionView view = View(c.owner, 2, 2);
        view.firmwareAnswer = true;
        view.firmwareRequest = c.request;
        const PositionStep step = DecidePositionStep(view);
        EXPECT_EQ(step.answerFirmware, c.answer) << c.owner << c.request;
        EXPECT_EQ(step.wakeOthersForFirmware, c.wake) << c.owner << c.request;
    }
    // A request without a firmware answer is not answered.
    PositionView none = View(true, 2, 2);
    none.firmwareRequest = true;
    EXPECT_FALSE(DecidePositionStep(none).answerFirmware);
}

}  // namespace
}  // namespace keylock
