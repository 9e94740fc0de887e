// The figures of the service benchmarks, one function per device.
#pragma once

#include <string>

namespace bench {

// A pipe, device or object name unique to this process and call.
std::string Unique(const char* stem);

// Labels per second and device-byte-to-DataEvent latency of the scanner, with tracing on or off;
// and the latency of the port read alone, which the scanner's hand-offs follow.
void RunScannerBench(bool trace);
void RunPortReadBench();

// DisplayText calls per second; process CPU of a claimed, enabled display at rest.
void RunDisplayTextBench();
void RunDisplayIdleBench(double seconds);

}  // namespace bench
