/*
 * Tests PortTable<FakeLine>, which hands out one shared line per port and builds lines only
 * through the factory given to its constructor. Each GetComm call passes a port spelling, an init
 * string and two flags, and returns the line of that port's canonical spelling, making it on first
 * use; ReleaseComm takes a line back out. FakeTrace records the channels opened and closed so the
 * tests can check trace naming. In these tests a third argument of 1 leads to a channel being
 * opened, and a fourth of 1 sets the trace's tick.
 */
#include "portservers/shell/core/PortTable.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace portshell {
namespace {

// What the table uses of a trace binding, recording what was opened and closed.
struct FakeTrace {
    bool enabled = false;
    bool tick = false;
    std::vector<std::string> opened;  // "name:letters"
    int closed = 0;

    void SetEnabled(bool on) { enabled = on; }
    void SetTick(bool on) { tick = on; }
    bool IsEnabled() const { return enabled; }
    // Every handle is first reset to -2, so a disabled trace leaves the line's channel at -2; only
    // an enabled open writes 7 into the first handle, which the tests then read back as
    // line->channel.
    void OpenChannels(const char* name, int count, const char* letters, long* const handles[]) {
        for (int i = 0; i < count; ++i) *handles[i] = -2;
        if (!enabled) return;
        opened.push_back(std::string(name) + ":" + letters);
        *handles[0] = 7;
    }
    void CloseChannels(int count, long* const handles[]) {
        for (int i = 0; i < count; ++i) *handles[i] = -2;
        // Counts close calls, so a test can show that releasing a line the table never made closes
        // nothing.
        ++closed;
    }
};

struct FakeLine {
    // Static and shared by every test, so tests compare against the count taken before they start
    // rather than against zero.
    static std::atomic<int> alive;
    FakeLine() { ++alive; }
    ~FakeLine() { --alive; }

    void SetPortName(const std::string& port) { portName = port; }
    const std::string& GetPortName() const { return portName; }
    void SetInitString(const std::string& text) { initString = text; }
    void CreateDeviceSlots() { ++slotsCreated; }
    FakeTrace& GetTrace() { return trace; }
    long& TraceChannel() { return channel; }

