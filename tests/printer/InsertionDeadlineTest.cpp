#include "services/printer/core/InsertionDeadline.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using printer::InsertionDeadline;

struct InsertionCase {
    const char* name;
    uint32_t start;
    uint32_t timeout;
    uint32_t slice;
    std::vector<uint32_t> looks;  // ms after the previous look
    size_t reachedAt;             // index of the first look that finds it reached (looks.size(): none)
};

class InsertionDeadlines : public testing::TestWithParam<InsertionCase> {};

TEST_P(InsertionDeadlines, AreReachedOnTime) {
    const InsertionCase& c = GetParam();
    InsertionDeadline deadline(c.start, c.timeout);
    EXPECT_EQ(deadline.Slice(), c.slice);
    uint32_t now = c.start;
    for (size_t i = 0; i < c.looks.size(); ++i) {
        now += c.looks[i];
        EXPECT_EQ(deadline.Reached(now), i >= c.reachedAt) << "look " << i;
    }
}

constexpr uint32_t kHalfWrap = 0x80000000u;

INSTANTIATE_TEST_SUITE_P(
    Slip, InsertionDeadlines,
    testing::Values(
        InsertionCase{"ShortTimeoutIsOneSlice", 100, 250, 250, {249, 1}, 1},
        InsertionCase{"ZeroIsReachedAtOnce", 100, 0, 0, {0}, 0},
        InsertionCase{"LongTimeoutInSlicesAcrossTheWrap", 0xFFFFFF00u, 1200, 500, {500, 500, 199, 1}, 3},
        // -1: not reached before 2^32 - 1 ms, although the tick count wraps on the way.
        InsertionCase{
            "WithoutLimitOutlastsTheWrap", 5000, 0xFFFFFFFFu, 500, {kHalfWrap, kHalfWrap - 3, 1, 1}, 3}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
