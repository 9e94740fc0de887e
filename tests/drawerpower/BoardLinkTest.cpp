// The board link against the simulated Tarn board on a pipe: one owner per machine with requests
// from other processes through it, take-over when the owner closes or dies, the owner's reading of
// split and stray bytes, the power-fail signal and the warning timers, start-up and reset as the
// board sees them, and the unwinding of a port that fails while it is set up.
//
// The board record is a shared section of this program's image, so the peer processes are this
// program again, running only the peer case (selected by the environment).
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "framework/core/ResultCodes.h"
#include "platform/core/Clock.h"
#include "platform/serial/SerialPortFactory.h"
#include "services/drawerpower/BoardLink.h"
#include "services/drawerpower/core/BoardStatus.h"
#include "services/drawerpower/core/DiagLog.h"
#include "tests/harness/ChildProcess.h"
#include "tests/harness/LineFixtures.h"
#include "tests/harness/MessagePump.h"
#include "tests/harness/UniqueName.h"
#include "tests/sim/drawerpower/BoardDevice.h"
#include "tests/sim/pipe/PipeEndpoint.h"

namespace {

using harness::IsSet;
using namespace drawerpower;

constexpr DWORD kBoundMs = 10000;  // only reached when a test fails
constexpr char kPeerVariable[] = "TALLYRA_BOARD_PEER";
// Event-log entries: no message from the board (or its power supply unit absent), a status error.
constexpr DWORD kNoAnswerEntry = 0xC000006B;
constexpr DWORD kStatusErrorEntry = 0xC00001FC;

// What the link tells its service object, kept for the test's bounded waits.
class RecordingHost final : public BoardLinkHost {
  public:
    struct Entry {
        DWORD id;
        std::string insertion;
    };

    void ReportEvent(long, WORD, DWORD eventId, const void*, DWORD, const char* insertion) override {
        Record([&] { events.push_back({eventId, insertion != nullptr ? insertion : ""}); });
    }
    void Trace(const char*, int, long, long) override {}
    void TraceBytes(const char*, const uint8_t*, int) override {}
    // As the drawer's status step: an answer is taken silently, a change is reported.
    void DrawerStatusStep(bool open, bool answer) override {
        Record([&] {
            if (drawerSeen.empty() || drawerSeen.back() != open) drawerSeen.push_back(open);
            if (!answer && open != drawerOpened) reported.push_back(open);
            drawerOpened = open;
        });
    }
    void PowerStatusStep(uint32_t word, bool) override {
        Record([&] {
            power = word;
            ++powerSteps;
        });
    }

    bool WaitUntil(const std::function<bool()>& done, DWORD timeoutMs = kBoundMs) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), done);
    }
    bool WaitForPower(uint32_t mask, uint32_t wanted) {
        return WaitUntil([&] { return (power & mask) == wanted; });
    }
    std::vector<Entry> Events() {
        std::lock_guard<std::mutex> lock(mutex_);
        return events;
    }
    bool LoggedId(DWORD id) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const Entry& e : events)
            if (e.id == id) return true;
        return false;
    }
    bool Logged(const std::string& insertion) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const Entry& e : events)
            if (e.insertion == insertion) return true;
        return false;
    }

    std::vector<Entry> events;
    std::vector<bool> drawerSeen;
    bool drawerOpened = false;
    std::vector<bool> reported;
    uint32_t power = 0;
    int powerSteps = 0;

  private:
    template <class F>
    void Record(F f) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            f();
        }
        changed_.notify_all();
    }
    std::mutex mutex_;
    std::condition_variable changed_;
};

// Bounded wait for a condition another thread or process brings about.
bool WaitFor(const std::function<bool()>& done, DWORD timeoutMs = kBoundMs) {
    const DWORD start = ::GetTickCount();
    while (!done()) {
        if (::GetTickCount() - start > timeoutMs) return false;
        ::Sleep(1);
    }
    return true;
}

// DTR held up keeps the board in reset: CTS goes off, as the owner sees once it looks again.
void HoldInReset(BoardLink& link) {
    const EscapeRequest raise = MakeEscapeRequest(kEscapeSetDtr);
    ASSERT_EQ(link.SendBoardRequest(raise.data(), raise.size(), true), 0);
    ASSERT_TRUE(WaitFor([&] {
        ::SetEvent(link.Shared().PortStatusUpdateEvent());
        return (link.Shared().Data().modemStatus & 0x10) == 0;
    }));
}

std::vector<std::pair<uint8_t, uint8_t>> Commands(sim::BoardDevice& device, size_t from = 0) {
    return device.With([&](boardsim::BoardSimulator& board, uint32_t) {
        std::vector<std::pair<uint8_t, uint8_t>> out;
        for (size_t i = from; i < board.commands().size(); ++i)
            out.emplace_back(board.commands()[i].command, board.commands()[i].argument);
        return out;
    });
}

class BoardLinkTest : public testing::Test {
  protected:
    void TearDown() override {
        device_.With([](boardsim::BoardSimulator& board, uint32_t) {
            EXPECT_TRUE(board.refused().empty()) << "the host sent what a board does not take";
        });
    }

    void SetUp() override {
        pipe_ = "\\\\.\\pipe\\" + harness::UniqueName("tarnboard");
        endpoint_ = std::make_unique<sim::PipeEndpoint>(pipe_, device_);
        profile_.port = pipe_;
        profile_.commandTimeout = 3000;
        profile_.sendReadyTimeout = 3000;
        profile_.sendDoneTimeout = 3000;
        powerFail_.Reset(::CreateEventA(nullptr, TRUE, FALSE, "Tallyra PowerFail Event"));
        ::ResetEvent(powerFail_.Get());
    }

    // Starts this program as a peer that opens a drawer instance on the board and then does `mode`.
    std::unique_ptr<harness::ChildProcess> StartPeer(const std::string& mode, const std::string& tag) {
        const std::string value = mode + "|" + pipe_ + "|" + tag;
        ::SetEnvironmentVariableA(kPeerVariable, value.c_str());
        wchar_t self[MAX_PATH] = {};
        ::GetModuleFileNameW(nullptr, self, MAX_PATH);
        auto child = std::make_unique<harness::ChildProcess>(
            L"\"" + std::wstring(self) +
            L"\" --gtest_filter=BoardLinkPeer.DISABLED_Serve --gtest_also_run_disabled_tests");
        ::SetEnvironmentVariableA(kPeerVariable, nullptr);
        return child;
    }

