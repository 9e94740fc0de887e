// What the statistics watcher makes of each queued power event: which counter of the power supply
// unit's statistics block it raises, which event-log entry it writes, and the time on battery
// (TotalBatteryDriveTime) from an AC failure to the return of AC power. The drawers' one counter is
// named here too.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "services/drawerpower/core/PowerEventQueue.h"

namespace drawerpower {

// Counter names as the statistics block registers them, each 28 characters, blank-padded.
std::vector<std::string> DrawerCounterNames();  // DrawerOpenCount
std::vector<std::string> PowerCounterNames();   // the nine below, in their order

enum PowerCounter : int32_t {
    kTotalBatteryDriveTime = 0,  // seconds on battery
    kACPowerFailCount = 1,
    kMainBatteryAlarmCount = 2,
    kLithiumBatteryAlarmCount = 3,
    kFANAlarmCount = 4,
    kChargeErrorCount = 5,
    kCPUFANAlarmCount = 6,
    kPowerFANAlarmCount = 7,
    kChassisFANAlarmCount = 8,
};

enum class LogType { kError, kWarning, kInformation };

// The event-log entry of a power event; eventId 0 writes none.
struct PowerLogEntry {
    uint32_t eventId = 0;
    int32_t level = 0;
    LogType type = LogType::kError;
    bool statusBytes = false;  // the entry carries the event's four status bytes as raw data
};

struct PowerEventOutcome {
    int32_t counter = -1;  // -1: no counter changes
    uint32_t add = 0;
    PowerLogEntry log;
};

// The time on battery. The start tick lives in the shared board record so that a later watcher
// finishes a drive an earlier one began; 0 there means no drive runs.
class BatteryDrive {
  public:
    // AC failure at `now`: the drive starts (a tick count of 0 is kept as 1, since 0 means none).
    static int32_t Start(uint32_t now);
    // Whole seconds since `start` (0 when none runs), across one wrap of the tick count.
    static uint32_t Seconds(int32_t start, uint32_t now);
};

// One dequeued event. `driveStart` is the shared start tick: an AC failure sets it, the return of AC
// power adds the seconds on battery and clears it. Codes the board never queues are ignored.
PowerEventOutcome HandlePowerEvent(const PowerEvent& event, uint32_t now, int32_t& driveStart);

}  // namespace drawerpower
