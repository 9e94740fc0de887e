// Registers the scripted port server (FakePortServer.exe, beside the test program) for a suite and
// removes its registration afterwards; each test program that uses it runs in a Wine prefix of its
// own, since each registers and removes the one server of the prefix. One binding is
// kept open for the whole suite, so that every test reaches one running server rather than starting
// one of its own. The suite ends once that server has.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <string>

#include "framework/portclient/SOIFDriver.h"
#include "tests/harness/PortServerProgram.h"

inline constexpr char kFakePortProgId[] = "OPOS.PortObject.FakePort.SOIF.1";  // the remote keyboard's 19
inline constexpr char kFakePrinterPortProgId[] = "OPOS.PortObject.FakePrinterPort.SOIF.1";  // 18
inline constexpr char kFakeScalePortProgId[] = "OPOS.PortObject.FakeScalePort.SOIF.1";      // 17

inline DWORD RunFakePortServer(const wchar_t* option) {
    return harness::RunPortServer(L"FakePortServer.exe", option);
}

class FakePortServerFixture : public ::testing::Test {
  protected:
    static constexpr DWORD kServerEndMs = 20000;  // only reached when something hangs

    static void SetUpTestSuite() {
        ASSERT_EQ(RunFakePortServer(L"-regserver"), 0u);
        keeper_ = std::make_unique<CSOIFDriver>();
        ASSERT_EQ(keeper_->Connect(kFakePortProgId), 0);
        ASSERT_EQ(keeper_->OpenService("Keeper", "Keeper", nullptr, 0, 0), 0);
        long processId = 0;
        BSTR text = ::SysAllocString(L"");
        keeper_->DirectIO(4, &processId, &text);  // the server's process identifier
        ::SysFreeString(text);
        serverProcess_ = static_cast<DWORD>(processId);
    }
    static void TearDownTestSuite() {
        if (keeper_) keeper_->Disconnect();
        keeper_.reset();
        if (serverProcess_ != 0) {
            EXPECT_TRUE(harness::WaitForProcessEnd(serverProcess_, kServerEndMs));
        }
        serverProcess_ = 0;
        RunFakePortServer(L"/UnregServer");
    }

  private:
    static inline std::unique_ptr<CSOIFDriver> keeper_;
    static inline DWORD serverProcess_ = 0;
};
