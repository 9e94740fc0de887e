// The keylock service object end to end against the keyboard firmware double, which takes the
// commands from the keyboard path and answers by typing, as the keyboard does; keys are typed with
// SendInput, so the keylock's own hook catches them. Most tests open a CKeylock in this process with
// a clock of their own; the two-process test opens KeylockService.dll by its ProgID in this process
// and in a peer (this program again, running only KeylockPeer), which share the library's section.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "framework/service/core/CommonProperties.h"
#include "platform/core/Clock.h"
#include "platform/win32/Handles.h"
#include "platform/win32/Strings.h"
#include "services/wedge/channel/core/BuildNames.h"
#include "services/wedge/channel/core/KeyboardCommands.h"
#include "services/wedge/keylock/Keylock.h"
#include "services/wedge/keylock/KeyboardInput.h"
#include "services/wedge/keylock/KeylockHook.h"
#include "tests/harness/CapturedEventLog.h"
#include "tests/harness/ChildProcess.h"
#include "tests/harness/DeviceProfile.h"
#include "tests/harness/LibraryRegistration.h"
#include "tests/harness/MessagePump.h"
#include "tests/harness/StandInControlObject.h"
#include "tests/harness/UniqueName.h"
#include "tests/sim/keyboard/KeyboardFirmwareDouble.h"
#include "tests/sim/keyboard/KeyTyper.h"
#include "tests/sim/keyboard/KeyObserver.h"

namespace {

using harness::RecordedEvent;
using harness::UniqueName;
using kbdsim::TypedKey;

constexpr char kProgId[] = "OPOS.Keylock.keylockservice.kvkbd.1";
using opos::property::kDeviceEnabled;
using opos::property::kResultCode;
constexpr long kKeyPosition = CKeylock::kKeyPosition;
constexpr long kPositionCount = CKeylock::kPositionCount;
constexpr DWORD kPatienceMs = 10000;
constexpr wchar_t kPeerVariable[] = L"TALLYRA_KEYLOCK_PEER";

// Real time, except that the waits it times can be made to time out at once; and it tells when a
// timed wait is under way.
class TestClock final : public platform::Clock {
  public:
    TestClock() : slice_(::CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}
    uint32_t TickCount() const override { return ::GetTickCount() + skipped_.load(); }
    void Sleep(uint32_t milliseconds) const override { skipped_ += milliseconds; }
    uint32_t WaitSlice(uint32_t remaining) const override {
        ::SetEvent(slice_.Get());
        if (!fastForward_) return remaining;
        skipped_ += remaining;
        return 0;
    }
    void FastForward(bool on) { fastForward_ = on; }
    // Set each time a timed wait begins a slice.
    HANDLE Slice() const { return slice_.Get(); }

