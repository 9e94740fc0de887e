// The device side of an ESC/POS receipt printer's serial line, with two cash drawers on its drawer
// kick-out connector. Portable and without threads; time comes in as an argument (milliseconds,
// wrapping like the tick count), so native tests and in-process tests drive it on a manual clock and
// a Windows device serves it on a pipe.
//
// It is written from the printer's side and shares no code with the port server's status decoder, so
// a fault on either side shows up as a disagreement.
//
// The printer:
// - holds CTS on while it is powered and out of reset (present) and DSR on while its receive buffer
//   has room (ready). When the free space falls below the busy margin it drops DSR and sends XOFF
//   (0x13); once twice the margin is free again it raises DSR and sends XON (0x11).
// - resets when the host drops DTR: CTS and DSR go off at once, the receive buffer and every setting
//   are dropped, and CTS and DSR come back the reset time after DTR rises again.
// - keeps the host's bytes in its receive buffer and works through them in order while it is online
//   and not held by an error: print text goes to the paper log, commands act. A command it does not
//   know, a parameter it does not take and bytes that do not fit the buffer are refused (kept for the
//   tests; a real printer would ignore or lose them). Image data passes without being read as
//   commands. Deselected by ESC = 0 it ignores everything but ESC = until ESC = 1; with ESC c 4
//   choosing the near-end sensors it also stops at paper near end.
// - answers DLE EOT 1..4 (10 04 n) in real time, even while offline or with a full buffer.
// - takes DLE DC4 8 1 3 20 1 6 2 8 (clear buffers) and answers it with the clear response 37 25 00
//   when it gets there; like DLE ENQ, it is taken in order and clears nothing here.
// - answers GS r 1 (1D 72 31) with its paper sensor byte the print delay after it reaches the
//   command, and holds back everything behind it meanwhile (it is printing); GS r 2 (1D 72 32) with
//   its drawer byte (bit 0 the connector's pin 3, bit 2 drawer 2's sensor) as soon as it gets there.
//   Answers leave in the order their commands were taken.
// - once GS a n enabled automatic status back, sends its 4-byte status block at once and on every
//   change of a kind n selects (bit 0 drawer, bit 1 online/offline, bit 2 errors, bit 3 paper).
// - answers GS ( E function 4 (memory switches) with the frame 37 21 + 8 switch digits + 00, and
//   function 6 (customised setting a) with 37 27 + a in decimal + 1F + value in decimal + 00.
// - opens drawer 1 on a kick of pin 2 (ESC p 0 or 48) and drawer 2 on a kick of pin 5 (ESC p 1 or
//   49); every kick is logged with its bytes. A drawer stays open until the test closes it.
// - counts the host's acknowledge bytes (06) against the answer frames 37 70/71/72 41 that asked
//   for one.
//
// The status block, as the port server reads it (the first byte lowest):
// - byte 1: 0x10 fixed; 0x04 drawer 1 open (the connector's pin 3); 0x08 offline; 0x20 cover open;
//   0x40 paper being fed by the feed button.
// - byte 2: 0x20 unrecoverable error; 0x40 automatically recoverable error.
// - byte 3: 0x03 roll paper near end; 0x0C roll paper end.
// - byte 4: 0.
// The printer is offline while its cover is open, its paper has ended, an unrecoverable error holds
// it, the feed button feeds paper or a test holds it offline. An automatically recoverable error
// stops printing but leaves the printer online, as the port server's patterns read it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

