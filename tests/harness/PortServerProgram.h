// A port-server program (a local automation server .exe beside the test program) as a test sees
// it: run with a switch, registered for a suite (PortServerSuite.h), looked up in the registry,
// waited for.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "platform/com/ComPtr.h"
#include "tests/harness/Processes.h"
#include "tests/harness/RunLeftovers.h"

namespace harness {

// Runs the program beside this test program with one command-line word; its exit code (~0 when it
// could not run or did not end in time).
DWORD RunPortServer(const wchar_t* program, const wchar_t* option);

// Whether the class of `progId` is registered (HKEY_CLASSES_ROOT\<progId>\CLSID).
bool ProgIdRegistered(const wchar_t* progId);

// The check after each test of a port server's suite that the server ended with the test's last
// client. A killed client's object stays with the server under Wine and keeps it running, so once a
// test killed one (or failed: its clients may have been killed) no end is waited for any more.
class PortServerEndCheck {
  public:
    explicit PortServerEndCheck(const wchar_t* program) : program_(program) {}
    void ClientKilled() {
        held_ = true;
        ServerHeldByKilledClient(program_);
    }
    // From TearDown: false when the server outlived the test's last client.
    bool EndedWithLastClient(bool testFailed, DWORD timeoutMs) {
        if (testFailed) held_ = true;
        if (held_) return true;
        held_ = !NoProcessOfLeft(program_, timeoutMs);
        return !held_;
    }

  private:
    const wchar_t* program_;
    bool held_ = false;
};

// Registers the program ("-regserver") for its lifetime and removes the registration
// ("/UnregServer") afterwards.
class PortServerRegistration {
  public:
    explicit PortServerRegistration(std::wstring program);
    ~PortServerRegistration();
    PortServerRegistration(const PortServerRegistration&) = delete;
    PortServerRegistration& operator=(const PortServerRegistration&) = delete;

    // The registering run's exit code (0 when it succeeded).
    DWORD Result() const { return result_; }

  private:
    std::wstring program_;
    DWORD result_;
};

// Keeps the port server program that serves `progId` running from construction to destruction by
// holding one object of it, so that COM does not start the program anew for each object that binds
// to it. Running() is false when the object could not be created.
class RunningPortServer {
  public:
    explicit RunningPortServer(const wchar_t* progId);
    bool Running() const { return static_cast<bool>(object_); }

  private:
    platform::ComPtr<IUnknown> object_;
};

}  // namespace harness
