/*
 * Turns the port server's status word into flags and keeps the printer state between readings.
 * ReadInitial sets every followed flag and reports each present sensor's state, Refresh reports
 * only changes, and ReadOffline touches only the offline flag. Sensors the profile lacks never
 * give cover or paper events. CheckStationReady and HasRecovered read the kept flags, so they
 * reflect the last valid word. LineReadiness keeps its own state about the line's signals,
 * remembering whether a loss was already reported.
 */
#include "services/portprinter/core/PrinterStatus.h"

#include "framework/core/ResultCodes.h"

namespace portprinter {

// Only the low three bytes are read. After the validity test bit 0x10 of byte 0 is always set, so
// nearEnd and headTemperature depend on bytes 2 and 1 alone, while coverOpen, paperEmpty and fatal
// also need 0x08, the offline bit.
std::optional<StatusFlags> DecodeStatusWord(uint32_t word) {
    const uint8_t b0 = static_cast<uint8_t>(word);
    const uint8_t b1 = static_cast<uint8_t>(word >> 8);
    const uint8_t b2 = static_cast<uint8_t>(word >> 16);
    if ((b0 & 0x93) != 0x10) return std::nullopt;
    StatusFlags flags;
    flags.offline = (b0 & 0x08) != 0;
    flags.coverOpen = (b0 & 0x38) == 0x38;
    flags.paperEmpty = (b0 & 0x18) == 0x18 && (b2 & 0x08) != 0;
    flags.nearEnd = (b0 & 0x10) != 0 && (b2 & 0x02) != 0;
    flags.headTemperature = (b0 & 0x10) != 0 && (b1 & 0x40) != 0;
    flags.fatal = (b0 & 0x18) == 0x18 && (b1 & 0x20) != 0;
    return flags;
}

// Rebuilds from a fresh object, so every flag returns to its default (offline true) while the
// profile's sensors are kept.
void PrinterStatus::Reset() {
    *this = PrinterStatus(sensors_);
}

// Cover reports either state; paper gives at most one event: empty, else near-empty, else paper
// OK. With both paper sensors and a word flagging empty and near-end, only kStatusRecEmpty is
// pushed, though recNearEnd_ is still stored true.
std::vector<int32_t> PrinterStatus::ReadInitial(uint32_t word) {
    std::vector<int32_t> updates;
    const std::optional<StatusFlags> flags = DecodeStatusWord(word);
    if (!flags) return updates;
    coverOpen_ = sensors_.cover && flags->coverOpen;
    if (sensors_.cover) updates.push_back(coverOpen_ ? kStatusCoverOpen : kStatusCoverOk);
    recEmpty_ = sensors_.paperEmpty && flags->paperEmpty;
    if (recEmpty_) updates.push_back(kStatusRecEmpty);
    recNearEnd_ = sensors_.paperNearEnd && flags->nearEnd;
    if (recNearEnd_ && !recEmpty_) updates.push_back(kStatusRecNearEmpty);
    if ((sensors_.paperEmpty || sensors_.paperNearEnd) && !recEmpty_ && !recNearEnd_) {
        updates.push_back(kStatusRecPaperOk);
    }
    // These three are taken whatever the sensors, as no event here depends on them.
    headTemperature_ = flags->headTemperature;
    fatal_ = flags->fatal;
    offline_ = flags->offline;
    return updates;
}

// Paper flags are not compared while the cover is open, so they keep their old values and any
// change is reported on the reading where the cover closes, since coverOpen_ is updated first.
std::vector<int32_t> PrinterStatus::Refresh(uint32_t word) {
    std::vector<int32_t> updates;
    const std::optional<StatusFlags> flags = DecodeStatusWord(word);
    if (!flags) return updates;
    if (sensors_.cover && flags->coverOpen != coverOpen_) {
        coverOpen_ = flags->coverOpen;
        updates.push_back(coverOpen_ ? kStatusCoverOpen : kStatusCoverOk);
    }
    if (!coverOpen_) {
        bool emptyReported = false;
        // Paper OK is pushed only when a flag went false in this reading and neither is now set:
        // empty clearing while near-end stays set gives no event.
        bool changedToGood = false;
        if (sensors_.paperEmpty && flags->paperEmpty != recEmpty_) {
            recEmpty_ = flags->paperEmpty;
            if (recEmpty_) {
                updates.push_back(kStatusRecEmpty);
                emptyReported = true;
            } else {
                changedToGood = true;
            }
        }
        if (sensors_.paperNearEnd && flags->nearEnd != recNearEnd_) {
            recNearEnd_ = flags->nearEnd;
            if (recNearEnd_ && !emptyReported) {
                updates.push_back(kStatusRecNearEmpty);
            } else {
                changedToGood = true;
            }
        }
        if (!recEmpty_ && !recNearEnd_ && changedToGood) updates.push_back(kStatusRecPaperOk);
    }
    // Offline is left to ReadOffline and ReadInitial; Refresh never changes it.
    headTemperature_ = flags->headTemperature;
    fatal_ = flags->fatal;
    return updates;
}

void PrinterStatus::ReadOffline(uint32_t word) {
    const std::optional<StatusFlags> flags = DecodeStatusWord(word);
    offline_ = flags && flags->offline;
}

// Codes with no followed flag, such as the journal or slip empty codes, count as recovered at
// once.
bool PrinterStatus::HasRecovered(int32_t extendedCode) const {
    switch (extendedCode) {
        case kExtendedFatal:
        case kExtendedFatalLine:
            return !fatal_;
        case kExtendedHeadTemperature:
            return !headTemperature_;
        case kExtendedCoverOpen:
            return !coverOpen_;
        case kExtendedRecEmpty:
            return !recEmpty_;
        default:
            return true;
    }
}

// Cover, head temperature and fatal take precedence in that order, so an illegal station is not
// reported while one is set. The answer follows the code's range: a pending error is busy
// regardless; codes above 100002 go out as failure with the code; codes below 200 (0 or the
// illegal code) answer offline when offline, else the code; 2xx codes answer extended. Station 2
// with the receipt empty gives {OPOS_E_EXTENDED, 203}.
StationCheck CheckStationReady(const PrinterStatus& status, int32_t station, bool errorPending) {
    int32_t code = 0;
    if (status.coverOpen()) {
        code = kExtendedCoverOpen;
    } else if (status.headTemperature()) {
        code = kExtendedHeadTemperature;
    } else if (status.fatal()) {
        code = kExtendedFatal;
    } else {
        // The journal and slip have no paper sensors on this printer: only the receipt can be empty.
        const bool receipt = station == 2 || station == 3 || station == 6;
        if (station < 1 || station > 6) {
            code = OPOS_E_ILLEGAL;
        } else if (receipt && status.recEmpty()) {
            code = kExtendedRecEmpty;
        }
    }
    if (errorPending) return {OPOS_E_BUSY, 0};
    if (code > 100002) return {OPOS_E_FAILURE, code};
    if (code < 200) return {status.offline() ? OPOS_E_OFFLINE : code, 0};
    return {OPOS_E_EXTENDED, code};
}

// Only the first not-ready check after a reported ready state, while enabled, gives a result and
// kLost; later ones set only notReady with result 0, so output goes on to the port server. Every
// ready check while enabled answers kBack, not just the first after a loss.
LineReadiness::Answer LineReadiness::Check(const LineSignals& signals, bool enabled) {
    Answer answer;
    const bool ready =
        !signals.notExist && !signals.powerFail && !signals.busy && signals.cts && !signals.offline;
    if (ready) {
        readyReported_ = true;
        if (enabled) answer.change = Change::kBack;
        return answer;
    }
    answer.notReady = true;
    if (readyReported_ && enabled) {
        readyReported_ = false;
        answer.change = Change::kLost;
        answer.result = signals.notExist || signals.powerFail ? OPOS_E_NOHARDWARE : OPOS_E_OFFLINE;
    }
    return answer;
}

}  // namespace portprinter
