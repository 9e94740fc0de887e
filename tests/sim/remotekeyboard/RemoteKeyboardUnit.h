// The device side of the remote keyboard unit's serial line: keyboard, keylock, MSR, buzzer, the two
// line displays and the touch panel behind one port. Portable and without threads; time comes in as
// an argument (milliseconds, wrapping like the tick count), so native tests and in-process tests
// drive it on a manual clock and a Windows device serves it on a pipe.
//
// It is written from the unit's side and shares no code with the port server's frame codec, so a
// fault on either side shows up as a disagreement.
//
// The unit:
// - reads frames 02 L device sequence command data... check, L = 6..125, the check byte making all L
//   bytes add up to 0. Bytes where a frame should begin, a bad length or a bad check byte are refused
//   and not answered; the scan goes on at the next 0x02.
// - counts sequence numbers 1..255 (255 is followed by 1) from 1 after power-on and after every reset
//   and answers a frame out of order with status 0x9A carrying the sequence it expected, without
//   acting on the frame. A reset frame (device 0, command 0) is taken at any sequence.
// - answers every frame it takes with 02 06 device sequence status check (status 0 or the scripted
//   one); the status request with its configuration report and the key position request with an
//   L = 7 answer. A command it does not know is refused and answered with kStatusCommandError; a
//   command to a device it does not have is answered 0xC8.
// - on a reset frame drops all its settings back to power-on (every device disabled, response modes
//   0, MSR tracks 0xFF, key click and typematic off, touch areas cleared) and acknowledges with the
//   unsolicited frame 02 06 00 00 00 F8 after the reset time; or, scripted, only by dropping CTS and
//   raising it again; or not at all.
// - sends input on its own (sequence 0, status 0) only for devices the host has enabled: key frames
//   (device 1), touch frames (device 6), keylock turns (device 2) and MSR swipes (device 3, one frame
//   per track, only the tracks the host selected).
// - holds CTS on as its ready signal unless scripted otherwise.
// - shows the rows its displays are sent (device 5 for both displays: rows 1.. of the customer
//   display, rows x 16 of the main display; row 4 carries the descriptor bitmaps) and blanks a
//   display on its reset.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/sim/core/UnitOutput.h"

namespace rkbdsim {

// Device numbers on the line.
enum Device : uint8_t {
    kUnit = 0,
    kKeyboard = 1,
    kKeylock = 2,
    kMsr = 3,
    kBuzzer = 4,
    kCustomerDisplay = 5,
    kMainDisplay = 6,  // also the touch panel's frames
};
constexpr uint8_t kDevices = 7;

// Statuses of the unit's answers.
constexpr uint8_t kStatusOk = 0x00;
constexpr uint8_t kStatusBusy = 0x96;
constexpr uint8_t kStatusResync = 0x9A;
constexpr uint8_t kStatusAbsent = 0xC8;
constexpr uint8_t kStatusAbsentOther = 0x99;
// The answer to a command the unit does not know; the port server has no name for it and treats it
// as any other status (the answer only acknowledges).
constexpr uint8_t kStatusCommandError = 0x90;
// In the log: a frame a silent unit heard and did not answer.
constexpr uint8_t kNoAnswer = 0xFF;

constexpr uint8_t kAbsent = 0xFF;  // a configuration byte of a device the unit does not have

// What the unit reports to the status request: the report's length and the bytes it carries.
struct UnitConfig {
    uint8_t reportLength = 12;  // 9, 12, 19 or 26; 27 or 35 for a unit of type 128
    uint8_t unitType = 13;
    uint8_t secondByte = 0;
    uint8_t msr = 1;      // MSR configuration (1 tracks 1+2, 2 tracks 2+3, 3 tracks 2+JIS-II), kAbsent
    uint8_t keylock = 1;  // keylock configuration, kAbsent (an L = 9 report has a keylock of 1)
    // Main display configuration 0..3; above 3 (and not kAbsent) a touch panel of that configuration.
    uint8_t mainDisplay = kAbsent;
    uint8_t customerDisplay = kAbsent;

