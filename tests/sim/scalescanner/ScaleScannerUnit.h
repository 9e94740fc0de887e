// The device side of the single-cable scale and scanner unit's serial line. Portable and without
// threads; time comes in as an argument (milliseconds, wrapping like the tick count), so native tests
// and in-process tests drive it on a manual clock and a Windows device serves it on a pipe.
//
// It is written from the unit's side and shares no code with the port server's record reader, so a
// fault on either side shows up as a disagreement.
//
// The unit:
// - talks in records of printable characters (0x20..0x7E) ended by CR, both ways. It takes a host
//   record of at most kLongestHostRecord characters; a record with any other byte in it, a longer
//   one and a lone CR are refused whole (up to and including their CR) and not answered.
// - holds CTS on as its presence signal unless scripted otherwise (absent, dropped, dropped for a
//   while, a power cycle).
// - announces itself with its identification record ("[T2906E5-..." CR) each time the host's DTR and
//   RTS come on together and stay on for the announce delay. A host that opens its port raises both,
//   drops RTS and raises it again with its line settings, then purges its input: the delay puts the
//   identification after that purge. It announces again on "00" CR, and when it is powered on again
//   while the host's lines are on.
// - acknowledges "01" CR (scanner on), "06" CR (scanner off) and the scanner settings (a selector:
//   5 characters, the third 'p', the fourth 'A'..'D'; a setting: more than 5 characters, the third
//   '`') with "00" CR, or, scripted per command, negatively with "001" CR or not at all. A record
//   answered negatively or not at all does not act.
// - re-initialises on "f" CR without answering: the scanner goes off and the settings are forgotten;
//   records during the re-initialise time are refused.
// - answers the scale's commands "13" CR (status), "11" CR (weight) and "1Z" CR (zero) from its scale
//   (ScaleState), unless the answer table or a script says otherwise.
// - sends labels only while the scanner is on (Scan); anything else on its own whenever a test asks.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/sim/core/UnitOutput.h"

namespace sssim {

constexpr uint8_t kCr = 0x0D;

// The longest record the unit takes from the host, without its CR: the port server writes at most
// 125 bytes a record.
constexpr size_t kLongestHostRecord = 124;

// What the unit says when it announces itself, unless scripted otherwise (9 to 14 characters).
constexpr char kIdentification[] = "[T2906E5-0101";
// How long DTR and RTS stay on before the unit announces itself.
constexpr uint32_t kAnnounceDelayMs = 100;

// Scale commands and the unit's acknowledgements, without their CR.
constexpr char kScaleStatus[] = "13";
constexpr char kScaleWeight[] = "11";
constexpr char kScaleZero[] = "1Z";
constexpr char kAckPositive[] = "00";
constexpr char kAckNegative[] = "001";

// The host records the unit knows.
enum class HostCommand {
    kIdentify,      // "00"
    kScannerOn,     // "01"
    kScannerOff,    // "06"
    kReinitialise,  // "f"
    kSelector,      // a scanner setting's selector
    kSetting,       // a scanner setting's data
    kScale,         // a scale command (the three above or one of the answer table)
    kScripted,      // a record the unit knows only because a script answers it
};
const char* HostCommandName(HostCommand command);

// How the unit answers a command it acknowledges (kScannerOn, kScannerOff, kSelector, kSetting) or
// kIdentify (positive: the identification; negative: "001").
enum class Ack {
    kPositive,
    kNegative,
    kWithheld,
};

// A host record the unit took, with the time it came and what the unit answered ("" for nothing),
// without CRs.
struct HostRecord {
    uint32_t at = 0;
    std::string text;
    HostCommand command = HostCommand::kScale;
    std::string answer;
};

// What the unit would not take. Every refusal is a host fault unless a test asked for it.
enum class Refusal {
    kNotPrintable,         // a byte other than 0x20..0x7E before the CR
    kTooLong,              // more than kLongestHostRecord characters
    kEmpty,                // a lone CR
    kUnknown,              // a record of printable characters that the unit does not know
    kWhileReinitialising,  // came during the re-initialise time
    kPoweredOff,           // came while the unit was off (PowerCycle, SetPowered)
};
struct Refused {
    uint32_t at = 0;
    Refusal reason = Refusal::kUnknown;
    std::vector<uint8_t> bytes;  // the record's bytes, CR included when it came
};
const char* RefusalName(Refusal reason);

// What leaves the unit, in order: serial bytes or a change of CTS.
using LineOutput = simcore::LineOutput;

// The scale as its answers describe it.
struct ScaleState {
    char weightUnit = '1';         // '0' pound, '1' kilogram
    char flag = '0';               // the status answer's byte 3
    char statusDigit = '4';        // '4': a weight is ready (see the scale service for the others)
    std::string weight = "01234";  // 5 or 6 digits
    char zeroResult = '0';         // '0': zeroed