    // A peer that opens its instance before the test's and so owns the port; `quit` tells it to close.
    struct OwningPeer {
        std::unique_ptr<harness::ChildProcess> process;
        platform::UniqueHandle quit;
    };
    bool StartOwningPeer(const std::string& mode, OwningPeer& peer) {
        const std::string tag = harness::UniqueName("peer");
        platform::UniqueHandle opened(::CreateEventA(nullptr, TRUE, FALSE, (tag + "_opened").c_str()));
        peer.quit.Reset(::CreateEventA(nullptr, TRUE, FALSE, (tag + "_quit").c_str()));
        peer.process = StartPeer(mode, tag);
        if (!peer.process->Started()) return false;
        const HANDLE started[] = {opened.Get(), peer.process->Handle()};
        return ::WaitForMultipleObjects(2, started, FALSE, kBoundMs) == WAIT_OBJECT_0;
    }

    void StartBoardOwner(BoardLink& link, HWND eventWindow = nullptr) {
        ASSERT_EQ(link.Open(profile_, eventWindow), 0);
        ASSERT_TRUE(link.IsOwner());
        // As the power object does at OpenService: no warning runs out unless a test asks for it.
        link.Shared().SetWarningTime(WarningField::kPowerFail, 300);
        link.Shared().SetWarningTime(WarningField::kBatteryLow, 300);
        link.Shared().SetWarningTime(WarningField::kFanAlarm, 300);
        {
            NamedLock watched = link.LockWatched();
            ASSERT_EQ(link.StartBoard(), 0);
        }
        // Its last command has reached the board: running mode.
        ASSERT_TRUE(
            device_.WaitUntil([](const boardsim::BoardSimulator& b) { return b.asbMode() == 1; }, kBoundMs));
        // The power events of earlier cases are not this one's.
        for (PowerEvent stale; link.Shared().DequeuePowerEvent(stale);) {
        }
    }

    std::string pipe_;
    sim::BoardDevice device_;
    std::unique_ptr<sim::PipeEndpoint> endpoint_;
    BoardProfile profile_;
    RecordingHost host_;
    platform::UniqueHandle powerFail_;
};

// ---- Two processes on one board ----------------------------------------------------------------------

TEST_F(BoardLinkTest, TheFirstInstanceOwnsThePortAndAnotherProcessSendsThroughIt) {
    BoardLink owner(BoardInstanceKind::kDrawer, host_);
    ASSERT_EQ(owner.Open(profile_, nullptr), 0);
    EXPECT_TRUE(owner.IsOwner());

    auto peer = StartPeer("send", harness::UniqueName("peer"));
    ASSERT_TRUE(peer->Started());
    // The peer is not the owner (its exit code would carry 1000) and its request succeeded.
    EXPECT_EQ(peer->WaitForExit(kBoundMs), std::optional<DWORD>(0));
    ASSERT_TRUE(device_.WaitUntil([](const boardsim::BoardSimulator& b) { return b.DrawerPulses(1) == 1; },
                                  kBoundMs));
    EXPECT_EQ(device_.Connections(), 1u) << "only the owner holds the port";
    owner.Close();
}

// The owner leaves by closing, or its process is killed: the other instance takes the port over and
// its requests are written.
class BoardTakeOverTest : public BoardLinkTest, public testing::WithParamInterface<bool> {
  protected:
    // The link opens beside a peer that owns the port and has started the board.
    void OpenBesideAStartedPeer(OwningPeer& peer, BoardLink& link) {
        ASSERT_TRUE(StartOwningPeer("start", peer));
        ASSERT_EQ(link.Open(profile_, nullptr), 0);
        ASSERT_FALSE(link.IsOwner());
    }
    // The owning peer closes (or is killed, by the parameter) and has ended; the instance left may
    // have the port again already.
    void EndThePeer(OwningPeer& peer) {
        if (GetParam()) {
            peer.process->Kill();
        } else {
            ::SetEvent(peer.quit.Get());
            EXPECT_EQ(peer.process->WaitForExit(kBoundMs), std::optional<DWORD>(1))
                << "the peer owned the port";
        }
    }
};

TEST_P(BoardTakeOverTest, AnotherInstanceTakesThePortOver) {
    const bool kill = GetParam();
    OwningPeer peer;
    ASSERT_TRUE(StartOwningPeer("hold", peer));

    BoardLink link(BoardInstanceKind::kPower, host_);
    ASSERT_EQ(link.Open(profile_, nullptr), 0);
    EXPECT_FALSE(link.IsOwner());
    // Through the peer's output thread.
    EXPECT_EQ(link.SendBoardRequest(*OpenDrawerCommand(0)), 0);

    if (kill) {
        peer.process->Kill();
    } else {
        ::SetEvent(peer.quit.Get());
        EXPECT_EQ(peer.process->WaitForExit(kBoundMs), std::optional<DWORD>(1)) << "the peer owned the port";
    }
    ASSERT_TRUE(WaitFor([&] { return link.IsOwner(); })) << "no take-over";
    EXPECT_EQ(link.SendBoardRequest(*OpenDrawerCommand(1)), 0);
    EXPECT_TRUE(device_.WaitUntil(
        [](const boardsim::BoardSimulator& b) { return b.DrawerPulses(0) == 1 && b.DrawerPulses(1) == 1; },
        kBoundMs));

    // The new owner's broadcasts no longer count the peer's drawer instance, closed or not.
    const uint8_t drawerOpen[] = {0x1B, 0x01, 0x00, 0x81, 0x00, 0x00};
    ASSERT_TRUE(endpoint_->Send(drawerOpen, sizeof(drawerOpen)));
    EXPECT_TRUE(WaitFor([&] { return link.Shared().DrawerInstances() == 0; }));
    link.Close();
}