namespace escsim {

// Modem status bits as GetCommModemStatus reports them.
constexpr uint8_t kCts = 0x10;
constexpr uint8_t kDsr = 0x20;

constexpr uint8_t kXon = 0x11;
constexpr uint8_t kXoff = 0x13;
constexpr uint8_t kAck = 0x06;

// GS a n: the kinds of status change that send a block.
constexpr uint8_t kAsbDrawer = 0x01;
constexpr uint8_t kAsbOnline = 0x02;
constexpr uint8_t kAsbErrors = 0x04;
constexpr uint8_t kAsbPaper = 0x08;

// What leaves the printer, in order: serial bytes or a new level of its modem lines.
struct LineOutput {
    bool isModem = false;
    uint8_t modem = 0;  // kCts | kDsr, when isModem
    std::vector<uint8_t> bytes;
};

// What the printer would not take. Every refusal is a host fault unless a test asked for it.
enum class Refusal {
    kUnknownCommand,  // an escape sequence or control byte the printer does not know
    kBadParameter,    // a known command with a parameter it does not take
    kOverflow,        // bytes that came while the receive buffer was full (lost)
    kWhileResetting,  // bytes that came while the printer was in reset or switched off (lost)
    kUnexpectedAck,   // an acknowledge byte when no answer frame waited for one
};
struct Refused {
    uint32_t at = 0;
    Refusal reason = Refusal::kUnknownCommand;
    std::vector<uint8_t> bytes;
};
const char* RefusalName(Refusal reason);

// A command the printer acted on (print text is not logged here: see printed()).
struct TakenCommand {
    uint32_t at = 0;
    std::vector<uint8_t> bytes;  // the command with its parameters, without bulk image data
};

// A drawer kick: ESC p m t1 t2.
struct DrawerKick {
    uint32_t at = 0;
    int drawer = 1;              // 1 for pin 2 (m 0 or 48), 2 for pin 5 (m 1 or 49)
    uint8_t onUnits = 0;         // t1, pulse on time in 2 ms units
    uint8_t offUnits = 0;        // t2, pulse off time in 2 ms units
    std::vector<uint8_t> bytes;  // the 5 bytes as they came
};

// The printer's physical condition, as the tests set it.
struct Condition {
    bool coverOpen = false;
    bool paperNearEnd = false;
    bool paperEnd = false;
    bool unrecoverableError = false;
    bool recoverableError = false;  // automatically recoverable (head temperature and the like)
    bool feeding = false;           // the feed button is held down
    bool heldOffline = false;       // offline for no other reason
    std::array<bool, 2> drawerOpen{};
};

class EscPosPrinter {
  public:
    static constexpr size_t kDefaultBufferSize = 4096;
    static constexpr size_t kDefaultBusyMargin = 256;
    static constexpr uint32_t kDefaultPrintDelayMs = 100;
    static constexpr uint32_t kDefaultResetMs = 500;

    EscPosPrinter();

    // One host write at time now. Commands may be split over writes.
    void OnWrite(const uint8_t* data, size_t size, uint32_t now);
    // The host's DTR line. Dropping it (after it was up) resets the printer.
    void HostDtr(bool on, uint32_t now);
    // What leaves the printer by now, in order.
    std::vector<LineOutput> TakeOutput(uint32_t now);
    // The bytes only (modem changes dropped): for tests that play the host themselves.
    std::vector<uint8_t> TakeBytes(uint32_t now);
    // The modem lines as the host sees them after the output taken so far.
    uint8_t ModemStatus() const { return modemSeen_; }
    bool Cts() const { return (modemSeen_ & kCts) != 0; }
    bool Dsr() const { return (modemSeen_ & kDsr) != 0; }

    // The physical world. Each sends a status block when automatic status back covers the change.
    void SetCoverOpen(bool open, uint32_t now);
    void SetPaperNearEnd(bool nearEnd, uint32_t now);
    void SetPaperEnd(bool end, uint32_t now);
    void SetUnrecoverableError(bool on, uint32_t now);
    void SetRecoverableError(bool on, uint32_t now);
    void SetFeedButton(bool held, uint32_t now);
    void SetOffline(bool offline, uint32_t now);
    // Drawer 1 or 2 opened or closed by hand (a kick opens it by itself).
    void SetDrawerOpen(int drawer, bool open, uint32_t now);
    // Power: off drops CTS and DSR and loses everything; on brings the printer back after the reset
    // time with every setting at its power-on value.
    void PowerOff(uint32_t now);
    void PowerOn(uint32_t now);

