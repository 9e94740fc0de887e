// Whether a test program's run proves what it says: a test that skipped itself (a display, a locale
// or a device missing where it runs) or a filter that selects no test leaves the run green without
// having tested anything, so both count as a failure. Shared by the native and the Windows mains.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace testmain {

// Collects the tests that skipped themselves.
class SkipCollector : public ::testing::EmptyTestEventListener {
  public:
    void OnTestEnd(const ::testing::TestInfo& test) override;
    const std::vector<std::string>& Skipped() const { return skipped_; }

  private:
    std::vector<std::string> skipped_;
};

// Empty when every one of the `testsToRun` selected tests ran; otherwise the text that says why the
// run counts as failed.
std::string WhyNotEveryTestRan(int testsToRun, const std::vector<std::string>& skipped);

// Runs every selected test with `skips` listening (the caller appended it); the program's exit code:
// RUN_ALL_TESTS()'s, or 1 when it passed but did not run every test (said on stderr).
int RunEveryTest(const SkipCollector& skips);

}  // namespace testmain
