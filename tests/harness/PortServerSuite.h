// The fixture of a suite whose service objects bind to one port-server program: the program is
// registered ("-regserver") once for the suite and unregistered after it, and every test stops at
// once when the registration failed.
//
//   constexpr wchar_t kProgram[] = L"X.exe";
//   class XTest : public harness::PortServerSuite<kProgram> {
//       void SetUp() override {
//           PortServerSuite::SetUp();
//           if (HasFatalFailure()) return;
//           ...
//       }
//   };
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "tests/harness/PortServerProgram.h"

namespace harness {

template <const wchar_t* kProgram>
class PortServerSuite : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { registration_ = std::make_unique<PortServerRegistration>(kProgram); }
    static void TearDownTestSuite() { registration_.reset(); }
    void SetUp() override { ASSERT_EQ(registration_->Result(), 0u) << "registering the port server"; }

  private:
    static inline std::unique_ptr<PortServerRegistration> registration_;
};

}  // namespace harness
