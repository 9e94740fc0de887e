// MsrService.dll end to end under Wine: registered with regsvr32, created by ProgID through the
// stand-in control object, its keyboard commands taken by the keyboard double's driver, and every
// swipe typed into the keyboard input as the reader in the keyboard types it. Every wait is bounded
// and ends on the awaited event.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "framework/events/core/ClaimRules.h"
#include "framework/service/core/CommonProperties.h"
#include "platform/com/ComPtr.h"
#include "platform/core/Clock.h"
#include "platform/win32/WorkerThread.h"
#include "services/wedge/channel/KeyboardChannel.h"
#include "services/wedge/channel/core/KeyboardCommands.h"
#include "services/wedge/msr/Msr.h"
#include "tests/harness/CapturedEventLog.h"
#include "tests/harness/ChildProcess.h"
#include "tests/harness/ClaimConditions.h"
#include "tests/harness/DeviceProfile.h"
#include "tests/harness/LibraryRegistration.h"
#include "tests/harness/MessagePump.h"
#include "tests/harness/StandInControlObject.h"
#include "tests/harness/UniqueName.h"
#include "tests/sim/keyboard/KeyObserver.h"
#include "tests/sim/keyboard/KeyboardFirmwareDouble.h"
#include "tests/sim/keyboard/LibrarySection.h"
#include "tests/sim/msr/SwipeKeys.h"
#include "tests/wedge/msr/TrackWriter.h"

namespace {

using harness::RecordedEvent;
using msr::test::Bytes;
using namespace opos::property;

constexpr char kProgId[] = "OPOS.MSR.msrservice.kvkbd.1";
constexpr DWORD kPatienceMs = 10000;  // only reached when a test fails

constexpr long kDecodeData = 7001, kParseDecodeData = 7002, kTracksToRead = 7003, kErrorReportingType = 7004;
constexpr long kCapJisTwo = 7503;
constexpr long kAccountNumber = 1007001, kExpirationDate = 1007002, kFirstName = 1007003;
constexpr long kMiddleInitial = 1007004, kServiceCode = 1007005, kSurname = 1007007, kTitle = 1007008;
constexpr long kTrack1Data = 1007009, kTrack1Discretionary = 1007010, kTrack2Data = 1007011;
constexpr long kTrack2Discretionary = 1007012, kTrack3Data = 1007013;

const std::string kText1 = "%B12345^DOE/JOHN Q.MR^2512101ABC?";
const std::string kText2 = ";4111111111111111=25121010000?";

// The track entries of a swipe, as the reader sends them (the hook adds the closing byte).
Bytes Entries(std::initializer_list<msr::test::Entry> entries) {
    Bytes block = msr::test::Block(entries);
    block.pop_back();
    return block;
}

bool Swipe(const Bytes& entries) {
    std::vector<kbdsim::TypedKey> keys;
    for (const msr::sim::SwipeKey& key : msr::sim::SwipeKeystrokes(entries)) {
        keys.push_back(kbdsim::Release(key.scanCode, key.virtualKey));
    }
    return kbdsim::TypeKeys(keys);
}

const testing::Environment* const kRegistration =
    testing::AddGlobalTestEnvironment(new harness::LibraryRegistration(L"MsrService.dll"));
// The POS keyboard shares the keyboard with the reader.
const testing::Environment* const kKeyboardRegistration =
    testing::AddGlobalTestEnvironment(new harness::LibraryRegistration(L"KeyboardService.dll"));

// The keyboard firmware as a hook section caches it, emptied for a test and put back afterwards, with
// the machine-wide firmware block: whatever ran before, Claim has to ask the keyboard.
class ForgottenFirmware {
  public:
    explicit ForgottenFirmware(msr::HookSection* section)
        : section_(section), block_(wedge::FirmwareBlockMapping::Open()) {
        if (section_ != nullptr) {
            kept_ = {section_->keyboardType, section_->firmwareVersion};
            section_->keyboardType = 0;
            section_->firmwareVersion = 0;
        }
        if (block_) {
            keptBlock_ = block_->Read().value_or(wedge::KeyboardFirmware{});
            block_->Write({0, 0});
        }
    }
    ~ForgottenFirmware() {
        if (section_ != nullptr) {
            section_->keyboardType = kept_.keyboardType;
            section_->firmwareVersion = kept_.firmwareVersion;
        }
        if (block_) block_->Write(keptBlock_);
    }
    bool Ready() const { return section_ != nullptr && block_ != nullptr; }
    wedge::FirmwareBlockMapping& Block() { return *block_; }

  private:
    msr::HookSection* section_;
    std::unique_ptr<wedge::FirmwareBlockMapping> block_;
    wedge::KeyboardFirmware kept_;
    wedge::KeyboardFirmware keptBlock_;
};

// MsrService.dll's hook section in this process (the library loaded for it).
msr::HookSection* LibraryHookSection(platform::UniqueModule& library) {
    library.Reset(::LoadLibraryW(harness::BesideThisProgram(L"MsrService.dll").c_str()));
    return kbdsim::LibrarySection<msr::HookSection>(L"MsrService.dll", ".KVMSRDT");
}

// The keys that reach the application: a low-level hook of the test's own, installed before the
// service's, is called after it and sees only what the service passes on.
class ApplicationKeys {
  public:
    ApplicationKeys() {
        current_ = this;
        ready_.Reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
        thread_.Create([this](platform::WorkerThread& self) { Run(self); });
        thread_.Resume();
        ::WaitForSingleObject(ready_.Get(), kPatienceMs);
    }
    ~ApplicationKeys() {
        thread_.Stop();
        current_ = nullptr;
    }

