// The printer-setting lock: the application's call waits out another thread's hold, never its own.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "services/portprinter/core/PrinterSettingLock.h"

namespace portprinter {
namespace {

using std::chrono::milliseconds;
constexpr milliseconds kLong{60000};

// Holds the lock on a thread of its own until told to let go.
class OtherThreadHold {
  public:
    explicit OtherThreadHold(PrinterSettingLock& lock)
        : thread_([this, &lock] {
              PrinterSettingLock::Hold hold = lock.TryTake();
              held_.set_value(static_cast<bool>(hold));
              letGo_.get_future().wait();
          }) {
        EXPECT_TRUE(held_.get_future().get());
    }
    ~OtherThreadHold() {
        LetGo();
        thread_.join();
    }
    void LetGo() {
        if (!released_) letGo_.set_value();
        released_ = true;
    }

  private:
    std::promise<bool> held_;
    std::promise<void> letGo_;
    bool released_ = false;
    std::thread thread_;
};

TEST(PrinterSettingLockTest, ACallerWaitsOutAnotherThreadsHold) {
    PrinterSettingLock lock;
    OtherThreadHold other(lock);
    EXPECT_FALSE(lock.TryTake()) << "the output thread's way does not wait";
    auto caller =
        std::async(std::launch::async, [&] { return static_cast<bool>(lock.TakeForCaller(kLong)); });
    other.LetGo();
    EXPECT_TRUE(caller.get());
}

TEST(PrinterSettingLockTest, ACallerGivesUpAfterItsPatience) {
    PrinterSettingLock lock;
    OtherThreadHold other(lock);
    EXPECT_FALSE(lock.TakeForCaller(milliseconds(20)));
}

TEST(PrinterSettingLockTest, AThreadThatHoldsItIsRefusedAtOnce) {
    PrinterSettingLock lock;
    PrinterSettingLock::Hold hold = lock.TakeForCaller(kLong);
    ASSERT_TRUE(hold);
    // As a call made from an event handler during a reset: refused, neither waiting on itself nor
    // taking the mutex twice.
    EXPECT_FALSE(lock.TakeForCaller(kLong));
    EXPECT_FALSE(lock.TryTake());
    hold.Release();
    EXPECT_TRUE(lock.TryTake());
    EXPECT_TRUE(lock.TakeForCaller(kLong)) << "released again when the hold ends";
}

TEST(PrinterSettingLockTest, AMovedHoldReleasesOnce) {
    PrinterSettingLock lock;
    PrinterSettingLock::Hold first = lock.TryTake();
    PrinterSettingLock::Hold second = std::move(first);
    EXPECT_FALSE(first);
    EXPECT_TRUE(second);
    first.Release();
    EXPECT_FALSE(lock.TryTake()) << "still held by the moved hold";
    second = PrinterSettingLock::Hold();
    EXPECT_TRUE(lock.TryTake());
}

}  // namespace
}  // namespace portprinter
