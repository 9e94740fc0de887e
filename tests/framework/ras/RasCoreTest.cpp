/*
 * Tests CKvRASCore, the statistics and event-level logic, without Windows. FakeHost keeps profile
 * writes and statistics files in maps. RasCoreFixture hands the core a zeroed byte array, which
 * the tests read and write through CRasBlock. Each test builds a fixture, which constructs the
 * core for device "Dev1" and calls Initialise with a RasProfile. It may then change block fields
 * or the host's answers before running DirectIO commands, counter operations or the open count,
 * and checks the outcome against the block's fields and the host's maps. Parameter tables cover
 * DirectIO 110, 112, 114 and 115 and the shared open count.
 */
#include "framework/ras/core/RasCore.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "framework/core/ResultCodes.h"
#include "framework/ras/core/RasText.h"

namespace {

using Profile = std::map<std::string, std::string>;

// Pads or cuts a name to kCounterNameLength, the width of the name field in a report line.
std::string CounterName(const std::string& text) {
    std::string name = text;
    name.resize(ras::kCounterNameLength, ' ');
    return name;
}

// A report line as the core writes it: the name field, the value right-aligned in 10 columns, then
// CRLF.
std::string Line(const std::string& name, uint32_t value) {
    std::string field = std::to_string(value);
    return CounterName(name) + std::string(10 - field.size(), ' ') + field + "\r\n";
}

// The core joins relative statistics file names to this folder; the default file is this folder,
// "RAS", the device name "Dev1" and ".LOG".
constexpr char kModuleDirectory[] = "C:\\Lib\\";
constexpr char kDefaultFile[] = "C:\\Lib\\RASDev1.LOG";

// Profile values and statistics files in memory.
class FakeHost : public IRasHost {
  public:
    // The fake's answers come from the public fields below, so a test can switch one between
    // calls.
    bool IsNT() const override { return nt; }
    std::string ModuleDirectory() const override { return kModuleDirectory; }
    int32_t StoreProfile(const std::vector<std::pair<std::string, std::string>>& values) override {
        if (storeResult != OPOS_SUCCESS) return storeResult;
        for (const auto& [name, text] : values) stored[name] = text;
        return OPOS_SUCCESS;
    }
    // Records every path checked and answers fileResult without touching files.
    int32_t CheckStatFile(const std::string& path) override {
        checked.push_back(path);
        return fileResult;
    }
    // A missing file answers OPOS_E_NOEXIST and an empty one OPOS_E_ILLEGAL, both before contents
    // is written.
    int32_t ReadStatFile(const std::string& path, std::string& contents) override {
        if (fileResult != OPOS_SUCCESS) return fileResult;
        const auto found = files.find(path);
        if (found == files.end()) return OPOS_E_NOEXIST;
        if (found->second.empty()) return OPOS_E_ILLEGAL;
        contents = found->second;
        return OPOS_SUCCESS;
    }
    // A write replaces any earlier contents of the path.
    int32_t WriteStatFile(const std::string& path, std::string_view bytes) override {
        if (fileResult != OPOS_SUCCESS) return fileResult;
        files[path] = std::string(bytes);
        return OPOS_SUCCESS;
    }

    bool nt = true;
    int32_t storeResult = OPOS_SUCCESS;  // answer of every profile write (nothing stored when failing)
    int32_t fileResult = OPOS_SUCCESS;   // answer of every file operation
    Profile stored;
    // Paths in the order CheckStatFile saw them.
    std::vector<std::string> checked;
    std::map<std::string, std::string> files;
};

// One device "Dev1" with three counters (or none), its block filled from a profile.
class RasCoreFixture {
  public:
    // Without counters the names stay empty and the core keeps no statistics. The core is emplaced
    // in the body, so it is built only once names holds the counter names.
    explicit RasCoreFixture(ras::RasProfile profile = {}, bool withCounters = true) {
        if (withCounters)
            names = {CounterName("ReadCount"), CounterName("ErrorCount"), CounterName("HoursOn")};
        core.emplace(bytes.data(), names, "Dev1", host);
        core->Initialise(profile);
    }