    std::vector<wedge::KeyEvent> Keys() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return keys_;
    }
    // The keys seen with this virtual key, in order.
    std::vector<wedge::KeyEvent> KeysOf(uint8_t virtualKey) const {
        std::vector<wedge::KeyEvent> of;
        for (const wedge::KeyEvent& key : Keys()) {
            if (key.virtualKey == virtualKey) of.push_back(key);
        }
        return of;
    }

  private:
    static LRESULT CALLBACK Proc(int code, WPARAM wParam, LPARAM lParam) {
        if (code == HC_ACTION && current_ != nullptr) {
            const auto* info = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lParam);
            std::lock_guard<std::mutex> lock(current_->mutex_);
            current_->keys_.push_back({static_cast<uint8_t>(info->scanCode & 0x7F),
                                       static_cast<uint8_t>(info->vkCode), (info->flags & LLKHF_UP) != 0});
        }
        return ::CallNextHookEx(nullptr, code, wParam, lParam);
    }
    void Run(platform::WorkerThread& self) {
        MSG msg;
        ::PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
        HHOOK hook =
            ::SetWindowsHookExW(WH_KEYBOARD_LL, &ApplicationKeys::Proc, ::GetModuleHandleW(nullptr), 0);
        ::SetEvent(ready_.Get());
        const HANDLE stop = self.StopEvent();
        while (::MsgWaitForMultipleObjects(1, &stop, FALSE, INFINITE, QS_ALLINPUT) != WAIT_OBJECT_0) {
            while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&msg);
        }
        if (hook) ::UnhookWindowsHookEx(hook);
    }

    static ApplicationKeys* current_;
    mutable std::mutex mutex_;
    std::vector<wedge::KeyEvent> keys_;
    platform::UniqueHandle ready_;
    platform::WorkerThread thread_;
};
ApplicationKeys* ApplicationKeys::current_ = nullptr;

struct Reader {
    const char* msrType = "ISO12";
    const char* versionBehavior = nullptr;  // Version_Behavior, or none
    bool profileFirmware = true;            // KeyboardType 5, FirmwareVersion 150 in the profile
};

class MsrServiceTest : public testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(keyboard.Started()) << keyboard.Failure(); }
    void TearDown() override {
        co.Close();
        profile.reset();
    }

    void Serve(const Reader& reader) {
        deviceName = harness::UniqueName("Msr");
        profile = std::make_unique<harness::DeviceProfile>("MSR", deviceName, kProgId);
        profile->SetString("LowLevel_Hook", "TRUE").SetString("MSRType", reader.msrType);
        profile->SetDword("PeekInterval", 20).SetString("Statistics", "Memory");
        if (reader.versionBehavior) profile->SetString("Version_Behavior", reader.versionBehavior);
        if (reader.profileFirmware) profile->SetDword("KeyboardType", 5).SetDword("FirmwareVersion", 150);
    }
    // Served, opened, claimed and enabled, with DataEventEnabled on.
    void Start(const Reader& reader = Reader{}) {
        Serve(reader);
        ASSERT_EQ(co.Open("MSR", deviceName), 0);
        ASSERT_EQ(co.CallLong(L"Claim", {1000}), 0);
        const size_t sent = keyboard.Commands().size();
        Set(kDeviceEnabled, 1);
        ASSERT_EQ(Get(kResultCode), 0);
        // The double reads the driver on its own thread: the enable byte has reached it before a test
        // clears or counts the commands that follow.
        ASSERT_TRUE(PumpUntil([&] {
            const std::vector<uint8_t> commands = keyboard.Commands();
            return commands.size() > sent && (commands.back() & 0xF0) == wedge::kReaderEnable;
        }));
        Set(kDataEventEnabled, 1);
    }

    void Set(long index, long value) { co.Call(L"SetPropertyNumber", {index, value}); }
    long Get(long index) { return co.GetPropertyNumber(index); }
    std::string Text(long index) { return co.GetPropertyString(index); }
    bool PumpUntil(const std::function<bool()>& done) { return harness::PumpUntil(done, kPatienceMs); }

    // Types a swipe and waits for the event it gives.
    RecordedEvent SwipeAndWait(const Bytes& entries) {
        const size_t before = co.Events().Events().size();
        Set(kDataEventEnabled, 1);
        EXPECT_TRUE(Swipe(entries));
        EXPECT_TRUE(PumpUntil([&] { return co.Events().Events().size() > before; })) << "no event";
        const std::vector<RecordedEvent> events = co.Events().Events();
        return events.size() > before ? events.back() : RecordedEvent{RecordedEvent::Kind::DirectIO, {}, {}};
    }

    kbdsim::KeyboardFirmwareDouble keyboard;
    std::string deviceName;
    std::unique_ptr<harness::DeviceProfile> profile;
    harness::StandInControlObject co;
};

