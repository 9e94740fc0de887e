// The scanner's power-off mark as the read thread and DeviceEnabled meet at it: a wake of the read
// thread that DeviceEnabled has overtaken (the failure seen, ended and recovered from while the
// read thread was on its way) must not mark the scanner off again.
#include <gtest/gtest.h>

#include <cstdint>

#include "services/scanner/core/PowerOffMark.h"

namespace scanner {
namespace {

// DeviceEnabled's steps between the read thread's wait and its TakeFailure.
enum class Meanwhile { kNothing, kMarked, kMarkedAndRecovered, kRecoveredBeforeTheWait };

struct TakeCase {
    const char* name;
    Meanwhile meanwhile;
    bool failedNow;  // the event as the read thread's TakeFailure finds it
    bool taken;
};

TEST(PowerOffMarkTest, TheReadThreadTakesOnlyAFailureNobodyHasRecoveredFrom) {
    const TakeCase cases[] = {
        {"a failure under way", Meanwhile::kNothing, true, true},
        // The scanner lost its power however short the failure: the next enable restarts it.
        {"a short failure nobody else saw", Meanwhile::kNothing, false, true},
        {"already marked by DeviceEnabled", Meanwhile::kMarked, true, false},
        // The failure the read thread woke for has ended, and the enable that brought the scanner
        // back has answered: the wake is old.
        {"recovered from while the read thread was on its way", Meanwhile::kMarkedAndRecovered, false, false},
        {"a new failure after the recovery", Meanwhile::kMarkedAndRecovered, true, true},
        {"a short failure after a recovery the wait began behind", Meanwhile::kRecoveredBeforeTheWait, false,
         true},
    };
    for (const TakeCase& c : cases) {
        SCOPED_TRACE(c.name);
        PowerOffMark mark;
        if (c.meanwhile == Meanwhile::kRecoveredBeforeTheWait) {
            mark.Mark();
            mark.Recovered();
        }
        const uint32_t atWait = mark.Recoveries();
        if (c.meanwhile == Meanwhile::kMarked || c.meanwhile == Meanwhile::kMarkedAndRecovered) mark.Mark();
        if (c.meanwhile == Meanwhile::kMarkedAndRecovered) mark.Recovered();
        int looks = 0;
        const bool taken = mark.TakeFailure(atWait, [&] {
            ++looks;
            return c.failedNow;
        });
        EXPECT_EQ(taken, c.taken);
        EXPECT_EQ(mark.Marked(), c.taken || c.meanwhile == Meanwhile::kMarked);
        EXPECT_LE(looks, 1);
    }
}

}  // namespace
}  // namespace scanner