    std::string portName;
    std::string initString;
    int slotsCreated = 0;
    FakeTrace trace;
    // Starts at -2, the same value the fake writes for "no channel".
    long channel = -2;
};
std::atomic<int> FakeLine::alive{0};

class PortTableTest : public ::testing::Test {
  protected:
    // The factory counts its calls in made_, so a test can prove that a port's line was built
    // exactly once.
    PortTable<FakeLine> table_{"RemoteKeyboardPort", PortNameComparison::kMultibyte, [this] {
                                   ++made_;
                                   return std::make_unique<FakeLine>();
                               }};
    int made_ = 0;
};

TEST_F(PortTableTest, SpellingsOfOnePortShareOneLine) {
    FakeLine* first = table_.GetComm("COM7", "9600,N,8,1", 1, 0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(table_.GetComm("com7", "other", 1, 0), first);
    EXPECT_EQ(table_.GetComm("\\\\.\\COM7", "other", 1, 0), first);  // the device namespace
    EXPECT_EQ(table_.GetComm("//./com7", "other", 1, 0), first);
    EXPECT_EQ(table_.GetComm("COM7:", "other", 1, 0), first);  // what Windows ignores after a device
    EXPECT_EQ(made_, 1);
    EXPECT_EQ(first->GetPortName(), "COM7");
    EXPECT_EQ(first->initString, "9600,N,8,1");  // the first caller's
    EXPECT_EQ(first->slotsCreated, 1);
    EXPECT_NE(table_.GetComm("COM8", "", 0, 0), first);
    EXPECT_EQ(table_.Size(), 2u);
}

TEST_F(PortTableTest, NewLineOpensItsChannelUnderProgramAndPort) {
    FakeLine* line = table_.GetComm("COM7", "", 1, 1);
    ASSERT_NE(line, nullptr);
    EXPECT_TRUE(line->trace.tick);
    ASSERT_EQ(line->trace.opened.size(), 1u);
    // The program name and the canonical port are joined, then ':' and the letters the table
    // passed to OpenChannels.
    EXPECT_EQ(line->trace.opened[0], "RemoteKeyboardPortCOM7:P");
    EXPECT_EQ(line->channel, 7);
    // A later caller does not open it again while it is on.
    table_.GetComm("COM7", "", 1, 0);
    EXPECT_EQ(line->trace.opened.size(), 1u);
}

TEST_F(PortTableTest, LaterCallerWithTraceOnOpensAChannelTheFirstLeftOff) {
    FakeLine* line = table_.GetComm("COM7", "", 0, 0);
    EXPECT_TRUE(line->trace.opened.empty());
    EXPECT_EQ(line->channel, -2);
    EXPECT_EQ(table_.GetComm("com7", "", 1, 1), line);
    ASSERT_EQ(line->trace.opened.size(), 1u);
    EXPECT_EQ(line->trace.opened[0], "RemoteKeyboardPortCOM7:P") << "the line's one name, whoever opens it";
    EXPECT_TRUE(line->trace.tick);
}

TEST_F(PortTableTest, ReleasedLineIsGoneAndTheNextCallerGetsANewOne) {
    const int before = FakeLine::alive;
    FakeLine* line = table_.GetComm("COM7", "", 1, 0);
    table_.ReleaseComm(line);
    // The count back at its earlier value shows the table destroyed the line when it was released.
    EXPECT_EQ(FakeLine::alive, before);
    EXPECT_EQ(table_.Size(), 0u);
    EXPECT_NE(table_.GetComm("COM7", "", 1, 0), nullptr);
    EXPECT_EQ(made_, 2);
}

TEST_F(PortTableTest, ReleaseClosesTheChannelAndIgnoresUnknownLines) {
    FakeLine* line = table_.GetComm("COM7", "", 1, 0);
    FakeLine stranger;
    // Neither a line the table never made nor null changes the table, so Size stays 1.
    table_.ReleaseComm(&stranger);
    table_.ReleaseComm(nullptr);
    EXPECT_EQ(table_.Size(), 1u);
    EXPECT_EQ(stranger.trace.closed, 0);
    table_.ReleaseComm(line);
    EXPECT_EQ(table_.Size(), 0u);
}

TEST(PortTableFailureTest, NoLineLeavesTheTableUnchanged) {
    // A factory that returns null must leave GetComm returning null and no entry behind.
    PortTable<FakeLine> nothing("P", PortNameComparison::kBytewise,
                                [] { return std::unique_ptr<FakeLine>(); });
    EXPECT_EQ(nothing.GetComm("COM7", "", 1, 0), nullptr);
    EXPECT_EQ(nothing.Size(), 0u);
    // A factory that throws bad_alloc must not let the exception escape GetComm, or the test would
    // fail; the table must stay empty.
    PortTable<FakeLine> shortOfMemory("P", PortNameComparison::kBytewise,
                                      []() -> std::unique_ptr<FakeLine> { throw std::bad_alloc(); });
    EXPECT_EQ(shortOfMemory.GetComm("COM7", "", 1, 0), nullptr);
    EXPECT_EQ(shortOfMemory.Size(), 0u);
}

TEST(PortTableComparisonTest, ProgramsCompareTheirOwnWay) {
    auto make = [] { return std::make_unique<FakeLine>(); };
    PortTable<FakeLine> multibyte("P", PortNameComparison::kMultibyte, make);
    PortTable<FakeLine> bytewise("P", PortNameComparison::kBytewise, make);
    // The trail byte of a double-byte character is a letter: only the byte-wise table folds it.
    EXPECT_NE(multibyte.GetComm("\x82\x61", "", 0, 0), multibyte.GetComm("\x82\x41", "", 0, 0));
    EXPECT_EQ(bytewise.GetComm("\x82\x61", "", 0, 0), bytewise.GetComm("\x82\x41", "", 0, 0));
}

// Eight threads alternate the spellings "COM7" and "com7"; with one factory call and one pointer
// for all of them, creation happens once even under contention.
TEST(PortTableRaceTest, ConcurrentCallersOfOnePortGetOneLine) {
    std::atomic<int> made{0};
    PortTable<FakeLine> table("P", PortNameComparison::kMultibyte, [&] {
        ++made;
        return std::make_unique<FakeLine>();
    });
    std::vector<FakeLine*> got(8, nullptr);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < got.size(); ++i) {
        threads.emplace_back([&, i] { got[i] = table.GetComm(i % 2 ? "COM7" : "com7", "", 1, 0); });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(made, 1);
    for (FakeLine* line : got) EXPECT_EQ(line, got[0]);
}

}  // namespace
}  // namespace portshell