// The owner closes, or its process ends, during an AC failure: the instance that takes the port over
// goes on from what the owner knew, asks the board where it stands, and runs the warning on.
TEST_P(BoardTakeOverTest, AcPowerBackWhileNobodyReadTheBoardClearsTheSignal) {
    OwningPeer peer;
    BoardLink link(BoardInstanceKind::kPower, host_);
    ASSERT_NO_FATAL_FAILURE(OpenBesideAStartedPeer(peer, link));
    device_.SetPower(boardsim::kAcFail, true);
    ASSERT_EQ(::WaitForSingleObject(powerFail_.Get(), kBoundMs), WAIT_OBJECT_0);
    ASSERT_TRUE(host_.WaitForPower(kPowerAcFail, kPowerAcFail));  // published by the owner

    EndThePeer(peer);
    device_.SetPower(boardsim::kAcFail, false);  // told to nobody
    ASSERT_TRUE(WaitFor([&] { return link.IsOwner(); })) << "no take-over";
    EXPECT_TRUE(WaitFor([&] { return !IsSet(powerFail_.Get()); }));
    EXPECT_TRUE(host_.WaitForPower(kPowerAcFail, 0));
    link.Close();
}

TEST_P(BoardTakeOverTest, AShutdownWarningRunningAtTheHandOverRunsOut) {
    OwningPeer peer;
    BoardLink link(BoardInstanceKind::kPower, host_);
    ASSERT_NO_FATAL_FAILURE(OpenBesideAStartedPeer(peer, link));
    link.Shared().SetWarningTime(WarningField::kPowerFail, 2);
    for (PowerEvent stale; link.Shared().DequeuePowerEvent(stale);) {
    }

    device_.SetPower(boardsim::kAcFail, true);
    ASSERT_TRUE(host_.WaitForPower(kPowerAcFail, kPowerAcFail));  // the peer armed its warning
    EndThePeer(peer);
    ASSERT_TRUE(WaitFor([&] { return link.IsOwner(); })) << "no take-over";
    EXPECT_TRUE(host_.WaitForPower(kPowerWarningExpired | kPowerAcFail, kPowerWarningExpired | kPowerAcFail));
    std::vector<int32_t> codes;
    for (PowerEvent event; link.Shared().DequeuePowerEvent(event);) codes.push_back(event.code);
    EXPECT_EQ(codes, (std::vector<int32_t>{kEventAcFail, kEventWarningExpired}));
    EXPECT_TRUE(IsSet(powerFail_.Get()));
    device_.SetPower(boardsim::kAcFail, false);
    EXPECT_TRUE(host_.WaitForPower(kPowerWarningExpired | kPowerAcFail, 0));
    link.Close();
}

INSTANTIATE_TEST_SUITE_P(OwnerLeaves, BoardTakeOverTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "Killed" : "Closed";
                         });

// The last instance closes during an AC failure and a new one starts after AC power came back: the
// new owner's start-up takes the board's answer as a difference from the failure the machine knew.
TEST_F(BoardLinkTest, AStartUpAfterTheLastInstanceLeftDuringAFailureSeesAcPowerBack) {
    {
        BoardLink first(BoardInstanceKind::kPower, host_);
        StartBoardOwner(first);
        device_.SetPower(boardsim::kAcFail, true);
        ASSERT_TRUE(host_.WaitForPower(kPowerAcFail, kPowerAcFail));
        ASSERT_TRUE(IsSet(powerFail_.Get()));
        first.Close();
    }
    device_.SetPower(boardsim::kAcFail, false);

    RecordingHost nextHost;
    BoardLink next(BoardInstanceKind::kPower, nextHost);
    StartBoardOwner(next);
    EXPECT_TRUE(WaitFor([&] { return !IsSet(powerFail_.Get()); }));
    EXPECT_EQ(next.Shared().PowerStatusWord() & kPowerAcFail, 0u);
    next.Close();
}

// An opener holds "Shared CashDrawer Watched" from its election to the end of its start-up: another
// instance opening meanwhile waits there uncounted, so broadcasts do not wait for it, and it cannot
// configure the board in the middle of the start-up.
TEST_F(BoardLinkTest, AnInstanceWaitingForItsElectionIsNotCounted) {
    BoardLink owner(BoardInstanceKind::kDrawer, host_);
    NamedLock startUp;
    ASSERT_EQ(owner.Open(profile_, nullptr, startUp), 0);
    ASSERT_TRUE(owner.IsOwner());
    ASSERT_TRUE(startUp.Held());

    RecordingHost otherHost;
    BoardLink other(BoardInstanceKind::kDrawer, otherHost);
    std::atomic<long> opened{-1};
    std::thread opener([&] { opened = other.Open(profile_, nullptr); });

    const uint8_t drawerOpen[] = {0x1B, 0x01, 0x00, 0x81, 0x00, 0x00};
    ASSERT_TRUE(endpoint_->Send(drawerOpen, sizeof(drawerOpen)));
    // The owner's own step comes after its broadcast.
    ASSERT_TRUE(host_.WaitUntil([&] { return host_.drawerOpened; }));
    EXPECT_EQ(owner.Shared().DrawerInstances(), 1);
    EXPECT_LE(owner.Shared().Data().drawerAcksDue, 0) << "the broadcast waited for the opener";
    EXPECT_EQ(opened, -1) << "the opener went past the start-up's lock";

    startUp.Unlock();
    opener.join();
    EXPECT_EQ(opened, 0);
    EXPECT_FALSE(other.IsOwner());
    EXPECT_EQ(owner.Shared().DrawerInstances(), 2);
    other.Close();
    owner.Close();
}

TEST_F(BoardLinkTest, RequestsAreWrittenWholeEscapesSwitchDtrAndOverlongOnesAreRefused) {
    BoardLink link(BoardInstanceKind::kDrawer, host_);
    ASSERT_EQ(link.Open(profile_, nullptr), 0);
    const uint8_t overlong[17] = {0x1B, 0x09, 0x00};
    EXPECT_EQ(link.SendBoardRequest(overlong, sizeof(overlong), false), OPOS_E_EXTENDED);
    EXPECT_EQ(link.LastResultCodeExtended(), OPOS_E_FAILURE);

    // Opening the port raises DTR for a moment already: counted from once that pulse is in.
    ASSERT_TRUE(device_.WaitForDtrPulses(1, kBoundMs));
    const int pulses = device_.DtrPulses();
    const EscapeRequest raise = MakeEscapeRequest(kEscapeSetDtr);
    const EscapeRequest lower = MakeEscapeRequest(kEscapeClearDtr);
    EXPECT_EQ(link.SendBoardRequest(raise.data(), raise.size(), true), 0);
    EXPECT_EQ(link.SendBoardRequest(lower.data(), lower.size(), true), 0);
    ASSERT_TRUE(WaitFor([&] { return device_.DtrPulses() == pulses + 1; }));

    const uint8_t nine[9] = {0x1B, 0x09, 0x00, 0x1B, 0x09, 0x01, 0x1B, 0x0B, 0x01};
    EXPECT_EQ(link.SendBoardRequest(nine, sizeof(nine), false), 0);
    ASSERT_TRUE(device_.WaitForCommands(3, kBoundMs));
    EXPECT_EQ(Commands(device_), (std::vector<std::pair<uint8_t, uint8_t>>{{0x09, 0}, {0x09, 1}, {0x0B, 1}}));
    device_.With([](boardsim::BoardSimulator& board, uint32_t) { EXPECT_EQ(board.strayBytes(), 0u); });
    link.Close();
}