    // An L = 9 report: unit type, second byte, MSR.
    static UnitConfig Short(uint8_t unitType, uint8_t msr = 1);
    // An L = 12, 19 or 26 report (the bytes past offset 10 are zero).
    static UnitConfig Full(uint8_t unitType, uint8_t msr, uint8_t keylock, uint8_t mainDisplay,
                           uint8_t customerDisplay, uint8_t reportLength = 12);
    // A unit of type 128: L = 27, or L = 35 with a customer display.
    static UnitConfig Type128(bool customerDisplay = false);

    bool Is128() const { return reportLength == 27 || reportLength == 35; }
    bool Has(uint8_t device) const;
    bool HasTouchPanel() const;
    // The configuration report without sequence and check byte filled in: 02 L 00 00 00 data... 00.
    std::vector<uint8_t> Report() const;
};

// How the unit acknowledges a reset.
enum class ResetAck {
    kFrame,    // the unsolicited frame 02 06 00 00 00 F8 (CTS stays on)
    kCtsOnly,  // CTS drops at the reset and rises again after the reset time
    kNone,     // silence: the unit never comes back from the reset
};

// A frame the unit took from the host, with the status it answered.
struct HostFrame {
    uint32_t at = 0;
    std::vector<uint8_t> bytes;
    uint8_t answered = kStatusOk;
    uint8_t device() const { return bytes[2]; }
    uint8_t sequence() const { return bytes[3]; }
    uint8_t command() const { return bytes[4]; }
};

// What the unit would not take. Every refusal is a host fault unless a test asked for it.
enum class Refusal {
    kJunk,            // bytes where a frame should begin
    kLength,          // L below 6 or above 125
    kCheckByte,       // the bytes do not add up to 0
    kSequence,        // out of order (answered 0x9A)
    kUnknownCommand,  // answered kStatusCommandError
    kNoSuchDevice,    // a device the unit does not have (answered 0xC8)
    kWhileResetting,  // arrived before the unit came back from a reset
};
struct Refused {
    uint32_t at = 0;
    Refusal reason = Refusal::kJunk;
    std::vector<uint8_t> bytes;
};
const char* RefusalName(Refusal reason);

// One MSR track as the unit reads it: id 1..4 (4 JIS-II), status 0 read (1 nothing read, 2 LRC,
// 3 parity, 4 end sentinel) and the track's characters.
struct Track {
    uint8_t id = 1;
    uint8_t status = 0;
    std::vector<uint8_t> data;
};

// What leaves the unit, in order: serial bytes or a change of CTS.
using LineOutput = simcore::LineOutput;

// What one of the unit's line displays shows: rows of text and attributes by row number (from 1),
// the descriptor bitmaps, and how often it was reset (blanked).
struct DisplayShown {
    std::map<int, std::string> text;
    std::map<int, std::vector<uint8_t>> attributes;
    std::vector<uint8_t> descriptorOn, descriptorBlink;
    int resets = 0;
    // Text and attribute frames taken.
    size_t rowFrames = 0;
    // Row `row` (from 1) as shown; empty when none was sent since the last reset.
    std::string Text(int row) const;
};

// The settings the host gave the unit since its last reset.
struct UnitSettings {
    std::array<bool, kDevices> enabled{};
    std::array<uint8_t, kDevices> responseMode{};
    uint8_t msrTracks = 0xFF;  // bit t - 1 selects track t
    bool typematicOn = false;
    uint8_t typematicByte = 0;  // ((delay - 1) << 5) | rate code; 0 until set
    bool keyClickOn = false;
    uint8_t keyClickCode = 0;
    bool touchClickOn = false;
    uint8_t touchClickCode = 0;
    bool toneOn = false;
    std::vector<uint8_t> toneData;  // the data bytes of the last tone frame
    std::array<std::array<uint8_t, 9>, 8> touchAreas{};
    uint8_t touchAreasLoaded = 0;  // bit n: area record n arrived
    uint8_t touchAreasSelected = 0;
};

class RemoteKeyboardUnit {
  public:
    explicit RemoteKeyboardUnit(UnitConfig config = UnitConfig{});

