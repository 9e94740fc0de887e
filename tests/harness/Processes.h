// The processes of the test's Wine prefix (or Windows session) as a test sees them: found by program
// name, waited for, and, after a test killed a local server, forgotten by the RPC service.
#pragma once

#include <windows.h>

#include <vector>

namespace harness {

// The identifiers of the running processes of `program` (an .exe name) in this prefix.
std::vector<DWORD> ProcessesOf(const wchar_t* program);

// Waits for the end of the process with identifier `processId`; true when it ended in time (or was
// gone already).
bool WaitForProcessEnd(DWORD processId, DWORD timeoutMs);

// Waits for the end of every running process of `program`; true when none is left in time.
bool NoProcessOfLeft(const wchar_t* program, DWORD timeoutMs);

// Kills the one running process of `program` (a port server, say) and waits for its end; false
// when there was not exactly one, or it did not end in time.
bool KillTheOneProcessOf(const wchar_t* program, DWORD timeoutMs);

// After a test killed a port server: under Wine, the RPC service keeps a killed local server's
// class registered, so every later activation reaches the dead process; restarting that service
// forgets it, as Windows' service control manager forgets a dead server by itself. True when the
// service runs again (at once on Windows, where there is nothing to do).
bool ForgetKilledServers();

}  // namespace harness
