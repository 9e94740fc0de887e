// CKvRAS on the registry, kernel objects and files of the test prefix.
#include "framework/ras/KvRAS.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "framework/core/ResultCodes.h"
#include "platform/win32/Handles.h"
#include "platform/win32/Strings.h"
#include "tests/framework/ras/RasTestSupport.h"
#include "tests/harness/DeviceProfile.h"

namespace {

// Builds one 40-byte report line as the statistics file holds it: the name padded to 28 columns,
// the value right-aligned in 10, then CRLF. Line("HoursOn", 1) gives "HoursOn", 21 spaces, 9 more
// spaces, "1" and CRLF. A uint32_t has at most 10 digits, so the padding count never goes below
// zero.
std::string Line(const std::string& name, uint32_t value) {
    std::string padded = name;
    padded.resize(28, ' ');
    const std::string field = std::to_string(value);
    return padded + std::string(10 - field.size(), ' ') + field + "\r\n";
}

// Reads the whole file in binary mode so CRLF line ends are compared exactly as written; a missing
// file yields an empty string, which fails the comparison instead of throwing.
std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

// Reads a value straight from the device's key under HKEY_LOCAL_MACHINE, apart from CKvRAS, to
// check what the DirectIO commands stored. The "<no key>" and "<missing>" answers differ from any
// expected value, so a failure shows which step went wrong.
std::string ProfileValue(const std::string& device, const char* name) {
    HKEY key = nullptr;
    const std::string path =
        "SOFTWARE\\OLEforRetail\\ServiceOPOS\\" + std::string(rastest::kDeviceClass) + "\\" + device;
    if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return "<no key>";
    // The key goes to its owner right after opening, so it is closed on both later returns.
    platform::UniqueRegKey owner(key);
    char value[512] = {};
    // One byte less than the buffer, so the zero-filled last byte still ends the text if the
    // stored value has no terminator.
    DWORD size = sizeof value - 1;
    DWORD type = 0;
    if (::RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size) != ERROR_SUCCESS)
        return "<missing>";
    return value;
}

// GetTempPathA returns the folder with a trailing backslash, so the name is appended directly.
std::string TempFile(const std::string& name) {
    char folder[MAX_PATH] = {};
    ::GetTempPathA(MAX_PATH, folder);
    return std::string(folder) + name;
}

// A device with a profile of its own, removed afterwards.
class KvRASTest : public testing::Test {
  protected:
    // device_ is declared before profile_, and members are initialised in declaration order, so
    // the profile is made for the unique name just built. The unique name keeps tests from sharing
    // a key, a mutex or a mapping.
    KvRASTest()
        : device_(rastest::UniqueDeviceName("Dev")),
          profile_(rastest::kDeviceClass, device_, "RasTest.Dummy") {}

    // Opens with the port written as "\\.\COM3" and a display text that follows the device name;
    // the reports test shows how both come out in insertion strings.
    long Open(CKvRAS& ras, const char* moduleName = nullptr) {
        return rastest::OpenDevice(ras, device_, "\\\\.\\COM3", " Test Device", moduleName);
    }
    // Passes data by address, as the COM interface does; a test that needs a null data pointer
    // calls ras.DirectIO itself.
    long DirectIO(CKvRAS& ras, long command, long& data, BSTR* string = nullptr, long conversion = 0) {
        return ras.DirectIO(command, &data, string, conversion);
    }

    std::string device_;
    harness::DeviceProfile profile_;
    // Captures event log writes; liveWriters counts writers not yet released, which shows whether
    // a failed or closed object still holds its event source.
    rastest::CapturedLog log_;
};