TEST_F(MsrServiceTest, ClaimLearnsTheFirmwareFromTheKeyboardAndKeepsTheUsersKeys) {
    platform::UniqueModule library;
    ForgottenFirmware forgotten(LibraryHookSection(library));
    ASSERT_TRUE(forgotten.Ready());
    wedge::FirmwareBlockMapping* const block = &forgotten.Block();
    ApplicationKeys application;

    // The keyboard answers type 6 and version 17, and the user's Q falls inside the first number.
    kbdsim::FirmwareAnswer silent;
    silent.answers = false;
    keyboard.SetAnswer(silent);
    std::thread answer([&] {
        if (!keyboard.WaitForCommands(1, kPatienceMs)) return;
        std::vector<kbdsim::TypedKey> keys = {kbdsim::Press(kbdsim::kScanAlt, kbdsim::kVkMenu),
                                              kbdsim::Press(0x10, 'Q'),
                                              kbdsim::Release(0x10, 'Q'),
                                              kbdsim::KeypadDigit(6, false),
                                              kbdsim::KeypadDigit(6, true),
                                              kbdsim::Release(kbdsim::kScanAlt, kbdsim::kVkMenu)};
        const std::vector<kbdsim::TypedKey> version = kbdsim::AltNumber(17);
        keys.insert(keys.end(), version.begin(), version.end());
        kbdsim::TypeKeys(keys);
    });

    Reader reader;
    reader.profileFirmware = false;
    Start(reader);
    answer.join();

    EXPECT_EQ(block->Read(), (wedge::KeyboardFirmware{6, 17}));
    ASSERT_TRUE(keyboard.WaitForCommands(2, kPatienceMs));
    const std::vector<uint8_t> commands = keyboard.Commands();
    EXPECT_EQ(commands.front(), 0x02);  // the firmware request
    EXPECT_EQ(commands.back(), 0x63);   // ISO tracks 1 and 2 on
    // The user's Q arrives once, pressed then released; none of the answer's keys does.
    ASSERT_TRUE(PumpUntil([&] { return application.KeysOf('Q').size() >= 2; }));
    EXPECT_EQ(application.KeysOf('Q'), (std::vector<wedge::KeyEvent>{{0x10, 'Q', false}, {0x10, 'Q', true}}));
    EXPECT_TRUE(application.KeysOf(kbdsim::kVkMenu).empty());
    for (uint8_t digit : {1, 6, 7}) EXPECT_TRUE(application.KeysOf(VK_NUMPAD0 + digit).empty()) << int{digit};
}

TEST_F(MsrServiceTest, Iso123ReaderRefusesAKeyboardFirmwareItDoesNotRunOn) {
    Reader reader;
    reader.msrType = "ISO123";
    reader.profileFirmware = false;
    Serve(reader);
    profile->SetDword("KeyboardType", 5).SetDword("FirmwareVersion", 48);
    ASSERT_EQ(co.Open("MSR", deviceName), 0);
    EXPECT_EQ(co.CallLong(L"Claim", {1000}), 107);
    EXPECT_EQ(Get(kClaimed), 0);
}

struct VersionCase {
    const char* versionBehavior;
    bool stripped;  // 1003: sentinels and check character removed
};

class SwipeTest : public MsrServiceTest, public testing::WithParamInterface<VersionCase> {};

TEST_P(SwipeTest, SwipeBecomesADataEventWithTracksAndCardFields) {
    Reader reader;
    reader.versionBehavior = GetParam().versionBehavior;
    Start(reader);
    EXPECT_EQ(Get(kCapJisTwo), 0);  // ISO12 has no JIS-II track
    const RecordedEvent event = SwipeAndWait(
        Entries({{msr::kIdIso1, msr::test::Iso1(kText1)}, {msr::kIdIso2, msr::test::Iso23(kText2)}}));
    ASSERT_EQ(event.kind, RecordedEvent::Kind::Data);
    const std::string track1 = GetParam().stripped ? kText1.substr(1, kText1.size() - 2) : kText1;
    const std::string track2 = GetParam().stripped ? kText2.substr(1, kText2.size() - 2) : kText2;
    EXPECT_EQ(event.values[0], static_cast<long>(track1.size() | track2.size() << 8));
    EXPECT_EQ(Text(kTrack1Data), track1);
    EXPECT_EQ(Text(kTrack2Data), track2);
    EXPECT_EQ(Text(kTrack3Data), "");
    EXPECT_EQ(Text(kAccountNumber), "4111111111111111");  // track 2's
    EXPECT_EQ(Text(kSurname), "DOE");
    EXPECT_EQ(Text(kFirstName), "JOHN");
    EXPECT_EQ(Text(kMiddleInitial), "Q");
    EXPECT_EQ(Text(kTitle), "MR");
    EXPECT_EQ(Text(kExpirationDate), "2512");
    EXPECT_EQ(Text(kServiceCode), "101");
    EXPECT_EQ(Text(kTrack1Discretionary), "ABC");
    EXPECT_EQ(Text(kTrack2Discretionary), "0000");
    EXPECT_EQ(Get(kDataEventEnabled), 0);
    EXPECT_EQ(Get(kDataCount), 0);

    // Without decoding the tracks stay as read (1001) or lose only their sentinels (1003).
    Set(kDecodeData, 0);
    EXPECT_EQ(Get(kParseDecodeData), 0);
    EXPECT_EQ(Text(kSurname), "");
    const RecordedEvent raw = SwipeAndWait(Entries({{msr::kIdIso2, msr::test::Iso23(";12=3?")}}));
    ASSERT_EQ(raw.kind, RecordedEvent::Kind::Data);
    const Bytes stored = msr::test::Iso23(";12=3?");
    const std::string expected =
        GetParam().stripped ? std::string{1, 2, 0x0D, 3} : std::string(stored.begin(), stored.end());
    EXPECT_EQ(Text(kTrack2Data), expected);
}

