#include "services/printer/core/PowerGate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using printer::PowerGate;
using Change = PowerGate::Change;

struct Look {
    uint32_t advance;  // ms before the look
    bool failed;
    int32_t result;
    bool restartLine;
    Change change;
    bool lineLost = false;
};

struct PowerGateCase {
    const char* name;
    std::vector<Look> looks;
};

class PowerGateLooks : public testing::TestWithParam<PowerGateCase> {};

TEST_P(PowerGateLooks, AnswerEachLookInTurn) {
    platform::ManualClock clock(0xFFFFF000u);  // the return window spans the tick count's wrap
    PowerGate gate(clock);
    int step = 0;
    for (const Look& look : GetParam().looks) {
        clock.Advance(look.advance);
        const PowerGate::Verdict v = gate.Check(look.failed);
        EXPECT_EQ(v.result, look.result) << "look " << step;
        EXPECT_EQ(v.restartLine, look.restartLine) << "look " << step;
        EXPECT_EQ(v.change, look.change) << "look " << step;
        EXPECT_EQ(v.lineLost, look.lineLost) << "look " << step;
        EXPECT_EQ(v.tick, clock.TickCount()) << "look " << step;
        // The numbering starts again through the outage and the return window, up to its end.
        EXPECT_EQ(v.resetSequence, v.result != 0 || v.change == Change::kOnline) << "look " << step;
        ++step;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Gate, PowerGateLooks,
    testing::Values(PowerGateCase{"PowerPresent",
                             {{0, false, 0, false, Change::kNone}, {5000, false, 0, false, Change::kNone}}},
                    // Lost once (one change however long it lasts); the first look after the return restarts
                    // the line; 107 until the window has run, then one change back online.
                    PowerGateCase{"FailAndReturn",
                             {{0, true, 107, false, Change::kLost, true},
                              {100, true, 107, false, Change::kNone},
                              {100, false, 107, true, Change::kNone},
                              {3999, false, 107, false, Change::kNone},
                              {1, false, 0, false, Change::kOnline},
                              {10, false, 0, false, Change::kNone}}},
                    // A failure inside the return window: no second "lost" change (the owner was not told
                    // of the return yet), though the restarted line is lost again; the next return
                    // restarts the line and its window again.
                    PowerGateCase{"FailsAgainWhileReturning",
                             {{0, true, 107, false, Change::kLost, true},
                              {0, false, 107, true, Change::kNone},
                              {2000, true, 107, false, Change::kNone, true},
                              {0, false, 107, true, Change::kNone},
                              {3000, false, 107, false, Change::kNone},
                              {1000, false, 0, false, Change::kOnline}}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
