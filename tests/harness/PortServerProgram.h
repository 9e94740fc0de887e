// A port-server program (a local automation server .exe beside the test program) as a test sees
// it: run with a switch, registered for a suite, looked up in the registry, waited for.
//
//   class MyPortTest : public ::testing::Test {
//     protected:
//       static void SetUpTestSuite() { registration_ =
//       std::make_unique<harness::PortServerRegistration>(L"X.exe"); } static void TearDownTestSuite() {
//       registration_.reset(); } static std::unique_ptr<harness::PortServerRegistration> registration_;
//   };
//   ...ASSERT_TRUE(registration_->Registered());
#pragma once

#include <windows.h>

#include <string>

namespace harness {

// Runs the program beside this test program with one command-line word; its exit code (~0 when it
// could not run or did not end in time).
DWORD RunPortServer(const wchar_t* program, const wchar_t* option);

// Whether the class of `progId` is registered (HKEY_CLASSES_ROOT\<progId>\CLSID).
bool ProgIdRegistered(const wchar_t* progId);

// Waits for the end of the process with identifier `processId`; true when it ended in time (or was
// gone already).
bool WaitForProcessEnd(DWORD processId, DWORD timeoutMs);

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

}  // namespace harness
