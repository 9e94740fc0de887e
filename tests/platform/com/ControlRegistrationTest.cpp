// Registration of a file serving controls: regsvr32 writes the type library and the keys a
// container looks for and removes them again; a file whose type library cannot be registered
// registers no class, and one whose type library cannot be unregistered keeps its classes.
#include <gtest/gtest.h>
#include <windows.h>
#include <olectl.h>

#include <optional>
#include <string>

#include "platform/com/ControlRegistration.h"
#include "platform/com/DispatchDriver.h"
#include "platform/com/ServerModule.h"
#include "tests/harness/ChildProcess.h"
#include "tests/harness/HeadlessContainer.h"
#include "tests/platform/com/TestControl.h"

namespace {

using platform::ClsidToString;

// The value `name` (null: the default) of HKEY_CLASSES_ROOT\<key>; nullopt when the key or the
// value is missing.
std::optional<std::wstring> ClassesValue(const std::wstring& key, const wchar_t* name = nullptr) {
    // The size passed to RegGetValueW is in bytes, not characters; a value too long for the
    // buffer, or of a type other than REG_SZ, fails and gives nullopt.
    wchar_t value[512];
    DWORD size = sizeof(value);
    if (::RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), name, RRF_RT_REG_SZ, nullptr, value, &size) !=
        ERROR_SUCCESS) {
        return std::nullopt;
    }
    return std::wstring(value);
}

// This returns false for a missing value and for text shorter than the ending.
bool EndsWith(const std::optional<std::wstring>& text, const std::wstring& end) {
    return text && text->size() >= end.size() &&
           text->compare(text->size() - end.size(), end.size(), end) == 0;
}

