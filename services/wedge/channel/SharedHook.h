// The global keyboard hook of a wedge library that serves every process of the machine (of this
// build): one object installs it, and when that object goes another that wants it takes it over.
//
// The hook word in the library's shared section holds the installing process in its high half and
// the hook in its low half (a hook handle has 32 significant bits in both builds), so a wanting
// object tells a hook whose process has ended, and with it the hook, from one that is in. Each object
// that wants the hook runs a thread of its own: it installs the hook when the word is free, or waits
// and looks again every kTakeOverPollMs; while the hook is its own it takes its messages, which is
// what lets the system call a low-level hook; stopped, it removes the hook and frees the word.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/win32/Handles.h"
#include "platform/win32/WorkerThread.h"

namespace wedge {

// The hook in a hook word, for CallNextHookEx.
HHOOK HookOf(uint64_t word);

class SharedHookThread {
  public:
    struct Setup {
        // On the hook's thread: installs the library's hook; null when none can be installed.
        std::function<HHOOK()> install;
        // On the hook's thread, once the installed hook is in the word and before its first call.
        std::function<void()> installed;
        // On the hook's thread, before the hook is removed.
        std::function<void()> removing;
    };
    static constexpr DWORD kTakeOverPollMs = 200;

    explicit SharedHookThread(uint64_t& word) : word_(word) {}
    ~SharedHookThread() { Stop(); }
    SharedHookThread(const SharedHookThread&) = delete;
    SharedHookThread& operator=(const SharedHookThread&) = delete;

    // Starts the thread and waits for its first attempt: true when the hook is in, its own or
    // another's; false, and no thread, when the word was free and no hook could be installed.
    bool Start(Setup setup, int priority = THREAD_PRIORITY_ABOVE_NORMAL);
    // Ends the thread, removing the hook if it is its own. True when there was a thread.
    bool Stop();
    // The hook is this object's at the moment.
    bool Owner() const;

  private:
    enum class Outcome { kPending, kInstalled, kInUse, kFailed };

    HHOOK TryInstall();
    void Run(platform::WorkerThread& self);

    uint64_t& word_;
    Setup setup_;
    std::unique_ptr<platform::WorkerThread> thread_;
    platform::UniqueHandle ready_;  // set when the first attempt is over
    Outcome outcome_ = Outcome::kPending;
    uint64_t owned_ = 0;  // the word while the hook is this object's; written by the thread
};

}  // namespace wedge
