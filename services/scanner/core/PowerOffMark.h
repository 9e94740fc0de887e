// The scanner's power-off mark: set while a power failure keeps the scanner off, cleared once its
// end has been seen. Two threads set and clear it, each after a look at the machine-wide power-fail
// event: DeviceEnabled, which brings the scanner back when the failure has ended, and the read
// thread, which wakes when the event is set. By the time the read thread acts on such a wake, the
// failure it saw may have ended and DeviceEnabled brought the scanner back from it; marking the
// scanner off then would fail the enable that has just succeeded. A count of those recoveries tells
// such an old wake from a new failure.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

namespace scanner {

class PowerOffMark {
  public:
    bool Marked() const { return marked_; }
    // Set or cleared without a look at the event (opening, claiming).
    void Reset(bool marked);

    // DeviceEnabled saw the event set.
    void Mark();
    // DeviceEnabled brings the scanner back after the failure's end: the mark is cleared.
    void Recovered();
    // The read thread saw the end of a failure it reported.
    void Restored();

    // Read by the read thread before each wait on the event, and handed to TakeFailure.
    uint32_t Recoveries() const { return recoveries_; }
    // The read thread's wait, begun when Recoveries() was `recoveriesAtWait`, saw the event set.
    // Marks the scanner off unless it is marked already, or DeviceEnabled has brought it back since
    // the wait began and `failedNow` (the event as it is now) says that failure is over. A short
    // failure that nobody else saw still marks it: the scanner lost its power all the same. True
    // when this call marked it.
    bool TakeFailure(uint32_t recoveriesAtWait, const std::function<bool()>& failedNow);

  private:
    std::mutex lock_;  // orders TakeFailure's look and mark against Recovered
    std::atomic<bool> marked_{false};
    std::atomic<uint32_t> recoveries_{0};
};

}  // namespace scanner