  private:
    mutable std::atomic<uint32_t> skipped_{0};
    std::atomic<bool> fastForward_{false};
    platform::UniqueHandle slice_;
};

// The key turned to a position: the keyboard sends the release of the key 0xFF with scan code
// position + 1.
TypedKey PositionKey(uint32_t position) {
    return kbdsim::Release(static_cast<uint8_t>(position + 1), 0xFF);
}

void TurnKey(uint32_t position) {
    kbdsim::TypeKeys({PositionKey(position)});
}

uint32_t SharedPosition() {
    return keylock::SharedSection().keyPosition.load();
}

// A position other than the ones given.
uint32_t OtherPosition(std::initializer_list<uint32_t> taken) {
    for (uint32_t p = 1; p <= 4; ++p) {
        if (std::find(taken.begin(), taken.end(), p) == taken.end()) return p;
    }
    return 0;
}

// Nothing known of the keyboard's firmware, in this program's copy of the section and machine-wide.
void ForgetFirmware() {
    keylock::SharedSection().firmwareMajor = 0;
    keylock::SharedSection().firmwareMinor = 0;
    if (auto block = wedge::FirmwareBlockMapping::Open()) block->Write({});
}

std::vector<long> StatusUpdates(harness::StandInControlObject& co) {
    std::vector<long> values;
    for (const RecordedEvent& event : co.Events().Events()) {
        if (event.kind == RecordedEvent::Kind::StatusUpdate) values.push_back(event.values[0]);
    }
    return values;
}

class KeylockServiceTest : public testing::Test {
  protected:
    KeylockServiceTest() : powerFail_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
        deviceName_ = UniqueName("Keylock");
        profile_ = std::make_unique<harness::DeviceProfile>("Keylock", deviceName_, kProgId);
        profile_->SetString("Statistics", "Memory");
        // The owner asks the keyboard at OpenService; the keyboard reports where the key is.
        AnswerPosition(SharedPosition());
    }
    void SetUp() override { ASSERT_TRUE(keyboard_.Started()) << keyboard_.Failure(); }
    // What the keyboard answers to the position query; nullopt: nothing.
    void AnswerPosition(std::optional<uint32_t> position) {
        keyboard_.SetReaction(
            0x01, position ? std::vector<TypedKey>{PositionKey(*position)} : std::vector<TypedKey>{});
    }
    // The commands the keyboard has received, once `count` have.
    std::vector<uint8_t> Commands(size_t count) {
        EXPECT_TRUE(keyboard_.WaitForCommands(count, kPatienceMs));
        return keyboard_.Commands();
    }
    ~KeylockServiceTest() override { keylock::SharedSection().firmwareMode = 0; }

    platform::ComPtr<IDispatch> MakeKeylock() {
        ServiceEnvironment environment;
        environment.clock = &clock_;
        environment.eventLog = eventLog_.Factory();
        environment.powerFailEvent = [this] {
            HANDLE copy = nullptr;
            ::DuplicateHandle(::GetCurrentProcess(), powerFail_.Get(), ::GetCurrentProcess(), &copy, 0, FALSE,
                              DUPLICATE_SAME_ACCESS);
            return platform::UniqueHandle(copy);
        };
        CKeylock* raw = new CKeylock(environment, &wedge::KeyboardChannel::Open);
        platform::ComPtr<IDispatch> keylock(static_cast<IDispatch*>(raw));
        raw->Release();
        return keylock;
    }
    long Open(harness::StandInControlObject& co) {
        return co.OpenWith(MakeKeylock().Get(), "Keylock", deviceName_);
    }
    void OpenEnabled(harness::StandInControlObject& co) {
        ASSERT_EQ(Open(co), 0);
        Set(co, kDeviceEnabled, 1);
        ASSERT_EQ(co.GetPropertyNumber(kResultCode), 0);
    }
    static void Set(harness::StandInControlObject& co, long index, long value) {
        co.Call(L"SetPropertyNumber", {index, value});
    }
    static long Wait(harness::StandInControlObject& co, long position, long timeout) {
        return co.CallLong(L"WaitForKeylockChange", {position, timeout});
    }
    static long DirectIO(harness::StandInControlObject& co, long command, long* data) {
        BSTR text = ::SysAllocString(L"");
        const long result = co.CallLong(L"DirectIO", {command, data, &text});
        ::SysFreeString(text);
        return result;
    }
    // Turns the key and waits until a disabled instance has stored the position.
    static void TurnAndSettle(harness::StandInControlObject& co, uint32_t position) {
        TurnKey(position);
        ASSERT_TRUE(harness::PumpUntil(
            [&] { return co.GetPropertyNumber(kKeyPosition) == static_cast<long>(position); }, kPatienceMs));
    }
    static bool WaitForStatusUpdates(harness::StandInControlObject& co, size_t count) {
        return harness::PumpUntil([&] { return StatusUpdates(co).size() >= count; }, kPatienceMs);
    }

    TestClock clock_;
    kbdsim::KeyboardFirmwareDouble keyboard_;
    harness::CapturedEventLog eventLog_;
    platform::UniqueHandle powerFail_;
    std::string deviceName_;
    std::unique_ptr<harness::DeviceProfile> profile_;
    harness::StandInControlObject co_;
};

