// Registers a service library beside the test program in the prefix for the whole program, as an
// installer would, and removes it again at the end.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "tests/harness/ChildProcess.h"

namespace harness {

class LibraryRegistration : public testing::Environment {
  public:
    explicit LibraryRegistration(std::wstring dll) : dll_(std::move(dll)) {}
    void SetUp() override { ASSERT_EQ(Regsvr32(L""), 0u); }
    void TearDown() override { Regsvr32(L"/u "); }

  private:
    DWORD Regsvr32(const std::wstring& options) const {
        return RunAndWait(L"regsvr32.exe /s " + options + L"\"" + BesideThisProgram(dll_.c_str()) + L"\"");
    }

    std::wstring dll_;
};

}  // namespace harness
