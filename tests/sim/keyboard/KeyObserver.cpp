#include "tests/sim/keyboard/KeyObserver.h"

#include <chrono>

namespace kbdsim {
namespace {

// The observer of this process (one at a time): a hook procedure has no context of its own.
KeyObserver* g_observer = nullptr;

}  // namespace

KeyObserver::KeyObserver(Passing passing) : passing_(passing) {
    g_observer = this;
    ready_ = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    thread_ = ::CreateThread(nullptr, 0, &KeyObserver::Thread, this, 0, &threadId_);
    ::WaitForSingleObject(ready_, 10000);
}

KeyObserver::~KeyObserver() {
    ::PostThreadMessageW(threadId_, WM_QUIT, 0, 0);
    ::WaitForSingleObject(thread_, 10000);
    ::CloseHandle(thread_);
    ::CloseHandle(ready_);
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
    return seen_.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] { return keys_.size() >= count; });
}

LRESULT CALLBACK KeyObserver::Proc(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HC_ACTION && g_observer != nullptr) {
        const auto* info = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lParam);
        const TypedKey key{static_cast<uint8_t>(info->scanCode), static_cast<uint8_t>(info->vkCode),
                           (info->flags & LLKHF_UP) != 0, (info->flags & LLKHF_EXTENDED) != 0};
        {
            std::lock_guard<std::mutex> hold(g_observer->lock_);
            g_observer->keys_.push_back(key);
        }
        g_observer->seen_.notify_all();
        if (g_observer->passing_ == Passing::kSwallow) return 1;
    }
    return ::CallNextHookEx(nullptr, code, wParam, lParam);
}

DWORD WINAPI KeyObserver::Thread(void* self) {
    auto* observer = static_cast<KeyObserver*>(self);
    MSG message;
    ::PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);  // the thread's queue exists from here
    HHOOK hook = ::SetWindowsHookExW(WH_KEYBOARD_LL, &KeyObserver::Proc, ::GetModuleHandleW(nullptr), 0);
    ::SetEvent(observer->ready_);
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) ::DispatchMessageW(&message);
    if (hook != nullptr) ::UnhookWindowsHookEx(hook);
    return 0;
}

}  // namespace kbdsim