    // CRasBlock reads the same bytes the core writes, so a fresh view each time sees the current
    // state.
    CRasBlock Block() { return CRasBlock(bytes.data()); }
    std::array<uint32_t, 3> Counters() {
        return {Block().Counter(0), Block().Counter(1), Block().Counter(2)};
    }
    void SetCounters(uint32_t a, uint32_t b, uint32_t c) {
        Block().SetCounter(0, a);
        Block().SetCounter(1, b);
        Block().SetCounter(2, c);
    }
    int32_t Run(int32_t command, int32_t& data, ras::RasStringArgument& string) {
        return core->DirectIO(command, data, string);
    }

    // Zero-initialised, so every block field starts at zero before Initialise.
    std::array<uint8_t, CRasBlock::kSize> bytes{};
    FakeHost host;
    std::vector<std::string> names;
    // optional lets the core be constructed in the constructor's body rather than in the member
    // list.
    std::optional<CKvRASCore> core;
};

// A string argument the caller supplied; the mode tests show a nullopt text taken as an empty
// name.
ras::RasStringArgument Given(std::optional<std::string> text) {
    ras::RasStringArgument string;
    string.given = true;
    string.text = std::move(text);
    return string;
}

// A profile asking for file statistics; a relative name is joined to kModuleDirectory, and an
// empty one means the default file.
ras::RasProfile FileProfile(const std::string& fileName) {
    ras::RasProfile profile;
    profile.statistics = "File";
    profile.statFileName = fileName;
    return profile;
}

TEST(RasCoreInitialiseTest, ReadsTheProfile) {
    ras::RasProfile profile;
    profile.verboseLimit = 3;
    // Surrounding spaces and case do not matter: " verbose2 " is level 3, allowed by the limit 3.
    profile.eventLog = " verbose2 ";
    profile.statistics = "Memory";
    RasCoreFixture device(profile);
    EXPECT_EQ(device.Block().Level(), 3);
    EXPECT_EQ(device.Block().Mode(), 1);
    EXPECT_EQ(device.Block().VerboseLimit(), 3);
    EXPECT_EQ(device.Block().CounterCount(), 3);
    // In memory mode the block holds no file name.
    EXPECT_EQ(device.Block().FileName(), "");
}

TEST(RasCoreInitialiseTest, VerboseLimitBelowOneIsOne) {
    ras::RasProfile profile;
    // A limit below 1 is raised to 1. "Verbose1", level 2, is still within it, since the highest
    // level a limit allows is one above the limit.
    profile.verboseLimit = -4;
    profile.eventLog = "Verbose1";
    RasCoreFixture device(profile);
    EXPECT_EQ(device.Block().VerboseLimit(), 1);
    EXPECT_EQ(device.Block().Level(), 2);
}

TEST(RasCoreInitialiseTest, NoEventLogOffTheNtFamilyAndNoStatisticsWithoutCounters) {
    ras::RasProfile profile;
    profile.eventLog = "Enable";
    profile.statistics = "Memory";
    RasCoreFixture device(profile, false);
    // With no counters, "Memory" gives mode 0 and a counter count of 0, while "Enable" still gives
    // level 1.
    EXPECT_EQ(device.Block().Level(), 1);
    EXPECT_EQ(device.Block().Mode(), 0);
    EXPECT_EQ(device.Block().CounterCount(), 0);

    // Initialise again as the first opener on a 9x system would.
    device.host.nt = false;
    device.core->Initialise(profile);
    EXPECT_EQ(device.Block().Level(), 0);
}

TEST(RasCoreInitialiseTest, FileModeLoadsTheStatisticsFile) {
    RasCoreFixture device;
    // The file lists only two counters, in another order. Lines are matched by name, and
    // ErrorCount, which is absent, stays 0.
    device.host.files["C:\\Lib\\stats.txt"] = Line("HoursOn", 30) + Line("ReadCount", 10);
    device.core->Initialise(FileProfile("stats.txt"));
    EXPECT_EQ(device.Block().Mode(), 2);
    EXPECT_EQ(device.Block().FileName(), "C:\\Lib\\stats.txt");
    EXPECT_EQ(device.Counters(), (std::array<uint32_t, 3>{10, 0, 30}));
}

TEST(RasCoreInitialiseTest, MissingOrBadFileLeavesCountersZero) {
    RasCoreFixture missing(FileProfile(""));
    // An empty StatFileName selects the default file; the host has no such file, so the counters
    // stay zero.
    EXPECT_EQ(missing.Block().FileName(), kDefaultFile);
    EXPECT_EQ(missing.Counters(), (std::array<uint32_t, 3>{0, 0, 0}));

    RasCoreFixture bad;
    // One good line followed by text that is no line rejects the whole file, so even ReadCount
    // stays 0 rather than 10.
    bad.host.files[kDefaultFile] = Line("ReadCount", 10) + "garbage";
    bad.core->Initialise(FileProfile(""));
    EXPECT_EQ(bad.Counters(), (std::array<uint32_t, 3>{0, 0, 0}));
}

// One DirectIO 110 call: the data as sent, where a set high bit also stores the level, the
// VerboseLimit, the host's answers, and the result, level and stored "EventLog" text that follow.
struct LevelCase {
    const char* name;
    uint32_t data;
    int32_t verboseLimit;
    bool nt;
    int32_t storeResult;
    int32_t result;
    int32_t level;                        // afterwards; it starts at 1
    std::optional<std::string> eventLog;  // what the profile got
};

class SetEventLogLevelTest : public testing::TestWithParam<LevelCase> {};

TEST_P(SetEventLogLevelTest, SetsAndStores) {
    const LevelCase& c = GetParam();
    ras::RasProfile profile;
    profile.verboseLimit = c.verboseLimit;
    // "Enable" makes every case start at level 1.
    profile.eventLog = "Enable";
    RasCoreFixture device(profile);
    device.host.nt = c.nt;
    device.host.storeResult = c.storeResult;

    int32_t data = static_cast<int32_t>(c.data);
    ras::RasStringArgument none;
    EXPECT_EQ(device.Run(ras::kSetEventLogLevel, data, none), c.result);
    EXPECT_EQ(device.Block().Level(), c.level);
    const auto stored = device.host.stored.find("EventLog");
    // nullopt when "EventLog" was never written, which holds for every call without the high bit
    // and for every failing call.
    EXPECT_EQ(stored == device.host.stored.end() ? std::nullopt : std::optional<std::string>(stored->second),
              c.eventLog);

    int32_t level = -1;
    // Command 111 must read back the same level whether the set succeeded or not.
    EXPECT_EQ(device.Run(ras::kGetEventLogLevel, level, none), OPOS_SUCCESS);
    EXPECT_EQ(level, c.level);
}

// 0x80000002 sets level 2 and stores "Verbose1". Data 4 is allowed with limit 3, but data 3 is
// refused with limit 1. A limit of INT32_MAX accepts level INT32_MAX without the bound wrapping. A
// failing profile write leaves the level at 1 and returns the write's result.
INSTANTIATE_TEST_SUITE_P(
    DirectIO110, SetEventLogLevelTest,
    testing::Values(
        LevelCase{"Disable", 0, 1, true, 0, 0, 0, std::nullopt},
        LevelCase{"StoredVerbose1", 0x80000002, 1, true, 0, 0, 2, "Verbose1"},
        LevelCase{"StoredDisable", 0x80000000, 1, true, 0, 0, 0, "Disable"},
        LevelCase{"StoredEnable", 0x80000001, 1, true, 0, 0, 1, "Enable"},
        LevelCase{"AtVerboseLimit", 4, 3, true, 0, 0, 4, std::nullopt},
        LevelCase{"AboveVerboseLimit", 3, 1, true, 0, OPOS_E_ILLEGAL, 1, std::nullopt},
        LevelCase{"StoredAboveLimit", 0x80000003, 1, true, 0, OPOS_E_ILLEGAL, 1, std::nullopt},
        LevelCase{"LargestLimitDoesNotOverflow", 0x7FFFFFFF, INT32_MAX, true, 0, 0, INT32_MAX, std::nullopt},
        LevelCase{"NotNt", 1, 1, false, 0, OPOS_E_ILLEGAL, 1, std::nullopt},
        LevelCase{"ProfileWriteFails", 0x80000002, 1, true, OPOS_E_FAILURE, OPOS_E_FAILURE, 1, std::nullopt}),
    [](const testing::TestParamInfo<LevelCase>& info) { return info.param.name; });

// One DirectIO 112 call: the block's file name beforehand, the data, the string argument, the
// host's answers, and the result, mode, file name and profile writes that follow.
struct ModeCase {
    const char* name;
    std::string blockFile;  // before
    uint32_t data;
    bool given;
    std::optional<std::string> text;
    int32_t fileResult;
    int32_t storeResult;
    int32_t result;
    int32_t mode;  // afterwards; it starts at 1
    std::string file;
    Profile stored;
};

class SetStatisticsModeTest : public testing::TestWithParam<ModeCase> {};

TEST_P(SetStatisticsModeTest, SetsAndStores) {
    const ModeCase& c = GetParam();
    ras::RasProfile profile;
    // Every case starts in memory mode, mode 1, with the block's file name set per case.
    profile.statistics = "Memory";
    RasCoreFixture device(profile);
    device.Block().SetFileName(c.blockFile);
    device.host.fileResult = c.fileResult;
    device.host.storeResult = c.storeResult;

    int32_t data = static_cast<int32_t>(c.data);
    ras::RasStringArgument string;
    string.given = c.given;
    string.text = c.text;
    EXPECT_EQ(device.Run(ras::kSetStatisticsMode, data, string), c.result);
    EXPECT_EQ(device.Block().Mode(), c.mode);
    EXPECT_EQ(device.Block().FileName(), c.file);
    EXPECT_EQ(device.host.stored, c.stored);
}

// 303 characters, a name the command refuses as too long.
const std::string kTooLong = "C:\\" + std::string(300, 'a');

// Mode 2 takes the block's file name or, with none, the default file, and a NOEXIST answer from
// the host does not fail it. Mode 3 takes the caller's name, joining a relative one to the module
// folder, and fails with the host's answer if the file cannot be made. With the high bit, run-time
// mode is stored as "File" with the name, and the block's mode becomes 2. An empty name gives the
// default file and mode 2 even when nothing is stored.
INSTANTIATE_TEST_SUITE_P(
    DirectIO112, SetStatisticsModeTest,
    testing::Values(
        ModeCase{"Disable", "", 0, false, std::nullopt, 0, 0, 0, 0, "", {}},
        ModeCase{
            "StoredMemory", "", 0x80000001, false, std::nullopt, 0, 0, 0, 1, "", {{"Statistics", "Memory"}}},
        ModeCase{"StoredDisable",
                 "",
                 0x80000000,
                 false,
                 std::nullopt,
                 0,
                 0,
                 0,
                 0,
                 "",
                 {{"Statistics", "Disable"}}},
        ModeCase{"FileTakesDefaultName", "", 2, false, std::nullopt, 0, 0, 0, 2, kDefaultFile, {}},
        ModeCase{"FileKeepsBlockName",
                 "D:\\old.log",
                 0x80000002,
                 false,
                 std::nullopt,
                 OPOS_E_NOEXIST,
                 0,
                 0,
                 2,
                 "D:\\old.log",
                 {{"Statistics", "File"}}},
        ModeCase{"RunTimeAbsoluteName", "", 3, true, "D:\\s.txt", 0, 0, 0, 3, "D:\\s.txt", {}},
        ModeCase{"RunTimeRelativeName", "", 3, true, "s.txt", 0, 0, 0, 3, "C:\\Lib\\s.txt", {}},
        ModeCase{"RunTimeNameStoredIsFile",
                 "",
                 0x80000003,
                 true,
                 "D:\\s.txt",
                 0,
                 0,
                 0,
                 2,
                 "D:\\s.txt",
                 {{"Statistics", "File"}, {"StatFileName", "D:\\s.txt"}}},
        ModeCase{"RunTimeEmptyNameIsDefaultFile",
                 "D:\\old.log",
                 0x80000003,
                 true,
                 std::nullopt,
                 0,
                 0,
                 0,
                 2,
                 kDefaultFile,
                 {{"Statistics", "File"}, {"StatFileName", ""}}},
        ModeCase{"RunTimeEmptyNameNotStored", "", 3, true, std::nullopt, 0, 0, 0, 2, kDefaultFile, {}},
        ModeCase{"RunTimeWithoutString", "", 3, false, std::nullopt, 0, 0, OPOS_E_ILLEGAL, 1, "", {}},
        ModeCase{"RunTimeNameTooLong", "", 3, true, kTooLong, 0, 0, OPOS_E_ILLEGAL, 1, "", {}},
        ModeCase{
            "FileCannotBeMade", "", 3, true, "Q:\\x\\s.txt", OPOS_E_NOEXIST, 0, OPOS_E_NOEXIST, 1, "", {}},
        ModeCase{"ProfileWriteFails",
                 "",
                 0x80000003,
                 true,
                 "D:\\s.txt",
                 0,
                 OPOS_E_FAILURE,
                 OPOS_E_FAILURE,
                 1,
                 "",
                 {}},
        ModeCase{"ModeAboveThree", "", 4, true, std::nullopt, 0, 0, OPOS_E_ILLEGAL, 1, "", {}}),
    [](const testing::TestParamInfo<ModeCase>& info) { return info.param.name; });

// Without counters, setting the mode and both counter commands are refused, whatever the string.
TEST(StatisticsModeTest, DeviceWithoutCountersHasNoStatistics) {
    RasCoreFixture device({}, false);
    for (const int32_t command : {ras::kSetStatisticsMode, ras::kUpdateCounters, ras::kReportCounters}) {
        int32_t data = 1;
        ras::RasStringArgument string = Given("x");
        EXPECT_EQ(device.Run(command, data, string), OPOS_E_ILLEGAL) << command;
    }
}

TEST(StatisticsModeTest, GetAnswersModeAndFileName) {
    RasCoreFixture device;
    int32_t data = -1;
    ras::RasStringArgument none;
    // The default profile names no statistics, so the mode is 0; no string answer is made when
    // none was given.
    EXPECT_EQ(device.Run(ras::kGetStatisticsMode, data, none), OPOS_SUCCESS);
    EXPECT_EQ(data, 0);
    EXPECT_FALSE(none.answer);

    device.Block().SetMode(3);
    // Mode 3 in the block is refused when no string is given, though data still receives the mode.
    EXPECT_EQ(device.Run(ras::kGetStatisticsMode, data, none), OPOS_E_ILLEGAL);
    EXPECT_EQ(data, 3);

    // A file mode without a name (the profile named an unusable file) gets the default one.
    ras::RasStringArgument string = Given(std::nullopt);
    // With a string given, the same block answers with the default file and keeps that name in the
    // block.
    EXPECT_EQ(device.Run(ras::kGetStatisticsMode, data, string), OPOS_SUCCESS);
    EXPECT_EQ(string.answer, kDefaultFile);
    EXPECT_EQ(device.Block().FileName(), kDefaultFile);
}

// One refused 114 (update) or 115 (report) call: the block's mode, the type in data, the string
// and the expected result.
struct CountersCase {
    const char* name;
    int32_t mode;
    int32_t command;
    int32_t type;
    bool given;
    std::optional<std::string> text;
    int32_t result;
};

class CounterCommandRejectTest : public testing::TestWithParam<CountersCase> {};

TEST_P(CounterCommandRejectTest, ChangesNothing) {
    const CountersCase& c = GetParam();
    RasCoreFixture device;
    device.Block().SetMode(c.mode);
    // Known values, so any change made by a refused call shows.
    device.SetCounters(1, 2, 3);
    ras::RasStringArgument string;
    string.given = c.given;
    string.text = c.text;
    int32_t data = c.type;
    EXPECT_EQ(device.Run(c.command, data, string), c.result);
    EXPECT_EQ(device.Counters(), (std::array<uint32_t, 3>{1, 2, 3}));
    EXPECT_FALSE(string.answer);
    EXPECT_TRUE(device.host.files.empty());
}

// Types above 2 or below 0 are refused, and so is an update in mode 0. A report text whose second
// line ends in two spaces instead of CRLF is refused as a whole. A report of type 0 is refused in
// memory mode. Types 1 and 2 need a string, and type 2 needs a name; an update from a missing file
// returns the host's NOEXIST.
INSTANTIATE_TEST_SUITE_P(
    DirectIO114And115, CounterCommandRejectTest,
    testing::Values(
        CountersCase{"UpdateTypeAboveTwo", 1, ras::kUpdateCounters, 3, true, "x", OPOS_E_ILLEGAL},
        CountersCase{"UpdateTypeNegative", 1, ras::kUpdateCounters, -1, true, "x", OPOS_E_ILLEGAL},
        CountersCase{"UpdateStatisticsOff", 0, ras::kUpdateCounters, 0, false, std::nullopt, OPOS_E_ILLEGAL},
        CountersCase{"UpdateReportWithoutString", 1, ras::kUpdateCounters, 1, false, std::nullopt,
                     OPOS_E_ILLEGAL},
        CountersCase{"UpdateEmptyReport", 1, ras::kUpdateCounters, 1, true, std::nullopt, OPOS_E_ILLEGAL},
        CountersCase{"UpdateReportSecondLineWithoutCrLf", 1, ras::kUpdateCounters, 1, true,
                     Line("ReadCount", 9) + Line("HoursOn", 9).substr(0, 38) + "  ", OPOS_E_ILLEGAL},
        CountersCase{"UpdateFromMissingFile", 1, ras::kUpdateCounters, 2, true, "D:\\none.txt",
                     OPOS_E_NOEXIST},
        CountersCase{"ReportTypeAboveTwo", 1, ras::kReportCounters, 3, true, std::nullopt, OPOS_E_ILLEGAL},
        CountersCase{"ReportStatisticsOff", 0, ras::kReportCounters, 1, true, std::nullopt, OPOS_E_ILLEGAL},
        CountersCase{"ReportToBlockFileInMemoryMode", 1, ras::kReportCounters, 0, false, std::nullopt,
                     OPOS_E_ILLEGAL},
        CountersCase{"ReportWithoutString", 1, ras::kReportCounters, 1, false, std::nullopt, OPOS_E_ILLEGAL},
        CountersCase{"ReportToFileWithoutName", 1, ras::kReportCounters, 2, true, std::nullopt,
                     OPOS_E_ILLEGAL}),
    [](const testing::TestParamInfo<CountersCase>& info) { return info.param.name; });

TEST(CounterCommandTest, ReportTextRoundTrip) {
    RasCoreFixture device;
    device.Block().SetMode(1);
    // 4294967295 fills all ten columns of the value field.
    device.SetCounters(10, 0, 4294967295u);

    int32_t type = 1;
    ras::RasStringArgument out = Given(std::nullopt);
    ASSERT_EQ(device.Run(ras::kReportCounters, type, out), OPOS_SUCCESS);
    ASSERT_TRUE(out.answer);
    // Three lines of kReportLineLength each, one per counter, in counter order.
    EXPECT_EQ(out.answer->size(), 3 * ras::kReportLineLength);
    EXPECT_EQ(*out.answer, Line("ReadCount", 10) + Line("ErrorCount", 0) + Line("HoursOn", 4294967295u));

    type = 0;
    ras::RasStringArgument none;
    // Update type 0 in memory mode zeroes every counter.
    ASSERT_EQ(device.Run(ras::kUpdateCounters, type, none), OPOS_SUCCESS);
    EXPECT_EQ(device.Counters(), (std::array<uint32_t, 3>{0, 0, 0}));

    type = 1;
    ras::RasStringArgument in = Given(out.answer);
    // Type 1 with the report text restores the values, the largest uint32_t included, and memory
    // mode writes no file.
    ASSERT_EQ(device.Run(ras::kUpdateCounters, type, in), OPOS_SUCCESS);
    EXPECT_EQ(device.Counters(), (std::array<uint32_t, 3>{10, 0, 4294967295u}));
    EXPECT_TRUE(device.host.files.empty());  // memory mode writes no file
}

TEST(CounterCommandTest, FileRoundTripAndSaveInFileMode) {
    RasCoreFixture device(FileProfile("stats.txt"));
    device.SetCounters(1, 2, 3);

    // Type 2 writes the report to the file named by the string.
    int32_t type = 2;
    ras::RasStringArgument target = Given("D:\\copy.txt");
    ASSERT_EQ(device.Run(ras::kReportCounters, type, target), OPOS_SUCCESS);
    EXPECT_EQ(device.host.files["D:\\copy.txt"],
              Line("ReadCount", 1) + Line("ErrorCount", 2) + Line("HoursOn", 3));

    device.SetCounters(0, 0, 0);
    type = 2;
    // The string holds a NUL after the path: "D:\copy.txt" is 11 characters, then the NUL and 7
    // more, 19 in all. Only the part before the NUL is used as the path.
    ras::RasStringArgument source = Given(std::string("D:\\copy.txt\0ignored", 19));
    ASSERT_EQ(device.Run(ras::kUpdateCounters, type, source), OPOS_SUCCESS);
    EXPECT_EQ(device.Counters(), (std::array<uint32_t, 3>{1, 2, 3}));
    // In file mode an update is saved to the statistics file at once.
    EXPECT_EQ(device.host.files["C:\\Lib\\stats.txt"], device.host.files["D:\\copy.txt"]);

    // With every file operation failing, update type 0 in file mode returns that failure.
    device.host.fileResult = OPOS_E_FAILURE;
    type = 0;
    ras::RasStringArgument none;
    EXPECT_EQ(device.Run(ras::kUpdateCounters, type, none), OPOS_E_FAILURE);
}

TEST(CounterCommandTest, LastCloseInFileModeSaves) {
    RasCoreFixture device(FileProfile("D:\\s.txt"));
    device.core->CountOpen();
    device.core->CountOpen();
    device.Block().SetCounter(0, 5);
    // One open remains, so this close writes nothing.
    EXPECT_EQ(device.core->CountClose(), OPOS_SUCCESS);
    EXPECT_TRUE(device.host.files.empty());
    device.host.fileResult = OPOS_E_NOEXIST;
    // The last close saves, and a failing write returns the host's answer.
    EXPECT_EQ(device.core->CountClose(), OPOS_E_NOEXIST);
    device.host.fileResult = OPOS_SUCCESS;
    // The failed save still counted the close: one more open and close is again the last, and now
    // writes the file.
    device.core->CountOpen();
    EXPECT_EQ(device.core->CountClose(), OPOS_SUCCESS);
    EXPECT_EQ(device.host.files["D:\\s.txt"],
              Line("ReadCount", 5) + Line("ErrorCount", 0) + Line("HoursOn", 0));
}

// The open count lives in the shared block, where another process may have left any value.
struct OpenCountCase {
    const char* name;
    int32_t before;
    bool open;  // CountOpen, else CountClose
    int32_t after;
};

class OpenCountTest : public testing::TestWithParam<OpenCountCase> {};

TEST_P(OpenCountTest, CountsAndSaturates) {
    const OpenCountCase& c = GetParam();
    RasCoreFixture device;
    // The count is written straight into the block, to start from any value.
    device.Block().SetOpenCount(c.before);
    if (c.open) {
        device.core->CountOpen();
    } else {
        // With no file statistics the close has nothing to save and succeeds.
        EXPECT_EQ(device.core->CountClose(), OPOS_SUCCESS);
    }
    EXPECT_EQ(device.Block().OpenCount(), c.after);
}

// Counting stops at the int32_t bounds instead of wrapping. An open at INT32_MAX and a close at
// INT32_MIN leave the count unchanged, while moving away from either bound works.
INSTANTIATE_TEST_SUITE_P(SharedBlock, OpenCountTest,
                         testing::Values(OpenCountCase{"FirstOpen", 0, true, 1},
                                         OpenCountCase{"LastClose", 1, false, 0},
                                         OpenCountCase{"OpenAtLargest", INT32_MAX, true, INT32_MAX},
                                         OpenCountCase{"CloseBelowLargest", INT32_MAX, false, INT32_MAX - 1},
                                         OpenCountCase{"CloseAtSmallest", INT32_MIN, false, INT32_MIN},
                                         OpenCountCase{"OpenAtSmallest", INT32_MIN, true, INT32_MIN + 1}),
                         [](const testing::TestParamInfo<OpenCountCase>& info) { return info.param.name; });

TEST(CounterCommandTest, UnknownCommandIsIllegal) {
    RasCoreFixture device;
    int32_t data = 0;
    ras::RasStringArgument none;
    // The core knows neither 109 nor 116 as a command.
    EXPECT_EQ(device.Run(109, data, none), OPOS_E_ILLEGAL);
    EXPECT_EQ(device.Run(116, data, none), OPOS_E_ILLEGAL);
}

TEST(CounterOperationTest, IndexOutsideTheCountersIsIllegal) {
    RasCoreFixture device;
    // 32 is refused as well, with only three counters; GetCounter gives an empty result there.
    for (const int32_t index : {-1, 3, 32}) {
        EXPECT_EQ(device.core->AddCounter(index, 1), OPOS_E_ILLEGAL) << index;
        EXPECT_EQ(device.core->SetCounter(index, 1), OPOS_E_ILLEGAL) << index;
        EXPECT_FALSE(device.core->GetCounter(index)) << index;
    }
    // Adding -1 to 0 wraps to 0xFFFFFFFF. Adding 3 then wraps to 2: 4294967295 + 3 = 4294967298,
    // minus 2^32.
    EXPECT_EQ(device.core->AddCounter(2, -1), OPOS_SUCCESS);
    EXPECT_EQ(device.core->GetCounter(2), 0xFFFFFFFFu);
    EXPECT_EQ(device.core->AddCounter(2, 3), OPOS_SUCCESS);
    EXPECT_EQ(device.core->GetCounter(2), 2u);
}

}  // namespace
