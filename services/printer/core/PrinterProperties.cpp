/*
 * Serves the printer's numeric and string property reads and carries out its property writes.
 * Reads take values straight from PrinterProperties: they convert line heights, spacings and
 * widths from dots into the current MapMode, and map capability index ranges onto per-station flag
 * tables. PropertySetters::Set looks a write up in kSetters, checks its precondition, then
 * dispatches to a setter. Setters that change a thermal station's format open a settings session
 * with Guard, change the station metrics and send commands through the channel. Changed metrics
 * are kept only when every send succeeds.
 */
#include "services/printer/core/PrinterProperties.h"

#include <algorithm>

#include "framework/core/ResultCodes.h"
#include "framework/service/core/CommonProperties.h"

namespace printer {

namespace {

// These are the same codes as the station-format, print-mode and national-set commands of the
// packet header.
constexpr uint8_t kCmdStationFormat = 0xA4;
constexpr uint8_t kCmdPrintMode = 0xA6;
constexpr uint8_t kCmdNationalSet = 0xA7;

// Capability and state flags are reported as 1 or 0.
int32_t B(bool v) {
    return v ? 1 : 0;
}

// Capability indexes 8505.. in their index order.
int32_t JournalCap(const StationCaps& c, const DeviceValues& d, int32_t i) {
    // The journal has no barcode, bitmap, rotation, cut or stamp flags, so indexes 0..9 map
    // directly and index 8 (8513) is presence. Any other index gives 0.
    switch (i) {
        case 0:
            return B(c.twoColor);
        case 1:
            return B(c.bold);
        case 2:
            return B(c.dhigh);
        case 3:
            return B(c.dwide);
        case 4:
            return B(c.dwideDhigh);
        case 5:
            return B(c.emptySensor);
        case 6:
            return B(c.italic);
        case 7:
            return B(c.nearEndSensor);
        case 8:
            return B(d.jrnPresent);
        case 9:
            return B(c.underline);
    }
    return 0;
}

int32_t ReceiptCap(const StationCaps& c, const DeviceValues& d, int32_t i) {
    // The array order is the index order, so inserting a flag shifts every later index. Index 12
    // (8527) is receipt presence.
    const bool values[] = {c.twoColor,   c.barCode,     c.bitmap,    c.bold,   c.dhigh,         c.dwide,
                           c.dwideDhigh, c.emptySensor, c.italic,    c.left90, c.nearEndSensor, c.papercut,
                           d.recPresent, c.right90,     c.rotate180, c.stamp,  c.underline};
    // 17 entries cover 8515..8531; any other offset reads 0.
    return (i >= 0 && i < 17) ? B(values[i]) : 0;
}

int32_t SlipCap(const StationCaps& c, const DeviceValues& d, int32_t i) {
    // 16 entries cover 8532..8547. Full-slip is at 8 (8540) and presence at 12 (8544).
    const bool values[] = {c.twoColor,   c.barCode,     c.bitmap,    c.bold,     c.dhigh,  c.dwide,
                           c.dwideDhigh, c.emptySensor, c.fullslip,  c.italic,   c.left90, c.nearEndSensor,
                           d.slpPresent, c.right90,     c.rotate180, c.underline};
    return (i >= 0 && i < 16) ? B(values[i]) : 0;
}

// The printer's own setters; DeviceEnabled, FreezeEvents, BinaryConversion and PowerNotify are the
// base's.
const SetterRow kSetters[] = {
    {8001, "AsyncMode", Precondition::kNone},
    {8002, "CharacterSet", Precondition::kClaimedEnabled},
    {8005, "FlagWhenIdle", Precondition::kNone},
    {8007, "JrnLetterQuality", Precondition::kClaimedEnabled},
    {8008, "JrnLineChars", Precondition::kClaimedEnabled},
    {8009, "JrnLineHeight", Precondition::kClaimedEnabled},
    {8010, "DoJrnLineSpacing", Precondition::kClaimedEnabled},
    {8013, "MapMode", Precondition::kNone},
    {8015, "RecLetterQuality", Precondition::kClaimedEnabled},
    {8016, "RecLineChars", Precondition::kClaimedEnabled},
    {8017, "RecLineHeight", Precondition::kClaimedEnabled},
    {8018, "DoRecLineSpacing", Precondition::kClaimedEnabled},
    {8025, "SlpLetterQuality", Precondition::kClaimedEnabled},
    {8026, "SlpLineChars", Precondition::kClaimedEnabled},
    {8027, "SlpLineHeight", Precondition::kClaimedEnabled},
    {8029, "SlpLineSpacing", Precondition::kClaimedEnabled},
    {8036, "RotateSpecial", Precondition::kNone},
};

// 30 and 32, 40 and 42, 45 and 48 are partners; other counts stay.
int32_t PartnerColumns(int32_t c) {
    // Used when the shared narrow-font flag flips: it moves the other station to the matching
    // count of its pair.
    switch (c) {
        case 30:
            return 32;
        case 32:
            return 30;
        case 40:
            return 42;
        case 42:
            return 40;
        case 45:
            return 48;
        case 48:
            return 45;
    }
    return c;
}

int32_t CapBySelection(int32_t columns, int32_t fontSelect) {
    // Caps a count at what the font selection allows: 30 for selections 0 and 1, 45 for 2, 40 for
    // 3. Any other selection leaves the count unchanged. For example, 48 with selection 3 becomes
    // 40.
    switch (fontSelect) {
        case 0:
        case 1:
            return std::min(columns, 30);
        case 2:
            return std::min(columns, 45);
        case 3:
            return std::min(columns, 40);
    }
    return columns;
}

// Scoped settings guard: Begin on construction, End on destruction when taken.
class Guard {
  public:
    // Begin runs in the initialiser, so its result is known before any send. End pairs only with a
    // successful Begin, so a failed Begin is never ended.
    explicit Guard(SettingsChannel& c) : channel_(c), result_(c.Begin()) {}
    ~Guard() {
        if (result_ == OPOS_SUCCESS) channel_.End();
    }
    int32_t Result() const { return result_; }