// ---- The owner's reading -------------------------------------------------------------------------

struct SplitCase {
    const char* name;
    sim::DataSplit split;
};

class BoardReadTest : public BoardLinkTest, public testing::WithParamInterface<SplitCase> {};

TEST_P(BoardReadTest, StrayBytesAreDroppedAndPacketsSplitAcrossReadsAreKept) {
    BoardLink link(BoardInstanceKind::kDrawer, host_);
    ASSERT_EQ(link.Open(profile_, nullptr), 0);
    ASSERT_TRUE(link.IsOwner());
    endpoint_->SetDataSplit(GetParam().split);
    // Reads take at most 6 bytes: the stray byte puts the first packet's end into the next read.
    const uint8_t bytes[] = {0x41, 0x1B, 0x01, 0x00, 0x81, 0x00, 0x00, 0x1B, 0x01, 0x00, 0x80, 0x00, 0x00};
    ASSERT_TRUE(endpoint_->Send(bytes, sizeof(bytes)));
    ASSERT_TRUE(host_.WaitUntil([&] { return host_.drawerSeen.size() >= 2 && !host_.drawerSeen.back(); }));
    // Opened by the first packet, closed by the second (the step may have looked once before).
    std::vector<bool> seen = host_.drawerSeen;
    if (seen.size() == 3 && !seen.front()) seen.erase(seen.begin());
    EXPECT_EQ(seen, (std::vector<bool>{true, false}));
    EXPECT_FALSE(link.Shared().DrawerOpen(0));
    link.Close();
}

INSTANTIATE_TEST_SUITE_P(Splits, BoardReadTest,
                         testing::Values(SplitCase{"Whole", sim::DataSplit::kWhole},
                                         SplitCase{"BytePerFrame", sim::DataSplit::kBytePerFrame},
                                         SplitCase{"BytePerWrite", sim::DataSplit::kBytePerWrite}),
                         [](const testing::TestParamInfo<SplitCase>& info) { return info.param.name; });

TEST_F(BoardLinkTest, ARequestThatNeverSeesCtsFailsWithTheExtendedCode) {
    platform::ManualClock clock;
    BoardLink link(BoardInstanceKind::kDrawer, host_, 0, clock);
    ASSERT_EQ(link.Open(profile_, nullptr), 0);
    ASSERT_NO_FATAL_FAILURE(HoldInReset(link));

    EXPECT_EQ(link.SendBoardRequest(*OpenDrawerCommand(0)), OPOS_E_EXTENDED);
    EXPECT_EQ(link.LastResultCodeExtended(), OPOS_E_FAILURE);
    EXPECT_TRUE(host_.Logged("waiting CTS ON state"));
    // The same request without the CTS test is written.
    EXPECT_EQ(link.SendBoardRequest(*OpenDrawerCommand(0), true), 0);
    EXPECT_EQ(Commands(device_).size(), 0u) << "a board in reset takes nothing";
    link.Close();
}

TEST_F(BoardLinkTest, ADrawerChangeWhileAnAnswerIsAwaitedReachesEveryInstance) {
    BoardLink owner(BoardInstanceKind::kDrawer, host_);
    ASSERT_EQ(owner.Open(profile_, nullptr), 0);
    RecordingHost otherHost;
    BoardLink other(BoardInstanceKind::kDrawer, otherHost);
    ASSERT_EQ(other.Open(profile_, nullptr), 0);
    ASSERT_FALSE(other.IsOwner());

    // A request waits for the board's answer when the drawer opens: the owner's step takes the
    // answer, and the change still reaches the other instance, which nothing has woken before.
    owner.Shared().Data().answerAwaited = 1;
    const uint8_t opened[] = {0x1B, 0x01, 0x00, 0x81, 0x00, 0x00};
    ASSERT_TRUE(endpoint_->Send(opened, sizeof(opened)));
    EXPECT_TRUE(otherHost.WaitUntil([&] { return otherHost.reported == std::vector<bool>{true}; }));
    EXPECT_TRUE(host_.WaitUntil([&] { return host_.drawerOpened; }));
    EXPECT_EQ(owner.Shared().Data().answerAwaited, 0);
    other.Close();
    owner.Close();
}

TEST_F(BoardLinkTest, APowerOwnerLogsBytesOutOfSyncWhereTheLogFolderExists) {
    ::CreateDirectoryA("c:\\cdtest", nullptr);
    ::DeleteFileA(kDiagLogPath);
    BoardLink link(BoardInstanceKind::kPower, host_);
    ASSERT_EQ(link.Open(profile_, nullptr), 0);
    ASSERT_TRUE(link.IsOwner());
    const uint8_t bytes[] = {0x41, 0x42, 0x1B, 0x01, 0x00, 0x80, 0x00, 0x00};
    ASSERT_TRUE(endpoint_->Send(bytes, sizeof(bytes)));
    ASSERT_TRUE(host_.WaitUntil([&] { return host_.powerSteps >= 2; }));
    link.Close();

    std::string text;
    if (FILE* file = std::fopen(kDiagLogPath, "rb")) {
        char buffer[512];
        text.assign(buffer, std::fread(buffer, 1, sizeof(buffer), file));
        std::fclose(file);
    }
    ::DeleteFileA(kDiagLogPath);
    ::RemoveDirectoryA("c:\\cdtest");
    // "MM/DD/YYYY hh:mm:ss.mmm: " and the text, once for each stray byte, as text lines.
    const std::string line = std::string(": ") + kOutOfSyncText + "\r\n";
    ASSERT_EQ(text.size(), 2 * (23 + line.size())) << text;
    EXPECT_EQ(text.substr(23, line.size()), line);
    EXPECT_EQ(text[2], '/');
    EXPECT_EQ(text[13], ':');
}

