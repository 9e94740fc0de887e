// What the service benchmarks measure with: a high-resolution stopwatch, percentiles of a set of
// samples, the process's CPU time, and the idle wait of a control object's thread.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace bench {

// Seconds since an arbitrary start, from the performance counter.
double Now();

// The p-th percentile (0 to 100) of the samples, nearest rank; 0 for no samples.
double Percentile(std::vector<double> samples, double p);

// User and kernel time of this process so far, in seconds.
double ProcessCpuSeconds();
// The same of another process, by its identifier; -1 when it is not found. (Wine's GetProcessTimes
// answers the calling process's times for any process; the system's process list has each its own.)
double ProcessCpuSeconds(DWORD processId);

// Percent of one core that the process `processId` used while `work` ran; -1 when `work` failed or
// the times cannot be read.
double CorePercentDuring(DWORD processId, const std::function<bool()>& work);

// Dispatches the thread's messages for `seconds`, sleeping in between: an application at rest.
void IdleFor(double seconds);

}  // namespace bench
