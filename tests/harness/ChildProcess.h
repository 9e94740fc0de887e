// Programs that tests start: installers (regsvr32), port servers registering themselves, peer
// processes that share machine-wide objects with the test.
#pragma once

#include <windows.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/win32/Handles.h"

namespace harness {

// The test program's own folder, without a trailing separator.
std::wstring ProgramFolder();
// The full path of a file in that folder.
std::wstring BesideThisProgram(const wchar_t* fileName);

// A started process; killed when the object goes and it still runs.
class ChildProcess {
  public:
    // Starts the command line (in `folder` when given); Started() tells whether it ran.
    explicit ChildProcess(std::wstring commandLine, const wchar_t* folder = nullptr);
    ~ChildProcess() { Kill(); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const { return process_.Valid(); }
    // Why it did not start (GetLastError of CreateProcess); 0 once it has.
    DWORD StartError() const { return startError_; }
    HANDLE Handle() const { return process_.Get(); }
    // Its exit code once it has ended within the time; nullopt otherwise.
    std::optional<DWORD> WaitForExit(DWORD timeoutMs);
    void Kill();

  private:
    platform::UniqueHandle process_;
    DWORD startError_ = 0;
};

// Another application, for the tests across processes: remotekeyboard_claim_holder.exe beside this
// program opens the device `name` of `deviceClass`, claims it, goes as far as `mode` asks (empty:
// no further; see ClaimHolder.cpp) and holds it until it is killed. Null when it did not get there
// within `timeoutMs` (or ended first).
std::unique_ptr<ChildProcess> StartClaimHolder(const std::string& deviceClass, const std::string& name,
                                               const std::string& mode, DWORD timeoutMs);

// Runs a command line and waits for it (bounded; a program still running then is killed); its exit
// code, or ~0 when it could not run or did not end in time (stderr says which).
DWORD RunAndWait(std::wstring commandLine, DWORD timeoutMs = 60000, const wchar_t* folder = nullptr);

// Registers (or with `unregister` removes) a library beside this program with regsvr32, silently,
// as an installer does; regsvr32's exit code (0 on success).
DWORD Regsvr32(const wchar_t* fileName, bool unregister = false);

}  // namespace harness