    // What the printer sends on its own.
    // The power notice frame 3B code 00 (code 0x30 or 0x31).
    void SendPowerNotice(uint8_t code, uint32_t now);
    // An answer frame: body (header 0x37 or 0x5F, identifier, data) and the 00 terminator. A frame
    // 37 70/71/72 41 ... waits for the host's acknowledge byte.
    void SendAnswerFrame(const std::vector<uint8_t>& body, uint32_t now);
    // Bytes as they are (garbage, stray bytes).
    void SendRaw(const std::vector<uint8_t>& bytes, uint32_t now);

    // Scripting.
    void SetPrintDelay(uint32_t ms) { printDelayMs_ = ms; }
    // The time each printed line (LF, ESC d n per line) takes; 0 by default.
    void SetLineTime(uint32_t ms) { lineMs_ = ms; }
    void SetResetTime(uint32_t ms) { resetMs_ = ms; }
    // The buffer size and the free space below which the printer reports busy; drops what it holds.
    void SetReceiveBuffer(size_t size, size_t busyMargin);
    // A printer whose reset input is not wired: DTR changes nothing.
    void SetIgnoresDtr(bool ignores) { ignoresDtr_ = ignores; }
    // Nothing leaves the printer (status blocks, answers, flow control bytes); it still takes input.
    void SetSilent(bool silent) { silent_ = silent; }
    // GS r requests are taken but not answered.
    void SetStatusRequestsSilent(bool silent) { statusRequestsSilent_ = silent; }
    // Only the next `count` DLE EOT requests are answered (negative: all).
    void LimitDleEotAnswers(int count) { dleEotLeft_ = count; }
    // The memory switch digits ('0'/'1', switch 1 first) and a customised setting's value.
    void SetMemorySwitches(const std::string& digits) { memorySwitches_ = digits; }
    void SetCustomSetting(uint8_t number, uint32_t value);

    // Faults on what the printer sends.
    // Every output leaves in pieces of `bytes` bytes (0: whole), each `gapMs` after the one before.
    void SetOutputSplit(size_t bytes, uint32_t gapMs = 0) {
        splitBytes_ = bytes;
        splitGapMs_ = gapMs;
    }
    // The next status block carries an XOFF after its byte `after` (1..3).
    void XoffInsideNextStatus(int after) { xoffAfter_ = after; }

    // What the tests inspect.
    const Condition& condition() const { return condition_; }
    // The status block as it stands now, the first byte lowest.
    uint32_t StatusBlock() const;
    bool Offline() const;
    uint8_t asbKinds() const { return asbKinds_; }               // GS a n as last taken (0 at power-on)
    uint8_t paperSensorsToStop() const { return stopSensors_; }  // ESC c 4 n
    bool selected() const { return selected_; }                  // ESC = n, bit 0
    const std::vector<TakenCommand>& commands() const { return commands_; }
    // Commands taken that begin with these bytes.
    size_t Count(const std::vector<uint8_t>& prefix) const;
    const std::vector<DrawerKick>& kicks() const { return kicks_; }
    // The text that reached the paper, lines ended by '\n'; cuts() the paper cuts.
    const std::string& printed() const { return printed_; }
    int cuts() const { return cuts_; }
    const std::vector<Refused>& refused() const { return refused_; }
    // Forgets the refusals so far: for a test that provoked them and has looked at them.
    void ClearRefusals() { refused_.clear(); }
    // A text for test failures: every refusal with its bytes.
    std::string DescribeRefusals() const;
    size_t bufferedBytes() const { return rx_.size(); }
    bool busy() const { return busy_; }
    int acks() const { return acks_; }
    int acksAwaited() const { return acksAwaited_; }
    int resets() const { return resets_; }
    bool hostDtr() const { return hostDtr_; }  // the host's DTR as last seen
    bool Resetting(uint32_t now) const;

