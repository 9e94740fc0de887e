// The fixture of the testers' UI tests: a tester program started against its simulated devices
// (TesterLaunch) and driven by name through a FormDriver, on a display. Without one (no window can
// be made) every test skips.
//
//   class ScannerTesterUiTest : public harness::TesterUiFixture {
//     protected:
//       ScannerTesterUiTest() : TesterUiFixture({L"ScannerService.dll"}) {}
//   };
//   TEST_F(ScannerTesterUiTest, ...) {
//       Launch().Profile(...); Launch().Keep<...>(...);
//       ASSERT_NO_FATAL_FAILURE(StartTester(L"ScannerCommonTester.exe", title));
//       ASSERT_TRUE(Form().Click("Open"));
//   }
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/harness/FormDriver.h"
#include "tests/testers/TesterLaunch.h"

namespace harness {

class TesterUiFixture : public testing::Test {
  protected:
    // `libraries`: the service libraries (beside the test program) the tester reaches through the
    // stand-ins; StandInControls.dll is always registered.
    explicit TesterUiFixture(std::vector<std::wstring> libraries) : libraries_(std::move(libraries)) {}

    void SetUp() override;
    void TearDown() override;

    TesterLaunch& Launch() { return *launch_; }
    // Starts the program; its window's driver is then Form(). A fatal failure when the window does
    // not show: call it as ASSERT_NO_FATAL_FAILURE(StartTester(...)).
    void StartTester(const std::wstring& program, const std::string& title);
    FormDriver& Form() { return *form_; }
    // Once the tester has ended, before its devices go: a fixture looks at what they were sent.
    virtual void AfterTheTesterEnded() {}

    // The device-name prompt as every tester's Open button shows it, cancelled: the tester opens its
    // default device name. A failure names the step that went wrong.
    testing::AssertionResult OpenDefaultDevice();

    // Waits until the control shows `text`: for what an event handler of the tester writes. False
    // when it did not within the bound; the control's last text is then in the failure message.
    testing::AssertionResult ShowsText(const std::string& control, const std::string& text,
                                       DWORD boundMs = 10000);

  private:
    std::vector<std::wstring> libraries_;
    std::unique_ptr<TesterLaunch> launch_;
    FormDriver* form_ = nullptr;
};

}  // namespace harness