TEST_F(KvRASTest, FailedOpenLeavesObjectClosedAndSourceDeregistered) {
    CKvRAS ras(log_.Factory());

    // No device key.
    EXPECT_EQ(rastest::OpenDevice(ras, device_ + "_missing"), OPOS_E_NOEXIST);
    EXPECT_FALSE(ras.IsOpened());
    EXPECT_EQ(log_.liveWriters, 0);

    // A counter name one character short.
    const char* const shortName[] = {"ReadCount                  "};
    // One counter whose name has 27 characters, one short of the 28 a report line gives a name, is
    // refused.
    EXPECT_EQ(ras.Open(rastest::kDeviceClass, device_.c_str(), "", "COM3", "RasTestSource", nullptr, 1,
                       shortName, nullptr),
              OPOS_E_ILLEGAL);
    EXPECT_FALSE(ras.IsOpened());
    EXPECT_EQ(log_.liveWriters, 0);

    {
        // Another kind of object holds the mutex's name: the mutex cannot be made.
        const std::string mutexName = std::string("KvOPOS_RASMutex_") + rastest::kDeviceClass + "_" + device_;
        // CreateMutex fails when a named object of another type already holds the name, which
        // forces the mutex step of Open to fail.
        platform::UniqueHandle squatter(::CreateEventA(nullptr, TRUE, FALSE, mutexName.c_str()));
        ASSERT_TRUE(squatter);
        EXPECT_EQ(Open(ras), OPOS_E_FAILURE);
        EXPECT_FALSE(ras.IsOpened());
        EXPECT_EQ(log_.liveWriters, 0);
        // After a failed open, Close answers that the object is closed.
        EXPECT_EQ(ras.Close(), OPOS_E_CLOSED);
    }

    // Nothing of the failures sticks: the same object opens now.
    EXPECT_EQ(Open(ras), OPOS_SUCCESS);
    EXPECT_EQ(log_.liveWriters, 1);
    // A second Open on an open object is refused and leaves the first open in place.
    EXPECT_EQ(Open(ras), OPOS_E_ILLEGAL);
    EXPECT_TRUE(ras.IsOpened());
    EXPECT_EQ(ras.Close(), OPOS_SUCCESS);
    EXPECT_EQ(log_.liveWriters, 0);
    // The second Close answers closed.
    EXPECT_EQ(ras.Close(), OPOS_E_CLOSED);
}

TEST_F(KvRASTest, ClosedObjectAnswersClosed) {
    CKvRAS ras(log_.Factory());
    long data = 0;
    // Every operation on an object never opened answers closed; the getters, which return values
    // rather than result codes, answer zero.
    EXPECT_EQ(DirectIO(ras, 111, data), OPOS_E_CLOSED);
    EXPECT_EQ(ras.IncrementCounter(0), OPOS_E_CLOSED);
    EXPECT_EQ(ras.SetCounter(0, 1), OPOS_E_CLOSED);
    EXPECT_EQ(ras.GetCounter(0), 0u);
    EXPECT_EQ(ras.GetUserWord(), 0);
    EXPECT_EQ(ras.ReportEvent(0, EVENTLOG_ERROR_TYPE, 1, 0, nullptr, 0, nullptr), OPOS_E_CLOSED);
}

TEST_F(KvRASTest, FirstOpenerReadsTheProfile) {
    // The padded, mixed-case " verbose2 " still names level 3, which VerboseLimit 3 allows;
    // "Memory" gives statistics mode 1. Commands 111 and 113 read the level and the mode back.
    profile_.SetString("EventLog", " verbose2 ")
        .SetDword("VerboseLimit", 3)
        .SetString("Statistics", "Memory");
    CKvRAS ras(log_.Factory());
    ASSERT_EQ(Open(ras), OPOS_SUCCESS);
    long level = 0;
    EXPECT_EQ(DirectIO(ras, 111, level), OPOS_SUCCESS);
    EXPECT_EQ(level, 3);
    long mode = -1;
    EXPECT_EQ(DirectIO(ras, 113, mode), OPOS_SUCCESS);
    EXPECT_EQ(mode, 1);

    // A second opener takes the block as it is, even after the profile changed.
    profile_.SetString("EventLog", "Disable");
    CKvRAS second(log_.Factory());
    ASSERT_EQ(Open(second), OPOS_SUCCESS);
    EXPECT_EQ(DirectIO(second, 111, level), OPOS_SUCCESS);
    EXPECT_EQ(level, 3);
}

