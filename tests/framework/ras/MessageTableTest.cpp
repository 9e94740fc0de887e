// Entries as the event viewer shows them: the message table compiled into this program, rendered
// with insertion strings in English and in Japanese.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "RasTestMessages.h"
#include "framework/ras/EventText.h"
#include "framework/ras/KvRAS.h"
#include "platform/win32/Strings.h"
#include "tests/framework/ras/RasTestSupport.h"
#include "tests/harness/DeviceProfile.h"

namespace {

constexpr LANGID kEnglish = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
constexpr LANGID kJapanese = MAKELANGID(LANG_JAPANESE, SUBLANG_DEFAULT);

// The message in one language with the insertion strings, as FormatMessage renders it from this
// program's table; "<none>" when there is no such message.
std::wstring Render(DWORD id, LANGID language, const std::vector<std::wstring>& insertions) {
    // Each argument points at a wide string in insertions, which outlives the call. With
    // FORMAT_MESSAGE_ARGUMENT_ARRAY, this DWORD_PTR array takes the place of the va_list, and %1,
    // %2 and so on index into it.
    std::vector<DWORD_PTR> arguments;
    for (const std::wstring& text : insertions)
        arguments.push_back(reinterpret_cast<DWORD_PTR>(text.c_str()));
    wchar_t* buffer = nullptr;
    // The message is looked up in this program's own module, and the system allocates the buffer,
    // which LocalFree releases.
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ARGUMENT_ARRAY | FORMAT_MESSAGE_ALLOCATE_BUFFER,
        ::GetModuleHandleW(nullptr), id, language, reinterpret_cast<wchar_t*>(&buffer), 0,
        reinterpret_cast<va_list*>(arguments.data()));
    // FormatMessage returns 0 when the table has no message with this id in this language.
    if (length == 0) return L"<none>";
    std::wstring text(buffer, length);
    ::LocalFree(buffer);
    return text;
}

std::wstring W(const char* utf8) {
    return platform::WideFromUtf8(utf8);
}

// One rendering: message id, language, UTF-8 insertions and the exact expected text with its CRLF
// ends; name becomes the test's name.
struct RenderCase {
    const char* name;
    DWORD id;
    LANGID language;
    std::vector<const char*> insertions;  // UTF-8
    const char* expected;                 // UTF-8
};

class MessageTableTest : public testing::TestWithParam<RenderCase> {};

TEST_P(MessageTableTest, RendersWithInsertions) {
    const RenderCase& c = GetParam();
    std::vector<std::wstring> insertions;
    for (const char* text : c.insertions) insertions.push_back(W(text));
    EXPECT_EQ(Render(c.id, c.language, insertions), W(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    BothLanguages, MessageTableTest,
    testing::Values(
        RenderCase{"StepFailedEnglish",
                   MSG_STEP_FAILED,
                   kEnglish,
                   {"COM3", "Drawer1 Cash Drawer", "Opening Drawer"},
                   "Opening Drawer failed on Drawer1 Cash Drawer connected to COM3.\r\n"},
        RenderCase{"StepFailedJapanese",
                   MSG_STEP_FAILED,
                   kJapanese,
                   {"COM3", "Drawer1キャッシュドロア", "ドロアオープン"},
                   "COM3に接続されたDrawer1キャッシュドロアでドロアオープンの実行に失敗しました.\r\n"},
        RenderCase{"NoAnswerEnglish",
                   MSG_NO_ANSWER,
                   kEnglish,
                   {"COM1", "PSU1 Power Supply Unit"},
                   "No message from the control device of PSU1 Power Supply Unit connected to COM1.\r\n"},
        RenderCase{"NoAnswerJapaneseTwoLines",
                   MSG_NO_ANSWER,
                   kJapanese,
                   {"COM1", "PSU1電源装置"},
                   "COM1に接続されたPSU1電源装置の制御装置から応答がありません.\r\n\r\n"
                   "初期調査対象:ハードウェア\r\n"},
        RenderCase{"UnknownId", 0xC0000999, kEnglish, {}, "<none>"}),
    [](const testing::TestParamInfo<RenderCase>& info) { return info.param.name; });

// An entry written through CKvRAS, rendered in the system's language as the event viewer would:
// insertion strings taken from the ANSI code page, the message in English, or Japanese on 932.
std::wstring ReportAndRender(const std::string& device) {
    // The profile enables the event log, so a level 1 report is written; the profile is removed
    // when the function returns.
    harness::DeviceProfile profile(rastest::kDeviceClass, device, "RasTest.Dummy");
    profile.SetString("EventLog", "Enable");
    rastest::CapturedLog log;
    CKvRAS statistics(log.Factory());
    // LocalizedText picks one of the two texts; the two tests below expect the English one outside
    // the Japanese code page and the Japanese one on it.
    const std::string display = ras::LocalizedText(" Handheld Scanner", u8"タッチスキャナ");
    // Open answers 0 on success; a failure returns a text no expectation can match.
    if (statistics.Open(rastest::kDeviceClass, device.c_str(), display.c_str(), "\\\\.\\COM3",
                        "RasTestSource", nullptr, 0, nullptr, nullptr) != 0)
        return L"<open failed>";
    const std::string step = ras::LocalizedText("to get claim", u8"クレーム取得");
    const char* const strings[] = {step.c_str()};
    // An error entry at level 1 with one step string; besides the result, exactly one captured
    // entry is required.
    if (statistics.ReportEvent(1, EVENTLOG_ERROR_TYPE, MSG_STEP_FAILED, 0, nullptr, 1, strings) != 0 ||
        log.entries.size() != 1)
        return L"<not reported>";

    std::vector<std::wstring> insertions;
    // The captured strings are ANSI, so they are widened with the system code page before
    // rendering.
    for (const std::string& text : log.entries[0].insertions)
        insertions.push_back(platform::WideFromAnsi(text));
    // The language follows the ANSI code page, as the event viewer's rendering would.
    const LANGID language = ::GetACP() == ras::kJapaneseCodePage ? kJapanese : kEnglish;
    return Render(log.entries[0].eventId, language, insertions);
}

TEST(EventLogEntryTest, EnglishOutsideCodePage932) {
    // Each test needs a given code page and asserts it first, so a run under the other page fails
    // plainly instead of comparing the wrong texts.
    ASSERT_NE(::GetACP(), ras::kJapaneseCodePage);
    const std::string device = rastest::UniqueDeviceName("Render");
    // Expected: the step, the device name followed by the display text, and the port without its
    // "\\.\" prefix.
    EXPECT_EQ(ReportAndRender(device),
              W(("to get claim failed on " + device + " Handheld Scanner connected to COM3.\r\n").c_str()));
}

TEST(EventLogEntryCp932Test, JapaneseOnCodePage932) {
    ASSERT_EQ(::GetACP(), ras::kJapaneseCodePage) << "run with LC_ALL=ja_JP.UTF-8";
    const std::string device = rastest::UniqueDeviceName("Render");
    EXPECT_EQ(ReportAndRender(device),
              W((u8"COM3に接続された" + device + u8"タッチスキャナでクレーム取得の実行に失敗しました.\r\n")
                    .c_str()));
}

}  // namespace
