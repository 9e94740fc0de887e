// The clock seam: millisecond ticks that wrap like the system tick count. Code that measures
// time-outs takes a Clock so that tests can drive time by hand.
#pragma once

#include <atomic>
#include <cstdint>

namespace platform {

class Clock {
  public:
    virtual ~Clock() = default;
    // Milliseconds since an arbitrary start; wraps around at 2^32.
    virtual uint32_t TickCount() const = 0;
};

// Milliseconds elapsed from `start` to `now`, correct across one wrap of the tick count.
inline uint32_t TicksElapsed(uint32_t start, uint32_t now) {
    return now - start;
}

// A clock that moves only when told to; for tests.
class ManualClock final : public Clock {
  public:
    explicit ManualClock(uint32_t start = 0) : now_(start) {}
    uint32_t TickCount() const override { return now_.load(); }
    void Advance(uint32_t milliseconds) { now_ += milliseconds; }
    void Set(uint32_t now) { now_ = now; }

  private:
    std::atomic<uint32_t> now_;
};

// The system tick count (GetTickCount on Windows, a monotonic clock elsewhere).
const Clock& SystemClock();

}  // namespace platform
