// The floor under a port server's CPU figure: the same calls, of the same shape and at the same
// rate, made by BareCallServer.exe, a local automation server that does nothing else.
#pragma once

namespace bench {

// Percent of a core that BareCallServer.exe spent calling a callback object in this process `calls`
// times, `perSecond` a second, while this thread took each call as it came; -1 when it could not be
// measured (the program not registered or started, or the calls did not all arrive).
double BareCallFloorPercent(int calls, double perSecond);

}  // namespace bench
