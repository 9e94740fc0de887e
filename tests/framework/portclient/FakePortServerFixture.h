// Registers the scripted port server (FakePortServer.exe, beside the test program) for a suite and
// removes its registration afterwards.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "tests/harness/PortServerProgram.h"

inline constexpr char kFakePortProgId[] = "OPOS.PortObject.FakePort.SOIF.1";  // the remote keyboard's 19
inline constexpr char kFakePrinterPortProgId[] = "OPOS.PortObject.FakePrinterPort.SOIF.1";  // 18
inline constexpr char kFakeScalePortProgId[] = "OPOS.PortObject.FakeScalePort.SOIF.1";      // 17

inline DWORD RunFakePortServer(const wchar_t* option) {
    return harness::RunPortServer(L"FakePortServer.exe", option);
}

class FakePortServerFixture : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { ASSERT_EQ(RunFakePortServer(L"-regserver"), 0u); }
    static void TearDownTestSuite() { RunFakePortServer(L"/UnregServer"); }
};