TEST_F(KeylockServiceTest, TurningTheKeyReachesTheApplicationWhileEnabled) {
    ASSERT_EQ(Open(co_), 0);
    const uint32_t start = OtherPosition({SharedPosition()});
    TurnAndSettle(co_, start);  // disabled: stored, not reported
    EXPECT_TRUE(StatusUpdates(co_).empty());
    EXPECT_EQ(co_.GetPropertyNumber(kPositionCount), 4);

    Set(co_, kDeviceEnabled, 1);
    const uint32_t turned = OtherPosition({start});
    TurnKey(turned);
    ASSERT_TRUE(WaitForStatusUpdates(co_, 1));
    EXPECT_EQ(StatusUpdates(co_), std::vector<long>{static_cast<long>(turned)});
    Set(co_, kDeviceEnabled, 0);
    EXPECT_EQ(co_.GetPropertyNumber(kKeyPosition), static_cast<long>(turned));
}

TEST_F(KeylockServiceTest, KeyPositionWhileEnabledAsksTheKeyboard) {
    ASSERT_EQ(Open(co_), 0);
    ASSERT_TRUE(keyboard_.WaitForCommands(1, kPatienceMs)) << "the owner asked at OpenService";
    keyboard_.Clear();
    const long stored = co_.GetPropertyNumber(kKeyPosition);

    Set(co_, kDeviceEnabled, 1);
    AnswerPosition(static_cast<uint32_t>(stored));
    EXPECT_EQ(co_.GetPropertyNumber(kKeyPosition), stored);
    // The read while disabled sent nothing: this query's command is the first.
    EXPECT_EQ(Commands(1), std::vector<uint8_t>{0x01});

    // The keyboard reports a position the service did not know: the query answers it and the
    // application hears of the change.
    const uint32_t moved = OtherPosition({static_cast<uint32_t>(stored)});
    AnswerPosition(moved);
    EXPECT_EQ(co_.GetPropertyNumber(kKeyPosition), static_cast<long>(moved));
    ASSERT_TRUE(WaitForStatusUpdates(co_, 1));
    EXPECT_EQ(StatusUpdates(co_), std::vector<long>{static_cast<long>(moved)});

    // A keyboard that does not answer leaves the stored position.
    AnswerPosition(std::nullopt);
    clock_.FastForward(true);
    EXPECT_EQ(co_.GetPropertyNumber(kKeyPosition), static_cast<long>(moved));
}

TEST_F(KeylockServiceTest, WaitForKeylockChangeAnswersAtOnce) {
    ASSERT_EQ(co_.Create("Keylock", deviceName_), 0);
    EXPECT_EQ(Wait(co_, 2, 0), 101);
    co_.Close();
    ASSERT_EQ(Open(co_), 0);
    EXPECT_EQ(Wait(co_, 2, 0), 105);
    Set(co_, kDeviceEnabled, 1);
    AnswerPosition(SharedPosition());
    const long stored = co_.GetPropertyNumber(kKeyPosition);
    const long other = static_cast<long>(OtherPosition({static_cast<uint32_t>(stored)}));
    clock_.FastForward(true);
    struct Case {
        long position;
        long timeout;
        long answer;
    } cases[] = {{stored, 1000, 0},  {stored, -1, 0}, {0, 0, 0},   {other, 0, 112},
                 {other, 1000, 112}, {5, 1000, 106},  {-1, 0, 106}};
    for (const Case& c : cases) {
        EXPECT_EQ(Wait(co_, c.position, c.timeout), c.answer) << c.position << " " << c.timeout;
        EXPECT_EQ(co_.GetPropertyNumber(kResultCode), c.answer);
    }
}

// Turns the key through `positions` once WaitForKeylockChange has begun waiting.
class KeyTurner {
  public:
    KeyTurner(HANDLE waiting, std::vector<uint32_t> positions, HANDLE setInstead = nullptr)
        : thread_([=] {
              if (::WaitForSingleObject(waiting, kPatienceMs) != WAIT_OBJECT_0) return;
              if (setInstead != nullptr) ::SetEvent(setInstead);
              for (uint32_t position : positions) TurnKey(position);
          }) {}
    ~KeyTurner() { thread_.join(); }

