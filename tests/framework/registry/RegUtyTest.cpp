/*
 * Tests CRegUty's typed readers and SetString against real values under HKEY_CURRENT_USER. The
 * fixture writes values through the registry API with its own handle and reads raw type and bytes
 * back with Stored, so CRegUty is checked against what is actually stored. Each test opens its own
 * CRegUty and also covers the reader's behaviour with no key, after Close and after a failed Open.
 */
#include "framework/registry/RegUty.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

constexpr const char* kParentKey = "Software\\TallyraTest";

// A scratch key of its own under HKEY_CURRENT_USER for each test, removed afterwards.
class RegUtyTest : public testing::Test {
  protected:
    void SetUp() override {
        // The process id plus the test name keeps keys apart between tests and between test
        // programs running at once.
        path_ = std::string(kParentKey) + "\\RegUty_" + std::to_string(::GetCurrentProcessId()) + "_" +
                testing::UnitTest::GetInstance()->current_test_info()->name();
        ASSERT_EQ(::RegCreateKeyExA(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                    writer_.Receive(), nullptr),
                  ERROR_SUCCESS);
    }
    void TearDown() override {
        writer_.Reset();
        ::RegDeleteTreeA(HKEY_CURRENT_USER, path_.c_str());
        ::RegDeleteKeyA(HKEY_CURRENT_USER, kParentKey);  // only succeeds once no other test uses it
    }

    void Write(const char* name, DWORD type, const void* data, DWORD size) {
        ASSERT_EQ(::RegSetValueExA(writer_.Get(), name, 0, type, static_cast<const BYTE*>(data), size),
                  ERROR_SUCCESS);
    }
    void WriteText(const char* name, const std::string& text) {
        // The size includes the terminating zero.
        Write(name, REG_SZ, text.c_str(), static_cast<DWORD>(text.size() + 1));
    }
    void WriteDword(const char* name, DWORD value) { Write(name, REG_DWORD, &value, sizeof value); }

