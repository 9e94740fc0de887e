/*
 * Implements the unit's side of the line. OnWrite gathers host bytes, and Scan cuts them into
 * frames and checks each frame's length and check byte. Take then tests each whole frame in a
 * fixed order (silence, reset window, sequence, scripted status, known command, scripted absence,
 * configuration) before Execute applies it to the settings. Every frame the unit sends, answers
 * and its own input alike, passes through Emit, which makes the check byte and applies the
 * scripted faults before queueing the frame on the line output with its due time. Time only ever
 * arrives as an argument, and OnWrite, TakeOutput and TakeBytes call Settle first.
 */
#include "tests/sim/remotekeyboard/RemoteKeyboardUnit.h"

#include "tests/sim/core/RefusalText.h"

namespace rkbdsim {

namespace {

constexpr uint8_t kStart = 0x02;
constexpr size_t kMinFrame = 6;
// The longest frame the unit accepts from the host; its own frames may run to kMaxFrame.
constexpr size_t kMaxHostFrame = 125;
constexpr size_t kMaxFrame = 255;  // what one length byte can say

// Commands as the unit knows them.
constexpr uint8_t kReset = 0x00;
constexpr uint8_t kEnable = 0x01;
constexpr uint8_t kResponseMode = 0x03;
constexpr uint8_t kKeyPosition = 0x04;  // to the unit; to the touch panel: an area record
constexpr uint8_t kTouchArea = 0x04;
constexpr uint8_t kTypematicOn = 0x05;  // to the keyboard; to the touch panel: select areas
constexpr uint8_t kSelectAreas = 0x05;
constexpr uint8_t kTextRow = 0x05;  // to the displays
constexpr uint8_t kTypematic = 0x06;
constexpr uint8_t kTone = 0x06;  // to the buzzer
constexpr uint8_t kStatusRequest = 0x07;
constexpr uint8_t kKeyClick = 0x07;  // to the buzzer
constexpr uint8_t kTouchClick = 0x08;
constexpr uint8_t kAttributeRow = 0x08;  // to the displays

constexpr uint8_t kTouchDown = 0x80;
constexpr uint8_t kTouchRelease = 0x02;
// Serves as the MSR and keylock configuration byte of a type-128 unit and as what KeylockConfig
// reports for it.
constexpr uint8_t kKeylock128 = 128;
constexpr uint8_t kCheckCorruption = 0x5A;

// Gives the byte that brings the sum of the count bytes plus itself to 0 modulo 256; e.g. 02 06 00
// 00 00 sums to 8 and gives 0xF8, and a sum of 0 gives 0x100 truncated to 0.
uint8_t CheckByte(const uint8_t* bytes, size_t count) {
    uint8_t sum = 0;
    for (size_t i = 0; i < count; ++i) sum = static_cast<uint8_t>(sum + bytes[i]);
    return static_cast<uint8_t>(0x100 - sum);
}

// L is the whole frame size including the trailing byte, which stays 0 here and gets its value in
// Emit; SendInput keeps the data short enough for L to fit one byte.
std::vector<uint8_t> NewFrame(uint8_t device, uint8_t sequence, uint8_t status,
                              const std::vector<uint8_t>& data) {
    std::vector<uint8_t> frame(kMinFrame + data.size(), 0);
    frame[0] = kStart;
    frame[1] = static_cast<uint8_t>(frame.size());
    frame[2] = device;
    frame[3] = sequence;
    frame[4] = status;
    for (size_t i = 0; i < data.size(); ++i) frame[5 + i] = data[i];
    return frame;
}

}  // namespace

// A report length of 9 leaves three data bytes, so Report carries unit type, secondByte and msr;
// keylock 1 matches what KeylockConfig assumes for such a report.
UnitConfig UnitConfig::Short(uint8_t unitType, uint8_t msr) {
    UnitConfig c;
    c.reportLength = 9;
    c.unitType = unitType;
    c.msr = msr;
    c.keylock = 1;
    return c;
}

UnitConfig UnitConfig::Full(uint8_t unitType, uint8_t msr, uint8_t keylock, uint8_t mainDisplay,
                            uint8_t customerDisplay, uint8_t reportLength) {
    UnitConfig c;
    c.reportLength = reportLength;
    c.unitType = unitType;
    c.msr = msr;
    c.keylock = keylock;
    c.mainDisplay = mainDisplay;
    c.customerDisplay = customerDisplay;
    return c;
}

// Only the report length decides Is128, and for such a unit Has and Report never read the
// customerDisplay field.
UnitConfig UnitConfig::Type128(bool customerDisplay) {
    UnitConfig c;
    c.reportLength = customerDisplay ? 35 : 27;
    c.unitType = 128;
    c.msr = kKeylock128;
    c.keylock = kKeylock128;
    c.customerDisplay = customerDisplay ? 128 : kAbsent;
    return c;
}

// kAbsent is ruled out separately because it too is above 3.
bool UnitConfig::HasTouchPanel() const {
    return !Is128() && reportLength > 9 && mainDisplay != kAbsent && mainDisplay > 3;
}

// Example: Full(13, 1, 1, 2, kAbsent) has device 5 because main display configuration 2 is at most
// 3, but no device 6.
bool UnitConfig::Has(uint8_t device) const {
    switch (device) {
        case kUnit:
        case kKeyboard:
        case kBuzzer:
            return true;
        case kKeylock:
            return Is128() || reportLength == 9 || keylock != kAbsent;
        case kMsr:
            return Is128() || msr != kAbsent;
        case kCustomerDisplay:
            // Both displays take their rows as device 5.
            return Is128() || (reportLength > 9 && (customerDisplay != kAbsent || mainDisplay <= 3));
        case kMainDisplay:
            // The displays take their rows as device 5; device 6 is the touch panel's.
            return HasTouchPanel();
        default:
            return false;
    }
}

// The data part is reportLength - 6 bytes, filled from the six known bytes as far as both reach
// and zero past them: an L = 9 report gets unitType, secondByte and msr. Take fills the status,
// and AnswerWith fills the sequence.
std::vector<uint8_t> UnitConfig::Report() const {
    std::vector<uint8_t> data(reportLength > kMinFrame ? reportLength - kMinFrame : 0, 0);
    if (Is128()) {
        data[0] = 128;
    } else {
        const uint8_t known[] = {unitType, secondByte, msr, keylock, mainDisplay, customerDisplay};
        for (size_t i = 0; i < data.size() && i < sizeof known; ++i) data[i] = known[i];
    }
    return NewFrame(kUnit, 0, kStatusOk, data);
}

const char* RefusalName(Refusal reason) {
    switch (reason) {
        case Refusal::kJunk:
            return "junk";
        case Refusal::kLength:
            return "length";
        case Refusal::kCheckByte:
            return "check byte";
        case Refusal::kSequence:
            return "sequence";
        case Refusal::kUnknownCommand:
            return "unknown command";
        case Refusal::kNoSuchDevice:
            return "no such device";
        case Refusal::kWhileResetting:
            return "while resetting";
    }
    return "?";
}

RemoteKeyboardUnit::RemoteKeyboardUnit(UnitConfig config) : config_(config) {}

// ---- What the host sends ----

void RemoteKeyboardUnit::OnWrite(const uint8_t* data, size_t size, uint32_t now) {
    // Settle closes a reset window that has run out, so a later wrap of now - resetAt_ cannot
    // reopen it; the new bytes join any partial frame left by earlier writes.
    Settle(now);
    in_.insert(in_.end(), data, data + size);
    Scan(now);
}

// Junk up to the next 0x02 is refused as one piece. A bad length or check byte refuses that frame
// and resumes one byte on, so a 0x02 inside a damaged frame can start the next one.
void RemoteKeyboardUnit::Scan(uint32_t now) {
    size_t i = 0;
    while (i < in_.size()) {
        if (in_[i] != kStart) {
            size_t end = i;
            while (end < in_.size() && in_[end] != kStart) ++end;
            Refuse(Refusal::kJunk, &in_[i], end - i, now);
            i = end;
            continue;
        }
        if (in_.size() - i < 2) break;  // the length has not come yet
        const size_t length = in_[i + 1];
        if (length < kMinFrame || length > kMaxHostFrame) {
            // Only start and length are logged, since the length cannot be trusted to say where
            // the frame ends.
            Refuse(Refusal::kLength, &in_[i], 2, now);
            ++i;
            continue;
        }
        if (in_.size() - i < length) break;  // the rest has not come yet
        // Example: the reset 02 06 00 01 00 sums to 9 and so needs the check byte 0xF7.
        if (CheckByte(&in_[i], length - 1) != in_[i + length - 1]) {
            Refuse(Refusal::kCheckByte, &in_[i], length, now);
            ++i;
            continue;
        }
        // Take reads the frame in place and never touches in_, so i stays valid.
        Take(&in_[i], now);
        i += length;
    }
    // Only consumed bytes go; an incomplete frame from i stays at the front for the next write.
    in_.erase(in_.begin(), in_.begin() + static_cast<std::ptrdiff_t>(i));
}

void RemoteKeyboardUnit::Take(const uint8_t* frame, uint32_t now) {
    const uint8_t length = frame[1];
    const uint8_t device = frame[2];
    const uint8_t sequence = frame[3];
    const uint8_t command = frame[4];
    // Only the exact six-byte reset to device 0 counts; it passes the reset window and any nonzero
    // sequence, so the host can always reset.
    const bool reset = device == kUnit && command == kReset && length == kMinFrame;
    HostFrame taken{now, std::vector<uint8_t>(frame, frame + length), kStatusOk};

    // A silent unit logs the frame as kNoAnswer and does nothing else: no sequence advance and no
    // settings change.
    if (silent_) {
        taken.answered = kNoAnswer;
        frames_.push_back(std::move(taken));
        return;
    }
    // Refused unanswered, without using up a sequence number.
    if (!reset && Resetting(now)) {
        Refuse(Refusal::kWhileResetting, frame, length, now);
        return;
    }
    // Sequence 0, the number of the unit's own frames, is refused even on a reset. The resync
    // answer carries expected_, which stays unchanged.
    if (sequence == 0 || (!reset && sequence != expected_)) {
        Refuse(Refusal::kSequence, frame, length, now);
        AnswerWith(NewFrame(device, expected_, kStatusResync, {}), expected_, now);
        return;
    }
    // 255 wraps to 1, never 0: after frame 255 the unit expects 1.
    const auto next = [&] { expected_ = static_cast<uint8_t>(expected_ == 255 ? 1 : expected_ + 1); };

    // Busy answers 0x96 and the frame still acts; a scripted status replaces both busy and OK.
    uint8_t status = busy_ ? kStatusBusy : kStatusOk;
    if (!scripted_.empty()) {
        status = scripted_.front();
        scripted_.pop_front();
        if (status != kStatusOk && status != kStatusBusy) {
            // The unit did not take the frame: it keeps waiting for this sequence number.
            taken.answered = status;
            frames_.push_back(std::move(taken));
            Answer(frame, status, now);
            return;
        }
    }
    // Unknown commands still use up a sequence number. Testing device first also keeps the absent_
    // index below in range.
    if (device >= kDevices || !KnownCommand(frame)) {
        Refuse(Refusal::kUnknownCommand, frame, length, now);
        next();
        Answer(frame, kStatusCommandError, now);
        return;
    }
    // A scripted absence outranks the configuration and is logged as taken, not refused.
    if (absent_[device] != 0) {
        taken.answered = absent_[device];
        frames_.push_back(std::move(taken));
        next();
        Answer(frame, absent_[device], now);
        return;
    }
    if (!config_.Has(device)) {
        Refuse(Refusal::kNoSuchDevice, frame, length, now);
        next();
        Answer(frame, kStatusAbsent, now);
        return;
    }

    taken.answered = status;
    frames_.push_back(std::move(taken));
    // Reset answers according to resetAck_, and the sequence restarts at 1 instead of advancing.
    if (reset) {
        Reset(now);  // the acknowledgement is the answer
        return;
    }
    next();
    Execute(frame);
    // The report's status byte is the taken status, so a busy unit reports busy. A
    // configuration-silent unit still logs the request and advances the sequence.
    if (device == kUnit && command == kStatusRequest) {
        if (configSilent_) return;
        std::vector<uint8_t> report = config_.Report();
        report[4] = status;
        AnswerWith(std::move(report), sequence, now);
        return;
    }
    // One data byte makes this answer L = 7.
    if (device == kUnit && command == kKeyPosition) {
        AnswerWith(NewFrame(kUnit, sequence, status, {UnitKeyPosition()}), sequence, now);
        return;
    }
    Answer(frame, status, now);
}

// Each command is tied to exact lengths, so every data byte Execute reads is present; only rows
// have a variable length.
bool RemoteKeyboardUnit::KnownCommand(const uint8_t* frame) const {
    const size_t length = frame[1];
    const uint8_t device = frame[2];
    const uint8_t command = frame[4];
    const uint8_t* data = frame + 5;
    const bool is128 = config_.Is128();
    switch (device) {
        case kUnit:
            return length == 6 && (command == kReset || command == kKeyPosition || command == kStatusRequest);
        case kKeyboard:
        case kKeylock:
        case kMsr:
            switch (command) {
                case kReset:
                    return length == 6;
                case kEnable:
                    // Only the MSR enable may carry a second byte, the track mask, and only with
                    // an enable value of 1.
                    return length == 7 || (device == kMsr && length == 8 && data[0] == 1);
                case kResponseMode:
                    return length == 7;
                case kTypematicOn:
                case kTypematic:
                    return device == kKeyboard && !is128 && length == 7;
                default:
                    return false;
            }
        case kBuzzer:
            switch (command) {
                case kReset:
                    return length == 6;
                case kResponseMode:
                    return length == 7;
                case kTone:
                    // Type-128 tones have seven data bytes; the others one or two.
                    return is128 ? length == 13 : (length == 7 || length == 8);
                case kKeyClick:
                case kTouchClick:
                    return !is128 && (length == 7 || length == 8);
                default:
                    return false;
            }
        case kCustomerDisplay:
            switch (command) {
                // The units other than type 128 name the display (1 customer, 2 main) in one more byte.
                case kReset:
                    return is128 ? length == 6 : (length == 7 && (data[0] == 1 || data[0] == 2));
                case kResponseMode:
                    return is128 ? length == 7 : (length == 8 && (data[1] == 1 || data[1] == 2));
                case kTextRow:
                case kAttributeRow:
                    // At least the row byte and one data byte.
                    return length >= 8;
                default:
                    return false;
            }
        case kMainDisplay:
            switch (command) {
                case kEnable:
                case kResponseMode:
                case kSelectAreas:
                    return length == 7;
                case kTouchArea:
                    // Nine data bytes, copied whole into one touch area record.
                    return length == 15;
                default:
                    return false;
            }
        default:
            return false;
    }
}

void RemoteKeyboardUnit::Execute(const uint8_t* frame) {
    const size_t length = frame[1];
    const uint8_t device = frame[2];
    const uint8_t command = frame[4];
    const uint8_t* data = frame + 5;
    UnitSettings& s = settings_;
    if (device == kUnit) return;  // the requests are answered by Take
    if (command == kResponseMode) {
        // A non-128 display names itself in the second byte, so the mode lands at kBuzzer + 1 = 5
        // for the customer display or kBuzzer + 2 = 6 for the main one.
        if (device == kCustomerDisplay && length == 8) {
            s.responseMode[kBuzzer + data[1]] = data[0];
        } else {
            s.responseMode[device] = data[0];
        }
        return;
    }
    switch (device) {
        case kKeyboard:
        case kKeylock:
        case kMsr:
            if (command == kEnable) {
                // A length-8 enable also sets the track mask.
                s.enabled[device] = data[0] != 0;
                if (length == 8) s.msrTracks = data[1];
            } else if (command == kTypematicOn) {
                s.typematicOn = data[0] != 0;
            } else if (command == kTypematic) {
                s.typematicByte = data[0];
            }
            break;
        case kBuzzer:
            if (command == kTone) {
                // The tone data are the bytes between command and check byte; a seven-byte frame
                // stores its one byte but leaves toneOn false.
                s.toneData.assign(data, frame + length - 1);
                s.toneOn = length > 7 && data[0] != 0;
            } else if (command == kKeyClick) {
                // A seven-byte key click turns it off and keeps the old code.
                s.keyClickOn = length == 8 && data[0] != 0;
                if (length == 8) s.keyClickCode = data[1];
            } else if (command == kTouchClick) {
                s.touchClickOn = length == 8 && data[0] != 0;
                if (length == 8) s.touchClickCode = data[1];
            }
            break;
        case kMainDisplay:
            if (command == kEnable) {
                s.enabled[kMainDisplay] = data[0] != 0;
            } else if (command == kSelectAreas) {
                s.touchAreasSelected = data[0];
            } else if (command == kTouchArea) {
                // Only the lowest set bit of the first data byte picks the record. All nine data
                // bytes, that mask included, are stored, and a first byte of 0 loads nothing.
                for (uint8_t position = 0; position < 8; ++position) {
                    if ((data[0] & (1u << position)) == 0) continue;
                    for (size_t i = 0; i < 9; ++i) s.touchAreas[position][i] = data[i];
                    s.touchAreasLoaded = static_cast<uint8_t>(s.touchAreasLoaded | (1u << position));
                    break;
                }
            }
            break;
        case kCustomerDisplay:
            if (command == kTextRow || command == kAttributeRow) {
                ShowRow(frame);
            } else if (command == kReset) {
                // Units of type 128 have the customer display only; the others name the display.
                DisplayShown& shown = displays_[length == 7 && data[0] == 2 ? 1 : 0];
                const int resets = shown.resets;
                shown = DisplayShown{};
                shown.resets = resets + 1;
            }
            break;
        default:
            break;  // device resets only need their answer
    }
}

// The row byte names the display: 1.. the customer display's rows, row x 16 the main display's.
void RemoteKeyboardUnit::ShowRow(const uint8_t* frame) {
    const size_t length = frame[1];
    const uint8_t command = frame[4];
    const uint8_t rowByte = frame[5];
    // A row byte of 0x10 or more is the main display's and must have a zero low nibble: 0x20 is
    // main row 2, while 0x21 is dropped uncounted.
    const bool main = rowByte >= 0x10;
    if (main && (rowByte & 0x0F) != 0) return;
    DisplayShown& shown = displays_[main ? 1 : 0];
    const int row = main ? rowByte >> 4 : rowByte;
    // The row data run from after the row byte to before the check byte.
    const std::vector<uint8_t> data(frame + 6, frame + length - 1);
    ++shown.rowFrames;
    // On either display, row 4 holds bitmaps, not text: text frames set the on bitmap, attribute
    // frames the blink bitmap.
    if (row == 4) {
        (command == kTextRow ? shown.descriptorOn : shown.descriptorBlink) = data;
    } else if (command == kTextRow) {
        shown.text[row].assign(data.begin(), data.end());
    } else {
        shown.attributes[row] = data;
    }
}

// A row never sent, or blanked since, reads as empty.
std::string DisplayShown::Text(int row) const {
    const auto found = text.find(row);
    return found != text.end() ? found->second : std::string();
}

// Settings, sequence and the reset window restart together; resets_, the logs and the display
// contents survive, since the displays blank only on their own reset command.
void RemoteKeyboardUnit::Reset(uint32_t now) {
    ++resets_;
    settings_ = UnitSettings{};
    expected_ = 1;
    resetting_ = true;
    // With no acknowledgement the window never ends, so every later frame but a reset is refused.
    resetForever_ = resetAck_ == ResetAck::kNone;
    resetAt_ = now;
    if (resetAck_ == ResetAck::kFrame) {
        Emit(NewFrame(kUnit, 0, kStatusOk, {}), now + resetMs_);
    } else if (resetAck_ == ResetAck::kCtsOnly) {
        const bool cts = out_.Cts();
        out_.SetCts(false, now);
        if (cts) out_.SetCts(true, now + resetMs_);
    }
}

// Unsigned subtraction survives a clock wrap: reset at 0xFFFFFF00 and now 0x000000F4 give 0x1F4,
// 500 ms, which ends a reset time of 500.
bool RemoteKeyboardUnit::Resetting(uint32_t now) const {
    return resetting_ && (resetForever_ || now - resetAt_ < resetMs_);
}

void RemoteKeyboardUnit::Settle(uint32_t now) {
    if (resetting_ && !Resetting(now)) resetting_ = false;
}

void RemoteKeyboardUnit::Answer(const uint8_t* frame, uint8_t status, uint32_t now) {
    AnswerWith(NewFrame(frame[2], frame[3], status, {}), frame[3], now);
}

// Overwriting the sequence byte lets the report, built with sequence 0, answer with the host's
// number. Held answers keep no due time.
void RemoteKeyboardUnit::AnswerWith(std::vector<uint8_t> frame, uint8_t sequence, uint32_t now) {
    frame[3] = sequence;
    if (holdAnswers_) {
        heldAnswers_.push_back(std::move(frame));
        return;
    }
    Emit(std::move(frame), now + answerDelayMs_);
}

// Held answers leave in the order taken, each an answer delay after the release.
void RemoteKeyboardUnit::ReleaseAnswers(uint32_t now) {
    holdAnswers_ = false;
    for (std::vector<uint8_t>& frame : heldAnswers_) Emit(std::move(frame), now + answerDelayMs_);
    heldAnswers_.clear();
}

// Only logs; any answer is the caller's to send.
void RemoteKeyboardUnit::Refuse(Refusal reason, const uint8_t* bytes, size_t size, uint32_t now) {
    refused_.push_back(Refused{now, reason, std::vector<uint8_t>(bytes, bytes + size)});
}

// ---- What the unit sends ----

void RemoteKeyboardUnit::Emit(std::vector<uint8_t> frame, uint32_t due) {
    // The check byte is always remade here; a pending corruption XORs it with a nonzero constant,
    // so it always differs from the right one.
    frame.back() = CheckByte(frame.data(), frame.size() - 1);
    if (corrupt_ > 0) {
        --corrupt_;
        frame.back() ^= kCheckCorruption;
    }
    // Junk goes out whole, at the frame's due time and just before it, and only once.
    if (!junk_.empty()) {
        out_.SendWhole(std::move(junk_), due);
        junk_.clear();
    }
    out_.Send(std::move(frame), due);
}

std::vector<LineOutput> RemoteKeyboardUnit::TakeOutput(uint32_t now) {
    Settle(now);
    return out_.Take(now);
}

std::vector<uint8_t> RemoteKeyboardUnit::TakeBytes(uint32_t now) {
    Settle(now);
    return out_.TakeBytes(now);
}

bool RemoteKeyboardUnit::SendInput(uint8_t device, const std::vector<uint8_t>& data, uint32_t now,
                                   uint8_t status) {
    // More than 249 data bytes would not fit the length byte.
    if (data.size() + kMinFrame > kMaxFrame) return false;
    Emit(NewFrame(device, 0, status, data), now);
    return true;
}

void RemoteKeyboardUnit::SendRaw(const std::vector<uint8_t>& bytes, uint32_t now) {
    out_.SendWhole(bytes, now);
}

bool RemoteKeyboardUnit::PressKey(uint8_t row, uint8_t column, uint32_t now) {
    // Row, column and a trailing 0 make L = 9.
    return Enabled(kKeyboard) && SendInput(kKeyboard, {row, column, 0}, now);
}

bool RemoteKeyboardUnit::PressKeyNumber(uint8_t number, uint32_t now) {
    return Enabled(kKeyboard) && SendInput(kKeyboard, {number, 0}, now);
}

bool RemoteKeyboardUnit::Touch(uint16_t x, uint16_t y, bool release, uint32_t now) {
    if (!config_.HasTouchPanel() || !Enabled(kMainDisplay)) return false;
    const uint8_t d = static_cast<uint8_t>(kTouchDown | (release ? kTouchRelease : 0));
    // Example: x = 300 goes as 0x2C then 0x02; bits above 14 are lost.
    return SendInput(kMainDisplay,
                     {d, static_cast<uint8_t>(x & 0x7F), static_cast<uint8_t>((x >> 7) & 0x7F),
                      static_cast<uint8_t>(y & 0x7F), static_cast<uint8_t>((y >> 7) & 0x7F)},
                     now);
}

// An L = 9 report has no keylock byte and counts as configuration 1; type 128 counts as 128
// whatever the field says.
uint8_t RemoteKeyboardUnit::KeylockConfig() const {
    if (config_.Is128()) return kKeylock128;
    return config_.reportLength == 9 ? 1 : config_.keylock;
}

uint8_t RemoteKeyboardUnit::UnitKeyPosition() const {
    return KeylockConfig() == kKeylock128 ? static_cast<uint8_t>(keyPosition_ - 1) : keyPosition_;
}

// The position is stored before the checks, so a key position request later reports it even if no
// frame went out.
bool RemoteKeyboardUnit::TurnKey(uint8_t position, uint32_t now) {
    keyPosition_ = position;
    if (!config_.Has(kKeylock) || !Enabled(kKeylock)) return false;
    return SendInput(kKeylock, {UnitKeyPosition()}, now);
}

// Ids 1..4 are filtered by the track mask (bit id - 1), and other ids always go. A track too long
// for a frame is skipped without using up a gap.
bool RemoteKeyboardUnit::Swipe(const std::vector<Track>& tracks, uint32_t now, uint32_t gapMs) {
    if (!config_.Has(kMsr) || !Enabled(kMsr)) return false;
    bool sent = false;
    for (const Track& track : tracks) {
        const bool selectable = track.id >= 1 && track.id <= 4;
        if (selectable && (settings_.msrTracks & (1u << (track.id - 1))) == 0) continue;
        // Example: a three-character track gives L = 6 + 3 + 3 = 12.
        std::vector<uint8_t> data = {track.id, track.status, static_cast<uint8_t>(track.data.size())};
        data.insert(data.end(), track.data.begin(), track.data.end());
        if (!SendInput(kMsr, data, now)) continue;
        sent = true;
        now += gapMs;
    }
    return sent;
}

// ---- Scripting and inspection ----

void RemoteKeyboardUnit::ScriptStatus(uint8_t status, int count) {
    // Queues behind earlier scripted statuses; a count of 0 or less adds none.
    for (int i = 0; i < count; ++i) scripted_.push_back(status);
}

// Only the change from busy to idle pulses CTS, both edges at the same time and the rise only if
// CTS was on.
void RemoteKeyboardUnit::SetBusy(bool busy, uint32_t now) {
    if (busy_ && !busy) {
        const bool cts = out_.Cts();
        out_.SetCts(false, now);
        if (cts) out_.SetCts(true, now);
    }
    busy_ = busy;
}

void RemoteKeyboardUnit::SetAbsent(uint8_t device, uint8_t status) {
    // Device numbers of 7 or more are ignored, and a status of 0 clears a scripted absence.
    if (device < kDevices) absent_[device] = status;
}

// Queues nothing when out_ already has CTS in that state, so the host sees no repeated edge.
void RemoteKeyboardUnit::SetCts(bool on, uint32_t now) {
    if (on != out_.Cts()) out_.SetCts(on, now);
}

// Counts every logged frame, including those answered by a scripted or absence status or heard
// while silent; refused frames are not logged here.
size_t RemoteKeyboardUnit::Count(uint8_t device, uint8_t command) const {
    size_t n = 0;
    for (const HostFrame& f : frames_) n += (f.device() == device && f.command() == command) ? 1 : 0;
    return n;
}

std::string RemoteKeyboardUnit::DescribeRefusals() const {
    return simcore::DescribeRefusals(refused_, RefusalName);
}

}  // namespace rkbdsim
