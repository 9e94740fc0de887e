// DrawerPowerService.dll as an installer and the event viewer see it: its registration and its
// message table in English and Japanese.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/win32/Handles.h"
#include "platform/win32/Registry.h"
#include "platform/win32/Strings.h"
#include "tests/harness/ChildProcess.h"

namespace {

// The three classes' registry keys, in the same order as the ProgIDs checked against them below.
const wchar_t* const kClassKeys[] = {
    L"CLSID\\{2E0747C5-AF9A-11D0-B4EF-DA340794920C}",
    L"CLSID\\{3DD452A1-C7D9-11D0-8B14-444553540000}",
    L"CLSID\\{9C1784A1-B7F2-11D0-8B14-444553540000}",
};

// The options go straight before the quoted path, so any option must end in a space, as "/u "
// does. The result is regsvr32's exit code, which is 0 on success.
DWORD Regsvr32(const std::wstring& options) {
    return harness::RunAndWait(L"regsvr32.exe /s " + options + L"\"" +
                               harness::BesideThisProgram(L"DrawerPowerService.dll") + L"\"");
}

bool KeyExists(HKEY root, const std::wstring& path) {
    HKEY key = nullptr;
    if (::RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    ::RegCloseKey(key);
    return true;
}

// The size passed is one character short of the zeroed buffer, so a terminator always fits after
// the longest value read. Any failure, a missing key or value included, gives an empty string. A
// null name reads the key's default value.
std::wstring ReadString(HKEY root, const std::wstring& path, const wchar_t* name) {
    wchar_t value[512] = {};
    DWORD size = sizeof(value) - sizeof(wchar_t);
    if (::RegGetValueW(root, path.c_str(), name, RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS)
        return L"";
    return value;
}

// Each class needs the Apartment threading model and its own ProgID, and the event log needs a
// source key for the service.
TEST(DrawerPowerLibrary, RegistersItsThreeClassesAndUnregistersThemWhole) {
    ASSERT_EQ(Regsvr32(L""), 0u);
    const std::wstring progIds[] = {L"OPOS.CashDrawer.DrawerPowerService.CashDrawer.1",
                                    L"OPOS.CashDrawer.DrawerPowerService.CashDrawer.2",
                                    L"Korvane.PSU.DrawerPowerService.PSU.1"};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, std::wstring(kClassKeys[i]) + L"\\InProcServer32",
                             L"ThreadingModel"),
                  L"Apartment");
        EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, std::wstring(kClassKeys[i]) + L"\\ProgID", nullptr),
                  progIds[i]);
    }
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE,
                          L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\DrawerPowerService"));

    // Something an installer added below a class key goes with it.
    HKEY extra = nullptr;
    // A nested key of the test's own below the first class shows that unregistering removes whole
    // subtrees, not only the keys it wrote.
    ASSERT_EQ(::RegCreateKeyExW(HKEY_CLASSES_ROOT, (std::wstring(kClassKeys[0]) + L"\\Added\\Deeper").c_str(),
                                0, nullptr, 0, KEY_WRITE, nullptr, &extra, nullptr),
              ERROR_SUCCESS);
    ::RegCloseKey(extra);
    EXPECT_EQ(Regsvr32(L"/u "), 0u);
    for (const wchar_t* key : kClassKeys) EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, key)) << key;

    // The other tests of this program use the library.
    EXPECT_EQ(Regsvr32(L""), 0u);
}

// The message table: every entry in both languages, with the insertion strings in place.
std::wstring Render(HMODULE module, DWORD id, WORD language) {
    // FORMAT_MESSAGE_ARGUMENT_ARRAY reads these as %1, %2 and %3: the port, the device name and
    // the step's name.
    DWORD_PTR arguments[] = {reinterpret_cast<DWORD_PTR>(L"COM10"),
                             reinterpret_cast<DWORD_PTR>(L"Drawer1 Cash Drawer"),
                             reinterpret_cast<DWORD_PTR>(L"STEP")};
    wchar_t text[2048] = {};
    // The language ID is built from the primary language with its default sublanguage. A failed
    // call returns 0, which yields an empty string, so the test's comparison fails.
    const DWORD length = ::FormatMessageW(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ARGUMENT_ARRAY, module,
                                          id, MAKELANGID(language, SUBLANG_DEFAULT), text, 2048,
                                          reinterpret_cast<va_list*>(arguments));
    return std::wstring(text, length);
}

