/*
 * Simulates the board end of the serial line. OnWrite gathers three-byte commands that start with
 * ESC, and Execute applies each one to the board's configuration and drawers, logging accepted and
 * refused commands in separate lists. Answers and unprompted status reports go through Send into a
 * queue where each entry carries a due time, and TakeOutput drains that queue in order. Ready
 * gates every write, report and register report: it is false while a reset runs, which begins on
 * the reset command or after a long DTR pulse. Settle ends a reset whose time has passed.
 */
#include "tests/drawerpower/BoardSimulator.h"

#include <utility>

namespace boardsim {

namespace {
constexpr uint8_t kEsc = 0x1B;

// Command bytes as the board knows them.
constexpr uint8_t kPowerOffDelayed = 0x01;
constexpr uint8_t kBatteryBackup = 0x02;
constexpr uint8_t kInterruptMask = 0x04;
constexpr uint8_t kReset = 0x06;
constexpr uint8_t kExecuteMode = 0x07;
constexpr uint8_t kAsbMode = 0x08;
constexpr uint8_t kOpenDrawer = 0x09;
constexpr uint8_t kFirmwareQuery = 0x0A;
constexpr uint8_t kStatusQuery = 0x0B;
constexpr uint8_t kFanMode = 0x0E;

// A bit in the battery-backup argument: when set, Execute also records an immediate power-off with
// a delay of 0.
constexpr uint8_t kBatteryPowerOffNow = 0x02;
// The ASB mode in which Report sends status changes unprompted; Reset sets mode_ back to 2.
constexpr uint8_t kAsbRunning = 1;
// Interrupt-mask bits for drawer-byte changes and for power-byte changes. The two masks share no
// bit, so a mask of kMaskDrawers alone passes drawer reports and blocks power reports.
constexpr uint8_t kMaskDrawers = 0x04;
constexpr uint8_t kMaskPower = 0x7A;
constexpr uint8_t kPsuPresentBit = 0x80;

// Packet types.
constexpr uint8_t kFirmwareAnswer = 0x00;
constexpr uint8_t kStatus = 0x01;
constexpr uint8_t kRegisterReport = 0x03;
// Execute refuses any command byte not listed here, so 0x03 or 0x05, for example, only land in
// refused_.
bool Known(uint8_t command) {
    switch (command) {
        case kPowerOffDelayed:
        case kBatteryBackup:
        case kInterruptMask:
        case kReset:
        case kExecuteMode:
        case kAsbMode:
        case kOpenDrawer:
        case kFirmwareQuery:
        case kStatusQuery:
        case kFanMode:
            return true;
        default:
            return false;
    }
}
}  // namespace

// Bit 7 shows the PSU, and bit i shows drawer i open. With the PSU present and drawer 1 open the
// result is 0x80 | 0x02 = 0x82.
uint8_t BoardSimulator::DrawerByte() const {
    uint8_t d = psuPresent_ ? kPsuPresentBit : 0;
    for (uint8_t i = 0; i < kDrawers; ++i) {
        if (open_[i]) d |= static_cast<uint8_t>(1u << i);
    }
    return d;
}

// Unsigned subtraction keeps both elapsed times right across a wrap of the millisecond clock. DTR
// raised for less than kDtrResetMinMs still leaves the board ready.
bool BoardSimulator::Ready(uint32_t now) const {
    if (resetting_ && now - resetAt_ < resetMs_) return false;
    // Held in reset while DTR stays raised past the reset pulse length.
    return !(dtr_ && now - dtrSince_ >= kDtrResetMinMs);
}

void BoardSimulator::Settle(uint32_t now) {
    if (resetting_ && now - resetAt_ >= resetMs_) resetting_ = false;
}

bool BoardSimulator::Cts(uint32_t now) const { return Ready(now); }

// A repeated level does nothing, so dtrSince_ keeps the time of the first rise. Raising DTR at
// 1000 and dropping it at 1100 gives 100 >= kDtrResetMinMs, so the reset time counts from 1100.
// Dropping it at 1099 changes nothing.
void BoardSimulator::OnDtr(bool on, uint32_t now) {
    if (on == dtr_) return;
    dtr_ = on;
    if (on) {
        dtrSince_ = now;
    } else if (now - dtrSince_ >= kDtrResetMinMs) {
        Reset(now);
    }
}

// Clears queued answers and any half-read command, and puts the configuration back to its initial
// values. The power byte, drawer states, stuck flags, pulse counts, PSU presence, firmware byte
// and logs all survive a reset.
void BoardSimulator::Reset(uint32_t now) {
    ++resets_;
    resetting_ = true;
    resetAt_ = now;
    out_.clear();
    commandLength_ = 0;
    mode_ = 2;
    mask_ = 0;
    battery_ = 0;
    fanMode_ = 0;
    executeMode_ = false;
}

void BoardSimulator::OnWrite(const uint8_t* data, size_t size, uint32_t now) {
    if (!data) return;
    // Settling first means a reset whose time has run out no longer blocks this write.
    Settle(now);
    for (size_t i = 0; i < size; ++i) {
        // Checked for each byte, so a reset command inside a write makes the board ignore the
        // bytes after it in that same write.
        if (!Ready(now)) {
            ignored_ += size - i;
            commandLength_ = 0;
            return;
        }
        const uint8_t b = data[i];
        // Only ESC can start a command. Inside a command every byte is taken as it is, ESC
        // included.
        if (commandLength_ == 0 && b != kEsc) {
            ++stray_;
            continue;
        }
        command_[commandLength_++] = b;
        // commandLength_ survives between calls, so a command split over several writes still
        // assembles.
        if (commandLength_ == 3) {
            commandLength_ = 0;
            Execute(command_[1], command_[2], now);
        }
    }
}

void BoardSimulator::Execute(uint8_t command, uint8_t argument, uint32_t now) {
    const Command taken{command, argument, now};
    // Drawer arguments must be below kDrawers, so 2 and 0xFF are refused, and a refused command
    // changes nothing else.
    if (!Known(command) || (command == kOpenDrawer && argument >= kDrawers)) {
        refused_.push_back(taken);
        return;
    }
    commands_.push_back(taken);
    switch (command) {
        case kOpenDrawer:
            // The pulse is counted even when the drawer is stuck or already open. A report goes
            // out only when the drawer changes from shut to open.
            ++pulses_[argument];
            if (!stuck_[argument] && !open_[argument]) {
                open_[argument] = true;
                Report(kMaskDrawers, now);
            }
            return;
        case kFirmwareQuery:
            Send({kEsc, kFirmwareAnswer, 0x00, firmware_}, now);
            return;
        case kStatusQuery:
            SendStatus(now);
            return;
        case kInterruptMask:
            mask_ = argument;
            return;
        case kAsbMode:
            mode_ = argument;
            return;
        case kBatteryBackup:
            battery_ = argument;
            // The setting is stored in every case, but only the power-off-now bit adds a PowerOff
            // record.
            if (argument & kBatteryPowerOffNow) powerOffs_.push_back(PowerOff{0, now});
            return;
        case kPowerOffDelayed:
            // The argument is multiplied by ten, so an argument of 3 is recorded as 30.
            powerOffs_.push_back(PowerOff{argument * 10u, now});
            return;
        case kFanMode:
            fanMode_ = argument;
            return;
        case kExecuteMode:
            executeMode_ = true;
            return;
        case kReset:
            // The reset starts during this write, so OnWrite ignores the rest of the write.
            Reset(now);
            return;
        default:
            return;
    }
}

void BoardSimulator::Send(std::vector<uint8_t> bytes, uint32_t now) {
    // A silent board drops the answer for good; it is not kept for later.
    if (silent_) return;
    out_.push_back(Out{now + delay_, std::move(bytes)});
}

void BoardSimulator::SendStatus(uint32_t now) { Send({kEsc, kStatus, power_, DrawerByte(), 0x00, 0x00}, now); }

void BoardSimulator::Report(uint8_t maskBits, uint32_t now) {
    // All three conditions must hold. With mask 0x04 a drawer change passes and a power change
    // does not, because 0x7A & 0x04 is 0.
    if (Ready(now) && mode_ == kAsbRunning && (mask_ & maskBits)) SendStatus(now);
}

void BoardSimulator::SetPower(PowerSignal signal, bool on, uint32_t now) {
    const uint8_t before = power_;
    // When the bit is already in the requested state, power_ equals before and no report goes out.
    power_ = on ? static_cast<uint8_t>(power_ | signal) : static_cast<uint8_t>(power_ & ~signal);
    if (power_ != before) Report(kMaskPower, now);
}

void BoardSimulator::CloseDrawer(uint8_t drawer, uint32_t now) {
    // An out-of-range drawer, or one that is already shut, causes no change and no report.
    if (drawer >= kDrawers || !open_[drawer]) return;
    open_[drawer] = false;
    Report(kMaskDrawers, now);
}

void BoardSimulator::SetPsuPresent(bool present, uint32_t now) {
    if (present == psuPresent_) return;
    psuPresent_ = present;
    // PSU presence is bit 7 of the drawer byte, so it is reported under the drawer mask.
    Report(kMaskDrawers, now);
}

void BoardSimulator::SendRegisterReport(uint8_t reg, uint8_t value, uint32_t now) {
    if (Ready(now)) Send({kEsc, kRegisterReport, reg, value, 0x00}, now);
}

std::vector<uint8_t> BoardSimulator::TakeOutput(uint32_t now) {
    Settle(now);
    std::vector<uint8_t> bytes;
    // Answers leave in order: one not yet due holds back those behind it.
    while (!out_.empty() && static_cast<int32_t>(now - out_.front().due) >= 0) {
        bytes.insert(bytes.end(), out_.front().bytes.begin(), out_.front().bytes.end());
        out_.pop_front();
    }
    return bytes;
}

}  // namespace boardsim
