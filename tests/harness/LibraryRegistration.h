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
    void SetUp() override { ASSERT_EQ(Regsvr32(fileName_.c_str()), 0u); }
    void TearDown() override { Regsvr32(fileName_.c_str(), true); }

  private:
    std::wstring fileName_;
};

}  // namespace harness
