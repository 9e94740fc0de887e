// Learning the keyboard's firmware: the channel sends the request, the keyboard double types the
// answer, a low-level hook on the waiting thread takes it apart, and the detection wait lets the
// hook run while keeping the thread's own messages for the application.
#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <vector>

#include "platform/core/Clock.h"
#include "services/wedge/channel/KeyboardChannel.h"
#include "services/wedge/channel/core/FirmwareAnswer.h"
#include "services/wedge/channel/core/FirmwareResolution.h"
#include "services/wedge/channel/core/KeyboardCommands.h"
#include "tests/sim/keyboard/KeyboardFirmwareDouble.h"

namespace wedge {
namespace {

constexpr DWORD kWaitBound = 10000;

// A low-level hook on this thread in the place of a wedge library's: it eats the firmware answer,
// keeps the application's keys in order, and sets the detect event once the answer is complete.
class AnswerHook {
  public:
    explicit AnswerHook(HANDLE detectEvent) : detectEvent_(detectEvent) {
        current_ = this;
        hook_ = ::SetWindowsHookExW(WH_KEYBOARD_LL, &AnswerHook::Proc, ::GetModuleHandleW(nullptr), 0);
    }
    ~AnswerHook() {
        if (hook_) ::UnhookWindowsHookEx(hook_);
        current_ = nullptr;
    }
    AnswerHook(const AnswerHook&) = delete;
    AnswerHook& operator=(const AnswerHook&) = delete;

    bool Installed() const { return hook_ != nullptr; }
    std::optional<KeyboardFirmware> Answer() const { return parser_.Answer(); }
    const std::vector<KeyEvent>& ApplicationKeys() const { return applicationKeys_; }

  private:
    static LRESULT CALLBACK Proc(int code, WPARAM wParam, LPARAM lParam) {
        if (code == HC_ACTION && current_) {
            const auto* info = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lParam);
            const KeyEvent key{static_cast<uint8_t>(info->scanCode & 0x7F),
                               static_cast<uint8_t>(info->vkCode), (info->flags & LLKHF_UP) != 0};
            if (current_->Take(key)) return 1;
        }
        return ::CallNextHookEx(nullptr, code, wParam, lParam);
    }

    // True to eat the key.
    bool Take(const KeyEvent& key) {
        if (parser_.Complete()) return false;
        const SettledKeys settled = parser_.Feed(key);
        for (const SettledKey& s : settled) {
            if (s.owner == KeyOwner::kApplication) applicationKeys_.push_back(s.key);
        }
        if (parser_.Complete()) ::SetEvent(detectEvent_);
        return !settled.PassOn();
    }

    static thread_local AnswerHook* current_;
    HANDLE detectEvent_;
    HHOOK hook_ = nullptr;
    FirmwareAnswerParser parser_;
    std::vector<KeyEvent> applicationKeys_;
};

thread_local AnswerHook* AnswerHook::current_ = nullptr;

using KeyMessages = std::vector<std::pair<UINT, WPARAM>>;

// A message-only window of this thread standing for the application's; records the key messages
// that reach it.
class ApplicationWindow {
  public:
    ApplicationWindow() {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = &ApplicationWindow::Proc;
        windowClass.hInstance = ::GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"WedgeDetectionTestWindow";
        ::RegisterClassW(&windowClass);
        window_ = ::CreateWindowExW(0, windowClass.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                    windowClass.hInstance, nullptr);
        if (window_) ::SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    ~ApplicationWindow() {
        if (window_) ::DestroyWindow(window_);
    }
    HWND Handle() const { return window_; }

    // The key messages it has received, then those still queued for it, in order.
    KeyMessages AllKeyMessages() {
        MSG message;
        while (::PeekMessageW(&message, window_, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE))
            ::DispatchMessageW(&message);
        return received_;
    }

  private:
    static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        auto* self = reinterpret_cast<ApplicationWindow*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
        if (self && message >= WM_KEYFIRST && message <= WM_KEYLAST)
            self->received_.emplace_back(message, wParam);
        return ::DefWindowProcW(window, message, wParam, lParam);
    }

