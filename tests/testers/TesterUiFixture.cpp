/*
 * Gives each test a fresh TesterLaunch: SetUp creates it once a display is known to exist, and
 * TearDown stops the tester and destroys it. The helpers return AssertionResult so the failure
 * message names the step that went wrong.
 */
#include "tests/testers/TesterUiFixture.h"

#include <optional>

namespace harness {

void TesterUiFixture::SetUp() {
    // GTEST_SKIP returns from SetUp, so launch_ stays null and TearDown only resets it.
    if (!CanCreateWindows()) GTEST_SKIP() << "no display";
    launch_ = std::make_unique<TesterLaunch>(libraries_);
    ASSERT_TRUE(launch_->Registered()) << launch_->Failure();
}

void TesterUiFixture::TearDown() {
    if (launch_) {
        EXPECT_TRUE(launch_->Stop()) << "the tester did not end when its window was closed";
        // Runs after the program ended but before launch_ goes, so kept devices can still be
        // inspected.
        AfterTheTesterEnded();
    }
    launch_.reset();
}

void TesterUiFixture::StartTester(const std::wstring& program, const std::string& title) {
    form_ = launch_->Start(program, title);
    ASSERT_NE(form_, nullptr) << launch_->Failure();
}

testing::AssertionResult TesterUiFixture::OpenDefaultDevice() {
    // Needs form_ set by a successful StartTester first.
    if (!form_->Click("Open")) return testing::AssertionFailure() << "Open could not be clicked";
    const std::optional<FormDriver::Dialog> prompt = form_->CancelInput();
    if (!prompt) return testing::AssertionFailure() << "Open showed no input dialog";
    // Both the prompt text and its title must match exactly.
    if (prompt->text != "Input DeviceName" || prompt->title != "Device Name") {
        return testing::AssertionFailure()
               << "the prompt read \"" << prompt->text << "\" titled \"" << prompt->title << "\"";
    }
    return testing::AssertionSuccess();
}

testing::AssertionResult TesterUiFixture::ShowsText(const std::string& control, const std::string& text,
                                                    DWORD boundMs) {
    if (form_->WaitForText(control, text, boundMs)) return testing::AssertionSuccess();
    return testing::AssertionFailure()
           << control << " shows \"" << form_->Text(control) << "\", not \"" << text << "\"";
}

}  // namespace harness
