#include "tests/testers/TesterUiFixture.h"

#include <optional>

namespace harness {

void TesterUiFixture::SetUp() {
    if (!CanCreateWindows()) GTEST_SKIP() << "no display";
    launch_ = std::make_unique<TesterLaunch>(libraries_);
    ASSERT_TRUE(launch_->Registered()) << launch_->Failure();
}

void TesterUiFixture::TearDown() {
    if (launch_) {
        EXPECT_TRUE(launch_->Stop()) << "the tester did not end when its window was closed";
    }
    launch_.reset();
}

void TesterUiFixture::StartTester(const std::wstring& program, const std::string& title) {
    form_ = launch_->Start(program, title);
    ASSERT_NE(form_, nullptr) << launch_->Failure();
}

void TesterUiFixture::OpenDefaultDevice() {
    ASSERT_TRUE(form_->Click("Open"));
    const std::optional<FormDriver::Dialog> name = form_->CancelInput();
    ASSERT_TRUE(name);
    EXPECT_EQ(name->text, "Input DeviceName");
    EXPECT_EQ(name->title, "Device Name");
}

testing::AssertionResult TesterUiFixture::ShowsText(const std::string& control, const std::string& text,
                                                    DWORD boundMs) {
    if (form_->WaitForText(control, text, boundMs)) return testing::AssertionSuccess();
    return testing::AssertionFailure()
           << control << " shows \"" << form_->Text(control) << "\", not \"" << text << "\"";
}

}  // namespace harness
