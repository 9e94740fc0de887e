/*
 * Carries out the document rules: profile values over their defaults, unit codes and trace names,
 * which property indexes may be set, and the scale's bounded ReadPort queue. ReadDocumentProfile
 * starts from a default DocumentProfile and lets each profile entry replace a field only when it
 * is usable. The queue's pushes report failure instead of throwing, and Take always removes the
 * oldest record, whether or not its bytes fit.
 */
#include "portservers/scalescanner/core/DocumentRules.h"

#include <algorithm>
#include <array>
#include <new>

namespace ssport {
namespace {

// Indexed by unit number 0..2; UnitCode checks the range before indexing.
constexpr std::array<std::string_view, 3> kUnitCodes = {"GNL", "SCN", "SCL"};

std::string TextOr(const ProfileSource& key, std::string_view name, std::string_view fallback) {
    std::optional<std::string> text = key.GetString(name);
    // An empty text counts as missing, so the default passed in wins.
    return text && !text->empty() ? std::move(*text) : std::string(fallback);
}

}  // namespace

std::string_view UnitCode(int32_t unit) {
    return IsWritePortUnit(unit) ? kUnitCodes[static_cast<size_t>(unit)] : std::string_view();
}

DocumentProfile ReadDocumentProfile(const ProfileSource& key) {
    DocumentProfile p;
    p.port = TextOr(key, "Port", p.port);
    p.initString = TextOr(key, "Port_Initialize_String", p.initString);
    const int32_t delay = key.GetLongDefMinus1("Initial_DelayTime");
    // A negative value becomes 7000, and so does a missing entry if the reader returns a negative
    // for it; 0 stays 0.
    p.initialDelayTime = delay < 0 ? 7000 : delay;
    const int32_t interval = key.GetLong("Message_Interval");
    // For example 49 becomes 400 while 50 is kept.
    p.messageInterval = interval < 50 ? 400 : interval;
    p.traceEnable = key.GetBoolDefTrue("Trace_Enable");
    p.traceTick = key.GetBool("Trace_Tick");
    return p;
}

std::string DocumentTraceName(std::string_view port, int32_t unit) {
    std::string name(port);
    name += UnitCode(unit);
    return name;
}

portshell::SetAccess SetAccessOf(int32_t index) {
    switch (index) {
        case 4:   // FreezeEvents
        case 11:  // BinaryConversion
        case 13:  // PowerNotify
        case kClassValue:
            return portshell::SetAccess::Always;
        case 2:   // DataEventEnabled
        case 3:   // DeviceEnabled
        case 10:  // AutoDisable
            return portshell::SetAccess::NeedsOpened;
        default:
            return portshell::SetAccess::Refused;
    }
}

bool ReadPortQueue::PushAnswer(const uint8_t* bytes, size_t size) {
    if (records_.size() >= kMaxQueued) return false;
    try {
        // A lineError of 0 marks an answer; an answer with no bytes is still queued.
        records_.push_back(Record{std::vector<uint8_t>(bytes, bytes + size), 0});
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool ReadPortQueue::PushLineError(bool ctsUp) {
    if (records_.size() >= kMaxQueued) return false;
    try {
        // LineErrorResult gives 107 or 111, never 0, so Take reports this record as an error.
        records_.push_back(Record{{}, LineErrorResult(ctsUp)});
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

ReadPortAnswer ReadPortQueue::Take(int32_t max, std::vector<uint8_t>* out) {
    ReadPortAnswer answer;
    out->clear();
    if (records_.empty()) return answer;
    const Record& oldest = records_.front();
    if (oldest.lineError != 0) {
        answer.result = oldest.lineError;
    } else if (max > 0) {
        // A 10-byte answer taken with max 4 copies 4 bytes; the other 6 are gone once the record
        // is popped.
        const size_t n = std::min(oldest.bytes.size(), static_cast<size_t>(max));
        out->assign(oldest.bytes.begin(), oldest.bytes.begin() + static_cast<std::ptrdiff_t>(n));
        answer.count = static_cast<int32_t>(n);
    }
    records_.pop_front();
    return answer;
}

}  // namespace ssport
