/*
 * Supplies the process-wide system clock behind the Clock interface; ticks, sleeps and waits go
 * straight to the system.
 */
#include "platform/core/Clock.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <chrono>
#include <thread>
#endif

namespace platform {
namespace {

class SystemTickClock final : public Clock {
  public:
    uint32_t TickCount() const override {
#ifdef _WIN32
        return ::GetTickCount();
#else
        using namespace std::chrono;
        // Truncating to 32 bits makes this tick wrap at 2^32, like GetTickCount.
        return static_cast<uint32_t>(
            duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
#endif
    }
    void Sleep(uint32_t milliseconds) const override {
#ifdef _WIN32
        ::Sleep(milliseconds);
#else
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
#endif
    }
    // Handing back the whole remainder makes WaitInSlices wait only once.
    uint32_t WaitSlice(uint32_t remaining) const override { return remaining; }
};

}  // namespace

const Clock& SystemClock() {
    // A single instance is built on the first call and shared by every caller.
    static const SystemTickClock clock;
    return clock;
}

}  // namespace platform