    HWND window_ = nullptr;
    KeyMessages received_;
};

struct DetectionSetup {
    platform::UniqueHandle detectEvent{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    CommandMutex commandMutex;
    std::unique_ptr<KeyboardChannel> channel = KeyboardChannel::Open({});

    bool SendRequest() {
        const CommandLock lock(commandMutex);
        return lock.Held() && channel && channel->Send(kFirmwareRequest).Sent();
    }
};

// The user types during the wait and the application has key messages queued: the hook sees the
// answer and the user's keys, and the application's messages reach its window, in order.
TEST(DetectionTest, LearnsTheAnswerAndKeepsTheApplicationsKeys) {
    const std::vector<kbdsim::TypedKey> userKeys{kbdsim::Press(0x10, 'Q'), kbdsim::Release(0x10, 'Q')};
    kbdsim::FirmwareAnswer answer;
    answer.keyboardType = 5;
    answer.firmwareVersion = 1234;
    answer.userKeysFirst = userKeys;
    kbdsim::KeyboardFirmwareDouble keyboard(answer);
    ASSERT_TRUE(keyboard.Started()) << keyboard.Failure();

    ApplicationWindow application;
    ASSERT_TRUE(application.Handle());
    // Keys that translate to no character, and a character.
    const KeyMessages queued{{WM_KEYDOWN, VK_F5}, {WM_KEYUP, VK_F5}, {WM_CHAR, 'x'}, {WM_KEYDOWN, VK_F6}};
    for (const auto& message : queued) ::PostMessageW(application.Handle(), message.first, message.second, 0);

    DetectionSetup setup;
    AnswerHook hook(setup.detectEvent.Get());
    ASSERT_TRUE(hook.Installed());
    ASSERT_TRUE(setup.SendRequest());
    ASSERT_TRUE(WaitForDetection(setup.detectEvent.Get(), kWaitBound, platform::SystemClock()));

    EXPECT_EQ(hook.Answer(), std::optional<KeyboardFirmware>(KeyboardFirmware{5, 1234}));
    ASSERT_EQ(hook.ApplicationKeys().size(), 2u);
    EXPECT_EQ(hook.ApplicationKeys()[0], (KeyEvent{0x10, 'Q', false}));
    EXPECT_EQ(hook.ApplicationKeys()[1], (KeyEvent{0x10, 'Q', true}));
    EXPECT_EQ(application.AllKeyMessages(), queued);
    EXPECT_EQ(keyboard.Commands(), std::vector<uint8_t>{kFirmwareRequest});
}

// A clock moved by hand that tells when the wait has first looked at it (taken its start).
class WatchedClock final : public platform::Clock {
  public:
    uint32_t TickCount() const override {
        const uint32_t now = clock_.TickCount();
        ::SetEvent(looked_.Get());
        return now;
    }
    void Sleep(uint32_t milliseconds) const override { clock_.Sleep(milliseconds); }
    uint32_t WaitSlice(uint32_t remaining) const override { return clock_.WaitSlice(remaining); }
    void Advance(uint32_t milliseconds) { clock_.Advance(milliseconds); }
    bool Looked() const { return ::WaitForSingleObject(looked_.Get(), kWaitBound) == WAIT_OBJECT_0; }

  private:
    platform::ManualClock clock_;
    platform::UniqueHandle looked_{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
};

// A silent keyboard: the wait ends when the clock has run the whole detect time, not before.
TEST(DetectionTest, SilentKeyboardTimesOutOnTheClock) {
    for (const int32_t profileValue : {4999, 70000, 5000}) {
        const uint32_t timeout = DetectTimeoutMs(profileValue);
        WatchedClock clock;
        platform::UniqueHandle detectEvent(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
        std::future<bool> waited = std::async(
            std::launch::async, [&] { return WaitForDetection(detectEvent.Get(), timeout, clock); });
        ASSERT_TRUE(clock.Looked());
        clock.Advance(timeout - 1);
        EXPECT_EQ(waited.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout)
            << profileValue;
        clock.Advance(1);
        ASSERT_EQ(waited.wait_for(std::chrono::milliseconds(kWaitBound)), std::future_status::ready)
            << profileValue;
        EXPECT_FALSE(waited.get());
    }
}

TEST(DetectionTest, SetEventEndsTheWaitAtOnce) {
    platform::ManualClock clock;
    platform::UniqueHandle detectEvent(::CreateEventW(nullptr, TRUE, TRUE, nullptr));
    EXPECT_TRUE(WaitForDetection(detectEvent.Get(), 60000, clock));
}

// The firmware block, a cache and the keyboard as the resolution's places: the first resolution
// asks the keyboard and fills the block, the next one finds the block and leaves the keyboard alone.
class LiveSources : public FirmwareSources {
  public:
    LiveSources(FirmwareBlockMapping::Hold& block, DetectionSetup& setup) : block_(block), setup_(setup) {}
    KeyboardFirmware cache;
    AnswerHook* hook = nullptr;

    KeyboardFirmware ReadBlock() override { return block_.Read(); }
    void WriteBlock(const KeyboardFirmware& firmware) override { block_.Write(firmware); }
    KeyboardFirmware ReadCache() override { return cache; }
    void WriteCache(const KeyboardFirmware& firmware) override { cache = firmware; }
    std::optional<KeyboardFirmware> AskKeyboard() override {
        ::ResetEvent(setup_.detectEvent.Get());
        AnswerHook asking(setup_.detectEvent.Get());
        if (!asking.Installed() || !setup_.SendRequest()) return std::nullopt;
        if (!WaitForDetection(setup_.detectEvent.Get(), kWaitBound, platform::SystemClock()))
            return std::nullopt;
        return asking.Answer();
    }

  private:
    FirmwareBlockMapping::Hold& block_;
    DetectionSetup& setup_;
};

TEST(DetectionTest, ResolutionAsksTheKeyboardOncePerMachine) {
    kbdsim::FirmwareAnswer answer;
    answer.keyboardType = 3;
    answer.firmwareVersion = 21;
    answer.digits = kbdsim::DigitStyle::kReleaseOnly;
    kbdsim::KeyboardFirmwareDouble keyboard(answer);
    ASSERT_TRUE(keyboard.Started()) << keyboard.Failure();
    const std::unique_ptr<FirmwareBlockMapping> block = FirmwareBlockMapping::Open();
    ASSERT_TRUE(block);
    ASSERT_TRUE(block->Write({}));
    DetectionSetup setup;

    for (const FirmwareOrigin expected : {FirmwareOrigin::kKeyboard, FirmwareOrigin::kBlock}) {
        FirmwareBlockMapping::Hold hold(*block);
        ASSERT_TRUE(hold.Held());
        LiveSources sources(hold, setup);  // a fresh cache: another library, or another process
        const FirmwareResolution resolution = ResolveFirmware({3, 0}, sources);
        EXPECT_EQ(resolution.origin, expected);
        EXPECT_EQ(resolution.firmware, (KeyboardFirmware{3, 21}));
        EXPECT_EQ(hold.Read(), (KeyboardFirmware{3, 21}));
    }
    EXPECT_EQ(keyboard.Commands(), std::vector<uint8_t>{kFirmwareRequest});
}

// Every key the low-level hook of the NumLock test sees.
std::vector<KeyEvent>& SeenKeys() {
    static std::vector<KeyEvent> keys;
    return keys;
}

LRESULT CALLBACK RecordKey(int code, WPARAM wParam, LPARAM lParam) {
    const auto* info = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lParam);
    if (code == HC_ACTION) {
        SeenKeys().push_back({static_cast<uint8_t>(info->scanCode), static_cast<uint8_t>(info->vkCode),
                              (info->flags & LLKHF_UP) != 0});
    }
    return ::CallNextHookEx(nullptr, code, wParam, lParam);
}

// Pumps this thread's messages (its low-level hook runs meanwhile) until the hook has seen `key`.
bool PumpUntilSeen(const KeyEvent& key) {
    const DWORD start = ::GetTickCount();
    while (SeenKeys().empty() || !(SeenKeys().back() == key)) {
        if (::GetTickCount() - start > kWaitBound) return false;
        ::MsgWaitForMultipleObjectsEx(0, nullptr, 100, QS_ALLINPUT, 0);
        MSG message;
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&message);
    }
    return true;
}

// A low-level hook on this thread that records into SeenKeys.
class RecordingHook {
  public:
    RecordingHook() : hook_(::SetWindowsHookExW(WH_KEYBOARD_LL, &RecordKey, ::GetModuleHandleW(nullptr), 0)) {
        SeenKeys().clear();
    }
    ~RecordingHook() {
        if (hook_) ::UnhookWindowsHookEx(hook_);
    }
    RecordingHook(const RecordingHook&) = delete;
    RecordingHook& operator=(const RecordingHook&) = delete;
    bool Installed() const { return hook_ != nullptr; }

