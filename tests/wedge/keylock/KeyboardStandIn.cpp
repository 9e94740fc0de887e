/*
 * Stands in for the POS keyboard in the keylock's tests. Channels opened on a KeyboardStandIn
 * forward each command byte to Send, which records it and answers by typing through SendInput,
 * either a turn of the lock or the firmware keys set beforehand. KeyObserver runs its own
 * low-level hook on a dedicated thread and records every key that reaches it. A single global
 * pointer links the static hook procedure to the live observer, so only one observer may exist at
 * a time.
 */
#include "tests/wedge/keylock/KeyboardStandIn.h"

#include <chrono>
#include <string>

namespace keylocktest {
namespace {

constexpr uint8_t kVkAlt = 0x12;
constexpr uint8_t kScanAlt = 0x38;
constexpr uint8_t kKeypadScans[10] = {0x52, 0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49};

// Types one number as Alt held over its decimal digits, each a keypad press followed by its
// release, with userKey placed after the first digit. Example: 23 gives Alt down, 2 down, 2 up, 3
// down, 3 up, Alt up.
void AddNumber(std::vector<TypedKey>& keys, uint32_t number, const std::optional<TypedKey>& userKey) {
    keys.push_back({kVkAlt, kScanAlt, false});
    const std::string digits = std::to_string(number);
    for (size_t i = 0; i < digits.size(); ++i) {
        // to_string of an unsigned value yields only '0' to '9', so digit always indexes
        // kKeypadScans within range.
        const int digit = digits[i] - '0';
        keys.push_back({static_cast<uint8_t>(0x60 + digit), kKeypadScans[digit], false});
        keys.push_back({static_cast<uint8_t>(0x60 + digit), kKeypadScans[digit], true});
        if (i == 0 && userKey) keys.push_back(*userKey);
    }
    keys.push_back({kVkAlt, kScanAlt, true});
}

// The observer of this process (one at a time).
KeyObserver* g_observer = nullptr;

class ForwardingChannel final : public wedge::KeyboardChannel {
  public:
    ForwardingChannel(KeyboardStandIn& keyboard, const CTraceChannel& trace)
        : KeyboardChannel(trace), keyboard_(keyboard) {}

  private:
    wedge::SendResult Deliver(uint8_t command) override { return keyboard_.Send(command); }