  private:
    std::thread thread_;
};

TEST_F(KeylockServiceTest, WaitForKeylockChangeEndsOnTheWantedPositionAndReportsOnlyThat) {
    OpenEnabled(co_);
    AnswerPosition(SharedPosition());
    const uint32_t stored = static_cast<uint32_t>(co_.GetPropertyNumber(kKeyPosition));
    const uint32_t passing = OtherPosition({stored});
    const uint32_t wanted = OtherPosition({stored, passing});
    ::ResetEvent(clock_.Slice());
    {
        KeyTurner turner(clock_.Slice(), {passing, wanted});
        EXPECT_EQ(Wait(co_, static_cast<long>(wanted), 20000), 0);
    }
    // The change that ended the wait is reported after it; the one passed on the way is not.
    ASSERT_TRUE(WaitForStatusUpdates(co_, 1));
    harness::PumpPending();
    EXPECT_EQ(StatusUpdates(co_), std::vector<long>{static_cast<long>(wanted)});

    ::ResetEvent(clock_.Slice());
    const uint32_t any = OtherPosition({wanted});
    {
        KeyTurner turner(clock_.Slice(), {any});
        EXPECT_EQ(Wait(co_, 0, 20000), 0);
    }
    Set(co_, kDeviceEnabled, 0);
    EXPECT_EQ(co_.GetPropertyNumber(kKeyPosition), static_cast<long>(any));
}

TEST_F(KeylockServiceTest, WaitForKeylockChangeEndsOnPowerFailure) {
    OpenEnabled(co_);
    AnswerPosition(SharedPosition());
    const long other =
        static_cast<long>(OtherPosition({static_cast<uint32_t>(co_.GetPropertyNumber(kKeyPosition))}));
    ::ResetEvent(clock_.Slice());
    {
        KeyTurner turner(clock_.Slice(), {}, powerFail_.Get());
        EXPECT_EQ(Wait(co_, other, 20000), 111);
    }
    ::ResetEvent(powerFail_.Get());
}

TEST_F(KeylockServiceTest, WaitsLeaveTheApplicationsKeysInItsQueue) {
    OpenEnabled(co_);
    AnswerPosition(std::nullopt);
    clock_.FastForward(true);
    ::PostThreadMessageW(::GetCurrentThreadId(), WM_KEYDOWN, 'A', 0x001E0001);
    ::PostThreadMessageW(::GetCurrentThreadId(), WM_KEYUP, 'A', 0xC01E0001);
    Set(co_, kDeviceEnabled, 0);
    const long stored = co_.GetPropertyNumber(kKeyPosition);
    Set(co_, kDeviceEnabled, 1);
    EXPECT_EQ(Wait(co_, static_cast<long>(OtherPosition({static_cast<uint32_t>(stored)})), 1000), 112);
    EXPECT_EQ(co_.GetPropertyNumber(kKeyPosition), stored);  // a position query without an answer
    MSG message;
    ASSERT_TRUE(::PeekMessageW(&message, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE));
    EXPECT_EQ(message.message, static_cast<UINT>(WM_KEYDOWN));
    ASSERT_TRUE(::PeekMessageW(&message, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE));
    EXPECT_EQ(message.message, static_cast<UINT>(WM_KEYUP));
}

TEST_F(KeylockServiceTest, DirectIOPassesTheKeylockCommandsOn) {
    long data = 0;
    ASSERT_EQ(co_.Create("Keylock", deviceName_), 0);
    EXPECT_EQ(DirectIO(co_, 2, &data), 101) << "not opened";
    co_.Close();
    ASSERT_EQ(Open(co_), 0);
    struct Case {
        long command;
        long answer;
        std::vector<uint8_t> sent;
    } cases[] = {{2, 0, {0x2F}}, {6, 0, {0x1F}}, {15, 0, {0x2A}}, {16, 0, {0x01}},
                 {0, 106, {}},   {17, 106, {}},  {-5, 106, {}}};
    ASSERT_TRUE(keyboard_.WaitForCommands(1, kPatienceMs)) << "the owner asked at OpenService";
    keyboard_.Clear();
    std::vector<uint8_t> sent;
    for (const Case& c : cases) {
        EXPECT_EQ(DirectIO(co_, c.command, &data), c.answer) << c.command;
        sent.insert(sent.end(), c.sent.begin(), c.sent.end());
    }
    // Each command reaches the keyboard as the mark and its byte; the refused ones send nothing.
    EXPECT_EQ(Commands(sent.size()), sent);
    data = -1;
    EXPECT_EQ(DirectIO(co_, 111, &data), 0) << "the statistics block's event-log level";
    EXPECT_EQ(data, 0);
}