    std::string StatusAnswer() const;  // "13" unit flag "00" digit
    std::string WeightAnswer() const;  // "11" digits
    std::string ZeroAnswer() const;    // "11" result
};

// The scanner settings the host gave the unit since its last re-initialisation: selectors and data
// of settings A..D, and the one the last selector chose (0 for A).
struct ScannerSettings {
    std::array<std::string, 4> selectors;
    std::array<std::string, 4> data;
    int selection = 0;
};

// The first characters of a label record and the ScanDataType a port server gives it.
struct LabelPrefix {
    const char* prefix;
    int scanDataType;
};
// Every single-label prefix: A E FF F D L M N S P T Q.
extern const std::array<LabelPrefix, 12> kLabelPrefixes;
// The prefix of two EAN labels read together: 'C' + 26 digits (two EAN-13) or + 16 digits (two EAN-8).
constexpr char kTwoEanPrefix[] = "C";

// Label records, without CR. Two labels read together are the two records one after the other
// ("F" 13 digits "F" 13 digits, "FF" 8 digits "FF" 8 digits, or the mixed forms).
std::string Label(const char* prefix, const std::string& data);
std::string TwoLabels(const std::string& first, const std::string& second);

class ScaleScannerUnit {
  public:
    ScaleScannerUnit();

    // ---- The host side of the line ----
    // A new host connection: its output lines start off.
    void OnConnected(uint32_t now);
    // The host's DTR and RTS.
    void OnLines(bool dtr, bool rts, uint32_t now);
    // One host write at time now. Records may be split over writes.
    void OnWrite(const uint8_t* data, size_t size, uint32_t now);
    // What leaves the unit by now, in order.
    std::vector<LineOutput> TakeOutput(uint32_t now);
    // The bytes only (CTS changes dropped): for tests that play the host themselves.
    std::vector<uint8_t> TakeBytes(uint32_t now);
    // CTS as the host sees it after the output taken so far.
    bool Cts() const { return out_.CtsSeen(); }

    // ---- The physical world ----
    // A label read by the scanner (prefix and data, without CR); false and nothing sent while the
    // scanner is off.
    bool Scan(const std::string& label, uint32_t now);
    // Any record the unit sends on its own: the text and a CR, whatever its length or characters.
    void SendRecord(const std::string& text, uint32_t now);
    // Bytes as they are (junk, a record without its CR).
    void SendRaw(const std::vector<uint8_t>& bytes, uint32_t now);
    // The identification now, whatever the lines say.
    void Announce(uint32_t now);
    // CTS dropped or raised by the test; the unit goes on hearing the host.
    void SetCts(bool on, uint32_t now);
    // CTS dropped now and raised again `forMs` later.
    void DropCts(uint32_t forMs, uint32_t now);
    // Power off now and on again `offMs` later: CTS off meanwhile, host bytes refused, the scanner off
    // and the settings forgotten; back on, CTS rises and, with the host's lines on, the unit
    // announces itself after the announce delay.
    void PowerCycle(uint32_t offMs, uint32_t now);
    // Power off (an absent unit: no CTS, deaf, silent) or on again, as PowerCycle does.
    void SetPowered(bool on, uint32_t now);

    // ---- Scripting ----
    void SetIdentification(std::string text) { identification_ = std::move(text); }
    // Whether the unit announces itself when the host's lines come on, and after what delay.
    void SetAnnounceOnLines(bool on) { announceOnLines_ = on; }
    void SetAnnounceDelay(uint32_t ms) { announceDelayMs_ = ms; }
    // How the unit answers this command from now on.
    void SetAck(HostCommand command, Ack ack);
    // How it answers the next `count` records of this command (before SetAck's answer).
    void ScriptAck(HostCommand command, Ack ack, int count = 1);
    // The scale the default answers come from.
    void SetScale(const ScaleState& scale) { scale_ = scale; }
    ScaleState& scale() { return scale_; }
    // The answer table: `command` (a scale command, first character '1', without CR) is answered
    // with `answer` (without CR; "" for no answer) instead of from the scale.
    void SetScaleAnswer(const std::string& command, const std::string& answer);
    // Script mode: the next time the host sends `after`, the unit answers `answer` (without CR; ""
    // for no answer) instead of its usual answer; a known record acts as usual. Scripts of the same
    // record are used in the order given.
    void Script(const std::string& after, const std::string& answer);
    // Every answer leaves `ms` after the record it answers.
    void SetAnswerDelay(uint32_t ms) { answerDelayMs_ = ms; }
    // How long a re-initialisation keeps the unit from taking records.
    void SetReinitialiseTime(uint32_t ms) { reinitialiseMs_ = ms; }
    // Every record leaves in pieces of `bytes` bytes (0: whole), each `gapMs` after the one before.
    void SetOutputSplit(size_t bytes, uint32_t gapMs = 0) { out_.SetSplit(bytes, gapMs); }

