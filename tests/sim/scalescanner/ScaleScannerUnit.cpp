/*
 * Implements the unit's side of the line. Host bytes collect in in_ until a CR, and Scan checks
 * each record. TakeRecord and Act then classify it, change the scanner's state and pick an answer,
 * which EmitRecord queues in out_ with a due time. Events that fall due later (the end of a
 * re-initialisation, CTS coming back, power coming back, an announcement) are only kept as times;
 * Settle carries them out. The host-side, physical-world and output entries all call Settle with
 * their time first, so the unit catches up before it acts. The scripting maps override the usual
 * acknowledgements and answers, and records_ and refused_ keep everything for inspection.
 */
#include "tests/sim/scalescanner/ScaleScannerUnit.h"

#include <utility>

#include "tests/sim/core/RefusalText.h"

namespace sssim {

namespace {

// A selector is exactly this long and a setting is longer; the mark constants below sit at index 2
// of either record.
constexpr size_t kSelectorLength = 5;
constexpr char kSelectorMark = 'p';
constexpr char kSettingMark = '`';

using simcore::Due;

bool Printable(uint8_t b) {
    return b >= 0x20 && b <= 0x7E;
}

// These commands answer "00" and act only when the acknowledgement is positive; kIdentify takes an
// acknowledgement too, but Act handles it on its own because its positive answer is the
// identification.
bool Acknowledged(HostCommand command) {
    return command == HostCommand::kScannerOn || command == HostCommand::kScannerOff ||
           command == HostCommand::kSelector || command == HostCommand::kSetting;
}

}  // namespace

const std::array<LabelPrefix, 12> kLabelPrefixes = {{
    {"A", 101},   // UPC-A
    {"E", 102},   // UPC-E
    {"FF", 103},  // EAN-8
    {"F", 104},   // EAN-13
    {"D", 113},   // UPC-D
    {"L", 108},   // Code 39
    {"M", 108},
    {"N", 107},  // Codabar
    {"S", 107},
    {"P", 106},  // Interleaved 2 of 5
    {"T", 106},
    {"Q", 110},  // Code 128
}};

std::string Label(const char* prefix, const std::string& data) {
    return std::string(prefix) + data;
}

std::string TwoLabels(const std::string& first, const std::string& second) {
    return first + second;
}

const char* HostCommandName(HostCommand command) {
    switch (command) {
        case HostCommand::kIdentify:
            return "identify";
        case HostCommand::kScannerOn:
            return "scanner on";
        case HostCommand::kScannerOff:
            return "scanner off";
        case HostCommand::kReinitialise:
            return "re-initialise";
        case HostCommand::kSelector:
            return "selector";
        case HostCommand::kSetting:
            return "setting";
        case HostCommand::kScale:
            return "scale";
        case HostCommand::kScripted:
            return "scripted";
    }
    return "?";
}

const char* RefusalName(Refusal reason) {
    switch (reason) {
        case Refusal::kNotPrintable:
            return "not printable";
        case Refusal::kTooLong:
            return "too long";
        case Refusal::kEmpty:
            return "empty";
        case Refusal::kUnknown:
            return "unknown";
        case Refusal::kWhileReinitialising:
            return "while re-initialising";
        case Refusal::kPoweredOff:
            return "powered off";
    }
    return "?";
}

// With the default ScaleState this builds '1','3','1','0','0','0','4', which is "1310004".
std::string ScaleState::StatusAnswer() const {
    return std::string{'1', '3', weightUnit, flag, '0', '0', statusDigit};
}

// With the default weight "01234" this gives "1101234", the answer the pipe test expects to "11".
std::string ScaleState::WeightAnswer() const {
    return "11" + weight;
}

std::string ScaleState::ZeroAnswer() const {
    return std::string{'1', '1', zeroResult};
}

ScaleScannerUnit::ScaleScannerUnit() = default;

// ---- The host side ----

void ScaleScannerUnit::OnConnected(uint32_t now) {
    // Settling first means anything due under the old connection happens before the lines reset.
    // With the lines reset to off, the host's first DTR-and-RTS-on counts as a rise.
    Settle(now);
    dtr_ = rts_ = false;
    lineRises_ = 0;
    announceAt_.reset();
}

void ScaleScannerUnit::OnLines(bool dtr, bool rts, uint32_t now) {
    Settle(now);
    // Only an edge counts, from not both on to both on. A host that drops RTS cancels the pending
    // announcement, and raising RTS again schedules a fresh one a full delay later.
    const bool wereOn = dtr_ && rts_;
    dtr_ = dtr;
    rts_ = rts;
    if (!(dtr && rts)) {
        announceAt_.reset();
        return;
    }
    if (wereOn) return;
    ++lineRises_;
    // While the unit is off nothing is scheduled here; PowerOn schedules the announcement instead
    // if the lines are still on.
    if (announceOnLines_ && PoweredOn(now)) announceAt_ = now + announceDelayMs_;
}

void ScaleScannerUnit::OnWrite(const uint8_t* data, size_t size, uint32_t now) {
    Settle(now);
    // Bytes are buffered before they are parsed, so a record split over several writes is parsed
    // only once its CR arrives.
    in_.insert(in_.end(), data, data + size);
    Scan(now);
}

void ScaleScannerUnit::Scan(uint32_t now) {
    size_t start = 0;
    // Example: in_ holding "11" CR "0" yields the record "11" (length 2) and sets start to 3;
    // after the erase only "0" is left, waiting for its CR.
    for (size_t i = 0; i < in_.size(); ++i) {
        if (in_[i] != kCr) continue;
        const uint8_t* record = in_.data() + start;
        const size_t length = i - start;  // without the CR
        // The bytes before this CR are the tail of a record already refused below as too long, so
        // the CR only ends it and nothing is refused a second time.
        if (discarding_) {
            discarding_ = false;  // the rest of a record already refused
        } else if (!PoweredOn(now)) {
            // Bytes that arrive while the unit is off are still buffered, and they are refused
            // whole, CR included, when the CR comes.
            Refuse(Refusal::kPoweredOff, record, length + 1, now);
        } else if (length == 0) {
            Refuse(Refusal::kEmpty, record, 1, now);
        } else if (length > kLongestHostRecord) {
            Refuse(Refusal::kTooLong, record, length + 1, now);
        } else {
            bool printable = true;
            for (size_t k = 0; k < length; ++k) printable = printable && Printable(record[k]);
            if (!printable) {
                Refuse(Refusal::kNotPrintable, record, length + 1, now);
            } else {
                TakeRecord(std::string(record, record + length), now);
            }
        }
        start = i + 1;
    }
    // Only complete records are removed; a partial record stays for the next write.
    in_.erase(in_.begin(), in_.begin() + static_cast<std::ptrdiff_t>(start));
    // A record that can no longer be one is refused at once; the unit keeps no more than a record.
    if (in_.size() > kLongestHostRecord) {
        // Example: 130 bytes without a CR are refused once as kTooLong and dropped. A later write
        // of "xy" CR is then skipped as their tail, and further overflow before that CR is not
        // refused again.
        if (!discarding_) Refuse(Refusal::kTooLong, in_.data(), in_.size(), now);
        discarding_ = true;
        in_.clear();
    }
}

void ScaleScannerUnit::TakeRecord(const std::string& text, uint32_t now) {
    // This check comes before classification, so during the re-initialise time even scripted
    // records are refused; Settle clears the flag once the time is due.
    if (reinitialising_) {
        RefuseRecord(Refusal::kWhileReinitialising, text, now);
        return;
    }
    std::optional<HostCommand> command = Classify(text);
    auto script = scripts_.find(text);
    const bool scripted = script != scripts_.end();
    if (!command && !scripted) {
        RefuseRecord(Refusal::kUnknown, text, now);
        return;
    }
    std::optional<std::string> answer;
    // A record can be both known and scripted. Act runs anyway so its effects happen, then the
    // script's answer replaces Act's; an empty script answer means silence.
    if (command) answer = Act(*command, text, now);
    if (scripted) {
        answer = script->second.front();
        script->second.pop_front();
        if (script->second.empty()) scripts_.erase(script);
        if (answer->empty()) answer.reset();
    }
    // The log keeps every taken record, even unanswered ones, with "" as the answer; a record
    // known only through a script is logged as kScripted.
    records_.push_back(HostRecord{now, text, command.value_or(HostCommand::kScripted), answer.value_or("")});
    if (answer) EmitRecord(*answer, now + answerDelayMs_);
}

// Exact texts are checked first, so an answer-table key of "01" would still be kScannerOn.
// Otherwise, any key of the answer table counts as a scale command.
std::optional<HostCommand> ScaleScannerUnit::Classify(const std::string& text) const {
    if (text == kAckPositive) return HostCommand::kIdentify;
    if (text == "01") return HostCommand::kScannerOn;
    if (text == "06") return HostCommand::kScannerOff;
    if (text == "f") return HostCommand::kReinitialise;
    if (text == kScaleStatus || text == kScaleWeight || text == kScaleZero ||
        scaleAnswers_.count(text) != 0) {
        return HostCommand::kScale;
    }
    if (text.size() == kSelectorLength && text[2] == kSelectorMark && text[3] >= 'A' && text[3] <= 'D') {
        return HostCommand::kSelector;
    }
    if (text.size() > kSelectorLength && text[2] == kSettingMark) return HostCommand::kSetting;
    return std::nullopt;
}

// Each record uses up one scripted acknowledgement. When none is left (an emptied queue stays in
// the map), SetAck's standing answer applies, and kPositive is the default.
Ack ScaleScannerUnit::NextAck(HostCommand command) {
    auto scripted = scriptedAcks_.find(command);
    if (scripted != scriptedAcks_.end() && !scripted->second.empty()) {
        const Ack ack = scripted->second.front();
        scripted->second.pop_front();
        return ack;
    }
    auto set = acks_.find(command);
    return set != acks_.end() ? set->second : Ack::kPositive;
}

std::optional<std::string> ScaleScannerUnit::Acknowledge(HostCommand command) {
    switch (NextAck(command)) {
        case Ack::kPositive:
            return std::string(kAckPositive);
        case Ack::kNegative:
            return std::string(kAckNegative);
        case Ack::kWithheld:
            break;
    }
    return std::nullopt;
}

std::optional<std::string> ScaleScannerUnit::Act(HostCommand command, const std::string& text, uint32_t now) {
    if (Acknowledged(command)) {
        std::optional<std::string> ack = Acknowledge(command);
        // A negative or withheld acknowledgement returns before any change, so the scanner and its
        // settings stay as they were.
        if (!ack || *ack != kAckPositive) return ack;  // refused or not heard: nothing changes
        if (command == HostCommand::kScannerOn) scannerOn_ = true;
        if (command == HostCommand::kScannerOff) scannerOn_ = false;
        if (command == HostCommand::kSelector) {
            // Classify has already limited text[3] to 'A'..'D', so the selection is 0..3. A later
            // setting record is stored under whichever selector came last.
            settings_.selection = text[3] - 'A';
            settings_.selectors[settings_.selection] = text;
        }
        if (command == HostCommand::kSetting) settings_.data[settings_.selection] = text;
        return ack;
    }
    switch (command) {
        case HostCommand::kIdentify: {
            std::optional<std::string> ack = Acknowledge(command);
            // A positive acknowledgement answers with the identification instead of "00" and
            // counts as an announcement; a negative one answers "001".
            if (!ack || *ack != kAckPositive) return ack;
            ++announcements_;
            return identification_;
        }
        case HostCommand::kReinitialise:
            ++reinitialisations_;
            Forget();
            // With a re-initialise time of 0 (the default) the unit takes the next record at once.
            if (reinitialiseMs_ > 0) {
                reinitialising_ = true;
                reinitialisedAt_ = now + reinitialiseMs_;
            }
            return std::nullopt;
        case HostCommand::kScale: {
            auto fixed = scaleAnswers_.find(text);
            // A table entry wins over the scale, and an empty entry makes the unit silent. Only
            // "1Z" can reach the last return, because every other kScale text is either one of the
            // two above or a table key.
            if (fixed != scaleAnswers_.end()) {
                return fixed->second.empty() ? std::nullopt : std::optional<std::string>(fixed->second);
            }
            if (text == kScaleStatus) return scale_.StatusAnswer();
            if (text == kScaleWeight) return scale_.WeightAnswer();
            return scale_.ZeroAnswer();
        }
        default:
            return std::nullopt;
    }
}

void ScaleScannerUnit::Forget() {
    scannerOn_ = false;
    settings_ = ScannerSettings{};
}

void ScaleScannerUnit::Refuse(Refusal reason, const uint8_t* bytes, size_t size, uint32_t now) {
    refused_.push_back(Refused{now, reason, std::vector<uint8_t>(bytes, bytes + size)});
}

void ScaleScannerUnit::RefuseRecord(Refusal reason, const std::string& text, uint32_t now) {
    std::vector<uint8_t> bytes(text.begin(), text.end());
    bytes.push_back(kCr);
    refused_.push_back(Refused{now, reason, std::move(bytes)});
}

// ---- Time ----

bool ScaleScannerUnit::PoweredOn(uint32_t now) const {
    // A scheduled power-on counts as on once it is due, even before a Settle has carried it out,
    // because callers of this public method need not have settled.
    return !poweredOff_ || (powerOnAt_ && Due(*powerOnAt_, now));
}

// Each event is carried out at its own due time, not at now. The order matters: a power-on carried
// out here can schedule an announcement that the last step then emits in the same call, if now is
// already past it.
void ScaleScannerUnit::Settle(uint32_t now) {
    if (reinitialising_ && Due(reinitialisedAt_, now)) reinitialising_ = false;
    if (ctsBackAt_ && Due(*ctsBackAt_, now)) {
        out_.SetCts(true, *ctsBackAt_);
        ctsBackAt_.reset();
    }
    if (poweredOff_ && powerOnAt_ && Due(*powerOnAt_, now)) PowerOn(*powerOnAt_);
    if (announceAt_ && Due(*announceAt_, now)) {
        const uint32_t at = *announceAt_;
        announceAt_.reset();
        ++announcements_;
        EmitRecord(identification_, at);
    }
}

// ---- The physical world ----

bool ScaleScannerUnit::Scan(const std::string& label, uint32_t now) {
    Settle(now);
    // A label is dropped, not queued, while the scanner is off or the unit is unpowered.
    if (!scannerOn_ || !PoweredOn(now)) return false;
    EmitRecord(label, now);
    return true;
}

void ScaleScannerUnit::SendRecord(const std::string& text, uint32_t now) {
    Settle(now);
    EmitRecord(text, now);
}

void ScaleScannerUnit::SendRaw(const std::vector<uint8_t>& bytes, uint32_t now) {
    Settle(now);
    out_.SendWhole(bytes, now);
}

void ScaleScannerUnit::Announce(uint32_t now) {
    Settle(now);
    ++announcements_;
    EmitRecord(identification_, now);
}

void ScaleScannerUnit::SetCts(bool on, uint32_t now) {
    Settle(now);
    // An explicit CTS cancels the return of a DropCts. While the unit is off, it only sets what
    // CTS will be after power-on.
    ctsBackAt_.reset();
    if (poweredOff_) {
        ctsAfterPowerOn_ = on;
        return;
    }
    if (on != out_.Cts()) out_.SetCts(on, now);
}

void ScaleScannerUnit::DropCts(uint32_t forMs, uint32_t now) {
    Settle(now);
    // ctsBackAt_ is set even when CTS was already off, so CTS still rises forMs later.
    if (poweredOff_) return;
    if (out_.Cts()) out_.SetCts(false, now);
    ctsBackAt_ = now + forMs;
}

void ScaleScannerUnit::PowerCycle(uint32_t offMs, uint32_t now) {
    Settle(now);
    PowerOff(now);
    // PowerOff leaves powerOnAt_ alone, so it is set afterwards; with offMs 0 the next Settle
    // turns the unit back on.
    powerOnAt_ = now + offMs;
}

void ScaleScannerUnit::SetPowered(bool on, uint32_t now) {
    Settle(now);
    if (!on) {
        PowerOff(now);
        // Clearing powerOnAt_ keeps the unit off even in the middle of a PowerCycle, until
        // SetPowered(true).
        powerOnAt_.reset();
    } else if (poweredOff_) {
        PowerOn(now);
    }
}

void ScaleScannerUnit::PowerOff(uint32_t now) {
    if (poweredOff_) return;
    // A DropCts still running counts as CTS on, so the power cycle ends with CTS up rather than
    // resuming the drop.
    ctsAfterPowerOn_ = out_.Cts() || ctsBackAt_.has_value();
    ctsBackAt_.reset();
    if (out_.Cts()) out_.SetCts(false, now);
    poweredOff_ = true;
    announceAt_.reset();
    reinitialising_ = false;
    in_.clear();
    discarding_ = false;
    Forget();
}

void ScaleScannerUnit::PowerOn(uint32_t at) {
    poweredOff_ = false;
    powerOnAt_.reset();
    if (ctsAfterPowerOn_) out_.SetCts(true, at);
    // The announcement delay counts from the power-on time, not from when a Settle noticed it.
    if (dtr_ && rts_ && announceOnLines_) announceAt_ = at + announceDelayMs_;
}

// ---- Scripting ----

void ScaleScannerUnit::SetAck(HostCommand command, Ack ack) {
    acks_[command] = ack;
}

void ScaleScannerUnit::ScriptAck(HostCommand command, Ack ack, int count) {
    // A count of zero or less scripts nothing.
    for (int i = 0; i < count; ++i) scriptedAcks_[command].push_back(ack);
}

void ScaleScannerUnit::SetScaleAnswer(const std::string& command, const std::string& answer) {
    scaleAnswers_[command] = answer;
}

void ScaleScannerUnit::Script(const std::string& after, const std::string& answer) {
    // Scripts for the same text queue up and are used first in, first out; TakeRecord removes the
    // entry once its queue is empty.
    scripts_[after].push_back(answer);
}

// ---- Inspection ----

size_t ScaleScannerUnit::Count(HostCommand command) const {
    size_t n = 0;
    for (const HostRecord& r : records_) n += r.command == command ? 1 : 0;
    return n;
}

std::vector<HostRecord> ScaleScannerUnit::RecordsSince(uint32_t at) const {
    std::vector<HostRecord> since;
    for (const HostRecord& r : records_) {
        // Due(at, r.at) keeps records taken at or after `at`, in the unit's wrapping time.
        if (Due(at, r.at)) since.push_back(r);
    }
    return since;
}

std::string ScaleScannerUnit::DescribeRefusals() const {
    return simcore::DescribeRefusals(refused_, RefusalName);
}

// ---- What the unit sends ----

void ScaleScannerUnit::EmitRecord(const std::string& text, uint32_t due) {
    std::vector<uint8_t> bytes(text.begin(), text.end());
    bytes.push_back(kCr);
    out_.Send(std::move(bytes), due);
}

std::vector<LineOutput> ScaleScannerUnit::TakeOutput(uint32_t now) {
    // Settling first puts events that are due by now into the output before it is taken.
    Settle(now);
    return out_.Take(now);
}

std::vector<uint8_t> ScaleScannerUnit::TakeBytes(uint32_t now) {
    Settle(now);
    return out_.TakeBytes(now);
}

}  // namespace sssim
