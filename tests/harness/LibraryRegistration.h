// A service library beside the test program, registered with regsvr32 for the whole program as an
// installer would, and unregistered at its end:
//   const testing::Environment* const kRegistration =
//       testing::AddGlobalTestEnvironment(new harness::LibraryRegistration(L"ScannerService.dll"));
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "tests/harness/ChildProcess.h"

namespace harness {

class LibraryRegistration : public testing::Environment {
  public:
    explicit LibraryRegistration(std::wstring fileName) : fileName_(std::move(fileName)) {}
    void SetUp() override { ASSERT_EQ(Regsvr32(L""), 0u); }
    void TearDown() override { Regsvr32(L"/u "); }

  private:
    DWORD Regsvr32(const std::wstring& options) const {
        return RunAndWait(L"regsvr32.exe /s " + options + L"\"" + BesideThisProgram(fileName_.c_str()) +
                          L"\"");
    }

    std::wstring fileName_;
};

}  // namespace harness