TEST_F(KvRASTest, SetEventLogLevelStoresVerboseInProfile) {
    CKvRAS ras(log_.Factory());
    ASSERT_EQ(Open(ras), OPOS_SUCCESS);
    // The high bit asks for the level in the low bits, here 2, to be stored as well; level 2 is
    // written to the profile as "Verbose1".
    long data = static_cast<long>(0x80000002u);
    EXPECT_EQ(DirectIO(ras, 110, data), OPOS_SUCCESS);
    EXPECT_EQ(ProfileValue(device_, "EventLog"), "Verbose1");
    long level = 0;
    EXPECT_EQ(DirectIO(ras, 111, level), OPOS_SUCCESS);
    EXPECT_EQ(level, 2);

    // The profile sets no VerboseLimit and the limit is 1, so level 3 is refused.
    data = 3;  // VerboseLimit is 1
    EXPECT_EQ(DirectIO(ras, 110, data), OPOS_E_ILLEGAL);
    // A null data pointer is refused.
    EXPECT_EQ(ras.DirectIO(110, nullptr, nullptr, 0), OPOS_E_ILLEGAL);
    data = 0;
    // Command 116 is unknown; none of these refusals sets an extended result.
    EXPECT_EQ(DirectIO(ras, 116, data), OPOS_E_ILLEGAL);
    EXPECT_EQ(ras.GetExtendedResult(), 0);
}

TEST_F(KvRASTest, RunTimeFileWithoutNameBecomesDefaultFileInLibraryFolder) {
    CKvRAS ras(log_.Factory());
    // The module name makes the program's own folder the library folder, where a default
    // statistics file goes.
    ASSERT_EQ(Open(ras, "framework_ras_tests.exe"), OPOS_SUCCESS);
    platform::UniqueBstr empty(::SysAllocString(L""));
    // The BSTR is released from its owner because DirectIO may replace it with an answer; it is
    // freed by hand once read.
    BSTR string = empty.Release();
    // Mode 3 takes a file name at run time, and the high bit stores the choice. With an empty name
    // the profile gets "File" with an empty StatFileName, and the block falls back to the default
    // file.
    long data = static_cast<long>(0x80000003u);
    EXPECT_EQ(DirectIO(ras, 112, data, &string), OPOS_SUCCESS);
    EXPECT_EQ(ProfileValue(device_, "Statistics"), "File");
    EXPECT_EQ(ProfileValue(device_, "StatFileName"), "");

    long mode = 0;
    EXPECT_EQ(DirectIO(ras, 113, mode, &string), OPOS_SUCCESS);
    // Reading the mode back gives 2, and the string now holds the default path: the program
    // folder, "RAS", the device name and ".LOG".
    EXPECT_EQ(mode, 2);
    const std::string expected = rastest::ProgramDirectory() + "RAS" + device_ + ".LOG";
    EXPECT_EQ(platform::AnsiFromBstr(string), expected);
    ::SysFreeString(string);

    // The last close writes the statistics file there.
    ASSERT_EQ(ras.IncrementCounter(2), OPOS_SUCCESS);
    EXPECT_EQ(ras.Close(), OPOS_SUCCESS);
    EXPECT_EQ(ReadFile(expected), Line("ReadCount", 0) + Line("ErrorCount", 0) + Line("HoursOn", 1));
    ::DeleteFileA(expected.c_str());
}

