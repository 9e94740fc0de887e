#include "services/drawerpower/core/BoardStatus.h"

#include <algorithm>

namespace drawerpower {

namespace {

constexpr int32_t kUnwanted = 65535;
constexpr uint64_t kLongestWait = platform::kNoTimeout - 1;

bool Rose(uint8_t now, uint8_t old, uint32_t bit) {
    return (now & bit) != 0 && (old & bit) == 0;
}

bool Fell(uint8_t now, uint8_t old, uint32_t bit) {
    return (now & bit) == 0 && (old & bit) != 0;
}

bool Clear(uint8_t p, uint32_t bits) {
    return (p & bits) == 0;
}

WarningKind KindFrom(int32_t value) {
    switch (value) {
        case static_cast<int32_t>(WarningKind::kFanAlarm):
        case static_cast<int32_t>(WarningKind::kPowerFail):
        case static_cast<int32_t>(WarningKind::kBatteryLow):
            return static_cast<WarningKind>(value);
        default:
            return WarningKind::kNone;
    }
}

}  // namespace

uint32_t ReportedPowerStatus(uint32_t word, uint8_t boardType) {
    if (boardType != kBoardTypeThreeFans) return word;
    if ((word & kPowerFan) != 0) word |= kPowerFanType3;
    if ((word & (kPowerCpuFan | kPowerChassisFan)) != 0) word |= kPowerFan;
    return word;
}

uint32_t StatusOutcome::ApplyTo(uint32_t word) const {
    if (powerByte) word = (word & ~0xFFu) | *powerByte;
    if (warningExpiredBit) word = *warningExpiredBit ? (word | kPowerWarningExpired) : (word & ~kPowerWarningExpired);
    return word;
}

void StatusOutcome::Merge(const StatusOutcome& later) {
    if (later.drawers) drawers = later.drawers;
    psuAbsent = psuAbsent || later.psuAbsent;
    powerChanged = powerChanged || later.powerChanged;
    if (later.powerByte) powerByte = later.powerByte;
    if (later.warningExpiredBit) warningExpiredBit = later.warningExpiredBit;
    events.insert(events.end(), later.events.begin(), later.events.end());
    if (later.powerFail != Signal::kLeave) powerFail = later.powerFail;
    postDumpRequest = postDumpRequest || later.postDumpRequest;
}

BoardStatus::BoardStatus(const platform::Clock& clock, const OwnerState& from)
    : clock_(clock),
      lastDrawer_(from.lastDrawer),
      drawerSeen_(from.drawerSeen != 0),
      lastRawPower_(from.lastRawPower),
      lastPower_(from.lastPower),
      chargeErrorReads_(std::min(std::max(from.chargeErrorReads, 0), 2)),
      acFailBatteryLow_(from.acFailBatteryLow != 0),
      batteryLow_(from.batteryLow != 0),
      armed_(KindFrom(from.armed)),
      armedSeconds_(from.armedSeconds),
      armedStart_(from.armedStart),
      expired_(KindFrom(from.expired)) {}

OwnerState BoardStatus::State() const {
    OwnerState state;
    state.lastDrawer = lastDrawer_;
    state.drawerSeen = drawerSeen_ ? 1 : 0;
    state.lastRawPower = lastRawPower_;
    state.lastPower = lastPower_;
    state.chargeErrorReads = chargeErrorReads_;
    state.acFailBatteryLow = acFailBatteryLow_ ? 1 : 0;
    state.batteryLow = batteryLow_ ? 1 : 0;
    state.armed = static_cast<int32_t>(armed_);
    state.armedSeconds = armedSeconds_;
    state.armedStart = armedStart_;
    state.expired = static_cast<int32_t>(expired_);
    return state;
}

void BoardStatus::TakeOwnership(uint8_t sharedPower, bool powerFailSet) {
    lastPower_ = sharedPower;
    // A signal nothing known explains was left by a failure: AC power back then reads as back.
    if (powerFailSet && expired_ == WarningKind::kNone) lastPower_ |= kPowerAcFail;
    lastRawPower_ = lastPower_;
    firstAnswer_ = true;
}

StatusOutcome BoardStatus::ProcessASB(const StatusPacket& packet, const BoardView& board) {
    // A warning that ran out while no packet came is settled first, so that this packet sees it.
    StatusOutcome out = CheckWarningTimer();
    ProcessDrawers(packet.drawer, out);
    if ((packet.drawer & kPsuPresent) == 0) {
        out.psuAbsent = true;
        return out;
    }
    if (!board.powerProcessing) return out;

    const bool first = firstAnswer_;
    firstAnswer_ = false;
    if (!first && packet.power == lastRawPower_ && chargeErrorReads_ == 0) return out;
    lastRawPower_ = packet.power;
    uint8_t p = packet.power;
    // Battery low stays reported once seen; a charge error during an AC failure reads as the failure.
    if (acFailBatteryLow_ || batteryLow_) p |= kPowerMainBatteryLow;
    if ((lastPower_ & kPowerAcFail) != 0) {
        if ((p & (kPowerAcFail | kPowerChargeError)) != 0) p |= kPowerAcFail;
        p &= ~kPowerChargeError;
    }
    // The first answer of an owner is published whole: the shared word may not hold it yet.
    if (p == lastPower_ && !first) return out;

    Wanted wanted;
    ProcessTransitions(p, lastPower_, packet, board, wanted, out);
    if (first) {
        WantWhatTheStateCallsFor(p, wanted, out);
        // A warning that ran out under an owner whose state is gone has no condition left to end
        // it: the word shows only what this owner knows to have run out.
        if (expired_ == WarningKind::kNone) out.warningExpiredBit = false;
    }
    lastPower_ = p;
    out.powerByte = p;
    out.powerChanged = true;

    if (expired_ == WarningKind::kNone && (wanted.fan || wanted.powerFail || wanted.batteryLow))
        ArmWarning(wanted, board.warnings);
    return out;
}

void BoardStatus::ProcessDrawers(uint8_t drawer, StatusOutcome& out) {
    if (drawer == lastDrawer_) return;
    const uint8_t previous = lastDrawer_;
    const bool first = !drawerSeen_;
    lastDrawer_ = drawer;
    drawerSeen_ = true;
    std::array<DrawerState, 2> states;
    const uint8_t bits[2] = {kDrawer1Open, kDrawer2Open};
    for (size_t i = 0; i < states.size(); ++i) {
        states[i].open = (drawer & bits[i]) != 0;
        const bool was = (previous & bits[i]) != 0;
        states[i].changed = first || states[i].open != was;
        // Only a drawer's own bit going up is an opening; a change of the other drawer is not.
        states[i].opened = !first && states[i].open && !was;
    }
    out.drawers = states;
}

void BoardStatus::ProcessTransitions(uint8_t& p, uint8_t old, const StatusPacket& packet, const BoardView& board,
                                     Wanted& wanted, StatusOutcome& out) {
    const bool threeFans = board.boardType == kBoardTypeThreeFans;
    const auto queue = [&](int32_t code) { out.events.push_back(PowerEvent{code, packet.Raw()}); };
    // A fan-alarm warning ends when no fan alarm that counts on this board is left.
    const auto fanClears = [&](uint32_t others) {
        if (!Clear(p, others)) return;
        Cancel(WarningKind::kFanAlarm);
        if (expired_ == WarningKind::kFanAlarm) ClearExpired(out);
    };

    if (Rose(p, old, kPowerFan)) {
        wanted.fan = true;
        queue(threeFans ? kEventPowerFan : kEventFan);
    }
    if (Fell(p, old, kPowerFan)) {
        if (threeFans) {
            fanClears(kPowerCpuFan | kPowerChassisFan);
        } else {
            Cancel(WarningKind::kFanAlarm);
            if (expired_ == WarningKind::kFanAlarm && Clear(p, kPowerAcFail)) ClearExpired(out);
        }
    }
    if (Rose(p, old, kPowerCpuFan)) {
        wanted.fan = true;
        queue(kEventCpuFan);
    }
    if (Fell(p, old, kPowerCpuFan)) fanClears(kPowerFan | kPowerChassisFan);
    if (Rose(p, old, kPowerChassisFan)) {
        wanted.fan = true;
        queue(kEventChassisFan);
    }
    if (Fell(p, old, kPowerChassisFan)) fanClears(kPowerFan | kPowerCpuFan);

    if (Rose(p, old, kPowerAcFail)) {
        out.powerFail = StatusOutcome::Signal::kSet;
        queue(kEventAcFail);
        p &= ~kPowerChargeError;
        if ((p & kPowerMainBatteryLow) != 0) {
            wanted.batteryLow = true;
            acFailBatteryLow_ = true;
        } else {
            wanted.powerFail = true;
        }
    }
    if (Fell(p, old, kPowerAcFail)) {
        // With the fan alarm on a shutdown is still expected: the signal stays set.
        if (Clear(p, kPowerFan)) out.powerFail = StatusOutcome::Signal::kReset;
        Cancel(WarningKind::kPowerFail);
        Cancel(WarningKind::kBatteryLow);
        acFailBatteryLow_ = false;
        p &= ~kPowerMainBatteryLow;
        const uint32_t fans = threeFans ? (kPowerFan | kPowerCpuFan | kPowerChassisFan) : kPowerFan;
        if ((expired_ == WarningKind::kPowerFail || expired_ == WarningKind::kBatteryLow) && Clear(p, fans))
            ClearExpired(out);
        queue(kEventAcRestored);
    }
    if (Rose(p, old, kPowerMainBatteryLow)) {
        if ((p & kPowerAcFail) != 0) {
            acFailBatteryLow_ = true;
            wanted.batteryLow = true;
        } else {
            batteryLow_ = true;
        }
        queue(kEventMainBatteryLow);
    }
    // A charge error counts only when three processed packets in a row carry it.
    if ((p & kPowerChargeError) != 0 && !board.chargeErrorSuppressed) {
        if (++chargeErrorReads_ >= 3) {
            chargeErrorReads_ = 0;
            queue(kEventChargeError);
        } else {
            p &= ~kPowerChargeError;
        }
    } else {
        chargeErrorReads_ = 0;
    }
    if (Rose(p, old, kPowerDumpSwitch)) {
        queue(kEventDumpSwitch);
        out.postDumpRequest = true;
    }
    if (Rose(p, old, kPowerLithiumBatteryLow)) queue(kEventLithiumBatteryLow);
}

// What a failure or alarm that is on asks for, whether or not this owner saw it begin.
void BoardStatus::WantWhatTheStateCallsFor(uint8_t p, Wanted& wanted, StatusOutcome& out) {
    if ((p & (kPowerFan | kPowerCpuFan | kPowerChassisFan)) != 0) wanted.fan = true;
    if ((p & kPowerAcFail) != 0) {
        out.powerFail = StatusOutcome::Signal::kSet;
        if ((p & kPowerMainBatteryLow) != 0)
            wanted.batteryLow = true;
        else
            wanted.powerFail = true;
    }
}

void BoardStatus::ArmWarning(const Wanted& wanted, const WarningTimes& times) {
    const int32_t fa = wanted.fan ? times.fanAlarm : kUnwanted;
    const int32_t bl = wanted.batteryLow ? times.batteryLow : kUnwanted;
    const int32_t pf = wanted.powerFail ? times.powerFail : kUnwanted;
    int32_t seconds = pf;
    WarningKind kind = WarningKind::kPowerFail;
    if (fa <= bl) {
        if (fa <= pf) seconds = fa, kind = WarningKind::kFanAlarm;
    } else if (bl <= pf) {
        seconds = bl, kind = WarningKind::kBatteryLow;
    }
    // A negative time is no time: the warning runs out at once.
    const uint32_t chosen = static_cast<uint32_t>(std::max(seconds, 0));
    // The warning already running stays when it runs out no later than the new one would.
    if (armed_ != WarningKind::kNone && uint64_t{chosen} * 1000 >= RemainingMs()) return;
    armed_ = kind;
    armedSeconds_ = chosen;
    armedStart_ = clock_.TickCount();
}

void BoardStatus::Cancel(WarningKind kind) {
    if (armed_ == kind) armed_ = WarningKind::kNone;
}

void BoardStatus::ClearExpired(StatusOutcome& out) {
    expired_ = WarningKind::kNone;
    out.warningExpiredBit = false;
}

uint64_t BoardStatus::RemainingMs() const {
    const uint64_t total = uint64_t{armedSeconds_} * 1000;
    const uint64_t elapsed = platform::TicksElapsed(armedStart_, clock_.TickCount());
    return elapsed >= total ? 0 : total - elapsed;
}

StatusOutcome BoardStatus::CheckWarningTimer() {
    StatusOutcome out;
    if (armed_ == WarningKind::kNone || RemainingMs() > 0) return out;
    expired_ = armed_;
    armed_ = WarningKind::kNone;
    out.events.push_back(PowerEvent{kEventWarningExpired, {}});
    out.warningExpiredBit = true;
    out.powerChanged = true;
    out.powerFail = StatusOutcome::Signal::kSet;
    return out;
}

std::optional<uint32_t> BoardStatus::WarningDue() const {
    if (armed_ == WarningKind::kNone) return std::nullopt;
    return static_cast<uint32_t>(std::min(RemainingMs(), kLongestWait));
}

}  // namespace drawerpower