// ---- Power failure and the warning timers ---------------------------------------------------------

struct AcRestoreCase {
    const char* name;
    bool fanAlarm;
    bool powerFailStays;
};

class PowerFailSignalTest : public BoardLinkTest, public testing::WithParamInterface<AcRestoreCase> {};

// AC power back clears the machine-wide signal only while no fan alarm is on.
TEST_P(PowerFailSignalTest, AcFailSetsTheSignalAndRestoreClearsItUnlessAFanAlarmIsOn) {
    platform::ManualClock clock;
    BoardLink link(BoardInstanceKind::kPower, host_, 0, clock);
    StartBoardOwner(link);
    if (GetParam().fanAlarm) {
        device_.SetPower(boardsim::kFanAlarm, true);
        ASSERT_TRUE(host_.WaitForPower(kPowerFan, kPowerFan));
    }
    EXPECT_FALSE(IsSet(powerFail_.Get()));
    device_.SetPower(boardsim::kAcFail, true);
    ASSERT_TRUE(host_.WaitForPower(kPowerAcFail, kPowerAcFail));
    EXPECT_TRUE(IsSet(powerFail_.Get()));
    device_.SetPower(boardsim::kAcFail, false);
    ASSERT_TRUE(host_.WaitForPower(kPowerAcFail, 0));
    EXPECT_EQ(IsSet(powerFail_.Get()), GetParam().powerFailStays);

    std::vector<int32_t> codes;
    for (PowerEvent event; link.Shared().DequeuePowerEvent(event);) codes.push_back(event.code);
    const std::vector<int32_t> expected =
        GetParam().fanAlarm ? std::vector<int32_t>{kEventFan, kEventAcFail, kEventAcRestored}
                            : std::vector<int32_t>{kEventAcFail, kEventAcRestored};
    EXPECT_EQ(codes, expected);
    link.Close();
}

INSTANTIATE_TEST_SUITE_P(Restore, PowerFailSignalTest,
                         testing::Values(AcRestoreCase{"NoFanAlarm", false, false},
                                         AcRestoreCase{"FanAlarmOn", true, true}),
                         [](const testing::TestParamInfo<AcRestoreCase>& info) { return info.param.name; });

TEST_F(BoardLinkTest, AWarningThatRunsOutSetsThePowerFailSignalAndBit8) {
    platform::ManualClock clock;
    BoardLink link(BoardInstanceKind::kPower, host_, 0, clock);
    StartBoardOwner(link);
    link.Shared().SetWarningTime(WarningField::kFanAlarm, 45);

    device_.SetPower(boardsim::kFanAlarm, true);
    ASSERT_TRUE(host_.WaitForPower(kPowerFan, kPowerFan));
    EXPECT_FALSE(IsSet(powerFail_.Get()));
    clock.Advance(45 * 1000);
    ASSERT_EQ(::WaitForSingleObject(powerFail_.Get(), kBoundMs), WAIT_OBJECT_0);
    ASSERT_TRUE(host_.WaitForPower(kPowerWarningExpired, kPowerWarningExpired));

    std::vector<int32_t> codes;
    for (PowerEvent event; link.Shared().DequeuePowerEvent(event);) codes.push_back(event.code);
    EXPECT_EQ(codes, (std::vector<int32_t>{kEventFan, kEventWarningExpired}));

    // The fan alarm clears: the expired warning and bit 8 go, the signal stays until AC power is back.
    device_.SetPower(boardsim::kFanAlarm, false);
    ASSERT_TRUE(host_.WaitForPower(kPowerFan | kPowerWarningExpired, 0));
    link.Close();
}

TEST_F(BoardLinkTest, TheDumpSwitchIsPostedToTheEventWindowWithoutWaitingForIt) {
    platform::ManualClock clock;
    const HWND window =
        ::CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    BoardLink link(BoardInstanceKind::kPower, host_, 0, clock);
    StartBoardOwner(link, window);
    device_.SetPower(boardsim::kDumpSwitch, true);
    // This thread does not pump: a sent request would hold the board's reader here.
    ASSERT_TRUE(host_.WaitForPower(kPowerDumpSwitch, kPowerDumpSwitch));
    MSG msg = {};
    ASSERT_TRUE(::PeekMessageW(&msg, window, WM_COMMAND, WM_COMMAND, PM_REMOVE));
    EXPECT_EQ(LOWORD(msg.wParam), 0x6FFE);
    link.Close();
    ::DestroyWindow(window);
}

// ---- Start-up and reset ---------------------------------------------------------------------------

struct StartCase {
    const char* name;
    BoardInstanceKind kind;
    uint8_t firmware;
    std::vector<std::pair<uint8_t, uint8_t>> commands;
};

class BoardStartTest : public BoardLinkTest, public testing::WithParamInterface<StartCase> {};

TEST_P(BoardStartTest, StartUpSendsTheSequenceForTheBoardAndTheInstance) {
    platform::ManualClock clock;
    device_.With(
        [&](boardsim::BoardSimulator& board, uint32_t) { board.SetFirmwareByte(GetParam().firmware); });
    BoardLink link(GetParam().kind, host_, 0, clock);
    StartBoardOwner(link);
    ASSERT_TRUE(device_.WaitForCommands(GetParam().commands.size(), kBoundMs));
    EXPECT_EQ(Commands(device_), GetParam().commands);
    EXPECT_EQ(link.Shared().BoardType(), GetParam().firmware >= 0x10 ? 3 : 1);
    device_.With([](boardsim::BoardSimulator& board, uint32_t) { EXPECT_EQ(board.asbMode(), 1); });
    link.Close();
}

INSTANTIATE_TEST_SUITE_P(Boards, BoardStartTest,
                         testing::Values(StartCase{"DrawerOneFan",
                                                   BoardInstanceKind::kDrawer,
                                                   0x0A,
                                                   {{0x08, 2},
                                                    {0x0A, 1},
                                                    {0x0B, 1},
                                                    {0x02, 0x11},
                                                    {0x0B, 1},
                                                    {0x02, 0},
                                                    {0x0B, 1},
                                                    {0x04, 0x04},
                                                    {0x08, 1}}},
                                         StartCase{"PowerThreeFans",
                                                   BoardInstanceKind::kPower,
                                                   0x10,
                                                   {{0x08, 2},
                                                    {0x0A, 1},
                                                    {0x0B, 1},
                                                    {0x0E, 3},
                                                    {0x02, 0x11},
                                                    {0x0B, 1},
                                                    {0x02, 1},
                                                    {0x0B, 1},
                                                    {0x04, 0x7E},
                                                    {0x08, 1}}}),
                         [](const testing::TestParamInfo<StartCase>& info) { return info.param.name; });

