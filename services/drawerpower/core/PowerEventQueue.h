// The power event ring that the port owner fills and the statistics watcher drains: 32 entries of
// {event code, the four raw status bytes}. When nobody reads it the oldest entries are overwritten.
// The layout is that of the shared data section, so the ring can live there under its named mutex;
// since any process can write that section, the indexes are bounded before every use.
#pragma once

#include <array>
#include <cstdint>
#include <type_traits>

namespace drawerpower {

// Event codes (the power byte's bits that set or cleared, or a warning timer that ran out).
constexpr int32_t kEventCpuFan = 1;
constexpr int32_t kEventFan = 2;
constexpr int32_t kEventDumpSwitch = 4;
constexpr int32_t kEventAcFail = 8;
constexpr int32_t kEventAcRestored = -9;
constexpr int32_t kEventMainBatteryLow = 16;
constexpr int32_t kEventLithiumBatteryLow = 32;
constexpr int32_t kEventChargeError = 64;
constexpr int32_t kEventChassisFan = 128;
constexpr int32_t kEventWarningExpired = 256;
constexpr int32_t kEventPowerFan = 1024;

struct PowerEvent {
    int32_t code = 0;
    std::array<uint8_t, 4> status{};  // P D X E of the packet as received
};

class PowerEventQueue {
  public:
    static constexpr int32_t kCapacity = 32;

    void QueuePowerEvent(const PowerEvent& event);
    // The oldest entry's index, or -1 when nothing waits; the entry stays readable through At until
    // the ring wraps onto it.
    int32_t DequeuePowerEvent();
    const PowerEvent& At(int32_t index) const { return entries_[Bound(index)]; }

  private:
    static int32_t Bound(int32_t index) { return static_cast<int32_t>(static_cast<uint32_t>(index) % kCapacity); }

    std::array<PowerEvent, kCapacity> entries_{};
    int32_t write_ = 0;
    int32_t read_ = 0;
    int32_t full_ = 0;
};

static_assert(sizeof(PowerEvent) == 8, "one ring entry is 8 bytes in the shared section");
static_assert(sizeof(PowerEventQueue) == 268, "the ring and its three indexes as in the shared section");
static_assert(std::is_trivially_copyable<PowerEventQueue>::value, "the ring lives in shared memory");

}  // namespace drawerpower
