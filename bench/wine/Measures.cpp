/*
 * Tools the bench measures with. Now divides the performance counter by its frequency, which is
 * read once, on the first call. Percentile sorts its own copy of the samples. The no-argument
 * ProcessCpuSeconds asks GetProcessTimes; the one taking an identifier walks the system's process
 * list instead. CorePercentDuring takes the CPU time before and after a piece of work and divides
 * by the wall time between. IdleFor sleeps until a message arrives or the time is up, then pumps.
 */
#include "bench/wine/Measures.h"

#include <winternl.h>

#include <algorithm>
#include <cmath>

#include "tests/harness/MessagePump.h"

namespace bench {

double Now() {
    static const double frequency = [] {
        LARGE_INTEGER f;
        ::QueryPerformanceFrequency(&f);
        return static_cast<double>(f.QuadPart);
    }();
    LARGE_INTEGER count;
    ::QueryPerformanceCounter(&count);
    return static_cast<double>(count.QuadPart) / frequency;
}

double Percentile(std::vector<double> samples, double p) {
    if (samples.empty()) return 0;
    std::sort(samples.begin(), samples.end());
    // Nearest rank: with 200 samples and p 99, ceil(198) is 198, so index 197; p 0 gives index 0;
    // p above 100 is clamped to the last sample.
    const size_t rank = static_cast<size_t>(std::ceil(p / 100.0 * static_cast<double>(samples.size())));
    return samples[std::min(samples.size() - 1, rank == 0 ? 0 : rank - 1)];
}

double ProcessCpuSeconds() {
    FILETIME created, exited, kernel, user;
    if (!::GetProcessTimes(::GetCurrentProcess(), &created, &exited, &kernel, &user)) return 0;
    const auto seconds = [](const FILETIME& t) {
        // FILETIME counts 100 ns units, so dividing by 1e7 gives seconds.
        return static_cast<double>((static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 1e7;
    };
    return seconds(kernel) + seconds(user);
}

double ProcessCpuSeconds(DWORD processId) {
    constexpr NTSTATUS kLengthMismatch = static_cast<NTSTATUS>(0xC0000004);
    std::vector<uint8_t> list(64 * 1024);
    NTSTATUS status = kLengthMismatch;
    // The list grows between calls while processes start: a few tries with room to spare.
    for (int attempt = 0; attempt < 8 && status == kLengthMismatch; ++attempt) {
        ULONG needed = 0;
        status = ::NtQuerySystemInformation(SystemProcessInformation, list.data(),
                                            static_cast<ULONG>(list.size()), &needed);
        // At least doubles the buffer, or takes the size asked for plus 4 KB spare.
        if (status == kLengthMismatch) list.resize(std::max<size_t>(list.size() * 2, needed + 4096));
    }
    if (status != 0) return -1;
    // Entries are chained by NextEntryOffset, and 0 marks the last one; the bound keeps each
    // header inside the buffer.
    for (size_t offset = 0; offset + sizeof(SYSTEM_PROCESS_INFORMATION) <= list.size();) {
        const auto* process = reinterpret_cast<const SYSTEM_PROCESS_INFORMATION*>(list.data() + offset);
        if (static_cast<DWORD>(reinterpret_cast<uintptr_t>(process->UniqueProcessId)) == processId)
            return static_cast<double>(process->UserTime.QuadPart + process->KernelTime.QuadPart) / 1e7;
        if (process->NextEntryOffset == 0) break;
        offset += process->NextEntryOffset;
    }
    return -1;
}

double CorePercentDuring(DWORD processId, const std::function<bool()>& work) {
    const double cpuBefore = ProcessCpuSeconds(processId);
    const double start = Now();
    if (!work()) return -1;
    const double wall = Now() - start;
    const double cpuAfter = ProcessCpuSeconds(processId);
    // Either reading at -1 gives -1. Example: 0.05 s of CPU over 10 s of wall time is 0.5 %.
    if (cpuBefore < 0 || cpuAfter < 0 || wall <= 0) return -1;
    return (cpuAfter - cpuBefore) / wall * 100;
}

void IdleFor(double seconds) {
    const double end = Now() + seconds;
    for (double left = seconds; left > 0; left = end - Now()) {
        // Woken only by a message: the wait itself costs nothing.
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(left * 1000) + 1, QS_ALLINPUT);
        harness::PumpPending();
    }
}

}  // namespace bench
