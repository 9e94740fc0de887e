// The clock seam: millisecond ticks that wrap like the system tick count, and the pauses and waits
// that pass on it. Code that measures time-outs or pauses takes a Clock so that tests can drive time
// by hand; device code never sleeps or times a wait on the system directly.
#pragma once

#include <atomic>
#include <cstdint>

namespace platform {

class Clock {
  public:
    virtual ~Clock() = default;
    // Milliseconds since an arbitrary start; wraps around at 2^32.
    virtual uint32_t TickCount() const = 0;
    // Lets `milliseconds` of this clock's time pass before returning.
    virtual void Sleep(uint32_t milliseconds) const = 0;
    // How long a wait for something else (an event, a thread) may block in one go, with `remaining`
    // milliseconds of its time-out left, before it looks at this clock again: a clock that runs by
    // itself hands the whole rest to the system; one moved by hand asks to be looked at again soon.
    virtual uint32_t WaitSlice(uint32_t remaining) const = 0;
};

// Milliseconds elapsed from `start` to `now`, correct across one wrap of the tick count.
inline uint32_t TicksElapsed(uint32_t start, uint32_t now) {
    return now - start;
}

// The time-out that never passes (INFINITE).
constexpr uint32_t kNoTimeout = 0xFFFFFFFFu;

// Runs `waitFor(sliceMs)`, a wait of at most sliceMs real milliseconds that answers true once what it
// waits for has come, until it answers true or `timeoutMs` of `clock`'s time has passed; false then.
// On the system clock that is one wait of the whole time-out; kNoTimeout waits once without limit.
template <class WaitFor>
bool WaitInSlices(const Clock& clock, uint32_t timeoutMs, WaitFor waitFor) {
    if (timeoutMs == kNoTimeout) return waitFor(kNoTimeout);
    const uint32_t start = clock.TickCount();
    for (;;) {
        const uint32_t elapsed = TicksElapsed(start, clock.TickCount());
        const uint32_t remaining = elapsed >= timeoutMs ? 0 : timeoutMs - elapsed;
        const uint32_t asked = clock.WaitSlice(remaining);
        const uint32_t slice = asked < remaining ? asked : remaining;
        if (waitFor(slice)) return true;
        // A slice that covered the whole rest ends the wait: the system clock waits once.
        if (slice >= remaining) return false;
    }
}

// A clock that moves only when told to; for tests. Sleep moves it on by the pause and returns at
// once; a timed wait on it ends when its handles are set or when the test has moved it far enough.
class ManualClock final : public Clock {
  public:
    // How often a timed wait looks at a manual clock (real time).
    static constexpr uint32_t kWaitSliceMs = 1;

    explicit ManualClock(uint32_t start = 0) : now_(start) {}
    uint32_t TickCount() const override { return now_.load(); }
    void Sleep(uint32_t milliseconds) const override { now_ += milliseconds; }
    uint32_t WaitSlice(uint32_t remaining) const override {
        return remaining < kWaitSliceMs ? remaining : kWaitSliceMs;
    }
    void Advance(uint32_t milliseconds) { now_ += milliseconds; }
    void Set(uint32_t now) { now_ = now; }

  private:
    mutable std::atomic<uint32_t> now_;
};

// The system tick count (GetTickCount on Windows, a monotonic clock elsewhere), the system's sleep,
// and waits that run their whole time-out on the system.
const Clock& SystemClock();

}  // namespace platform