struct ResetCase {
    const char* name;
    bool dtr;
};

class BoardResetTest : public BoardLinkTest, public testing::WithParamInterface<ResetCase> {};

TEST_P(BoardResetTest, AResetWaitsForCtsToDropAndComeBackThenConfiguresTheBoard) {
    profile_.dtrReset = GetParam().dtr;
    profile_.hardResetTime = 200;
    profile_.hardResetTotal = 4000;
    device_.With([](boardsim::BoardSimulator& board, uint32_t) { board.SetResetTime(800); });
    BoardLink link(BoardInstanceKind::kDrawer, host_);
    StartBoardOwner(link);
    const size_t before = Commands(device_).size();

    const int pulses = device_.DtrPulses();

    EXPECT_EQ(link.HardReset(2), 0);
    std::vector<std::pair<uint8_t, uint8_t>> expected = {{0x0B, 1}, {0x02, 0}, {0x04, 0x04}, {0x08, 1}};
    if (!GetParam().dtr) expected.insert(expected.begin(), {0x06, 3});
    ASSERT_TRUE(device_.WaitForCommands(before + expected.size(), kBoundMs));
    EXPECT_EQ(Commands(device_, before), expected);
    device_.With([](boardsim::BoardSimulator& board, uint32_t) { EXPECT_EQ(board.resets(), 1); });
    EXPECT_EQ(device_.DtrPulses(), pulses + (GetParam().dtr ? 1 : 0));
    EXPECT_EQ(link.Shared().Data().resetInProgress, 0);
    link.Close();
}

INSTANTIATE_TEST_SUITE_P(Resets, BoardResetTest,
                         testing::Values(ResetCase{"Software", false}, ResetCase{"DtrPulse", true}),
                         [](const testing::TestParamInfo<ResetCase>& info) { return info.param.name; });

// A board that is back at once never shows CTS off; one that stays in reset never shows it again.
TEST_F(BoardLinkTest, AResetWhoseCtsNeverDropsOrNeverComesBackFailsNamingThePhase) {
    struct Case {
        const char* name;
        uint32_t boardResetMs;
        const char* phase;
    } const cases[] = {{"never drops", 0, "to start software reset"},
                       {"never comes back", 60000, "to done software reset"}};
    profile_.hardResetTime = 200;
    profile_.hardResetTotal = 1500;
    BoardLink link(BoardInstanceKind::kDrawer, host_);
    StartBoardOwner(link);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        device_.With([&](boardsim::BoardSimulator& board, uint32_t) { board.SetResetTime(c.boardResetMs); });
        EXPECT_EQ(link.HardReset(0), OPOS_E_FAILURE);
        EXPECT_TRUE(host_.Logged(c.phase));
        EXPECT_EQ(link.Shared().Data().resetInProgress, 0);
    }
    link.Close();
}

TEST_F(BoardLinkTest, ABoardThatStaysBusyFailsTheReadyWaitAfterItsShortestSpan) {
    platform::ManualClock clock;
    profile_.hardResetTime = 500;
    profile_.hardResetTotal = 1000;
    BoardLink link(BoardInstanceKind::kDrawer, host_, 0, clock);
    ASSERT_EQ(link.Open(profile_, nullptr), 0);
    ASSERT_NO_FATAL_FAILURE(HoldInReset(link));
    const uint32_t start = clock.TickCount();
    EXPECT_EQ(link.WaitBoardReady(), OPOS_E_FAILURE);
    // The larger of HardReset_Total - HardReset_Time and 2500 ms, looked at every 100 ms.
    EXPECT_GE(clock.TickCount() - start, 2500u);
    EXPECT_LE(clock.TickCount() - start, 2600u);
    EXPECT_TRUE(host_.Logged("waiting for hardware reset done"));
    link.Close();
}

TEST_F(BoardLinkTest, AResetDuringAPowerFailureAnswers107) {
    profile_.hardResetTime = 200;
    profile_.hardResetTotal = 2000;
    platform::ManualClock clock;
    BoardLink link(BoardInstanceKind::kDrawer, host_, 0, clock);
    ASSERT_EQ(link.Open(profile_, nullptr), 0);
    ::SetEvent(powerFail_.Get());
    EXPECT_EQ(link.HardReset(2), OPOS_E_NOHARDWARE);
    EXPECT_EQ(link.Shared().Data().resetInProgress, 0);
    ::ResetEvent(powerFail_.Get());
    link.Close();
}

// ---- The board's error paths ---------------------------------------------------------------------

// A board that does not answer within Command_Timeout: 107 and "No message from the control device".
TEST_F(BoardLinkTest, AQueryTheBoardDoesNotAnswerFailsWith107) {
    profile_.commandTimeout = 300;
    BoardLink link(BoardInstanceKind::kDrawer, host_);
    ASSERT_EQ(link.Open(profile_, nullptr), 0);
    device_.With([](boardsim::BoardSimulator& board, uint32_t) { board.SetSilent(true); });
    struct Case {
        const char* name;
        std::function<long()> query;
    } const cases[] = {{"status", [&] { return link.GetASBStatus(true); }},
                       {"firmware", [&] { return link.GetFirmwareVersion(); }}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t logged = host_.Events().size();
        EXPECT_EQ(c.query(), OPOS_E_NOHARDWARE);
        const std::vector<RecordingHost::Entry> events = host_.Events();
        ASSERT_EQ(events.size(), logged + 1);
        EXPECT_EQ(events.back().id, kNoAnswerEntry);
        EXPECT_EQ(link.Shared().Data().answerAwaited, 0);
    }
    link.Close();
}

// A status packet with an error byte is only logged, with its four bytes: the power state stays.
TEST_F(BoardLinkTest, AStatusPacketWithAnErrorByteIsLoggedAndOtherwiseIgnored) {
    BoardLink link(BoardInstanceKind::kPower, host_);
    StartBoardOwner(link);
    const uint8_t failed[] = {0x1B, 0x01, 0x08, 0x81, 0x00, 0x07};
    ASSERT_TRUE(endpoint_->Send(failed, sizeof(failed)));
    ASSERT_TRUE(WaitFor([&] { return host_.LoggedId(kStatusErrorEntry); }));
    EXPECT_FALSE(IsSet(powerFail_.Get()));
    EXPECT_EQ(link.Shared().PowerStatusWord() & kPowerAcFail, 0u);
    EXPECT_FALSE(link.Shared().DrawerOpen(0));
    link.Close();
}