// The library is loaded as a data file, so none of its code runs; UniqueModule frees it at the end
// of the test.
TEST(DrawerPowerLibrary, MessagesInEnglishAndJapanese) {
    const platform::UniqueModule module(::LoadLibraryExW(
        harness::BesideThisProgram(L"DrawerPowerService.dll").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE));
    ASSERT_NE(module.Get(), nullptr);
    struct Case {
        DWORD id;
        const char* english;
        const char* japaneseStart;  // UTF-8
    };
    // The top bits of each ID give its severity: 0x4 informational, 0x8 warning and 0xC error.
    const Case cases[] = {
        {0x400001F5, "DUMP Switch pushed on Drawer1 Cash Drawer connected to COM10.",
         u8"COM10に接続されたDrawer1 Cash DrawerからDUMP"},
        {0x400001FB, "Application issued Soft-Dump to Drawer1 Cash Drawer connected to COM10.",
         u8"COM10に接続された"},
        {0x800001F6, "Power Fail occurred on Drawer1 Cash Drawer connected to COM10.", u8"COM10に接続された"},
        {0x800001FA, "ShutDown occurred on Drawer1 Cash Drawer connected  to COM10.", u8"COM10に接続された"},
        {0xC000006A, "STEP error occurred on Drawer1 Cash Drawer connected to COM10.",
         u8"COM10に接続されたDrawer1 Cash DrawerでSTEPのエラー"},
        {0xC000006B, "No message from the control device of Drawer1 Cash Drawer connected to COM10.",
         u8"COM10に接続された"},
        {0xC000006F, "STEP failed on Drawer1 Cash Drawer connected to COM10.",
         u8"COM10に接続されたDrawer1 Cash DrawerでSTEPの実行に失敗"},
        {0xC0000070, "Timeout occurred in waiting STEP on Drawer1 Cash Drawer connected to COM10.",
         u8"COM10に接続された"},
        {0xC00001F4, "FAN Alarm occurred on Drawer1 Cash Drawer connected to COM10.", u8"COM10に接続された"},
        {0xC00001F7, "Low Battery Alarm occurred on Drawer1 Cash Drawer connected to COM10.",
         u8"COM10に接続された"},
        {0xC00001F8, "Low CMOS Battery Alarm occurred on Drawer1 Cash Drawer connected  to COM10.",
         u8"COM10に接続された"},
        {0xC00001F9, "Charge Low Alarm occurred on Drawer1 Cash Drawer connected to COM10.",
         u8"COM10に接続された"},
        {0xC00001FC, "Error occurred on Drawer1 Cash Drawer connected to COM10.", u8"COM10に接続された"},
        {0xC00001FD, "CPU FAN Alarm occurred on Drawer1 Cash Drawer connected to COM10.",
         u8"COM10に接続された"},
        {0xC00001FE, "Power FAN Alarm occurred on Drawer1 Cash Drawer connected to COM10.",
         u8"COM10に接続された"},
        {0xC00001FF, "Chassis FAN Alarm occurred on Drawer1 Cash Drawer connected to COM10.",
         u8"COM10に接続された"},
    };
    for (const Case& c : cases) {
        // The English text must match in full, with the CR LF that ends each message-table entry.
        EXPECT_EQ(Render(module.Get(), c.id, LANG_ENGLISH), platform::WideFromUtf8(c.english) + L"\r\n")
            << std::hex << c.id;
        const std::wstring japanese = Render(module.Get(), c.id, LANG_JAPANESE);
        // rfind at position 0 tests only whether the Japanese text starts with the expected
        // prefix.
        EXPECT_EQ(japanese.rfind(platform::WideFromUtf8(c.japaneseStart), 0), 0u) << std::hex << c.id;
    }
}

}  // namespace
