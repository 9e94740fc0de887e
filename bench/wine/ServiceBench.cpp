// service_bench: the scanner and line display service objects against their simulators, and the
// remote POS keyboard through its port server, printing each figure. Run under Wine by scripts/bench:
//   service_bench [runs]      every figure `runs` times (default 3)
// TraceWriter.dll is loaded from bin\tracewriter first, so that the services find it as an
// installed terminal has it; Trace_Enable in each profile switches their tracing.
#include <objbase.h>
#include <windows.h>

#include <algorithm>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/wine/ServiceBench.h"
#include "platform/win32/Handles.h"
#include "tests/harness/ChildProcess.h"

namespace bench {

std::string Unique(const char* stem) {
    static int counter = 0;
    return stem + std::to_string(::GetCurrentProcessId()) + "_" + std::to_string(++counter);
}

}  // namespace bench

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    {
        const platform::UniqueModule traceWriter(
            ::LoadLibraryW(harness::BesideThisProgram(L"tracewriter\\TraceWriter.dll").c_str()));
        if (!traceWriter) std::printf("TraceWriter.dll not found: the trace-on figures trace nothing\n");
        std::setvbuf(stdout, nullptr, _IONBF, 0);
        for (int run = 1; run <= runs; ++run) {
            std::printf("-- run %d of %d\n", run, runs);
            bench::RunScannerBench(true);
            bench::RunScannerBench(false);
            bench::RunPortReadBench();
            bench::RunDisplayTextBench();
            bench::RunDisplayIdleBench(10);
            bench::RunRemoteKeyboardBench(10);
        }
    }
    ::CoUninitialize();
    return 0;
}
