// Entry point of the Windows test programs: a single-threaded apartment on the main thread, as the
// control object's thread has, then every test. A crash on any thread ends the program with a
// failure: Wine's debugger would otherwise end it with 0, and ctest would count it as passed. So does
// a run that proves nothing (EveryTestRan.h), and one that leaves a process it started running or a
// file in its temporary folder (RunLeftovers.h).
#include <gtest/gtest.h>
#include <objbase.h>
#include <windows.h>

#include <cstdio>

#include "tests/harness/RunLeftovers.h"
#include "tests/main/EveryTestRan.h"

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

}  // namespace

int main(int argc, char** argv) {
    ::SetUnhandledExceptionFilter(ReportCrash);
    ::testing::InitGoogleTest(&argc, argv);
    auto* skips = new testmain::SkipCollector;  // the listener list owns it
    ::testing::UnitTest::GetInstance()->listeners().Append(skips);
    harness::RunLeftovers leftovers;
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const int result = testmain::RunEveryTest(*skips);
    ::CoUninitialize();  // the program's last references to its port servers go
    const int left = leftovers.Check();
    return result != 0 ? result : left;
}
