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

// The remote POS keyboard through RemoteKeyboardPort.exe: key frames per second and the unit's frame
// to DataEvent latency; the port server's CPU at those rates, at the line's full rate (beside the
// floor: as many calls of the same shape from a minimal local server), and at rest for
// `idleSeconds` with every device of the unit enabled.
void RunRemoteKeyboardBench(double idleSeconds);

}  // namespace bench
