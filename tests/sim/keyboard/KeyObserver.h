// Sees the keys that reach the applications: a low-level hook of its own on a thread of its own.
// Installed before a wedge service's hook, it comes after it in the chain, so it sees only what the
// service lets through.
#pragma once

#include <windows.h>

#include <condition_variable>
#include <mutex>
#include <vector>

#include "tests/sim/keyboard/KeyTyper.h"

namespace kbdsim {

class KeyObserver {
  public:
    // An observer that swallows what it sees ends the chain there: no window of the process gets the
    // keys, so a test can hand them to a plain keyboard hook itself without the system doing so too.
    enum class Passing { kPassOn, kSwallow };
    explicit KeyObserver(Passing passing = Passing::kPassOn);
    ~KeyObserver();
    KeyObserver(const KeyObserver&) = delete;
    KeyObserver& operator=(const KeyObserver&) = delete;

    std::vector<TypedKey> Keys() const;
    void Clear();
    // Waits (bounded) until `count` keys were seen.
    bool WaitForKeys(size_t count, DWORD timeoutMs) const;

  private:
    static LRESULT CALLBACK Proc(int code, WPARAM wParam, LPARAM lParam);
    static DWORD WINAPI Thread(void* self);

    mutable std::mutex lock_;
    mutable std::condition_variable seen_;
    std::vector<TypedKey> keys_;
    const Passing passing_;
    HANDLE ready_ = nullptr;
    HANDLE thread_ = nullptr;
    DWORD threadId_ = 0;
};

}  // namespace kbdsim