TEST(ControlRegistrationTest, Regsvr32RegistersTheControlForContainersAndRemovesIt) {
    const std::wstring control = L"CLSID\\" + ClsidToString(testcontrol::kControl);
    const std::wstring library = L"TypeLib\\" + ClsidToString(testcontrol::kLibrary) + L"\\1.0";
    const std::wstring page = L"CLSID\\" + ClsidToString(testcontrol::kPage);
    // Regsvr32 returns the exit code of the child process, and 0 means success.
    ASSERT_EQ(harness::Regsvr32(L"TestControl.dll"), 0u);

    struct Key {
        std::wstring key;
        const wchar_t* name;
        std::optional<std::wstring> value;  // nullopt: only that it exists
    };
    const Key keys[] = {
        {control, nullptr, L"Tally Test Control"},
        {control + L"\\InprocServer32", L"ThreadingModel", L"Apartment"},
        {control + L"\\ProgID", nullptr, testcontrol::kProgId},
        {control + L"\\Control", nullptr, std::wstring()},
        {control + L"\\MiscStatus", nullptr, L"0"},
        {control + L"\\MiscStatus\\1", nullptr, L"132497"},
        {control + L"\\TypeLib", nullptr, ClsidToString(testcontrol::kLibrary)},
        {control + L"\\Version", nullptr, L"1.0"},
        {std::wstring(testcontrol::kProgId) + L"\\CLSID", nullptr, ClsidToString(testcontrol::kControl)},
        {page + L"\\InprocServer32", L"ThreadingModel", L"Apartment"},
        {page + L"\\ProgID", nullptr, testcontrol::kPageProgId},
        {library, nullptr, L"Test control"},
    };
    for (const Key& key : keys) {
        // The key is narrowed character by character only to label a failure.
        EXPECT_EQ(ClassesValue(key.key, key.name), key.value) << std::string(key.key.begin(), key.key.end());
    }
    // The server path is a full path, so only its end is compared.
    EXPECT_TRUE(EndsWith(ClassesValue(control + L"\\InprocServer32"), L"TestControl.dll"));
    EXPECT_TRUE(EndsWith(ClassesValue(control + L"\\ToolboxBitmap32"), L"TestControl.dll, 1"));

    {
        // Created by its ProgID and activated as a form does, in the library just registered.
        harness::HeadlessContainer container;
        // Creating by ProgID goes through the keys just written.
        ASSERT_EQ(container.Create(testcontrol::kProgId), S_OK);
        ASSERT_EQ(container.Activate(), S_OK);
        platform::UniqueVariant taken;
        ASSERT_EQ(platform::DispatchDriver(container.Dispatch().Get())
                      .CallMethod(L"Notify", {platform::ByValue(31)}, &taken),
                  S_OK);
        // The result 1 means the one sink advised during activation received the event.
        EXPECT_EQ(taken.AsLong(), 1);
        ASSERT_EQ(container.Events().Received().size(), 1u);
        EXPECT_EQ(container.Events().Received()[0].numbers, std::vector<long>{31});
    }

    // The second argument asks regsvr32 to unregister.
    ASSERT_EQ(harness::Regsvr32(L"TestControl.dll", true), 0u);
    for (const std::wstring& gone : {control, page, std::wstring(testcontrol::kProgId), library}) {
        HKEY key = nullptr;
        // ERROR_FILE_NOT_FOUND specifically is expected, so an access failure does not count as
        // removal.
        EXPECT_EQ(::RegOpenKeyExW(HKEY_CLASSES_ROOT, gone.c_str(), 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND)
            << std::string(gone.begin(), gone.end());
        if (key != nullptr) ::RegCloseKey(key);
    }
}

// The control module of this test program (its own type library is resource 1), under a class of
// its own so that it never meets TestControl.dll's keys.
class ControlRegistrationStepsTest : public ::testing::Test {
  protected:
    // kClass is a class of its own, so these tests never read or remove TestControl.dll's keys.
    static constexpr CLSID kClass = {
        0x5A1C0D15, 0x7E2B, 0x4C61, {0x9A, 0x3F, 0x0B, 0x1D, 0x2C, 0x3E, 0x4F, 0x50}};

    // The 1 and 0 after the library GUID match the version that TearDown passes to
    // UnRegisterTypeLib; the one class entry carries kClass, its ProgID and its name.
    platform::ControlModule Module(const GUID& library) const {
        return {library,
                1,
                0,
                {{{kClass, L"Tally.TestControlSteps", L"Steps"}, testcontrol::kMiscStatus, 1}},
                {}};
    }
    bool ClassRegistered() const { return ClassesValue(L"CLSID\\" + ClsidToString(kClass)).has_value(); }

    // TearDown removes both the class and the type library whatever the test left, ignoring the
    // results, since a failing case may have registered nothing.
    void TearDown() override {
        platform::UnregisterServerClass({kClass, L"Tally.TestControlSteps", L"Steps"});
        ::UnRegisterTypeLib(testcontrol::kLibrary, 1, 0, LOCALE_NEUTRAL,
                            sizeof(void*) == 8 ? SYS_WIN64 : SYS_WIN32);
    }
};

TEST_F(ControlRegistrationStepsTest, NoClassWithoutItsTypeLibrary) {
    wchar_t system[MAX_PATH];
    ::GetSystemDirectoryW(system, MAX_PATH);
    const GUID otherLibrary = {0x5A1C0D1F, 0x7E2B, 0x4C61, {0x9A, 0x3F, 0x0B, 0x1D, 0x2C, 0x3E, 0x4F, 0x50}};
    struct Case {
        const char* name;
        std::wstring path;
        GUID library;
    };
    // The three paths have no type library, no file at all, and a type library that is not the one
    // the module names.
    const Case cases[] = {
        {"a file without a type library", std::wstring(system) + L"\\kernel32.dll", testcontrol::kLibrary},
        {"no file", std::wstring(), testcontrol::kLibrary},
        {"a type library other than the one the classes name", platform::ServerModule::Path(), otherLibrary},
    };
    for (const Case& c : cases) {
        // Every case must fail with SELFREG_E_TYPELIB rather than a generic error.
        EXPECT_EQ(platform::RegisterControlModule(Module(c.library), c.path), SELFREG_E_TYPELIB) << c.name;
        EXPECT_FALSE(ClassRegistered()) << c.name;
        // Not even the type library key may be left behind, including in the third case, where the
        // file does hold a type library.
        EXPECT_FALSE(ClassesValue(L"TypeLib\\" + ClsidToString(testcontrol::kLibrary) + L"\\1.0").has_value())
            << c.name << ": nothing registered";
    }
}

TEST_F(ControlRegistrationStepsTest, ClassesStayWhenTheTypeLibraryCannotBeUnregistered) {
    ASSERT_EQ(platform::RegisterControlModule(Module(testcontrol::kLibrary), platform::ServerModule::Path()),
              S_OK);
    ASSERT_TRUE(ClassRegistered());
    // The type library is removed behind the module's back, so the module's own attempt to
    // unregister it fails.
    ASSERT_EQ(::UnRegisterTypeLib(testcontrol::kLibrary, 1, 0, LOCALE_NEUTRAL,
                                  sizeof(void*) == 8 ? SYS_WIN64 : SYS_WIN32),
              S_OK);
    EXPECT_EQ(platform::UnregisterControlModule(Module(testcontrol::kLibrary)), SELFREG_E_TYPELIB);
    // After that failure the class keys are kept; TearDown then removes them.
    EXPECT_TRUE(ClassRegistered());
}

}  // namespace