TEST_F(KeylockServiceTest, WithoutTheCommandMutexNothingIsSent) {
    ForgetFirmware();
    {
        // Another kind of object has the command mutex's name: no send could be serialised.
        const platform::UniqueHandle squatter(::CreateEventA(nullptr, TRUE, FALSE, wedge::kCommandMutexName));
        clock_.FastForward(true);  // the owner's position query at OpenService goes unanswered
        ASSERT_EQ(Open(co_), 0);
        long data = 0;
        EXPECT_EQ(DirectIO(co_, 2, &data), 111);
        EXPECT_EQ(DirectIO(co_, 16, &data), 111);
        EXPECT_EQ(DirectIO(co_, 1, &data), 111);
        EXPECT_EQ(data, 0);
        co_.Close();
    }
    clock_.FastForward(false);
    ASSERT_EQ(Open(co_), 0);
    long data = 0;
    EXPECT_EQ(DirectIO(co_, 16, &data), 0);
    // The position query of this OpenService and the DirectIO are the first commands.
    EXPECT_EQ(Commands(2), (std::vector<uint8_t>{0x01, 0x01}));
}

TEST_F(KeylockServiceTest, FirmwareVersionFromTheProfileAsksNothing) {
    profile_->SetDword("KeyboardType", 3).SetDword("FirmwareVersion", 5);
    ASSERT_EQ(Open(co_), 0);
    ASSERT_TRUE(keyboard_.WaitForCommands(1, kPatienceMs)) << "the owner asked at OpenService";
    keyboard_.Clear();
    long data = 0;
    EXPECT_EQ(DirectIO(co_, 1, &data), 0);
    EXPECT_EQ(data, 3005);
    EXPECT_EQ(DirectIO(co_, 16, &data), 0);
    EXPECT_EQ(Commands(1), std::vector<uint8_t>{0x01}) << "the firmware query sent nothing";
    EXPECT_EQ(keylock::SharedSection().firmwareMajor.load(), 3u);
    EXPECT_EQ(keylock::SharedSection().firmwareMinor.load(), 5u);
}

TEST_F(KeylockServiceTest, FirmwareVersionFromTheKeyboardIsAskedOnce) {
    ForgetFirmware();
    ASSERT_EQ(Open(co_), 0);
    ASSERT_TRUE(keyboard_.WaitForCommands(1, kPatienceMs)) << "the owner asked at OpenService";
    keyboard_.Clear();
    kbdsim::FirmwareAnswer answer;
    answer.keyboardType = 5;
    answer.firmwareVersion = 15;
    keyboard_.SetAnswer(answer);
    long data = 0;
    EXPECT_EQ(DirectIO(co_, 1, &data), 0);
    EXPECT_EQ(data, 5015);
    data = 0;
    EXPECT_EQ(DirectIO(co_, 1, &data), 0) << "from what the first query learned";
    EXPECT_EQ(data, 5015);
    EXPECT_EQ(DirectIO(co_, 16, &data), 0);
    EXPECT_EQ(Commands(2), (std::vector<uint8_t>{0x02, 0x01}));
    ForgetFirmware();
}