INSTANTIATE_TEST_SUITE_P(Versions, SwipeTest,
                         testing::Values(VersionCase{nullptr, false}, VersionCase{"1.3.0", true}),
                         [](const testing::TestParamInfo<VersionCase>& info) {
                             return info.param.stripped ? std::string("V1003") : std::string("V1001");
                         });

// Track 1 spoilt in one way, track 2 good.
struct Fault {
    const char* name;
    Bytes track1;
    long code;  // its extended code
};

Bytes FlipParity(Bytes track, size_t at) {
    track[at] ^= 0x40;
    return track;
}

std::vector<Fault> Faults() {
    Bytes lrc = msr::test::Iso1(kText1);
    lrc.back() ^= 0x41;  // another check character, its parity still odd
    return {
        {"start sentinel", msr::test::Iso1("&" + kText1.substr(1)), 201},
        {"end sentinel", msr::test::Iso1(kText1.substr(0, kText1.size() - 1) + "!"), 202},
        {"parity", FlipParity(msr::test::Iso1(kText1), 5), 203},
        {"check character", lrc, 204},
        {"over-length", msr::test::Iso1("%B" + std::string(76, '1') + "?"), 202},
    };
}

TEST_P(SwipeTest, EachTrackFaultIsReportedPerCardOrPerTrack) {
    Reader reader;
    reader.versionBehavior = GetParam().versionBehavior;
    Start(reader);
    // The state while the application handles an error event.
    long stateInError = 0;
    co.Events().SetHandler([&](const RecordedEvent& event) {
        if (event.kind == RecordedEvent::Kind::Error) stateInError = Get(kState);
    });
    const Bytes good2 = msr::test::Iso23(kText2);
    const long length2 = static_cast<long>(kText2.size() - (GetParam().stripped ? 2 : 0));
    for (const Fault& fault : Faults()) {
        SCOPED_TRACE(fault.name);
        const Bytes entries = Entries({{msr::kIdIso1, fault.track1}, {msr::kIdIso2, good2}});

        // Card level: the good track alone, as data.
        Set(kErrorReportingType, 0);
        RecordedEvent event = SwipeAndWait(entries);
        ASSERT_EQ(event.kind, RecordedEvent::Kind::Data);
        EXPECT_EQ(event.values[0], length2 << 8);
        EXPECT_EQ(Text(kTrack1Data), "");

        // Track level: an error with the track's code; the good track is readable meanwhile.
        Set(kErrorReportingType, 1);
        event = SwipeAndWait(entries);
        ASSERT_EQ(event.kind, RecordedEvent::Kind::Error);
        EXPECT_EQ(event.values[0], 114);
        EXPECT_EQ(event.values[1], GetParam().stripped ? fault.code : 111);
        EXPECT_EQ(event.values[2], 2);  // input
        EXPECT_EQ(static_cast<long>(Text(kTrack2Data).size()), length2);
        EXPECT_EQ(stateInError, 4);
        EXPECT_TRUE(PumpUntil([&] { return Get(kState) == 2; }));
        EXPECT_EQ(Get(kDataCount), 0);
    }

    // A garbled block: the entry announces more than was typed. No good track is left.
    const Bytes garbled = {msr::kIdIso1, 0xF0, 0x45, 0x1F};
    Set(kErrorReportingType, 0);
    RecordedEvent event = SwipeAndWait(garbled);
    ASSERT_EQ(event.kind, RecordedEvent::Kind::Error);
    EXPECT_EQ(event.values[0], 111);
    EXPECT_EQ(event.values[1], 0);
    Set(kErrorReportingType, 1);
    event = SwipeAndWait(garbled);
    ASSERT_EQ(event.kind, RecordedEvent::Kind::Error);
    EXPECT_EQ(event.values[0], 114);
    EXPECT_EQ(event.values[1], GetParam().stripped ? 202 : 111);
}

TEST_F(MsrServiceTest, HeldSwipeIsCountedAndAutoDisableSwitchesTheReaderOff) {
    Start();
    Set(kDataEventEnabled, 0);
    Set(kAutoDisable, 1);
    keyboard.Clear();
    ASSERT_TRUE(Swipe(Entries({{msr::kIdIso2, msr::test::Iso23(kText2)}})));
    ASSERT_TRUE(PumpUntil([&] { return Get(kDataCount) == 1; }));
    EXPECT_EQ(Get(kDeviceEnabled), 0);
    ASSERT_TRUE(keyboard.WaitForCommands(1, kPatienceMs));
    EXPECT_EQ(keyboard.Commands(), std::vector<uint8_t>{0x40});
    harness::PumpPending();
    EXPECT_TRUE(co.Events().Events().empty());

    Set(kDataEventEnabled, 1);
    ASSERT_TRUE(PumpUntil([&] { return co.Events().Events().size() == 1; }));
    EXPECT_EQ(Get(kDataCount), 0);
    EXPECT_EQ(Get(kDataEventEnabled), 0);
}