TEST_F(KvRASTest, StatisticsFileOutlivesTheLastClose) {
    const std::string file = TempFile("RasTest_" + device_ + ".txt");
    // A full path in the profile, so the file is written exactly there.
    profile_.SetString("Statistics", "File").SetString("StatFileName", file);
    {
        CKvRAS first(log_.Factory()), second(log_.Factory());
        ASSERT_EQ(Open(first), OPOS_SUCCESS);
        ASSERT_EQ(Open(second), OPOS_SUCCESS);
        EXPECT_EQ(first.AddCounter(0, 5), OPOS_SUCCESS);
        EXPECT_EQ(second.IncrementCounter(1), OPOS_SUCCESS);
        EXPECT_EQ(first.Close(), OPOS_SUCCESS);
        // Only the last close of the device writes the file; with the second object still open,
        // nothing has been written yet.
        EXPECT_EQ(::GetFileAttributesA(file.c_str()), INVALID_FILE_ATTRIBUTES);  // the device is still open
        EXPECT_EQ(second.Close(), OPOS_SUCCESS);
    }
    EXPECT_EQ(ReadFile(file), Line("ReadCount", 5) + Line("ErrorCount", 1) + Line("HoursOn", 0));

    // A new first opener loads the counters from the file the last close wrote.
    CKvRAS again(log_.Factory());
    ASSERT_EQ(Open(again), OPOS_SUCCESS);
    EXPECT_EQ(again.GetCounter(0), 5u);
    EXPECT_EQ(again.GetCounter(1), 1u);
    EXPECT_EQ(again.DecrementCounter(0), OPOS_SUCCESS);
    EXPECT_EQ(again.Close(), OPOS_SUCCESS);
    // Each report line is 40 bytes, so the first 40 are the ReadCount line alone.
    EXPECT_EQ(ReadFile(file).substr(0, 40), Line("ReadCount", 4));
    ::DeleteFileA(file.c_str());
}

TEST_F(KvRASTest, ReportAndUpdateThroughBinaryConversion) {
    profile_.SetString("Statistics", "Memory");
    CKvRAS ras(log_.Factory());
    ASSERT_EQ(Open(ras), OPOS_SUCCESS);
    ASSERT_EQ(ras.SetCounter(0, 12), OPOS_SUCCESS);

    // Nibble conversion: every byte of the report as two characters '0' + nibble.
    BSTR string = nullptr;
    // Type 1 asks command 115 to answer the report in the string, which starts out null.
    long type = 1;
    // Conversion 1 turns each report byte into two characters. 'R' is 0x52 and 'e' is 0x65, giving
    // "5265".
    ASSERT_EQ(DirectIO(ras, 115, type, &string, 1), OPOS_SUCCESS);
    const std::string report = Line("ReadCount", 12) + Line("ErrorCount", 0) + Line("HoursOn", 0);
    const std::string nibbles = platform::AnsiFromBstr(string);
    ASSERT_EQ(nibbles.size(), report.size() * 2);
    EXPECT_EQ(nibbles.substr(0, 4), "5265");  // "Re"

    ASSERT_EQ(ras.ClearCounter(0), OPOS_SUCCESS);
    // Command 114 with type 1 reads counters from the string; conversion 1 turns the nibbles back
    // into the report, so counter 0 returns to 12.
    EXPECT_EQ(DirectIO(ras, 114, type, &string, 1), OPOS_SUCCESS);
    EXPECT_EQ(ras.GetCounter(0), 12u);
    // The same text read without conversion is no report.
    EXPECT_EQ(DirectIO(ras, 114, type, &string, 0), OPOS_E_ILLEGAL);
    EXPECT_EQ(ras.GetCounter(0), 12u);
    ::SysFreeString(string);

    // Type 1 with no string pointer is refused.
    EXPECT_EQ(DirectIO(ras, 115, type, nullptr), OPOS_E_ILLEGAL);
}

TEST_F(KvRASTest, UnusableMappingFallsBackToPrivateBlock) {
    // Another kind of object holds the block's name, so no mapping can be made: each object keeps a
    // block of its own, filled from the profile.
    const std::string name = std::string("KvOPOS_RASData_") + rastest::kDeviceClass + "_" + device_;
    platform::UniqueHandle squatter(::CreateEventA(nullptr, TRUE, FALSE, name.c_str()));
    ASSERT_TRUE(squatter);
    profile_.SetString("EventLog", "Enable");
    CKvRAS first(log_.Factory()), second(log_.Factory());
    ASSERT_EQ(Open(first), OPOS_SUCCESS);
    ASSERT_EQ(Open(second), OPOS_SUCCESS);
    EXPECT_EQ(first.IncrementCounter(0), OPOS_SUCCESS);
    // Each object counts in its own block, so the second still sees 0, while both take the level
    // "Enable", 1, from the profile.
    EXPECT_EQ(first.GetCounter(0), 1u);
    EXPECT_EQ(second.GetCounter(0), 0u);
    long level = 0;
    EXPECT_EQ(DirectIO(second, 111, level), OPOS_SUCCESS);
    EXPECT_EQ(level, 1);
}