  private:
    struct Pending {
        uint32_t due;
        LineOutput out;
    };

    void Work(uint32_t now);
    // The length of the command at the front of the buffer, 0 while it is incomplete; `bulk` the
    // image bytes that follow it, passed without being kept.
    size_t CommandLength(bool& known, size_t& bulk) const;
    void Execute(const std::vector<uint8_t>& command, uint32_t now);
    void UserSetup(const std::vector<uint8_t>& command, uint32_t now);
    void ScanRealTime(uint8_t byte, uint32_t now);
    void AnswerDleEot(uint8_t n, uint32_t now);
    void Print(uint8_t byte, uint32_t now);
    void Kick(const std::vector<uint8_t>& command, uint32_t now);
    void Change(bool Condition::*field, bool value, uint32_t now);
    // A change of the physical world from outside, and its effect (the status block it sends).
    void ChangeCondition(Condition next, uint32_t now);
    void ApplyCondition(Condition next, uint32_t now);
    void SendStatus(uint32_t now);
    void UpdateFlow(uint32_t now);
    void EnterReset(uint32_t now);
    void DropSettings();
    void Refuse(Refusal reason, std::vector<uint8_t> bytes, uint32_t now);
    void SetModem(uint8_t modem, uint32_t due);
    // Queues bytes for `due` behind everything due no later, with the scripted split.
    void Emit(std::vector<uint8_t> bytes, uint32_t due);
    void Queue(LineOutput out, uint32_t due);
    // Ends a reset whose time has come and works on what the buffer holds.
    void Settle(uint32_t now);
    // Powered and out of reset: the printer takes bytes and sends.
    bool Live() const { return powered_ && !resetting_; }

    Condition condition_;
    std::deque<uint8_t> rx_;  // the receive buffer
    size_t bufferSize_ = kDefaultBufferSize;
    size_t busyMargin_ = kDefaultBusyMargin;
    size_t skip_ = 0;         // bulk data still to pass (image bytes) of the command just taken
    int nvImagesLeft_ = 0;    // FS q: image headers still to come
    uint8_t realTime_ = 0;    // bytes of DLE EOT seen so far (0..2)
    uint32_t heldUntil_ = 0;  // printing: nothing behind is worked on before this time
    bool held_ = false;

    std::deque<Pending> out_;
    uint8_t modem_ = kCts | kDsr;      // as queued
    uint8_t modemSeen_ = kCts | kDsr;  // as taken by the host
    bool busy_ = false;

    bool powered_ = true;
    bool hostDtr_ = false;
    bool ignoresDtr_ = false;
    bool resetting_ = false;
    bool resetHeld_ = false;  // DTR went down and has not come up again
    bool resetDue_ = false;   // the reset ends at resetEndAt_
    uint32_t resetEndAt_ = 0;
    uint32_t resetMs_ = kDefaultResetMs;
    int resets_ = 0;

    uint8_t asbKinds_ = 0;
    uint8_t stopSensors_ = 0;
    bool selected_ = true;
    std::string memorySwitches_ = "00000000";
    std::vector<std::pair<uint8_t, uint32_t>> customSettings_;

    uint32_t printDelayMs_ = kDefaultPrintDelayMs;
    uint32_t lineMs_ = 0;
    bool silent_ = false;
    bool statusRequestsSilent_ = false;
    int dleEotLeft_ = -1;
    size_t splitBytes_ = 0;
    uint32_t splitGapMs_ = 0;
    int xoffAfter_ = 0;

    std::vector<TakenCommand> commands_;
    std::vector<DrawerKick> kicks_;
    std::string printed_;
    int cuts_ = 0;
    std::vector<Refused> refused_;
    int acks_ = 0;
    int acksAwaited_ = 0;
};

}  // namespace escsim