    // Type and raw bytes of a value, as written.
    std::pair<DWORD, std::string> Stored(const char* name) {
        DWORD type = 0;
        DWORD size = 0;
        // A missing value returns a type of 0 and no data, which tests use to check that nothing
        // was written.
        if (::RegQueryValueExA(writer_.Get(), name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
            return {};
        std::string data(size, '\0');
        ::RegQueryValueExA(writer_.Get(), name, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size);
        // The second query sets size to the number of bytes actually copied.
        data.resize(size);
        return {type, data};
    }

    LONG OpenForReading(CRegUty& reg) { return reg.Open(HKEY_CURRENT_USER, path_.c_str(), KEY_READ); }

    std::string path_;
    platform::UniqueRegKey writer_;
};

struct Expected {
    const char* name;
    bool boolean;
    bool boolDefTrue;
    int32_t number;
    int32_t numberDefMinus1;
    std::optional<std::string> text;
};

TEST_F(RegUtyTest, ReadersTypeEachValue) {
    WriteDword("DwordOne", 1);
    WriteDword("DwordZero", 0);
    WriteDword("DwordMax", 0xFFFFFFFF);
    WriteText("Text300", "300");
    WriteText("TextAbc", "abc");
    WriteText("TextTrue", "true");
    WriteText("TextEmpty", "");
    Write("TextSizeZero", REG_SZ, nullptr, 0);
    Write("Binary", REG_BINARY, "T12", 3);
    Write("DwordTooLong", REG_DWORD, "\1\0\0\0\0\0\0\0", 8);
    const std::string longText(5000, 'x');
    WriteText("TextLong", longText);

    // A DWORD reads as its value cast to int32 (0xFFFFFFFF gives -1) and as true when nonzero.
    // Text reads as a number when it is digits, otherwise 0, and as true only for "true".
    // GetString returns only REG_SZ data. A zero-size REG_SZ, REG_BINARY and an 8-byte REG_DWORD
    // all count as missing, so each reader gives its default: false or true, 0 or -1, nullopt.
    // Text of 5000 characters comes back whole.
    const Expected cases[] = {
        {"Missing", false, true, 0, -1, std::nullopt},   {"DwordOne", true, true, 1, 1, std::nullopt},
        {"DwordZero", false, false, 0, 0, std::nullopt}, {"DwordMax", true, true, -1, -1, std::nullopt},
        {"Text300", false, false, 300, 300, "300"},
        {"TextAbc", false, false, 0, 0, "abc"},          {"TextTrue", true, true, 0, 0, "true"},
        {"TextEmpty", false, false, 0, 0, ""},           {"TextSizeZero", false, true, 0, -1, std::nullopt},
        {"Binary", false, true, 0, -1, std::nullopt},    {"DwordTooLong", false, true, 0, -1, std::nullopt},
        {"TextLong", false, false, 0, 0, longText},
    };
    CRegUty reg;
    ASSERT_EQ(OpenForReading(reg), ERROR_SUCCESS);
    for (const Expected& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(reg.GetBool(c.name), c.boolean);
        EXPECT_EQ(reg.GetBoolDefTrue(c.name), c.boolDefTrue);
        EXPECT_EQ(reg.GetLong(c.name), c.number);
        EXPECT_EQ(reg.GetLongDefMinus1(c.name), c.numberDefMinus1);
        EXPECT_EQ(reg.GetString(c.name), c.text);
    }
}

TEST_F(RegUtyTest, WithoutKeyReadersGiveDefaultsAndSetStringAnswers101) {
    WriteText("Text300", "300");
    CRegUty reg;
    auto expectNoKey = [&reg] {
        EXPECT_FALSE(reg.GetBool("Text300"));
        EXPECT_TRUE(reg.GetBoolDefTrue("Text300"));
        EXPECT_EQ(reg.GetLong("Text300"), 0);
        EXPECT_EQ(reg.GetLongDefMinus1("Text300"), -1);
        EXPECT_EQ(reg.GetString("Text300"), std::nullopt);
        EXPECT_EQ(reg.SetString("New", "x"), 101);
    };
    // Checked three times: before any Open, after Close, and after a failed Open.
    expectNoKey();

    ASSERT_EQ(OpenForReading(reg), ERROR_SUCCESS);
    EXPECT_EQ(reg.GetLong("Text300"), 300);
    reg.Close();
    expectNoKey();

    ASSERT_EQ(OpenForReading(reg), ERROR_SUCCESS);
    // A failed Open of an absent subkey must also drop the key opened just before it, so the
    // checks that follow see no key.
    EXPECT_EQ(reg.Open(HKEY_CURRENT_USER, (path_ + "\\Absent").c_str(), KEY_READ), ERROR_FILE_NOT_FOUND);
    expectNoKey();
    EXPECT_EQ(Stored("New").first, 0u) << "nothing written without a key";
}

TEST_F(RegUtyTest, SetStringWritesTextWithTerminator) {
    WriteText("Existing", "old");
    CRegUty reg;
    ASSERT_EQ(reg.Open(HKEY_CURRENT_USER, path_.c_str(), KEY_READ | KEY_WRITE), ERROR_SUCCESS);

    EXPECT_EQ(reg.SetString("Created", "C:\\stat.txt"), 0);
    // The stored size is 12: the 11 characters plus the terminator.
    EXPECT_EQ(Stored("Created"), std::make_pair(DWORD{REG_SZ}, std::string("C:\\stat.txt", 12)));

    // Only the text before an embedded zero is written: "new\0tail" stores "new" and one
    // terminator, 4 bytes in all.
    EXPECT_EQ(reg.SetString("Existing", std::string("new\0tail", 8)), 0);
    EXPECT_EQ(Stored("Existing"), std::make_pair(DWORD{REG_SZ}, std::string("new", 4)));

    EXPECT_EQ(reg.SetString("Empty", ""), 0);
    // An empty string is written as text and reads back as empty text, unlike a zero-size value,
    // which reads as missing.
    EXPECT_EQ(reg.GetString("Empty"), "");
}

TEST_F(RegUtyTest, SetStringLeavesOtherTypesAndFailedWritesAt111) {
    WriteDword("Number", 5);
    WriteText("Text", "keep");
    {
        CRegUty reg;
        ASSERT_EQ(reg.Open(HKEY_CURRENT_USER, path_.c_str(), KEY_READ | KEY_WRITE), ERROR_SUCCESS);
        // SetString does not replace a value of another type: it returns 111, and the DWORD 5
        // keeps its type and bytes.
        EXPECT_EQ(reg.SetString("Number", "7"), 111);
        EXPECT_EQ(Stored("Number"), std::make_pair(DWORD{REG_DWORD}, std::string("\5\0\0\0", 4)));
    }
    {
        CRegUty readOnly;
        ASSERT_EQ(OpenForReading(readOnly), ERROR_SUCCESS);
        // The key was opened with KEY_READ only, so the write fails with 111 and the text stays as
        // it was.
        EXPECT_EQ(readOnly.SetString("Text", "changed"), 111);
        EXPECT_EQ(readOnly.GetString("Text"), "keep");
    }
}

}  // namespace
