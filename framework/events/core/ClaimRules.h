// The claim of a device across processes: its named mutex and what each end of the wait answers.
#pragma once

#include <cstdint>
#include <string>

// prefix + device part, every '\' turned into '/' (a kernel object name may not hold a backslash
// beyond its namespace), so the port \\.\COM3 names "OlePosSO_//./COM3".
std::string ClaimMutexName(const std::string& prefix, const std::string& devicePart);

// How the wait for {claim mutex, power-fail event} ended.
enum class ClaimWait {
    Owned,      // the mutex
    Abandoned,  // the mutex, left by a holder that ended without Release: now owned by the waiter
    PowerFail,  // the power-fail event
    TimedOut,
    Failed,  // the mutex could not be made or waited for
};

// 0 for a claim now held (Owned, Abandoned), 107 power failure, 112 time-out, 111 failure.
int32_t ClaimResult(ClaimWait wait);
// Whether the waiter owns the mutex after this outcome.
bool ClaimHoldsMutex(ClaimWait wait);