    // One host write at time now. Frames may be split over writes.
    void OnWrite(const uint8_t* data, size_t size, uint32_t now);
    // What leaves the unit by now, in order.
    std::vector<LineOutput> TakeOutput(uint32_t now);
    // The bytes only (CTS changes dropped): for tests that play the host themselves.
    std::vector<uint8_t> TakeBytes(uint32_t now);
    // CTS as the host sees it after the output taken so far.
    bool Cts() const { return out_.CtsSeen(); }

    // The physical world. Each gives false and sends nothing when the device is not there or not
    // enabled by the host.
    // A key of a matrix unit: 02 09 01 00 00 row column 00 c.
    bool PressKey(uint8_t row, uint8_t column, uint32_t now);
    // A key of a unit of type 128: 02 08 01 00 00 number 00 c.
    bool PressKeyNumber(uint8_t number, uint32_t now);
    // A touch (or its release) at 14-bit coordinates: 02 0B 06 00 00 d x0 x1 y0 y1 c, d = 0x80 | 0x02
    // on release, each coordinate as its low 7 bits and then the next 7.
    bool Touch(uint16_t x, uint16_t y, bool release, uint32_t now);
    // The key turned to `position` (1..4, 1..6 on a keylock of configuration 128). The position is
    // kept whether or not the keylock is enabled; the frame 02 07 02 00 00 p c goes only when it is.
    // A keylock of configuration 128 counts from 0, so it sends position - 1.
    bool TurnKey(uint8_t position, uint32_t now);
    // A card: one frame per selected track, 02 L 03 00 00 id status n data... c, the first at now
    // and each next one `gapMs` later.
    bool Swipe(const std::vector<Track>& tracks, uint32_t now, uint32_t gapMs = 0);
    // Any frame the unit sends on its own (sequence 0), with the check byte made; false when the data
    // do not fit a frame. A device-0 frame with a status other than 0 asks the host for a reset.
    bool SendInput(uint8_t device, const std::vector<uint8_t>& data, uint32_t now,
                   uint8_t status = kStatusOk);
    // Bytes as they are.
    void SendRaw(const std::vector<uint8_t>& bytes, uint32_t now);

    // Scripting.
    void SetConfig(const UnitConfig& config) { config_ = config; }
    void SetResetAck(ResetAck ack) { resetAck_ = ack; }
    void SetResetTime(uint32_t ms) { resetMs_ = ms; }
    // The status request goes unanswered.
    void SetConfigurationSilent(bool silent) { configSilent_ = silent; }
    // No answer to anything, no acknowledgement, no report.
    void SetSilent(bool silent) { silent_ = silent; }
    void SetAnswerDelay(uint32_t ms) { answerDelayMs_ = ms; }
    // The answers to the frames the unit takes wait (the frames still act) until ReleaseAnswers lets
    // them go, in order, each after the answer delay: the host's call that sent them ends first.
    void HoldAnswers() { holdAnswers_ = true; }
    void ReleaseAnswers(uint32_t now);
    // The next `count` frames the unit takes are answered with `status` instead of 0. With 0x96 the
    // frame still acts; with any other status it does not (and does not use up a sequence number).
    void ScriptStatus(uint8_t status, int count = 1);
    // A busy unit takes frames and answers 0x96; when it stops being busy it drops CTS and raises it
    // again, which is how the host learns that it may send again.
    void SetBusy(bool busy, uint32_t now);
    // A device the unit answers `status` (0xC8 or 0x99) for, whatever its configuration says.
    void SetAbsent(uint8_t device, uint8_t status = kStatusAbsent);
    // CTS dropped or raised by the test.
    void SetCts(bool on, uint32_t now);

