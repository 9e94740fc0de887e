// What a test double records from the threads that call it, and bounded waits for it: a test
// records under the lock, waits until a condition on the records holds, and reads them as copies.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace harness {

class Observations {
  public:
    explicit Observations(std::chrono::milliseconds patience) : patience_(patience) {}

    // Runs `change` on the records under the lock and wakes every waiter.
    template <class Change>
    void Record(Change&& change) const {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            change();
        }
        changed_.notify_all();
    }
    // Until `done` holds (checked under the lock); false when the patience ran out first.
    bool WaitUntil(const std::function<bool()>& done) const {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, patience_, done);
    }
    template <class T>
    T Copy(const T& member) const {
        std::lock_guard<std::mutex> lock(mutex_);
        return member;
    }

  private:
    const std::chrono::milliseconds patience_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
};

}  // namespace harness