    KeyboardStandIn& keyboard_;
};

}  // namespace

void TurnKey(uint32_t position) {
    // The scan code is position + 1, so position 1 types scan 2.
    Type({{0xFF, static_cast<uint8_t>(position + 1), true}});
}

void Type(const std::vector<TypedKey>& keys) {
    std::vector<INPUT> inputs(keys.size());
    for (size_t i = 0; i < keys.size(); ++i) {
        inputs[i].type = INPUT_KEYBOARD;
        inputs[i].ki.wVk = keys[i].vk;
        inputs[i].ki.wScan = keys[i].scan;
        inputs[i].ki.dwFlags = keys[i].released ? KEYEVENTF_KEYUP : 0;
    }
    // All events go to SendInput in one call so they are injected together, and an empty list
    // makes no call at all.
    if (!inputs.empty()) ::SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

std::vector<TypedKey> FirmwareAnswerKeys(uint32_t type, uint32_t version, std::optional<TypedKey> userKey) {
    std::vector<TypedKey> keys;
    AddNumber(keys, type, userKey);
    AddNumber(keys, version, std::nullopt);
    return keys;
}

std::unique_ptr<wedge::KeyboardChannel> KeyboardStandIn::Open(const wedge::ChannelSettings& settings) {
    return std::make_unique<ForwardingChannel>(*this, settings.trace);
}

void KeyboardStandIn::AnswerPosition(std::optional<uint32_t> position) {
    std::lock_guard<std::mutex> hold(lock_);
    position_ = position;
}

void KeyboardStandIn::AnswerFirmware(std::vector<TypedKey> keys) {
    std::lock_guard<std::mutex> hold(lock_);
    firmware_ = std::move(keys);
}

std::vector<uint8_t> KeyboardStandIn::Commands() const {
    std::lock_guard<std::mutex> hold(lock_);
    return commands_;
}

void KeyboardStandIn::ClearCommands() {
    std::lock_guard<std::mutex> hold(lock_);
    commands_.clear();
}

wedge::SendResult KeyboardStandIn::Send(uint8_t command) {
    std::optional<uint32_t> position;
    std::vector<TypedKey> firmware;
    {
        // Only recording the command and copying the answer happen under the lock; typing comes
        // afterwards, so SendInput and the hooks it drives run without lock_ held.
        std::lock_guard<std::mutex> hold(lock_);
        commands_.push_back(command);
        // Command 0x01 is answered with the position and 0x02 with the firmware keys; any other
        // command is only recorded, and an empty firmware list types nothing.
        if (command == 0x01) position = position_;
        if (command == 0x02) firmware = firmware_;
    }
    if (position) TurnKey(*position);
    Type(firmware);
    return {};
}

KeyObserver::KeyObserver() {
    // Set before the thread starts, so the hook finds the observer from its very first key.
    g_observer = this;
    ready_ = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // The constructor then waits up to 10 seconds for the thread to install its hook and signal
    // ready_.
    thread_ = ::CreateThread(nullptr, 0, &KeyObserver::Thread, this, 0, &threadId_);
    ::WaitForSingleObject(ready_, 10000);
}

KeyObserver::~KeyObserver() {
    ::PostThreadMessageW(threadId_, WM_QUIT, 0, 0);
    ::WaitForSingleObject(thread_, 10000);
    ::CloseHandle(thread_);
    ::CloseHandle(ready_);
    // Cleared only after the hook thread has been told to quit and awaited.
    g_observer = nullptr;
}

std::vector<TypedKey> KeyObserver::Keys() const {
    std::lock_guard<std::mutex> hold(lock_);
    return keys_;
}

void KeyObserver::Clear() {
    std::lock_guard<std::mutex> hold(lock_);
    keys_.clear();
}

bool KeyObserver::WaitForKeys(size_t count, DWORD timeoutMs) const {
    std::unique_lock<std::mutex> hold(lock_);
    // Returns false if fewer than count keys arrive within timeoutMs; Proc's notify_all wakes the
    // wait on each key.
    return seen_.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] { return keys_.size() >= count; });
}

LRESULT CALLBACK KeyObserver::Proc(int code, WPARAM wParam, LPARAM lParam) {
    // Only HC_ACTION calls carry a KBDLLHOOKSTRUCT, and LLKHF_UP in its flags marks a release.
    if (code == HC_ACTION && g_observer != nullptr) {
        const auto* info = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lParam);
        {
            std::lock_guard<std::mutex> hold(g_observer->lock_);
            g_observer->keys_.push_back({static_cast<uint8_t>(info->vkCode),
                                         static_cast<uint8_t>(info->scanCode), (info->flags & LLKHF_UP) != 0});
        }
        g_observer->seen_.notify_all();
    }
    // Every key is passed on down the chain, so observing never hides a key from later hooks.
    return ::CallNextHookEx(nullptr, code, wParam, lParam);
}

DWORD WINAPI KeyObserver::Thread(void* self) {
    auto* observer = static_cast<KeyObserver*>(self);
    MSG message;
    ::PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);  // the thread's queue exists from here
    // A low-level hook is called on the thread that installed it, so this thread must keep pumping
    // messages for any events to arrive.
    HHOOK hook = ::SetWindowsHookExW(WH_KEYBOARD_LL, &KeyObserver::Proc, ::GetModuleHandleW(nullptr), 0);
    ::SetEvent(observer->ready_);
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) ::DispatchMessageW(&message);
    // GetMessage returns 0 on the WM_QUIT posted by the destructor, or -1 on error, and either
    // ends the loop before the hook is removed.
    if (hook != nullptr) ::UnhookWindowsHookEx(hook);
    return 0;
}

}  // namespace keylocktest
