// A service library registered in the prefix for a whole test program, as an installer would, and
// removed again at its end:
//   const testing::Environment* const kRegistration =
//       testing::AddGlobalTestEnvironment(new harness::LibraryRegistration(L"ScannerService.dll"));
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/harness/ChildProcess.h"

namespace harness {

class LibraryRegistration : public testing::Environment {
  public:
    explicit LibraryRegistration(const wchar_t* library) : library_(library) {}
    void SetUp() override { ASSERT_EQ(Regsvr32(L""), 0u) << "regsvr32 of the library beside the program"; }
    void TearDown() override { Regsvr32(L"/u "); }

  private:
    DWORD Regsvr32(const std::wstring& options) const {
        return RunAndWait(L"regsvr32.exe /s " + options + L"\"" + BesideThisProgram(library_.c_str()) + L"\"");
    }

    std::wstring library_;
};

}  // namespace harness