    // Faults on what the unit sends.
    // Every frame leaves in pieces of `bytes` bytes (0: whole), each `gapMs` after the one before.
    void SetOutputSplit(size_t bytes, uint32_t gapMs = 0) { out_.SetSplit(bytes, gapMs); }
    // Bytes sent just before the next frame.
    void JunkBeforeNextFrame(std::vector<uint8_t> junk) { junk_ = std::move(junk); }
    // The next `count` frames leave with a wrong check byte.
    void CorruptCheckBytes(int count = 1) { corrupt_ += count; }

    // What the tests inspect.
    const UnitConfig& config() const { return config_; }
    const UnitSettings& settings() const { return settings_; }
    bool Enabled(uint8_t device) const { return device < kDevices && settings_.enabled[device]; }
    // A line display (kCustomerDisplay or kMainDisplay) as it shows now.
    const DisplayShown& Display(uint8_t device) const { return displays_[device == kMainDisplay ? 1 : 0]; }
    const std::vector<HostFrame>& frames() const { return frames_; }
    // Frames taken with this device and command.
    size_t Count(uint8_t device, uint8_t command) const;
    const std::vector<Refused>& refused() const { return refused_; }
    // Forgets the refusals so far: for a test that provoked them and has looked at them.
    void ClearRefusals() { refused_.clear(); }
    // Host bytes kept for a frame that has not come whole yet.
    size_t unparsedBytes() const { return in_.size(); }
    // A text for test failures: every refusal with its bytes.
    std::string DescribeRefusals() const;
    uint8_t expectedSequence() const { return expected_; }
    uint8_t keyPosition() const { return keyPosition_; }
    int resets() const { return resets_; }
    bool Resetting(uint32_t now) const;

  private:
    void Scan(uint32_t now);
    void Take(const uint8_t* frame, uint32_t now);
    // Acts on a known command to a present device, taken in sequence.
    void Execute(const uint8_t* frame);
    void ShowRow(const uint8_t* frame);
    bool KnownCommand(const uint8_t* frame) const;
    void Reset(uint32_t now);
    void Answer(const uint8_t* frame, uint8_t status, uint32_t now);
    void AnswerWith(std::vector<uint8_t> frame, uint8_t sequence, uint32_t now);
    void Refuse(Refusal reason, const uint8_t* bytes, size_t size, uint32_t now);
    // Queues a whole frame (check byte made here) for `due`, with the scripted faults.
    void Emit(std::vector<uint8_t> frame, uint32_t due);
    void Settle(uint32_t now);
    uint8_t KeylockConfig() const;
    // The key position as the unit counts it.
    uint8_t UnitKeyPosition() const;

    UnitConfig config_;
    UnitSettings settings_;
    std::vector<uint8_t> in_;  // host bytes not yet made into frames
    simcore::UnitOutput out_;
    std::vector<HostFrame> frames_;
    std::vector<Refused> refused_;

    uint8_t expected_ = 1;
    uint8_t keyPosition_ = 1;
    bool busy_ = false;
    std::array<uint8_t, kDevices> absent_{};  // scripted absence statuses, 0 for none

    bool resetting_ = false;
    bool resetForever_ = false;  // a reset the unit does not come back from (ResetAck::kNone)
    uint32_t resetAt_ = 0;
    uint32_t resetMs_ = 0;
    int resets_ = 0;
    ResetAck resetAck_ = ResetAck::kFrame;
    bool configSilent_ = false;
    bool silent_ = false;
    uint32_t answerDelayMs_ = 0;
    bool holdAnswers_ = false;
    std::vector<std::vector<uint8_t>> heldAnswers_;
    std::deque<uint8_t> scripted_;

    std::vector<uint8_t> junk_;
    int corrupt_ = 0;

    std::array<DisplayShown, 2> displays_{};  // customer, main
};

}  // namespace rkbdsim
