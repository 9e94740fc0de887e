#include "platform/core/Clock.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <chrono>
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
        return static_cast<uint32_t>(
            duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
#endif
    }
};

}  // namespace

const Clock& SystemClock() {
    static const SystemTickClock clock;
    return clock;
}

}  // namespace platform
