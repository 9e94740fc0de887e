// What a test program's run must not leave behind when it ends: a process it started that still
// runs (started by the program, by a helper it started, or by COM for it: under Wine, COM starts a
// local server from its client), or a file in its temporary folder. The run gets a temporary folder
// of its own inside the build folder (TMP and TEMP name it for the program and every process it
// starts), so that what its tests write there stays out of the Wine prefix and is seen at the end.
//
// Only the outermost test program of a run checks: a test program that a test starts as its peer
// leaves the check to it.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "platform/win32/Handles.h"

namespace harness {

class RunLeftovers {
  public:
    // Before the first test: from here on, every process the program starts belongs to the run.
    RunLeftovers();
    RunLeftovers(const RunLeftovers&) = delete;
    RunLeftovers& operator=(const RunLeftovers&) = delete;

    // At the program's end, after its last COM object went: waits (bounded: 20 s in all, or the
    // milliseconds TALLYRA_LEFTOVER_BOUND_MS gives) for the run's processes to end, as a port server
    // ends with its last document, and ends those that do not; removes the temporary folder. 0 when
    // nothing was left; otherwise 1, with what was left on stderr.
    int Check();

  private:
    struct Found {
        std::vector<std::wstring> running;  // still running at the bound
        std::vector<std::wstring> held;     // held by a killed client, ended
        bool ended = false;                 // the check ended a process
    };
    Found EndProcesses(DWORD boundMs);
    // Removes the temporary folder; false when it stays. `left` receives what was in it.
    bool RemoveTemp(std::vector<std::wstring>& left) const;

    bool checks_ = false;
    DWORD boundMs_ = 20000;
    bool followed_ = false;  // the processes the program starts join job_
    platform::UniqueHandle job_;
    std::wstring temp_;
    std::wstring startFolder_;  // the working folder the program started in
};

// A test killed a client of the local server `program` (an .exe name). Under Wine, a killed
// client's objects stay with the server and keep it running, so the check at the program's end
// ends that server instead of counting it as left over. Any thread, any time before the end.
void ServerHeldByKilledClient(const wchar_t* program);

}  // namespace harness