// A board without its power supply unit: the power start-up stops at 107 once the answer that says
// so is in.
TEST_F(BoardLinkTest, APowerStartUpOnABoardWithoutItsPowerSupplyUnitAnswers107) {
    device_.With([](boardsim::BoardSimulator& board, uint32_t now) { board.SetPsuPresent(false, now); });
    BoardLink link(BoardInstanceKind::kPower, host_);
    ASSERT_EQ(link.Open(profile_, nullptr), 0);
    {
        NamedLock watched = link.LockWatched();
        EXPECT_EQ(link.StartBoard(), OPOS_E_NOHARDWARE);
    }
    EXPECT_TRUE(link.Shared().PSUAbsent());
    EXPECT_TRUE(host_.LoggedId(kNoAnswerEntry));
    EXPECT_EQ(Commands(device_), (std::vector<std::pair<uint8_t, uint8_t>>{{0x08, 2}, {0x0A, 1}, {0x0B, 1}}));
    // The record keeps the absence as long as a process has it; later cases have their unit.
    link.Shared().Data().psuAbsent = 0;
    link.Close();
}

// A start-up whose board does not answer is retried once through a reset, and only when resets are
// allowed (HardReset_Total above 0).
TEST_F(BoardLinkTest, AFailedStartUpIsRetriedThroughAResetOnlyWhenResetsAreAllowed) {
    struct Case {
        const char* name;
        int32_t hardResetTotal;
        long result;
        std::vector<std::pair<uint8_t, uint8_t>> commands;
    } const cases[] = {
        {"no resets", 0, OPOS_E_NOHARDWARE, {{0x08, 2}, {0x0A, 1}}},
        {"one reset", 4000, OPOS_SUCCESS, {{0x08, 2}, {0x0A, 1}, {0x06, 3}}},
    };
    // After the reset, the whole start-up.
    const std::vector<std::pair<uint8_t, uint8_t>> startUp = {{0x08, 2},    {0x0A, 1},    {0x0B, 1},
                                                              {0x02, 0x11}, {0x0B, 1},    {0x02, 0},
                                                              {0x0B, 1},    {0x04, 0x04}, {0x08, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        profile_.commandTimeout = 300;
        profile_.hardResetTime = 200;
        profile_.hardResetTotal = c.hardResetTotal;
        const size_t before = Commands(device_).size();
        // Silent until the board has been reset.
        device_.With([](boardsim::BoardSimulator& board, uint32_t) {
            board.SetResetTime(600);
            board.SetSilent(true);
        });
        std::atomic<bool> done{false};
        std::thread speaker([&] {
            const int resets = device_.With([](boardsim::BoardSimulator& b, uint32_t) { return b.resets(); });
            device_.WaitUntil([&](const boardsim::BoardSimulator& b) { return done || b.resets() > resets; },
                              kBoundMs);
            device_.With([](boardsim::BoardSimulator& board, uint32_t) { board.SetSilent(false); });
        });
        BoardLink link(BoardInstanceKind::kDrawer, host_);
        ASSERT_EQ(link.Open(profile_, nullptr), 0);
        {
            NamedLock watched = link.LockWatched();
            EXPECT_EQ(link.StartBoard(), c.result);
        }
        done = true;
        device_.With([](boardsim::BoardSimulator&, uint32_t) {});  // wakes the speaker
        speaker.join();
        std::vector<std::pair<uint8_t, uint8_t>> expected = c.commands;
        if (c.result == OPOS_SUCCESS) expected.insert(expected.end(), startUp.begin(), startUp.end());
        // The last one has left the host; the board takes it a moment later.
        EXPECT_TRUE(device_.WaitForCommands(before + expected.size(), kBoundMs));
        EXPECT_EQ(Commands(device_, before), expected);
        link.Close();
    }
}

// A request meets no owner, or an owner that never completes it: 112 with the step it waited for.
TEST_F(BoardLinkTest, RequestHandOverTimeOutsAnswer112NamingTheWait) {
    struct Case {
        const char* name;
        bool ownerReady;
        const char* wait;
    } const cases[] = {{"no owner", false, "waiting output thread ready"},
                       {"an owner that never completes", true, "waiting complete of Tarn command send"}};
    profile_.sendReadyTimeout = 200;
    profile_.sendDoneTimeout = 200;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An owner of the port in name only: it holds the owner mutex and never reads a request.
        platform::UniqueHandle ready(::CreateEventA(nullptr, TRUE, FALSE, board_names::kOutputReady));
        platform::UniqueHandle taken(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
        platform::UniqueHandle release(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
        std::thread holder([&] {
            platform::UniqueHandle mutex(::CreateMutexA(nullptr, FALSE, board_names::kPortOwner));
            ::WaitForSingleObject(mutex.Get(), INFINITE);
            ::SetEvent(taken.Get());
            ::WaitForSingleObject(release.Get(), INFINITE);
            ::ReleaseMutex(mutex.Get());
        });
        ASSERT_EQ(::WaitForSingleObject(taken.Get(), kBoundMs), WAIT_OBJECT_0);
        if (c.ownerReady) ::SetEvent(ready.Get());

        BoardLink link(BoardInstanceKind::kDrawer, host_);
        ASSERT_EQ(link.Open(profile_, nullptr), 0);
        EXPECT_FALSE(link.IsOwner());
        EXPECT_EQ(link.SendBoardRequest(*OpenDrawerCommand(0)), OPOS_E_TIMEOUT);
        EXPECT_TRUE(host_.Logged(c.wait));
        ::ResetEvent(ready.Get());
        ::SetEvent(release.Get());
        holder.join();
        link.Close();
    }
    device_.With([](boardsim::BoardSimulator& board, uint32_t) { EXPECT_EQ(board.DrawerPulses(0), 0); });
}

// ---- The x86 and x64 builds on one terminal --------------------------------------------------------

#if defined(_WIN64)
// Each build has its own record and its own names for the objects that go with it: an owner of the
// other build neither takes this build's requests nor keeps this build from owning its record.
TEST_F(BoardLinkTest, TheOtherBuildsOwnerNeitherTakesNorBlocksThisBuildsRequests) {
    ASSERT_STRNE(board_names::kPortOwner, "Korvane Tarn Port Owner");
    platform::UniqueHandle otherReady(
        ::CreateEventA(nullptr, TRUE, TRUE, "Korvane Tarn-CD Output Ready Event"));
    platform::UniqueHandle otherRequest(
        ::CreateEventA(nullptr, TRUE, FALSE, "Korvane Tarn-CD Output Request Event"));
    platform::UniqueHandle taken(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    platform::UniqueHandle release(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    std::thread otherOwner([&] {
        platform::UniqueHandle mutex(::CreateMutexA(nullptr, FALSE, "Korvane Tarn Port Owner"));
        ::WaitForSingleObject(mutex.Get(), INFINITE);
        ::SetEvent(taken.Get());
        ::WaitForSingleObject(release.Get(), INFINITE);
        ::ReleaseMutex(mutex.Get());
    });
    ASSERT_EQ(::WaitForSingleObject(taken.Get(), kBoundMs), WAIT_OBJECT_0);

    BoardLink link(BoardInstanceKind::kDrawer, host_);
    ASSERT_EQ(link.Open(profile_, nullptr), 0);
    EXPECT_TRUE(link.IsOwner());
    EXPECT_EQ(link.SendBoardRequest(*OpenDrawerCommand(0)), 0);
    EXPECT_TRUE(device_.WaitUntil([](const boardsim::BoardSimulator& b) { return b.DrawerPulses(0) == 1; },
                                  kBoundMs));
    EXPECT_FALSE(IsSet(otherRequest.Get())) << "the other build's owner was asked";
    link.Close();
    ::SetEvent(release.Get());
    otherOwner.join();
}
#endif

// The port is the one thing both builds contend for: an owner of the other build holds it, and this
// build's owner-to-be answers 111 with the step that failed.
TEST_F(BoardLinkTest, APortHeldByTheOtherBuildsOwnerFailsTheOpenWith111) {
    std::unique_ptr<platform::SerialPort> other = platform::OpenSerialPort(pipe_);
    ASSERT_NE(other, nullptr);
    BoardLink link(BoardInstanceKind::kDrawer, host_);
    EXPECT_EQ(link.Open(profile_, nullptr), OPOS_E_FAILURE);
    EXPECT_FALSE(link.IsOwner());
    EXPECT_TRUE(host_.Logged("to open COM port"));
    other->Close();
    other.reset();
    ASSERT_TRUE(endpoint_->WaitForDisconnect(kBoundMs));

    BoardLink next(BoardInstanceKind::kDrawer, host_);
    ASSERT_EQ(next.Open(profile_, nullptr), 0);
    EXPECT_TRUE(next.IsOwner());
    next.Close();
}

// ---- A port that fails while it is set up ---------------------------------------------------------

// Passes every call to the pipe port except SetCommMask, which fails.
class FailingMaskPort final : public harness::ForwardingSerialPort {
  public:
    using ForwardingSerialPort::ForwardingSerialPort;
    BOOL SetCommMask(DWORD) override {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
};

TEST_F(BoardLinkTest, APortThatFailsWhileSetUpIsClosedAndLeavesNoOwner) {
    BoardLink failing(BoardInstanceKind::kDrawer, host_, 0, platform::SystemClock(),
                      [](const std::string& name) {
                          std::unique_ptr<platform::SerialPort> port = platform::OpenSerialPort(name);
                          return port ? std::make_unique<FailingMaskPort>(std::move(port)) : nullptr;
                      });
    EXPECT_EQ(failing.Open(profile_, nullptr), OPOS_E_FAILURE);
    EXPECT_FALSE(failing.IsOwner());
    EXPECT_TRUE(host_.Logged("to set event mask of COM port"));
    // The port handle went: the board's line is free for the next owner.
    ASSERT_TRUE(endpoint_->WaitForDisconnect(kBoundMs));

    BoardLink next(BoardInstanceKind::kDrawer, host_);
    ASSERT_EQ(next.Open(profile_, nullptr), 0);
    EXPECT_TRUE(next.IsOwner());
    EXPECT_EQ(next.SendBoardRequest(*OpenDrawerCommand(0)), 0);
    next.Close();
    failing.Close();  // after a failed open: nothing to do
}

// ---- The peer process ------------------------------------------------------------------------------

// Run only as a peer started by the tests above: "send" opens a drawer instance and sends one drawer
// pulse (exit code: its result, plus 1000 when it owned the port); "hold" opens one, tells the test,
// and waits to be told to close (exit code 1 when it owned the port); "start" is "hold" with a power
// instance that starts the board when it owns it.
TEST(BoardLinkPeer, DISABLED_Serve) {
    const char* value = std::getenv(kPeerVariable);
    ASSERT_NE(value, nullptr);
    const std::string text = value;
    const size_t first = text.find('|');
    const size_t second = text.find('|', first + 1);
    ASSERT_NE(second, std::string::npos);
    const std::string mode = text.substr(0, first);
    BoardProfile profile;
    profile.port = text.substr(first + 1, second - first - 1);
    const std::string tag = text.substr(second + 1);

    RecordingHost host;
    // A power owner has the board report power changes too.
    BoardLink link(mode == "start" ? BoardInstanceKind::kPower : BoardInstanceKind::kDrawer, host, 1);
    ASSERT_EQ(link.Open(profile, nullptr), 0);
    const bool owner = link.IsOwner();
    if (mode == "start" && owner) {
        link.Shared().SetWarningTime(WarningField::kPowerFail, 300);
        NamedLock watched = link.LockWatched();
        ASSERT_EQ(link.StartBoard(), 0);
    }
    UINT code = owner ? 1 : 0;
    if (mode == "send") {
        code = static_cast<UINT>(link.SendBoardRequest(*OpenDrawerCommand(1))) + (owner ? 1000 : 0);
    } else {
        platform::UniqueHandle opened(::CreateEventA(nullptr, TRUE, FALSE, (tag + "_opened").c_str()));
        platform::UniqueHandle quit(::CreateEventA(nullptr, TRUE, FALSE, (tag + "_quit").c_str()));
        ::SetEvent(opened.Get());
        ::WaitForSingleObject(quit.Get(), 60000);
    }
    link.Close();
    ::ExitProcess(code);
}

}  // namespace
