// The claim of a device across processes: its named mutex and what each end of the wait answers.
#pragma once

#include <cstdint>
#include <string>

#include "framework/core/ResultCodes.h"

// prefix + device part, every '\' turned into '/' (a kernel object name may not hold a backslash
// beyond its namespace), so the port \\.\COM3 names "OlePosSO_//./COM3".
std::string ClaimMutexName(const std::string& prefix, const std::string& devicePart);

// The claim mutex of a device on a serial port, the one name that every service object on that
// port uses (printer, line display, scanner): "OlePosSO_" + the port in one spelling, without the
// "\\.\" device prefix and in upper case (Windows device names ignore case), backslashes turned
// into slashes. "COM3", "com3" and "\\.\COM3" all name "OlePosSO_COM3".
std::string PortClaimMutexName(const std::string& port);

// How the claim's wait for {claim mutex, power-fail event} ended, or why it never began.
enum class ClaimWait {
    Owned,      // the mutex
    Abandoned,  // the mutex, left by a holder that ended without Release: now owned by the waiter
    PowerFail,  // the power-fail event
    TimedOut,
    WaitFailed,  // the wait ended with neither object (the wait itself failed): each class's answer
    NoMutex,     // the mutex could not be made, so there was no wait
};

// 0 for a claim now held (Owned, Abandoned), 107 power failure, 112 time-out, 111 no mutex, and
// `waitFailed` for a wait that ended with neither object (112 in most classes, 111 in some).
int32_t ClaimResult(ClaimWait wait, int32_t waitFailed = OPOS_E_TIMEOUT);
// Whether the waiter owns the mutex after this outcome.
bool ClaimHoldsMutex(ClaimWait wait);
