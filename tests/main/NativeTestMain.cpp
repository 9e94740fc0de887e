// Entry point of the native unit test programs: every test, and a failure when a test skipped
// itself or none ran (EveryTestRan.h).
#include <gtest/gtest.h>

#include "tests/main/EveryTestRan.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    auto* skips = new testmain::SkipCollector;  // the listener list owns it
    ::testing::UnitTest::GetInstance()->listeners().Append(skips);
    return testmain::RunEveryTest(*skips);
}