    // ---- What the tests inspect ----
    bool ScannerOn() const { return scannerOn_; }
    const ScannerSettings& settings() const { return settings_; }
    const std::vector<HostRecord>& records() const { return records_; }
    // Records of this command taken so far.
    size_t Count(HostCommand command) const;
    // Records taken at or after `at` (the unit's time), in order.
    std::vector<HostRecord> RecordsSince(uint32_t at) const;
    const std::vector<Refused>& refused() const { return refused_; }
    // Forgets the refusals so far: for a test that provoked them and has looked at them.
    void ClearRefusals() { refused_.clear(); }
    // A text for test failures: every refusal with its bytes.
    std::string DescribeRefusals() const;
    // Host bytes kept for a record whose CR has not come yet.
    size_t unparsedBytes() const { return in_.size(); }
    int announcements() const { return announcements_; }
    // Times the host's DTR and RTS came on together on this connection: once for a host that opens
    // its port with both on; twice for one that drops RTS after opening and raises it again with its
    // line settings. A test on a manual clock waits for them before it lets the announce delay pass.
    int lineRises() const { return lineRises_; }
    int reinitialisations() const { return reinitialisations_; }
    bool PoweredOn(uint32_t now) const;

  private:
    void Settle(uint32_t now);
    void Scan(uint32_t now);
    void TakeRecord(const std::string& text, uint32_t now);
    std::optional<HostCommand> Classify(const std::string& text) const;
    Ack NextAck(HostCommand command);
    // The usual answer to a known command and what it does; nullopt for none.
    std::optional<std::string> Act(HostCommand command, const std::string& text, uint32_t now);
    std::optional<std::string> Acknowledge(HostCommand command);
    void Forget();
    void PowerOff(uint32_t now);
    void PowerOn(uint32_t at);
    void Refuse(Refusal reason, const uint8_t* bytes, size_t size, uint32_t now);
    void RefuseRecord(Refusal reason, const std::string& text, uint32_t now);  // the text and its CR
    // Queues a record (CR added) for `due`, split as scripted.
    void EmitRecord(const std::string& text, uint32_t due);

    ScaleState scale_;
    ScannerSettings settings_;
    bool scannerOn_ = false;
    std::string identification_ = kIdentification;

    std::vector<uint8_t> in_;  // host bytes of a record whose CR has not come
    bool discarding_ = false;  // the bytes up to the next CR end a record refused as too long
    simcore::UnitOutput out_;
    std::vector<HostRecord> records_;
    std::vector<Refused> refused_;

    std::map<HostCommand, Ack> acks_;
    std::map<HostCommand, std::deque<Ack>> scriptedAcks_;
    std::map<std::string, std::string> scaleAnswers_;
    std::map<std::string, std::deque<std::string>> scripts_;

    bool dtr_ = false;
    bool rts_ = false;
    bool announceOnLines_ = true;
    uint32_t announceDelayMs_ = kAnnounceDelayMs;
    std::optional<uint32_t> announceAt_;
    int announcements_ = 0;
    int lineRises_ = 0;

    std::optional<uint32_t> ctsBackAt_;  // the end of a DropCts
    bool poweredOff_ = false;
    std::optional<uint32_t> powerOnAt_;  // while off: when it comes back; nullopt for not by itself
    bool ctsAfterPowerOn_ = true;        // CTS as it will be once the unit is back on

    uint32_t answerDelayMs_ = 0;
    uint32_t reinitialiseMs_ = 0;
    bool reinitialising_ = false;
    uint32_t reinitialisedAt_ = 0;
    int reinitialisations_ = 0;
};

}  // namespace sssim