TEST_F(MsrServiceTest, ClearInputDropsHeldSwipesAndTheirCount) {
    Start();
    Set(kDataEventEnabled, 0);
    Set(kErrorReportingType, 1);
    const Bytes good = Entries({{msr::kIdIso2, msr::test::Iso23(kText2)}});
    // An error at track level that keeps a good track counts as data too below 1003.
    const Bytes partly = Entries(
        {{msr::kIdIso1, msr::test::Iso1(kText1)}, {msr::kIdIso2, msr::test::Iso23("!" + kText2.substr(1))}});
    ASSERT_TRUE(Swipe(good));
    ASSERT_TRUE(Swipe(partly));
    ASSERT_TRUE(PumpUntil([&] { return Get(kDataCount) == 2; }));
    EXPECT_EQ(co.CallLong(L"ClearInput"), 0);
    EXPECT_EQ(Get(kDataCount), 0);
    Set(kDataEventEnabled, 1);
    const RecordedEvent event = SwipeAndWait(good);
    EXPECT_EQ(event.kind, RecordedEvent::Kind::Data);
    EXPECT_EQ(co.Events().Events().size(), 1u);  // nothing held came out
}

TEST_F(MsrServiceTest, SwipeNoLongerWantedAtDeliveryIsDroppedAndUncounted) {
    Start();
    Set(kDataEventEnabled, 0);
    ASSERT_TRUE(Swipe(Entries({{msr::kIdIso2, msr::test::Iso23(kText2)}})));
    ASSERT_TRUE(PumpUntil([&] { return Get(kDataCount) == 1; }));
    Set(kTracksToRead, 1);
    ASSERT_EQ(Get(kResultCode), 0);
    Set(kDataEventEnabled, 1);
    ASSERT_TRUE(PumpUntil([&] { return Get(kDataCount) == 0; }));
    harness::PumpPending();
    EXPECT_TRUE(co.Events().Events().empty());
    EXPECT_EQ(Get(kDataEventEnabled), 1);  // still waiting for a swipe
    const RecordedEvent event = SwipeAndWait(Entries({{msr::kIdIso1, msr::test::Iso1(kText1)}}));
    EXPECT_EQ(event.kind, RecordedEvent::Kind::Data);
}

TEST_F(MsrServiceTest, JisTrackLandsBySlotAndEveryEnableByteIsSent) {
    struct Case {
        const char* msrType;
        long tracksToRead;
        uint8_t enableByte;
        long jisProperty;
    };
    const Case cases[] = {
        {"ISO2JIS2", 1, 0x68, kTrack1Data},
        // Track 3 of this reader is its JIS-II track; 0x69 has a typematic pair on NT too.
        {"ISO12JIS2", 5, 0x69, kTrack3Data},
    };
    const Bytes jis = msr::test::Jis2("JIS");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.msrType);
        Reader reader;
        reader.msrType = c.msrType;
        Start(reader);
        EXPECT_EQ(Get(kCapJisTwo), 1);
        keyboard.Clear();
        Set(kTracksToRead, c.tracksToRead);
        ASSERT_EQ(Get(kResultCode), 0);
        ASSERT_TRUE(keyboard.WaitForCommands(1, kPatienceMs));
        EXPECT_EQ(keyboard.Commands().back(), c.enableByte);
        const RecordedEvent event = SwipeAndWait(Entries({{msr::kIdJis2, jis}}));
        ASSERT_EQ(event.kind, RecordedEvent::Kind::Data);
        EXPECT_EQ(Text(c.jisProperty), std::string("\xFF") + "JIS" + "\xFF");
        co.Close();
    }
}

TEST_F(MsrServiceTest, ReleaseGivesTheKeyboardBackAndClaimTakesItAgain) {
    ApplicationKeys application;
    Start();
    EXPECT_EQ(co.CallLong(L"CheckHealth", {1}), 0);
    EXPECT_EQ(Text(kCheckHealthText), "Internal HCheck: Successful");
    ASSERT_EQ(co.CallLong(L"Release"), 0);
    // Nobody collects swipes now: the reader's keys reach the application.
    ASSERT_TRUE(Swipe(Entries({{msr::kIdIso2, msr::test::Iso23(kText2)}})));
    ASSERT_TRUE(PumpUntil([&] { return !application.KeysOf(msr::sim::kHeaderType5.virtualKey).empty(); }));

    ASSERT_EQ(co.CallLong(L"Claim", {1000}), 0);
    // The reader's own settings need it enabled.
    for (long index : {kDecodeData, kParseDecodeData, kTracksToRead}) {
        Set(index, 1);
        EXPECT_EQ(Get(kResultCode), 105) << index;
    }
    Set(kDeviceEnabled, 1);
    const RecordedEvent event = SwipeAndWait(Entries({{msr::kIdIso2, msr::test::Iso23(kText2)}}));
    EXPECT_EQ(event.kind, RecordedEvent::Kind::Data);
    EXPECT_EQ(application.KeysOf(msr::sim::kHeaderType5.virtualKey).size(), 1u);
}