TEST_F(KeylockServiceTest, FirmwareVersionFromTheKeyboardKeepsTheUsersKeys) {
    ForgetFirmware();
    kbdsim::KeyObserver observer;  // installed first: the keylock's hook runs before it
    ASSERT_EQ(Open(co_), 0);
    ASSERT_TRUE(keyboard_.WaitForCommands(1, kPatienceMs)) << "the owner asked at OpenService";
    keyboard_.Clear();
    // The keyboard's answer, with the user's key coming in the middle of its first number.
    kbdsim::FirmwareAnswer silent;
    silent.answers = false;
    keyboard_.SetAnswer(silent);
    std::vector<TypedKey> typed = kbdsim::AltNumber(1);
    typed.insert(typed.begin() + 2, kbdsim::Press(0x30, 'B'));
    const std::vector<TypedKey> version = kbdsim::AltNumber(23);
    typed.insert(typed.end(), version.begin(), version.end());
    std::thread keyboard([&] {
        if (keyboard_.WaitForCommands(1, kPatienceMs)) kbdsim::TypeKeys(typed);
    });
    observer.Clear();
    long data = 0;
    EXPECT_EQ(DirectIO(co_, 1, &data), 0);
    keyboard.join();
    EXPECT_EQ(data, 1023);
    // The user's key reaches the applications after the answer; none of the keyboard's keys do.
    ASSERT_TRUE(observer.WaitForKeys(1, kPatienceMs));
    const std::vector<TypedKey> seen = observer.Keys();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].virtualKey, 'B');
    EXPECT_FALSE(seen[0].release);
    ForgetFirmware();
}

TEST_F(KeylockServiceTest, FirmwareVersionWithoutAnswerIsLogged) {
    ForgetFirmware();
    profile_->SetString("EventLog", "Enable");
    ASSERT_EQ(Open(co_), 0);
    kbdsim::FirmwareAnswer silent;
    silent.answers = false;
    keyboard_.SetAnswer(silent);
    clock_.FastForward(true);
    long data = 7;
    EXPECT_EQ(DirectIO(co_, 1, &data), 107);
    EXPECT_EQ(data, 7);
    const std::vector<platform::EventLogEntry> entries = eventLog_.Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].eventId, 0xC000006Bu);
    EXPECT_EQ(entries[0].type, EVENTLOG_ERROR_TYPE);
    EXPECT_EQ(keylock::SharedSection().firmwareMode.load(), 0u);
}

TEST_F(KeylockServiceTest, TheOwnerEndsAFirmwareQueryLeftByAnEndedProcess) {
    ASSERT_EQ(Open(co_), 0);
    // As a process killed while it waited for the firmware answer leaves the section: the user's Alt
    // numbers would be taken for good.
    keylock::SharedSection().firmwareMode = 1;
    EXPECT_TRUE(
        harness::PumpUntil([] { return keylock::SharedSection().firmwareMode.load() == 0; }, kPatienceMs));
}

TEST_F(KeylockServiceTest, TheSecondInstanceTakesTheHookOverWhenTheOwnerCloses) {
    OpenEnabled(co_);
    harness::StandInControlObject second;
    OpenEnabled(second);
    const uint32_t first = OtherPosition({SharedPosition()});
    TurnKey(first);
    ASSERT_TRUE(WaitForStatusUpdates(co_, 1));
    ASSERT_TRUE(WaitForStatusUpdates(second, 1));
    EXPECT_EQ(StatusUpdates(second), std::vector<long>{static_cast<long>(first)});

    EXPECT_EQ(co_.Close(), 0);
    // A key turned before the take-over has no hook to catch it.
    ASSERT_TRUE(
        harness::PumpUntil([] { return keylock::SharedSection().hookHandle.load() != 0; }, kPatienceMs));
    const uint32_t next = OtherPosition({first});
    TurnKey(next);
    ASSERT_TRUE(WaitForStatusUpdates(second, 2));
    EXPECT_EQ(StatusUpdates(second).back(), static_cast<long>(next));
    EXPECT_NE(keylock::SharedSection().hookHandle.load(), 0u);
    second.Close();
    EXPECT_EQ(keylock::SharedSection().hookHandle.load(), 0u) << "no instance open, no hook";
}

