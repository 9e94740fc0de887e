/*
 * SkipCollector records "Suite.Name" for each test that ends skipped. RunEveryTest runs the
 * selected tests and keeps a failing code as it is. After a passing run, WhyNotEveryTestRan turns
 * "nothing selected" or any skip into exit code 1, with the reason printed on stderr.
 */
#include "tests/main/EveryTestRan.h"

#include <cstdio>

namespace testmain {

void SkipCollector::OnTestEnd(const ::testing::TestInfo& test) {
    if (test.result() != nullptr && test.result()->Skipped()) {
        skipped_.push_back(std::string(test.test_suite_name()) + "." + test.name());
    }
}

std::string WhyNotEveryTestRan(int testsToRun, const std::vector<std::string>& skipped) {
    // This is checked before the skips, since a run that selects nothing has none.
    if (testsToRun == 0) return "no test ran: the filter matches none\n";
    if (skipped.empty()) return "";
    std::string text = std::to_string(skipped.size()) + " test(s) skipped, which counts as a failure here:\n";
    for (const std::string& name : skipped) text += "  " + name + "\n";
    return text;
}

int RunEveryTest(const SkipCollector& skips) {
    const int result = RUN_ALL_TESTS();
    if (result != 0) return result;
    const std::string why =
        WhyNotEveryTestRan(::testing::UnitTest::GetInstance()->test_to_run_count(), skips.Skipped());
    if (why.empty()) return 0;
    std::fprintf(stderr, "\n%s", why.c_str());
    return 1;
}

}  // namespace testmain
