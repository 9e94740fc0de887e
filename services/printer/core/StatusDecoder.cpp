/*
 * Decode files each answer under a saved pair by its raw class, remaps the class by printer kind
 * and request command, and then either updates the sensor states and returns done, or fills in a
 * failure with result code, error level, extended code and log entries. The sensor trackers
 * compare detail bits with sensors_, which persists across calls, and Report only changes. Report
 * adds each status to statusUpdates and also to the log when FindLogRow has a row for it.
 */
#include "services/printer/core/StatusDecoder.h"

#include "framework/core/ResultCodes.h"
#include "services/printer/core/StationText.h"

namespace printer {

namespace {

// Used only by Decode: a thermal Done answer to one of these commands, with detail bit 0x02 set,
// becomes a Condition.
bool IsReceiptCommand(uint8_t c) {
    return c == cmd::kCut || c == cmd::kCutStamp || c == cmd::kStoredBitmap || c == cmd::kBarCode ||
           c == cmd::kPrintReceipt || c == cmd::kFeedReceipt;
}
bool IsJournalCommand(uint8_t c) {
    return c == cmd::kPrintJournal || c == cmd::kFeedJournal;
}

}  // namespace

// Only the reported value changes; Decode has already logged the unmapped code. For example, 313
// with versionBehavior 1002 and resultExpand false gives 301; with resultExpand true it stays 313.
int32_t StatusDecoder::ReportedExtended(int32_t extended) const {
    if (config_.versionBehavior < 1003 && !config_.resultExpand && extended >= 311 && extended <= 315)
        return 301;
    return extended;
}

// Every status goes to statusUpdates, but a log entry, with extended 0, is added only when log is
// true and FindLogRow finds a row.
void StatusDecoder::Report(int32_t status, bool log, Decoded& out) {
    out.statusUpdates.push_back(status);
    if (log && FindLogRow(status)) out.log.push_back({status, 0});
}

// Switches on the raw class, not the class Decode remapped. level is written only where an answer
// warrants 2, so the caller's default stands otherwise. Bits are tested from highest to lowest, so
// detail 0x12 gives 304 and not 301.
int32_t StatusDecoder::ErrorCodeFromAnswer(Answer a, int32_t& level, const RequestView& r) const {
    const uint8_t d = a.Detail();
    switch (a.Class()) {
        case answer::kError:
            if (d & 0x20) return 315;
            if (d & 0x10) return 304;
            if (d & 0x08) return 303;
            if (d & 0x04) return 302;
            if (d & 0x02) {
                level = 2;
                const bool bitmap = (r.station & kStationReceipt) && r.framed &&
                                    (r.command == cmd::kCutStamp || r.command == cmd::kStoredBitmap);
                if (!bitmap) return 301;
                if (config_.model.variant == kVariantBrelDot || config_.model.variant == kVariantAsianDot)
                    return 311;
                if (!config_.model.IsThermal()) return 301;
                // For example, argument 1 gives 312, while argument 3 falls back to 301.
                return r.argument <= 2 ? 311 + r.argument : 301;
            }
            if (d & 0x01) {
                level = 2;
                return 300;
            }
            return 0;
        case answer::kCounters:
        case answer::kInitialised:
            level = 2;
            return 0;
        case answer::kCondition:
            if (d & 0x04) {
                level = 2;
                return 305;
            }
            if (d & 0x08) {
                level = 2;
                return 306;
            }
            return 0;
    }
    return 0;
}

// An open cover returns 3 early, so the paper states stay untouched and TrackNearEnd suppresses
// both 23 and 26. Bit 1 of the result means 23 was reported here and bit 2 means 26. A status that
// matches Decode's error code (201, 202 or 203) is reported but not logged.
int32_t StatusDecoder::TrackThermalSensors(Answer a, uint8_t cls, int32_t code, Decoded& out) {
    const uint8_t d = a.Detail();
    int32_t bits = 0;
    if (config_.coverSensor) {
        const bool open = (d & 0x20) != 0;
        if (open != sensors_.coverOpen) {
            sensors_.coverOpen = open;
            Report(open ? 11 : 12, code != 201, out);
        }
        if (open) return 3;
    }
    if (config_.jrnEmptySensor) {
        const bool empty = (d & 0x01) != 0;
        if (empty != sensors_.jrnEmpty) {
            sensors_.jrnEmpty = empty;
            // A cleared empty reports 23 only when near-end bit 0x04 is clear and the answer is
            // not a Condition. Otherwise value is 0 and nothing is reported here; for example,
            // d=0x04 after jrnEmpty was true.
            const int32_t value = empty ? 21 : ((cls == answer::kCondition || (d & 0x04)) ? 0 : 23);
            if (value) {
                if (value == 23) bits |= 1;
                Report(value, code != 202, out);
            }
        }
    }
    if (config_.recEmptySensor) {
        const bool empty = (d & 0x02) != 0;
        if (empty != sensors_.recEmpty) {
            sensors_.recEmpty = empty;
            const int32_t value = empty ? 24 : ((cls == answer::kCondition || (d & 0x08)) ? 0 : 26);
            if (value) {
                if (value == 26) bits |= 2;
                Report(value, code != 203, out);
            }
        }
    }
    return bits;
}

void StatusDecoder::TrackNearEnd(Answer a, int32_t bits, Decoded& out) {
    const uint8_t d = a.Detail();
    if (config_.jrnNearEndSensor) {
        const bool near = (d & 0x04) != 0;
        if (near != sensors_.jrnNearEnd) {
            sensors_.jrnNearEnd = near;
            if (near) {
                Report(22, true, out);
            } else if (!(bits & 1)) {
                Report(23, true, out);
            }
        }
    }
    if (config_.recNearEndSensor) {
        const bool near = (d & 0x08) != 0;
        if (near != sensors_.recNearEnd) {
            sensors_.recNearEnd = near;
            if (near) {
                Report(25, true, out);
            } else if (!(bits & 2)) {
                Report(26, true, out);
            }
        }
    }
}

// On dot printers a cover change is always logged. The two slip bits read as 0 or 1 empty (27), 2
// near end (28) and 3 present (29).
void StatusDecoder::TrackDotSensors(Answer a, Decoded& out) {
    const uint8_t d = a.Detail();
    if (config_.coverSensor) {
        const bool open = (d & 0x20) != 0;
        if (open != sensors_.coverOpen) {
            sensors_.coverOpen = open;
            Report(open ? 11 : 12, true, out);
        }
    }
    if (config_.slipStation && config_.slpEmptySensor) {
        int32_t slip = d & 0x03;
        const int32_t v = config_.model.variant;
        // On these variants, for example kVariantAsianDot, bits 2 read as empty, so 27 is reported
        // and not 28.
        if (slip == 2 && (v == kVariantAsianDot || v == kVariantJapaneseDot || v == kVariantHangulDot))
            slip = 1;
        const bool empty = slip <= 1;
        const bool near = slip == 2;
        // Both flags are compared, so a move between empty and near end is reported once.
        if (empty != sensors_.slpEmpty || near != sensors_.slpNearEnd) {
            sensors_.slpEmpty = empty;
            sensors_.slpNearEnd = near;
            Report(empty ? 27 : near ? 28 : 29, true, out);
        }
    }
}

Decoded StatusDecoder::Decode(const RequestView& r, Answer a) {
    Decoded out;
    const uint8_t raw = a.Class();
    const bool thermal = config_.model.IsThermal();
    // Saved by raw class, before remapping; Counters answers are never saved.
    if (raw == answer::kInformation) {
        information_ = a;
    } else if (raw == answer::kCondition) {
        condition_ = a;
    } else if (raw != answer::kCounters) {
        normal_ = a;
    }
    uint8_t cls = raw;
    // Dot printers treat Counters as Done and Condition as an error without detail.
    if (!thermal && cls == answer::kCounters) cls = answer::kDone;
    if (!thermal && cls == answer::kCondition) cls = answer::kErrorNoDetail;
    const uint8_t d = a.Detail();
    // For example, kPrintJournal with detail 0x01 becomes a Condition and so a failure.
    if (thermal && cls == answer::kDone &&
        ((IsReceiptCommand(r.command) && (d & 0x02)) || (IsJournalCommand(r.command) && (d & 0x01))))
        cls = answer::kCondition;

    int32_t code = 0;
    switch (cls) {
        // These answers leave done true with result code 0.
        case answer::kDone:
        case answer::kReset:
            if (thermal) {
                TrackNearEnd(a, TrackThermalSensors(a, cls, 0, out), out);
            } else {
                TrackDotSensors(a, out);
                TrackNearEnd(a, 0, out);
            }
            return out;
        case answer::kInformation:
            return out;
        case answer::kCounters:
            out.counterData = true;
            return out;
        // A cover bit wins over a paper bit. A paper bit for the other station leaves code 0, and
        // ErrorCodeFromAnswer then decides.
        case answer::kCondition:
            if (d & 0x20) {
                code = 201;
            } else if ((d & 0x01) && r.station == kStationJournal) {
                code = 202;
            } else if ((d & 0x02) && r.station == kStationReceipt) {
                code = 203;
            }
            // Its bits are dropped: near-end changes are not tracked on this path.
            TrackThermalSensors(a, cls, code, out);
            break;
        default:  // 0x10, 0x40, 0x60
            if (cls == answer::kInitialised) out.initialised = true;
            break;
    }
    out.done = false;
    // With code 0 the error level defaults to 3 unless ErrorCodeFromAnswer lowers it to 2. The log
    // keeps the unmapped extended code.
    if (code == 0) {
        int32_t level = 3;
        const int32_t extended = ErrorCodeFromAnswer(a, level, r);
        out.resultCode = OPOS_E_FAILURE;
        out.errorLevel = level;
        out.log.push_back({OPOS_E_FAILURE, extended});
        out.extended = ReportedExtended(extended);
    } else {
        out.resultCode = OPOS_E_EXTENDED;
        out.errorLevel = 2;
        out.extended = code;
        out.log.push_back({OPOS_E_EXTENDED, code});
    }
    return out;
}

}  // namespace printer
