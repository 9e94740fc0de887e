// The fixed property page: its caption and size from the module's resources, its dialog made as a
// child of the frame's window and gone when deactivated, and shown in the property frame that a
// container opens for the control.
#include <gtest/gtest.h>
#include <windows.h>
#include <olectl.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/com/ClassFactory.h"
#include "platform/com/PropertyPage.h"
#include "tests/harness/PropertyFrame.h"
#include "tests/platform/com/TestControl.h"

namespace {

using platform::ComPtr;

const platform::PropertyPageDescription kPage{testcontrol::kPage, testcontrol::kPageDialog,
                                              testcontrol::kPageCaption};

ComPtr<IPropertyPage> NewPage() {
    ComPtr<IPropertyPage> page;
    EXPECT_EQ(platform::CreatePropertyPage(kPage, IID_IPropertyPage, page.ReceiveVoid()), S_OK);
    return page;
}

// Dialogs need a display (headless Wine makes none): these run in the program's second run on a
// virtual display.
TEST(PropertyPageTest, CaptionAndSizeComeFromTheResources) {
    if (!harness::DisplayAvailable()) GTEST_SKIP() << "no display";
    auto page = NewPage();
    PROPPAGEINFO info{};
    ASSERT_EQ(page->GetPageInfo(&info), S_OK);
    ASSERT_NE(info.pszTitle, nullptr);
    EXPECT_STREQ(info.pszTitle, L"General");
    ::CoTaskMemFree(info.pszTitle);
    // 250 x 62 dialog units: wide and low, whatever the font's pixels.
    EXPECT_GT(info.size.cx, 250);
    EXPECT_GT(info.size.cy, 62);
    EXPECT_GT(info.size.cx, 3 * info.size.cy);
}

TEST(PropertyPageTest, DialogLivesFromActivateToDeactivate) {
    if (!harness::DisplayAvailable()) GTEST_SKIP() << "no display";
    // The frame's window.
    platform::UniqueWindow frame(
        ::CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 400, 200, HWND_MESSAGE, nullptr, nullptr, nullptr));
    ASSERT_TRUE(frame.Valid());
    auto page = NewPage();
    const auto control = testcontrol::MakeTestControl();
    IUnknown* objects[] = {control.Get()};
    ASSERT_EQ(page->SetObjects(1, objects), S_OK);
    const RECT position{5, 6, 305, 106};
    ASSERT_EQ(page->Activate(frame.Get(), &position, FALSE), S_OK);
    EXPECT_EQ(page->Activate(frame.Get(), &position, FALSE), E_UNEXPECTED) << "already active";

    HWND dialog = ::GetWindow(frame.Get(), GW_CHILD);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(harness::ChildWindowTexts(dialog), std::vector<std::wstring>{L"Test control page"});
    RECT placed{};
    ::GetWindowRect(dialog, &placed);
    EXPECT_EQ(placed.right - placed.left, 300);
    EXPECT_EQ(page->Show(SW_SHOW), S_OK);
    EXPECT_EQ(page->IsPageDirty(), S_FALSE);
    EXPECT_EQ(page->Apply(), S_OK);

    ASSERT_EQ(page->Deactivate(), S_OK);
    EXPECT_FALSE(::IsWindow(dialog));
    EXPECT_EQ(page->Show(SW_SHOW), E_UNEXPECTED);
    ASSERT_EQ(page->SetObjects(0, nullptr), S_OK);
}

// The control's page in the frame a container opens, showing its fixed text.
TEST(PropertyFrameTest, ControlsPageIsShownInTheFrame) {
    if (!harness::DisplayAvailable()) GTEST_SKIP() << "no display";
    // The page class, creatable in this process for the frame.
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(platform::ClassFactory::Create(
                  [](REFIID iid, void** object) { return platform::CreatePropertyPage(kPage, iid, object); },
                  IID_IClassFactory, factory.ReceiveVoid()),
              S_OK);
    DWORD registration = 0;
    ASSERT_EQ(::CoRegisterClassObject(testcontrol::kPage, factory.Get(), CLSCTX_INPROC_SERVER,
                                      REGCLS_MULTIPLEUSE, &registration),
              S_OK);

    auto control = testcontrol::MakeTestControl();
    CAUUID pages{};
    ASSERT_EQ(control.As<ISpecifyPropertyPages>(IID_ISpecifyPropertyPages)->GetPages(&pages), S_OK);
    std::vector<CLSID> ids(pages.pElems, pages.pElems + pages.cElems);
    ::CoTaskMemFree(pages.pElems);

    std::vector<std::wstring> texts;
    const auto shown = harness::ShowPropertyFrame(
        control.Get(), ids, [&](HWND frame) { texts = harness::ChildWindowTexts(frame); });
    ::CoRevokeClassObject(registration);
    EXPECT_EQ(shown.result, S_OK);
    ASSERT_TRUE(shown.inspected);
    EXPECT_NE(std::find(texts.begin(), texts.end(), L"Test control page"), texts.end());
}

}  // namespace
