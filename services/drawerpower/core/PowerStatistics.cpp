/*
 * Decides, for each dequeued power event, which counter rises, by how much, and which log entry is
 * written. Three codes are handled directly in a switch, and the rest are matched against
 * kCountedEvents. A code found in neither keeps the default outcome: counter -1 and event id 0, so
 * nothing changes. The battery drive start tick is passed by reference, so the AC failure and AC
 * return events update the caller's shared value.
 */
#include "services/drawerpower/core/PowerStatistics.h"

namespace drawerpower {

namespace {

constexpr size_t kNameLength = 28;

// resize pads short names with blanks and cuts longer ones to 28; "DrawerOpenCount" (15
// characters) gains 13 spaces.
std::vector<std::string> Padded(std::initializer_list<const char*> names) {
    std::vector<std::string> padded;
    for (const char* name : names) {
        std::string text(name);
        text.resize(kNameLength, ' ');
        padded.push_back(std::move(text));
    }
    return padded;
}

struct CountedEvent {
    int32_t code;
    int32_t counter;
    PowerLogEntry log;
};

// The events that count one and write an entry with the status bytes; the others are handled apart.
const CountedEvent kCountedEvents[] = {
    {kEventAcFail, kACPowerFailCount, {0x800001F6, 1, LogType::kWarning, true}},
    {kEventFan, kFANAlarmCount, {0xC00001F4, 1, LogType::kError, true}},
    {kEventMainBatteryLow, kMainBatteryAlarmCount, {0xC00001F7, 1, LogType::kError, true}},
    {kEventLithiumBatteryLow, kLithiumBatteryAlarmCount, {0xC00001F8, 1, LogType::kError, true}},
    {kEventChargeError, kChargeErrorCount, {0xC00001F9, 1, LogType::kError, true}},
    {kEventCpuFan, kCPUFANAlarmCount, {0xC00001FD, 1, LogType::kError, true}},
    {kEventPowerFan, kPowerFANAlarmCount, {0xC00001FE, 1, LogType::kError, true}},
    {kEventChassisFan, kChassisFANAlarmCount, {0xC00001FF, 1, LogType::kError, true}},
};

}  // namespace

std::vector<std::string> DrawerCounterNames() {
    return Padded({"DrawerOpenCount"});
}

std::vector<std::string> PowerCounterNames() {
    return Padded({"TotalBatteryDriveTime", "ACPowerFailCount", "MainBatteryAlarmCount",
                   "LithiumBatteryAlarmCount", "FANAlarmCount", "ChargeErrorCount", "CPUFANAlarmCount",
                   "PowerFANAlarmCount", "ChassisFANAlarmCount"});
}

int32_t BatteryDrive::Start(uint32_t now) {
    // A failure at tick 0 is recorded as 1, one millisecond late, because 0 means no drive.
    return now == 0 ? 1 : static_cast<int32_t>(now);
}

uint32_t BatteryDrive::Seconds(int32_t start, uint32_t now) {
    if (start == 0) return 0;
    // Unsigned subtraction spans one wrap: start 0xFFFFF000 and now 0x1000 give 0x2000 ms, which
    // is 8 seconds after the division.
    return (now - static_cast<uint32_t>(start)) / 1000;
}

PowerEventOutcome HandlePowerEvent(const PowerEvent& event, uint32_t now, int32_t& driveStart) {
    PowerEventOutcome outcome;
    switch (event.code) {
        case kEventAcRestored:
            // A return of AC power without a recorded failure changes no counter; the start tick
            // is cleared either way.
            if (driveStart != 0) {
                outcome.counter = kTotalBatteryDriveTime;
                outcome.add = BatteryDrive::Seconds(driveStart, now);
            }
            driveStart = 0;
            return outcome;
        case kEventDumpSwitch:
            // The dump switch only writes a level-2 information entry with the status bytes and
            // raises no counter.
            outcome.log = {0x400001F5, 2, LogType::kInformation, true};
            return outcome;
        case kEventWarningExpired:
            // An expired warning writes a warning entry without status bytes and raises no
            // counter.
            outcome.log = {0x800001FA, 1, LogType::kWarning, false};
            return outcome;
        default:
            break;
    }
    for (const CountedEvent& counted : kCountedEvents) {
        if (counted.code != event.code) continue;
        outcome.counter = counted.counter;
        outcome.add = 1;
        outcome.log = counted.log;
        // Only an AC failure starts a drive; a second failure before AC returns restarts the start
        // tick from now.
        if (event.code == kEventAcFail) driveStart = BatteryDrive::Start(now);
        return outcome;
    }
    return outcome;
}

}  // namespace drawerpower
