// Programs that tests start: installers (regsvr32), port servers registering themselves, peers.
#pragma once

#include <windows.h>

#include <string>

namespace harness {

// The full path of a file in the test program's own folder.
std::wstring BesideThisProgram(const wchar_t* fileName);
// Runs a command line and waits for it (bounded); its exit code, or ~0 when it could not run or
// did not end in time.
DWORD RunAndWait(std::wstring commandLine, DWORD timeoutMs = 60000);

}  // namespace harness