  private:
    SettingsChannel& channel_;
    int32_t result_;
};

}  // namespace

std::optional<int32_t> GetPropertyNumber(const PrinterProperties& p, int32_t index) {
    const int32_t kind = p.device.model.kind;
    // Heights and spacings convert as vertical values, widths as horizontal ones. Counts such as
    // line chars, lines to cut and the sideways maxima are returned as stored, in no unit.
    auto units = [&](bool vertical, int32_t dots) { return DotsToUnits(p.mapMode, kind, vertical, dots); };
    const StationMetrics& j = p.jrn.metrics;
    const StationMetrics& r = p.rec.metrics;
    const StationMetrics& s = p.slp.metrics;
    switch (index) {
        case opos::property::kOutputId:
            return p.outputId;
        case 8001:
            return p.asyncMode;
        case 8002:
            return p.characterSet;
        case 8003:
            return p.coverOpen;
        case 8004:
            return p.errorStation;
        case 8005:
            return p.flagWhenIdle;
        case 8006:
            return B(p.jrn.empty);
        case 8007:
            return B(j.letterQuality);
        case 8008:
            return j.lineChars;
        case 8009:
            return units(true, j.lineHeight);
        case 8010:
            return units(true, j.lineSpacing);
        case 8011:
            return units(false, j.lineWidth);
        case 8012:
            return B(p.jrn.nearEnd);
        case 8013:
            return p.mapMode;
        case 8014:
            return B(p.rec.empty);
        case 8015:
            return B(r.letterQuality);
        case 8016:
            return r.lineChars;
        case 8017:
            return units(true, r.lineHeight);
        case 8018:
            return units(true, r.lineSpacing);
        case 8019:
            return r.linesToPaperCut;
        case 8020:
            return units(false, r.lineWidth);
        case 8021:
            return B(p.rec.nearEnd);
        case 8022:
            return r.sidewaysMaxChars;
        case 8023:
            return r.sidewaysMaxLines;
        case 8024:
            return B(p.slp.empty);
        case 8025:
            return B(s.letterQuality);
        case 8026:
            return s.lineChars;
        case 8027:
            return units(true, s.lineHeight);
        case 8028:
            return s.linesNearEndToEnd;
        case 8029:
            return units(true, s.lineSpacing);
        case 8030:
            return units(false, s.lineWidth);
        case 8031:
            return s.maxLines;
        case 8032:
            return B(p.slp.nearEnd);
        case 8033:
            return s.sidewaysMaxChars;
        case 8034:
            return s.sidewaysMaxLines;
        case 8035:
            return p.errorLevel;
        case 8036:
            return p.rotateSpecial;
        case 8501:
            return B(p.common.concurrentJrnRec);
        case 8502:
            return B(p.common.concurrentJrnSlp);
        case 8503:
            return B(p.common.concurrentRecSlp);
        case 8504:
            return B(p.common.coverSensor);
        case 8548:
            return p.characterSetCaps.capCharacterSet;
        case 8549:
            return p.capTransaction;
    }
    // The capability ranges are tested after the switch. Each maps the index to a table offset,
    // for example 8520 to receipt entry 5 (dwide).
    if (index >= 8505 && index <= 8514) return JournalCap(p.jrn.caps, p.device, index - 8505);
    if (index >= 8515 && index <= 8531) return ReceiptCap(p.rec.caps, p.device, index - 8515);
    if (index >= 8532 && index <= 8547) return SlipCap(p.slp.caps, p.device, index - 8532);
    // Any index not handled above gives nullopt.
    return std::nullopt;
}

std::optional<std::string> GetPropertyString(const PrinterProperties& p, int32_t index) {
    switch (index) {
        case 1008001:
            return p.common.characterSetList;
        case 1008002:
            return p.jrn.caps.lineCharsList;
        case 1008003:
            return p.rec.caps.lineCharsList;
        case 1008004:
            return p.slp.caps.lineCharsList;
        case 1008005:
            return p.errorString;
        case 1008006:
            return p.characterSetCaps.fontTypefaceList;
        case 1008007:
            return p.rec.caps.barCodeRotationList;
        case 1008008:
            return p.slp.caps.barCodeRotationList;
    }
    return std::nullopt;
}

const SetterRow* FindSetter(int32_t index) {
    return FindSetterRow(kSetters, index);
}

// An index missing from kSetters gives nullopt. A failed precondition returns its code before the
// value is examined.
std::optional<int32_t> PropertySetters::Set(int32_t index, int32_t value, const SetterState& state) {
    const SetterRow* row = FindSetter(index);
    if (row == nullptr) return std::nullopt;
    const int32_t allowed = CheckPrecondition(row->precondition, state);
    if (allowed != OPOS_SUCCESS) return allowed;
    switch (index) {
        case 8001:
            // Any nonzero value is stored as 1.
            p_.asyncMode = value != 0 ? 1 : 0;
            return OPOS_SUCCESS;
        case 8002:
            return SetCharacterSet(value);
        case 8005:
            return SetFlagWhenIdle(value);
        case 8007:
            return SetLetterQuality(Station::kJournal, value);
        case 8008:
            return SetLineChars(Station::kJournal, value);
        case 8009:
            return SetLineHeight(Station::kJournal, value);
        case 8010:
            return SetLineSpacing(Station::kJournal, value);
        case 8013:
            // Only modes 1..4 are accepted, the range DotsToUnits converts.
            if (value < 1 || value > 4) return OPOS_E_ILLEGAL;
            p_.mapMode = value;
            return OPOS_SUCCESS;
        case 8015:
            return SetLetterQuality(Station::kReceipt, value);
        case 8016:
            return SetLineChars(Station::kReceipt, value);
        case 8017:
            return SetLineHeight(Station::kReceipt, value);
        case 8018:
            return SetLineSpacing(Station::kReceipt, value);
        case 8026:
            return SetSlpLineChars(value);
        case 8025:
        case 8027:
        case 8029:
            return OPOS_SUCCESS;  // the slip's format is fixed: accepted, nothing stored
        case 8036:
            // Only the value 1 is accepted, and it is stored as 1.
            if (value != 1) return OPOS_E_ILLEGAL;
            p_.rotateSpecial = 1;
            return OPOS_SUCCESS;
    }
    return OPOS_E_ILLEGAL;
}

int32_t PropertySetters::SendFormat(Station s, const StationMetrics& m) {
    // The journal is station 1 in the format command; any other station is sent as 2.
    const int32_t station = s == Station::kJournal ? 1 : 2;
    return channel_.Send(station, kCmdStationFormat,
                         StationFormatByte(p_.device.versionBehavior, station, m.fontSelect, m.fontType,
                                           m.letterQuality, m.lineSpacing));
}

// Resolves the request against the station's list. On thermal printers the font changes only when
// the new count needs another one. The narrow-font flag is printer-wide: flipping it sends the
// print-mode command and adjusts the other present station. Everything touched is saved first and
// put back if any send fails. The reported count is stored only on success.
int32_t PropertySetters::SetLineChars(Station s, int32_t value) {
    StationState& st = Of(s);
    StationState& other = Of(s == Station::kJournal ? Station::kReceipt : Station::kJournal);
    const bool otherPresent = Present(s == Station::kJournal ? Station::kReceipt : Station::kJournal);
    const int32_t vb = p_.device.versionBehavior;
    if (!Present(s) || st.caps.lineChars.empty() || value <= 0) return OPOS_E_ILLEGAL;
    const LineCharsResolution res = ResolveLineChars(vb, st.caps.lineChars, value);
    if (res.result != OPOS_SUCCESS) return res.result;
    // Nothing is sent when the count LineChars would report is already current.
    if (res.reported == st.metrics.lineChars) return OPOS_SUCCESS;

    int32_t r = OPOS_SUCCESS;
    // Dot impact printers, and counts that need no new font, store the reported count without any
    // command.
    if (p_.device.model.IsThermal() && NeedsFontChange(res.actual, st.metrics.fontSelect, p_.narrowFont)) {
        Guard guard(channel_);
        if (guard.Result() != OPOS_SUCCESS) return guard.Result();
        const StationMetrics keptMetrics = st.metrics;
        const bool keptNarrow = p_.narrowFont;
        const uint8_t keptFlags = p_.printModeFlags;
        const int32_t keptOther = other.metrics.lineChars;

        FontMetrics f{st.metrics.fontSelect, st.metrics.lineHeight, st.metrics.lineSpacing};
        ComputeFontMetrics(vb, MetricRule::kColumns, res.actual, f);
        st.metrics.fontSelect = f.fontSelect;
        st.metrics.lineHeight = f.height;
        st.metrics.lineSpacing = f.spacing;
        if (s == Station::kReceipt)
            st.metrics.sidewaysMaxLines = GetSidewaysMaxLines(vb, st.metrics.lineSpacing);
        r = SendFormat(s, st.metrics);
        if (r == OPOS_SUCCESS) {
            // When a font change is needed, 32, 42 and 48 set the narrow flag and 30, 40 and 45
            // clear it; other counts leave it unchanged. For example, the receipt going from 30 to
            // 42 under version behaviour 1001 sets bit 0x02, sends the print mode, and moves the
            // journal from 40 to its partner 42.
            const bool narrow = IsNarrowColumns(res.actual);
            const bool wide = res.actual == 30 || res.actual == 40 || res.actual == 45;
            if (narrow || wide) {
                p_.narrowFont = narrow;
                p_.printModeFlags =
                    narrow ? (p_.printModeFlags | kModeNarrowFont) : (p_.printModeFlags & ~kModeNarrowFont);
            }
            if (p_.narrowFont != keptNarrow) {
                r = channel_.Send(0, kCmdPrintMode, p_.printModeFlags);
                if (r == OPOS_SUCCESS && otherPresent) {
                    // Above 1002, only a switch back to the wide font adjusts the other station,
                    // capping it by its own selection (48 with selection 2 becomes 45). A switch
                    // to narrow leaves it unchanged.
                    if (vb <= 1002) {
                        other.metrics.lineChars = PartnerColumns(other.metrics.lineChars);
                    } else if (!p_.narrowFont) {
                        other.metrics.lineChars =
                            CapBySelection(other.metrics.lineChars, other.metrics.fontSelect);
                    }
                }
            }
        }
        // Any failed send restores the station metrics, narrow flag, mode flags and the other
        // station's count together, so none of the change is kept.
        if (r != OPOS_SUCCESS) {
            st.metrics = keptMetrics;
            p_.narrowFont = keptNarrow;
            p_.printModeFlags = keptFlags;
            other.metrics.lineChars = keptOther;
        }
    }
    if (r == OPOS_SUCCESS) st.metrics.lineChars = res.reported;
    return r;
}

// Absent stations and dot impact printers succeed without storing anything. On thermal, the value
// is converted to dots and run through the height rule, which can also change the font selection
// and spacing. A failed send restores every metric of the station.
int32_t PropertySetters::SetLineHeight(Station s, int32_t value) {
    if (!Present(s)) return OPOS_SUCCESS;
    const int32_t dots = UnitsToDots(p_.mapMode, p_.device.model.kind, true, value);
    if (!p_.device.model.IsThermal()) return OPOS_SUCCESS;
    Guard guard(channel_);
    if (guard.Result() != OPOS_SUCCESS) return guard.Result();
    StationState& st = Of(s);
    const StationMetrics kept = st.metrics;
    FontMetrics f{st.metrics.fontSelect, st.metrics.lineHeight, st.metrics.lineSpacing};
    ComputeFontMetrics(p_.device.versionBehavior, MetricRule::kHeight, dots, f);
    st.metrics.fontSelect = f.fontSelect;
    st.metrics.lineHeight = f.height;
    st.metrics.lineSpacing = f.spacing;
    if (s == Station::kReceipt)
        st.metrics.sidewaysMaxLines = GetSidewaysMaxLines(p_.device.versionBehavior, st.metrics.lineSpacing);
    int32_t r = OPOS_SUCCESS;
    // The format is sent only when the height itself changed. Other values the rule changed are
    // kept without a send.
    if (st.metrics.lineHeight != kept.lineHeight) {
        // Selection 1 cannot use letter quality, matching SetLetterQuality's refusal.
        if (st.metrics.fontSelect == 1) st.metrics.letterQuality = false;
        r = SendFormat(s, st.metrics);
    }
    if (r != OPOS_SUCCESS) st.metrics = kept;
    return r;
}

int32_t PropertySetters::SetLineSpacing(Station s, int32_t value) {
    if (!Present(s)) return OPOS_SUCCESS;
    const int32_t dots = UnitsToDots(p_.mapMode, p_.device.model.kind, true, value);
    if (!p_.device.model.IsThermal()) return OPOS_SUCCESS;
    StationState& st = Of(s);
    const int32_t vb = p_.device.versionBehavior;
    // Above 1001, spacing is clamped to height..height+6 dots, otherwise to 0..6. With height 24,
    // a request of 40 dots gives 30 under 1002 and 6 under 1001.
    const int32_t c = vb > 1001 ? std::clamp(dots, st.metrics.lineHeight, st.metrics.lineHeight + 6)
                                : std::clamp(dots, 0, 6);
    // An unchanged clamped value returns before any settings session is opened.
    if (c == st.metrics.lineSpacing) return OPOS_SUCCESS;
    Guard guard(channel_);
    if (guard.Result() != OPOS_SUCCESS) return guard.Result();
    const StationMetrics kept = st.metrics;
    // Stored first so the rule sees the clamped value both in the metrics and as its argument.
    st.metrics.lineSpacing = c;
    FontMetrics f{st.metrics.fontSelect, st.metrics.lineHeight, st.metrics.lineSpacing};
    ComputeFontMetrics(vb, MetricRule::kSpacing, c, f);
    st.metrics.fontSelect = f.fontSelect;
    st.metrics.lineHeight = f.height;
    st.metrics.lineSpacing = f.spacing;
    if (s == Station::kReceipt) st.metrics.sidewaysMaxLines = GetSidewaysMaxLines(vb, st.metrics.lineSpacing);
    const int32_t r = SendFormat(s, st.metrics);
    if (r != OPOS_SUCCESS) st.metrics = kept;
    return r;
}

// Absent stations, dot impact printers, a letter-quality request under selection 1, and an
// unchanged value all succeed without a send. The format is sent from a copy, and the stored flag
// changes only when the send succeeds.
int32_t PropertySetters::SetLetterQuality(Station s, int32_t value) {
    StationState& st = Of(s);
    const bool wanted = value != 0;
    if (!Present(s) || !p_.device.model.IsThermal() || (st.metrics.fontSelect == 1 && wanted) ||
        wanted == st.metrics.letterQuality)
        return OPOS_SUCCESS;
    Guard guard(channel_);
    if (guard.Result() != OPOS_SUCCESS) return guard.Result();
    StationMetrics next = st.metrics;
    next.letterQuality = wanted;
    const int32_t r = SendFormat(s, next);
    if (r == OPOS_SUCCESS) st.metrics.letterQuality = wanted;
    return r;
}

// The slip's count is only stored; no command is sent. Presence comes from the device values. The
// slip margin becomes actual minus reported, never below 0: actual 47 and reported 45 give 2.
int32_t PropertySetters::SetSlpLineChars(int32_t value) {
    if (!p_.device.slpPresent || p_.slp.caps.lineChars.empty() || value <= 0) return OPOS_E_ILLEGAL;
    const LineCharsResolution res = ResolveLineChars(p_.device.versionBehavior, p_.slp.caps.lineChars, value);
    if (res.result != OPOS_SUCCESS) return res.result;
    if (res.reported != p_.slp.metrics.lineChars) {
        p_.slp.metrics.lineChars = res.reported;
        p_.slipMargin = std::max(0, res.actual - res.reported);
    }
    return OPOS_SUCCESS;
}

int32_t PropertySetters::SetCharacterSet(int32_t value) {
    const std::vector<uint32_t>& list = p_.common.characterSets;
    // Values up to 100 and values not in the parsed list are refused. An unchanged value succeeds
    // without a send.
    if (list.empty() || value <= 100) return OPOS_E_ILLEGAL;
    if (std::find(list.begin(), list.end(), static_cast<uint32_t>(value)) == list.end())
        return OPOS_E_ILLEGAL;
    if (value == p_.characterSet) return OPOS_SUCCESS;
    int32_t r = OPOS_SUCCESS;
    // Only AsianThermal sends the national-set command: 874 gives 0x10, 936 gives 0x40, 949 gives
    // 0x80 and any other value 0x00. The sequence restarts after the send, whether or not it
    // succeeded.
    if (p_.device.model.variant == kVariantAsianThermal) {
        Guard guard(channel_);
        if (guard.Result() != OPOS_SUCCESS) return guard.Result();
        const uint8_t national = value == 874 ? 0x10 : value == 936 ? 0x40 : value == 949 ? 0x80 : 0x00;
        r = channel_.Send(0, kCmdNationalSet, national);
        channel_.RestartSequence();
    }
    if (r == OPOS_SUCCESS) {
        p_.characterSet = value;
        // DBCS mode holds only on AsianDot, when the new set equals the Asian code page and is
        // 936, 932 or 949.
        p_.dbcsMode = value == p_.common.asianCodePage && (value == 936 || value == 932 || value == 949) &&
                      p_.device.model.variant == kVariantAsianDot;
    }
    return r;
}

int32_t PropertySetters::SetFlagWhenIdle(int32_t value) {
    // A nonzero value set while the channel is already idle and empty queues status 1001 at once
    // and leaves the flag 0. Otherwise the flag stores 0 or 1. The setter always succeeds.
    if (value != 0 && channel_.IdleAndEmpty()) {
        channel_.QueueStatusUpdate(1001);
        p_.flagWhenIdle = 0;
    } else {
        p_.flagWhenIdle = value != 0 ? 1 : 0;
    }
    return OPOS_SUCCESS;
}

}  // namespace printer
