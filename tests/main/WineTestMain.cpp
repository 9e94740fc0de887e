// Entry point of the Windows test programs: a single-threaded apartment on the main thread, as the
// control object's thread has, then every test. A crash on any thread ends the program with a
// failure: Wine's debugger would otherwise end it with 0, and ctest would count it as passed. So does
// a run that proves nothing: a skipped test (a display, a locale or a device missing where the test
// runs) or no test at all (a filter that matches none).
#include <gtest/gtest.h>
#include <objbase.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

LONG WINAPI ReportCrash(EXCEPTION_POINTERS* exception) {
    const EXCEPTION_RECORD* record = exception != nullptr ? exception->ExceptionRecord : nullptr;
    std::fprintf(stderr, "\ntest program crashed: exception 0x%08lx at %p on thread %lu\n",
                 record != nullptr ? record->ExceptionCode : 0ul,
                 record != nullptr ? record->ExceptionAddress : nullptr, ::GetCurrentThreadId());
    std::fflush(stderr);
    std::fflush(stdout);
    ::TerminateProcess(::GetCurrentProcess(), 3);
    return EXCEPTION_EXECUTE_HANDLER;
}

// Collects the tests that skipped themselves.
class SkipCollector : public ::testing::EmptyTestEventListener {
  public:
    void OnTestEnd(const ::testing::TestInfo& test) override {
        if (test.result() != nullptr && test.result()->Skipped()) {
            skipped_.push_back(std::string(test.test_suite_name()) + "." + test.name());
        }
    }
    const std::vector<std::string>& Skipped() const { return skipped_; }

  private:
    std::vector<std::string> skipped_;
};

// 0 when every selected test ran; else says why not.
int CheckEveryTestRan(const SkipCollector& skips) {
    if (::testing::UnitTest::GetInstance()->test_to_run_count() == 0) {
        std::fprintf(stderr, "\nno test ran: the filter matches none\n");
        return 1;
    }
    if (skips.Skipped().empty()) return 0;
    std::fprintf(stderr, "\n%zu test(s) skipped, which counts as a failure here:\n", skips.Skipped().size());
    for (const std::string& name : skips.Skipped()) std::fprintf(stderr, "  %s\n", name.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    ::SetUnhandledExceptionFilter(ReportCrash);
    ::testing::InitGoogleTest(&argc, argv);
    auto* skips = new SkipCollector;  // the listener list owns it
    ::testing::UnitTest::GetInstance()->listeners().Append(skips);
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    int result = RUN_ALL_TESTS();
    ::CoUninitialize();
    if (result == 0) result = CheckEveryTestRan(*skips);
    return result;
}