TEST_F(KvRASTest, ReportsCarryPortAndDeviceFirst) {
    profile_.SetString("EventLog", "Enable");
    CKvRAS ras(log_.Factory());
    ASSERT_EQ(Open(ras), OPOS_SUCCESS);
    // Open registers the source name that OpenDevice passes.
    EXPECT_EQ(log_.sources, std::vector<std::string>{"RasTestSource"});

    const char* const step[] = {"to get claim"};
    const uint8_t raw[] = {0x40, 0x81};
    EXPECT_EQ(ras.ReportEvent(2, EVENTLOG_WARNING_TYPE, 0x8000006D, 0, nullptr, 1, step), OPOS_SUCCESS);
    // The entry's level 2 is above the device's level 1, so it is dropped and the call still
    // succeeds.
    EXPECT_TRUE(log_.entries.empty());  // above the device's level
    EXPECT_EQ(ras.ReportEvent(1, EVENTLOG_ERROR_TYPE, 0xC000006F, sizeof raw, raw, 1, step), OPOS_SUCCESS);
    EXPECT_EQ(ras.ReportEventStrings(0, EVENTLOG_INFORMATION_TYPE, 0x4000006A, 0, nullptr, 1, step),
              OPOS_SUCCESS);
    ASSERT_EQ(log_.entries.size(), 2u);
    EXPECT_EQ(log_.entries[0].type, EVENTLOG_ERROR_TYPE);
    EXPECT_EQ(log_.entries[0].eventId, 0xC000006Fu);
    // ReportEvent puts the port without its "\\.\" prefix and the device's display text before the
    // caller's strings; ReportEventStrings passes only the caller's strings.
    EXPECT_EQ(log_.entries[0].insertions,
              (std::vector<std::string>{"COM3", device_ + " Test Device", "to get claim"}));
    EXPECT_EQ(log_.entries[1].insertions, std::vector<std::string>{"to get claim"});

    CKvRAS silent(rastest::NoEventLog());
    ASSERT_EQ(Open(silent), OPOS_SUCCESS);
    // With no event log to write to, a report at an enabled level fails, while one above the level
    // is dropped before any write and succeeds.
    EXPECT_EQ(silent.ReportEvent(1, EVENTLOG_ERROR_TYPE, 0xC000006B, 0, nullptr, 0, nullptr), OPOS_E_FAILURE);
    EXPECT_EQ(silent.ReportEvent(2, EVENTLOG_ERROR_TYPE, 0xC000006B, 0, nullptr, 0, nullptr), OPOS_SUCCESS);
}

TEST_F(KvRASTest, CountersAndUserWordAreShared) {
    CKvRAS first(log_.Factory()), second(log_.Factory());
    ASSERT_EQ(Open(first), OPOS_SUCCESS);
    ASSERT_EQ(Open(second), OPOS_SUCCESS);
    EXPECT_EQ(first.IncrementCounter(2), OPOS_SUCCESS);
    EXPECT_EQ(second.IncrementCounter(2), OPOS_SUCCESS);
    // Both objects change the same counter, so it reads 2.
    EXPECT_EQ(first.GetCounter(2), 2u);
    first.SetUserWord(0x1234);
    EXPECT_EQ(second.GetUserWord(), 0x1234);
    // Three counters are registered, so -1 and 3 lie outside them; the getter answers 0 there.
    for (const long index : {-1L, 3L}) {
        EXPECT_EQ(first.IncrementCounter(index), OPOS_E_ILLEGAL);
        EXPECT_EQ(first.GetCounter(index), 0u);
    }
}

}  // namespace