// With the plain keyboard hook a wait takes the keyboard messages (so that the hook runs on them);
// what it took goes back to the queue in its order, before what it had not taken yet.
// The 32-bit library has a section and a hook of its own: its instance in the middle of its work
// (its position and hook mutexes held, its hook owned) stands in nobody's way here.
TEST_F(KeylockServiceTest, TheOtherBuildsInstanceHoldsNothingOfThisOne) {
    ASSERT_TRUE(wedge::kBuild64) << "run by the 64-bit tests";
    platform::UniqueHandle release(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    platform::UniqueHandle holding(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    std::atomic<bool> gaveUp{false};
    std::thread other([&] {
        std::vector<platform::UniqueHandle> held;
        for (const wchar_t* name :
             {L"Shared Keylock Position", L"Shared Keylock Hook Handle", L"Tallyra Keylock Hook Owner 32"}) {
            held.emplace_back(::CreateMutexW(nullptr, TRUE, name));
        }
        ::SetEvent(holding.Get());
        gaveUp = ::WaitForSingleObject(release.Get(), kPatienceMs) == WAIT_TIMEOUT;
        for (platform::UniqueHandle& mutex : held) ::ReleaseMutex(mutex.Get());
    });
    ASSERT_EQ(::WaitForSingleObject(holding.Get(), kPatienceMs), WAIT_OBJECT_0);
    const long opened = Open(co_);
    ::SetEvent(release.Get());
    other.join();
    ASSERT_EQ(opened, 0);
    EXPECT_FALSE(gaveUp.load()) << "OpenService waited for the other build's mutexes";
    Set(co_, kDeviceEnabled, 1);
    const uint32_t turned = OtherPosition({SharedPosition()});
    TurnKey(turned);
    ASSERT_TRUE(WaitForStatusUpdates(co_, 1)) << "this build's hook took the key";
    EXPECT_EQ(StatusUpdates(co_).back(), static_cast<long>(turned));
}

TEST(KeyMessageKeeper, PutsTheTakenKeysBackInOrder) {
    const DWORD self = ::GetCurrentThreadId();
    for (WPARAM key : {'A', 'B', 'C'}) ::PostThreadMessageW(self, WM_KEYDOWN, key, 0);
    {
        keylock::KeyMessageKeeper keeper(true);
        keeper.TakeOne();
        keeper.TakeOne();
        MSG left;
        ASSERT_TRUE(::PeekMessageW(&left, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_NOREMOVE));
        EXPECT_EQ(left.wParam, static_cast<WPARAM>('C'));
    }
    std::vector<WPARAM> queued;
    MSG message;
    while (::PeekMessageW(&message, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE))
        queued.push_back(message.wParam);
    EXPECT_EQ(queued, (std::vector<WPARAM>{'A', 'B', 'C'}));
    {
        keylock::KeyMessageKeeper lowLevel(false);  // the low-level hook needs nothing taken
        ::PostThreadMessageW(self, WM_KEYDOWN, 'D', 0);
        lowLevel.TakeOne();
    }
    ASSERT_TRUE(::PeekMessageW(&message, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE));
    EXPECT_EQ(message.wParam, static_cast<WPARAM>('D'));
}

// ---- Two processes ----

std::wstring PeerEvent(const std::string& base, long position) {
    return platform::WideFromAnsi(base + "-" + std::to_string(position));
}

// Turns the key to `position` until `co` hears of it: a key turned while no instance has the hook
// (during a take-over) reaches nobody.
bool TurnUntilReported(harness::StandInControlObject& co, uint32_t position, size_t reportsBefore) {
    for (int attempt = 0; attempt < 40; ++attempt) {
        TurnKey(position);
        if (harness::PumpUntil([&] { return StatusUpdates(co).size() > reportsBefore; }, 250)) return true;
    }
    return false;
}

TEST_F(KeylockServiceTest, TheLibraryServesTwoProcessesAndOutlivesAKilledOwner) {
    // This process makes the "KBD" name and removes it again: a killed peer cannot.
    const std::unique_ptr<wedge::KeyboardChannel> keyboardName = wedge::KeyboardChannel::Open({});
    ASSERT_TRUE(keyboardName);
    const std::string base = UniqueName("KeylockPeer");
    const platform::UniqueHandle ready(::CreateEventW(nullptr, TRUE, FALSE, PeerEvent(base, 0).c_str()));
    std::vector<platform::UniqueHandle> saw;
    for (long p = 1; p <= 4; ++p)
        saw.emplace_back(::CreateEventW(nullptr, TRUE, FALSE, PeerEvent(base, p).c_str()));
    // The peer opens first and owns the hook; its position query learns "normal".
    AnswerPosition(keylock::kPositionNormal);
    ::SetEnvironmentVariableW(kPeerVariable, platform::WideFromAnsi(base + "|" + deviceName_).c_str());
    harness::ChildProcess peer(
        L"\"" + harness::BesideThisProgram(L"keylock_tests.exe") +
        L"\" --gtest_also_run_disabled_tests --gtest_filter=KeylockPeer.DISABLED_Serve");
    ::SetEnvironmentVariableW(kPeerVariable, nullptr);
    ASSERT_TRUE(peer.Started());
    ASSERT_TRUE(harness::PumpUntilSignalled(ready.Get(), kPatienceMs)) << "the peer opened the keylock";

    ASSERT_EQ(co_.Open("Keylock", deviceName_), 0);  // KeylockService.dll, as the peer has it
    EXPECT_EQ(co_.GetPropertyNumber(kKeyPosition), static_cast<long>(keylock::kPositionNormal))
        << "the library's section is the peer's";
    Set(co_, kDeviceEnabled, 1);
    const uint32_t first = keylock::kPositionSupervisor;
    TurnKey(first);
    ASSERT_TRUE(WaitForStatusUpdates(co_, 1));
    EXPECT_EQ(StatusUpdates(co_), std::vector<long>{static_cast<long>(first)});
    EXPECT_TRUE(harness::PumpUntilSignalled(saw[first - 1].Get(), kPatienceMs)) << "the peer heard of it too";

    peer.Kill();
    ASSERT_TRUE(peer.WaitForExit(kPatienceMs).has_value());
    const uint32_t next = keylock::kPositionLocked;
    ASSERT_TRUE(TurnUntilReported(co_, next, 1)) << "this process took the hook over";
    EXPECT_EQ(StatusUpdates(co_).back(), static_cast<long>(next));
}

// KeylockService.dll registered for the whole program (the objects only created, not opened, come
// from it by ProgID); the peer process leaves that to this one.
const testing::Environment* const kRegistration =
    ::GetEnvironmentVariableW(kPeerVariable, nullptr, 0) == 0
        ? testing::AddGlobalTestEnvironment(new harness::LibraryRegistration(L"KeylockService.dll"))
        : nullptr;

// The peer process: opens KeylockService.dll first (so it owns the hook), reports the positions it
// hears of through named events, and runs until it is killed.
TEST(KeylockPeer, DISABLED_Serve) {
    wchar_t given[512] = {};
    ASSERT_GT(::GetEnvironmentVariableW(kPeerVariable, given, 512), 0u);
    const std::string text = platform::AnsiFromWide(given);
    const std::string base = text.substr(0, text.find('|'));
    const std::string deviceName = text.substr(text.find('|') + 1);
    harness::StandInControlObject co;
    co.Events().SetHandler([&](const RecordedEvent& event) {
        if (event.kind != RecordedEvent::Kind::StatusUpdate) return;
        const platform::UniqueHandle saw(
            ::OpenEventW(EVENT_MODIFY_STATE, FALSE, PeerEvent(base, event.values[0]).c_str()));
        ::SetEvent(saw.Get());
    });
    ASSERT_EQ(co.Open("Keylock", deviceName), 0);
    co.Call(L"SetPropertyNumber", {kDeviceEnabled, 1});
    const platform::UniqueHandle ready(::OpenEventW(EVENT_MODIFY_STATE, FALSE, PeerEvent(base, 0).c_str()));
    ::SetEvent(ready.Get());
    harness::PumpUntil([] { return false; }, 60000);
}

}  // namespace