  private:
    HHOOK hook_;
};

// NumLock off: one NumLock press and release reach the hooks, unless Ignore_Numlock.
TEST(NumLockRuleTest, PressesNumLockOnlyWhenOffAndNotIgnored) {
    const KeyEvent marker{0x2A, VK_SHIFT, true};
    for (const bool ignore : {true, false}) {
        RecordingHook hook;
        ASSERT_TRUE(hook.Installed());
        BYTE state[256] = {};
        ASSERT_TRUE(::GetKeyboardState(state));
        const bool numLockOn = (state[VK_NUMLOCK] & 1) != 0;
        ApplyNumLockRule(ignore);
        // Typed after it: once the hook has seen the marker, it has seen everything before.
        ASSERT_TRUE(kbdsim::TypeKeys({kbdsim::Release(marker.scanCode, marker.virtualKey)}));
        ASSERT_TRUE(PumpUntilSeen(marker));
        std::vector<KeyEvent> expected;
        if (!numLockOn && !ignore) expected = {{0x45, VK_NUMLOCK, false}, {0x45, VK_NUMLOCK, true}};
        expected.push_back(marker);
        EXPECT_EQ(SeenKeys(), expected) << "ignore " << ignore << ", NumLock on " << numLockOn;
    }
}

// The double types a reaction after its command, for commands the keyboard answers with keys.
TEST(KeyboardDoubleTest, TypesTheReactionToACommand) {
    kbdsim::KeyboardFirmwareDouble keyboard;
    ASSERT_TRUE(keyboard.Started()) << keyboard.Failure();
    const KeyEvent last{0x3B, VK_F1, true};
    keyboard.SetReaction(0x01, {kbdsim::Press(0x3B, VK_F1), kbdsim::Release(last.scanCode, last.virtualKey)});
    RecordingHook hook;
    ASSERT_TRUE(hook.Installed());
    DetectionSetup setup;
    ASSERT_TRUE(setup.channel);
    ASSERT_TRUE(setup.channel->Send(0x01).Sent());
    ASSERT_TRUE(PumpUntilSeen(last));
    EXPECT_EQ(SeenKeys(), (std::vector<KeyEvent>{{0x3B, VK_F1, false}, last}));
}

}  // namespace
}  // namespace wedge