// The plain hook's procedure, as the system calls it in whichever process has the keyboard: a swipe
// handed to it becomes the claimed object's data event.
TEST_F(MsrServiceTest, PlainHookProcedureCollectsASwipe) {
    Start();
    platform::UniqueModule library(::LoadLibraryW(harness::BesideThisProgram(L"MsrService.dll").c_str()));
    ASSERT_TRUE(library.Valid());
    const auto proc =
        reinterpret_cast<HOOKPROC>(reinterpret_cast<void*>(::GetProcAddress(library.Get(), "KeyboardProc")));
    ASSERT_NE(proc, nullptr);
    const size_t before = co.Events().Events().size();
    const Bytes entries = Entries({{msr::kIdIso2, msr::test::Iso23(kText2)}});
    for (const msr::sim::SwipeKey& key : msr::sim::SwipeKeystrokes(entries)) {
        // A release (transition bit 31) of a key that was not down (bit 30 clear), repeat count 1.
        const LPARAM lParam = static_cast<LPARAM>(0x80000000u | uint32_t{key.scanCode} << 16 | 1u);
        ASSERT_EQ(proc(HC_ACTION, key.virtualKey, lParam), 1) << int{key.virtualKey};
    }
    ASSERT_TRUE(PumpUntil([&] { return co.Events().Events().size() > before; }));
    EXPECT_EQ(co.Events().Events().back().kind, RecordedEvent::Kind::Data);
    EXPECT_EQ(Text(kTrack2Data), kText2);
}

// In-process, with the event log captured.
TEST_F(MsrServiceTest, RefusedTracksAndReadErrorsAreLogged) {
    harness::CapturedEventLog log;
    ServiceEnvironment environment;
    environment.eventLog = log.Factory();
    CMSR* raw = new CMSR(environment);
    platform::ComPtr<IDispatch> service(static_cast<IDispatch*>(raw));
    raw->Release();
    Reader reader;
    reader.msrType = "ISO123";
    Serve(reader);
    profile->SetString("EventLog", "Verbose1").SetDword("VerboseLimit", 3);
    ASSERT_EQ(co.OpenWith(service.Get(), "MSR", deviceName), 0);
    ASSERT_EQ(co.CallLong(L"Claim", {1000}), 0);
    Set(kDeviceEnabled, 1);
    Set(kTracksToRead, 5);
    EXPECT_EQ(Get(kResultCode), 106);
    EXPECT_EQ(Get(kTracksToRead), 7);

    // A swipe whose only track fails: an error event, and the read error with the track's code in
    // its slot's byte.
    const RecordedEvent event =
        SwipeAndWait(Entries({{msr::kIdIso2, msr::test::Iso23("!" + kText2.substr(1))}}));
    EXPECT_EQ(event.kind, RecordedEvent::Kind::Error);
    const std::vector<platform::EventLogEntry> entries = log.Entries();
    auto logged = [&](DWORD id, WORD type, std::vector<uint8_t> data) {
        return std::any_of(entries.begin(), entries.end(), [&](const platform::EventLogEntry& e) {
            return e.eventId == id && e.type == type && e.rawData == data;
        });
    };
    EXPECT_TRUE(logged(0x4000006A, EVENTLOG_INFORMATION_TYPE, {}));
    EXPECT_TRUE(logged(0xC0000072, EVENTLOG_ERROR_TYPE, {0x00, 0x6F, 0x00, 0x00}));
}

