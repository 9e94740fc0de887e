// The native main's own test program (ExpectRuns.cmake runs it): each case is one run.
#include <gtest/gtest.h>

namespace {

TEST(Probe, Passes) {
    EXPECT_TRUE(true);
}

TEST(Probe, SkipsItself) {
    GTEST_SKIP() << "as a test does where its display, locale or device is missing";
}

}  // namespace
