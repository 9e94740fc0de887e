// The printer-setting lock: printer settings, the initialisation, the printer reset and the output
// thread's own set-up, one at a time.
//
// The output thread takes it without waiting and backs off when it is held. The application's
// calls (a setting, an enable, the reset) answer busy when their own thread holds it already (a
// call made from an event handler during a reset, say), but wait a while for another thread's
// hold: that is the service's own set-up, one send, which the application cannot see (State stays
// idle) and must not be refused for.
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace portprinter {

class PrinterSettingLock {
  public:
    // The lock while held; empty when it was not obtained. Released when it ends.
    class Hold {
      public:
        Hold() = default;
        Hold(Hold&& other) noexcept : owner_(other.owner_) { other.owner_ = nullptr; }
        Hold& operator=(Hold&& other) noexcept;
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        ~Hold() { Release(); }

        explicit operator bool() const { return owner_ != nullptr; }
        void Release();

      private:
        friend class PrinterSettingLock;
        explicit Hold(PrinterSettingLock* owner) : owner_(owner) {}
        PrinterSettingLock* owner_ = nullptr;
    };

    // Without waiting: the output thread's way, and a set-up ahead of a job.
    Hold TryTake();
    // The application's way: none while this thread holds it, else within `patience`.
    Hold TakeForCaller(std::chrono::milliseconds patience);

  private:
    // The mutex may not be taken again by its holder.
    bool HeldHere() const;
    Hold Taken();

    std::timed_mutex mutex_;
    std::atomic<std::thread::id> holder_{};
};

}  // namespace portprinter