// In-process, on a clock of the test's: the keyboard stays silent for the whole detection time.
TEST_F(MsrServiceTest, ClaimFailsWhenTheKeyboardNeverAnswersTheFirmwareRequest) {
    ForgottenFirmware forgotten(&msr::SharedSection());
    ASSERT_TRUE(forgotten.Ready());
    harness::CapturedEventLog log;
    platform::ManualClock clock;
    ServiceEnvironment environment;
    environment.eventLog = log.Factory();
    environment.clock = &clock;
    CMSR* raw = new CMSR(environment);
    platform::ComPtr<IDispatch> service(static_cast<IDispatch*>(raw));
    raw->Release();
    kbdsim::FirmwareAnswer silent;
    silent.answers = false;
    keyboard.SetAnswer(silent);
    Reader reader;
    reader.profileFirmware = false;
    Serve(reader);
    profile->SetString("EventLog", "Verbose1").SetDword("Detect_Timeout", 5000);
    ASSERT_EQ(co.OpenWith(service.Get(), "MSR", deviceName), 0);
    // Once the request is out, the detection time passes, again and again until Claim gives up: a
    // single step could come before a slow claim starts timing its wait, which then never ends.
    std::atomic<bool> answered{false};
    std::thread time([&] {
        while (!keyboard.WaitForCommands(1, 100)) {
            if (answered) return;
        }
        while (!answered) {
            clock.Advance(5000);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    EXPECT_EQ(co.CallLong(L"Claim", {1000}), 107);
    answered = true;
    time.join();
    EXPECT_EQ(keyboard.Commands(), std::vector<uint8_t>{0x02});
    EXPECT_EQ(Get(kClaimed), 0);
    const std::vector<platform::EventLogEntry> entries = log.Entries();
    EXPECT_TRUE(std::any_of(entries.begin(), entries.end(), [](const platform::EventLogEntry& e) {
        return e.eventId == 0xC000006B && e.type == EVENTLOG_ERROR_TYPE;
    }));
}

TEST_F(MsrServiceTest, ClaimEndedByAPowerFailureAnswers107) {
    Serve(Reader{});
    ASSERT_EQ(co.Open("MSR", deviceName), 0);
    harness::ClaimHeldElsewhere held(PortClaimMutexName(deviceName));
    {
        harness::PowerFailure failure;
        EXPECT_EQ(co.CallLong(L"Claim", {static_cast<long>(kPatienceMs)}), 107);
    }
    EXPECT_EQ(Get(kClaimed), 0);
}

// A second claimant (another device name) takes each swipe the first does not, and the hook over
// when the first releases.
TEST_F(MsrServiceTest, TwoClaimantsShareTheSwipesAndTheHookPassesOnAtRelease) {
    Start();
    const std::string first = deviceName;
    std::unique_ptr<harness::DeviceProfile> firstProfile = std::move(profile);
    harness::StandInControlObject other;
    Serve(Reader{});
    ASSERT_EQ(other.Open("MSR", deviceName), 0);
    ASSERT_EQ(other.CallLong(L"Claim", {1000}), 0);
    other.Call(L"SetPropertyNumber", {kDeviceEnabled, 1});
    other.Call(L"SetPropertyNumber", {kDataEventEnabled, 1});
    auto events = [&] { return co.Events().Events().size() + other.Events().Events().size(); };

    // Each swipe reaches one of them, once.
    const Bytes entries = Entries({{msr::kIdIso2, msr::test::Iso23(kText2)}});
    for (size_t swiped = 1; swiped <= 3; ++swiped) {
        ASSERT_TRUE(Swipe(entries));
        ASSERT_TRUE(PumpUntil([&] { return events() >= swiped; }));
        Set(kDataEventEnabled, 1);
        other.Call(L"SetPropertyNumber", {kDataEventEnabled, 1});
    }
    harness::PumpPending();
    EXPECT_EQ(events(), 3u);

    // The first one goes; the other one's swipes still arrive once it has the hook.
    ASSERT_EQ(co.CallLong(L"Release"), 0);
    const size_t before = other.Events().Events().size();
    bool arrived = false;
    for (DWORD waited = 0; !arrived && waited < kPatienceMs; waited += 300) {
        ASSERT_TRUE(Swipe(entries));
        arrived = harness::PumpUntil([&] { return other.Events().Events().size() > before; }, 300);
    }
    EXPECT_TRUE(arrived);
    other.Close();
}

// The POS keyboard's hook sees every key too; the reader's header has the Q key's scan code.
TEST_F(MsrServiceTest, SwipesGetPastThePosKeyboardWhicheverHookComesFirst) {
    struct Case {
        const char* what;
        bool msrFirst;
        const char* lowLevelHook;
    };
    const Case cases[] = {
        {"reader claimed first, the POS keyboard's hook in front", true, "TRUE"},
        {"POS keyboard claimed first, the reader's hook in front", false, "TRUE"},
        {"the reader's plain hook behind the POS keyboard's", true, "FALSE"},
    };
    platform::UniqueModule library(::LoadLibraryW(harness::BesideThisProgram(L"MsrService.dll").c_str()));
    ASSERT_TRUE(library.Valid());
    const auto plainHook =
        reinterpret_cast<HOOKPROC>(reinterpret_cast<void*>(::GetProcAddress(library.Get(), "KeyboardProc")));
    ASSERT_NE(plainHook, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const bool plain = std::string(c.lowLevelHook) == "FALSE";
        // Behind both services' low-level hooks: what passes them all, which the system hands on to
        // the plain hooks. With the reader's plain hook the test hands them on itself, and the
        // observer keeps them from the system: a window of this process in front would have the
        // system call the plain hook too, and the two deliveries mixed read as a bad card.
        kbdsim::KeyObserver system(plain ? kbdsim::KeyObserver::Passing::kSwallow
                                         : kbdsim::KeyObserver::Passing::kPassOn);
        const std::string keyboardName = harness::UniqueName("PosKbd");
        harness::DeviceProfile keyboardProfile("POSKeyboard", keyboardName,
                                               "OPOS.POSKeyboard.keyboardservice.kvkbd.1");
        keyboardProfile.SetString("POSKeyDataFormat", "Old");
        harness::StandInControlObject posKeyboard;
        auto startKeyboard = [&] {
            ASSERT_EQ(posKeyboard.Open("POSKeyboard", keyboardName), 0);
            ASSERT_EQ(posKeyboard.CallLong(L"Claim", {1000}), 0);
            posKeyboard.Call(L"SetPropertyNumber", {kDeviceEnabled, 1});
            posKeyboard.Call(L"SetPropertyNumber", {kDataEventEnabled, 1});
        };
        if (!c.msrFirst) startKeyboard();
        Serve(Reader{});
        profile->SetString("LowLevel_Hook", c.lowLevelHook);
        ASSERT_EQ(co.Open("MSR", deviceName), 0);
        ASSERT_EQ(co.CallLong(L"Claim", {1000}), 0);
        Set(kDeviceEnabled, 1);
        if (c.msrFirst) startKeyboard();

        const Bytes entries = Entries({{msr::kIdIso2, msr::test::Iso23(kText2)}});
        const std::vector<msr::sim::SwipeKey> swipe = msr::sim::SwipeKeystrokes(entries);
        Set(kDataEventEnabled, 1);
        const size_t before = co.Events().Events().size();
        const size_t keysBefore = posKeyboard.Events().Events().size();
        ASSERT_TRUE(Swipe(entries));
        if (plain) {
            // The swipe's keys that passed every low-level hook, to the reader's plain hook in order.
            auto isSwipeKey = [&](const kbdsim::TypedKey& key) {
                return std::any_of(swipe.begin(), swipe.end(), [&](const msr::sim::SwipeKey& s) {
                    return s.scanCode == key.scanCode && s.virtualKey == key.virtualKey;
                });
            };
            ASSERT_TRUE(PumpUntil([&] {
                const std::vector<kbdsim::TypedKey> seen = system.Keys();
                return !seen.empty() && seen.back().virtualKey == msr::sim::kEnter.virtualKey;
            }));
            for (const kbdsim::TypedKey& key : system.Keys()) {
                if (!isSwipeKey(key)) continue;
                const uint32_t transition = key.release ? 0x80000000u : 0u;
                plainHook(HC_ACTION, key.virtualKey,
                          static_cast<LPARAM>(transition | uint32_t{key.scanCode} << 16 | 1u));
            }
        }
        ASSERT_TRUE(PumpUntil([&] { return co.Events().Events().size() > before; })) << "the swipe was lost";
        EXPECT_EQ(co.Events().Events().back().kind, RecordedEvent::Kind::Data);
        EXPECT_EQ(Text(kTrack2Data), kText2);
        // The POS keyboard still takes its own keys, and took nothing of the swipe.
        ASSERT_TRUE(kbdsim::TypeKeys({kbdsim::Release(0x22, 'G')}));
        ASSERT_TRUE(PumpUntil([&] { return posKeyboard.Events().Events().size() > keysBefore; }));
        harness::PumpPending();
        EXPECT_EQ(posKeyboard.Events().Events().size(), keysBefore + 1);
        EXPECT_EQ(posKeyboard.GetPropertyNumber(12001), 2007);
        posKeyboard.Close();
        co.Close();
    }
}

// Whether the keyboard class device (the keyboard double's driver) answers in this prefix.
bool KeyboardClassDeviceAnswers() {
    constexpr wchar_t kProbe[] = L"TallyraKeyboardProbe";
    constexpr wchar_t kClassDevice[] = L"\\Device\\KeyboardClass0";
    if (!::DefineDosDeviceW(DDD_RAW_TARGET_PATH, kProbe, kClassDevice)) return false;
    const bool answers = platform::UniqueHandle(::CreateFileW(L"\\\\.\\TallyraKeyboardProbe", GENERIC_WRITE,
                                                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr))
                             .Valid();
    ::DefineDosDeviceW(DDD_RAW_TARGET_PATH | DDD_REMOVE_DEFINITION | DDD_EXACT_MATCH_ON_REMOVE, kProbe,
                       kClassDevice);
    return answers;
}

// Without a keyboard class device "\\.\KBD" cannot be opened, and neither device of the keyboard
// opens. ctest runs this in a Wine prefix of its own where the keyboard double's driver never ran.
TEST(KeyboardDeviceMissingTest, OpenServiceAnswers111) {
    if (KeyboardClassDeviceAnswers()) GTEST_SKIP() << "a keyboard class device answers in this prefix";
    struct Case {
        const char* deviceClass;
        const char* progId;
    };
    for (const Case& c :
         {Case{"MSR", kProgId}, Case{"POSKeyboard", "OPOS.POSKeyboard.keyboardservice.kvkbd.1"}}) {
        SCOPED_TRACE(c.deviceClass);
        const std::string name = harness::UniqueName("NoKbd");
        harness::DeviceProfile profile(c.deviceClass, name, c.progId);
        harness::StandInControlObject co;
        ASSERT_EQ(co.Create(c.deviceClass, name), 0);
        EXPECT_EQ(co.OpenCreated(c.deviceClass, name), 111);
        EXPECT_EQ(co.GetPropertyNumber(kResultCode), 111);
        // Nothing of the failed open stays behind: a second attempt answers the same, not 106.
        EXPECT_EQ(co.OpenCreated(c.deviceClass, name), 111);
    }
}

// Every process that loads the library shares its hook's data: a swipe begun in one process is
// collected on in another.
TEST(MsrSharedSectionTest, OneSectionForEveryProcess) {
    platform::UniqueModule library(::LoadLibraryW(harness::BesideThisProgram(L"MsrService.dll").c_str()));
    ASSERT_TRUE(library.Valid());
    const auto proc = reinterpret_cast<HOOKPROC>(
        reinterpret_cast<void*>(::GetProcAddress(library.Get(), "LowLevelKeyboardProc")));
    ASSERT_NE(proc, nullptr);
    auto feed = [&](msr::sim::SwipeKey key, DWORD flags) {
        KBDLLHOOKSTRUCT info{};
        info.vkCode = key.virtualKey;
        info.scanCode = key.scanCode;
        info.flags = flags;
        return proc(HC_ACTION, flags ? WM_KEYUP : WM_KEYDOWN, reinterpret_cast<LPARAM>(&info));
    };
    ASSERT_EQ(feed(msr::sim::kHeaderOld, LLKHF_UP), 1);  // a block begins here
    const DWORD peer =
        harness::RunAndWait(L"\"" + harness::BesideThisProgram(L"msr_section_peer.exe") + L"\"");
    EXPECT_EQ(peer, 1u) << "the other process did not see the block begun here";
    // A key pressed ends the block without a trace.
    EXPECT_EQ(feed(msr::sim::DigitKey(1), 0), 0);
}

}  // namespace
