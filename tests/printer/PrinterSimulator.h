// The device side of the printer's packet protocol, as a thermal or dot-impact printer speaks it:
// portable, so native tests drive it against the protocol engine with a manual clock, and the Windows
// simulator serves it on a serial line. It sits at the write boundary: one write is one request.
// It is as strict as the printer: a packet with a wrong check byte or sequence number is refused as
// a communication error, one with a command the printer does not know or a length byte that does
// not fit its command as a command error; nothing of a refused packet is done. It answers every
// packet in order, keeps sensors and counters, records what each station printed, and can be
// scripted to misbehave.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace printersim {

enum class Kind { kThermal, kDotImpact };

enum class Station { kReceipt, kJournal, kSlip };

struct Feed {
    size_t afterLine;  // the lines the station had printed before it
    int lines;
};

// What one station printed, in order: only what the printer did, not what it refused.
struct Paper {
    // The data of each print packet as it came: line ends and in-band mode codes kept.
    std::vector<std::vector<uint8_t>> data;
    // The printed lines without their ends and without the mode codes 0x1E, 0x1B, 0x0F, 0x0E and
    // 0x07. CR, LF and CR LF each end a line; data after the last end is a line of its own (dot-impact
    // lines carry no end, and an overprinted bold line shows twice).
    std::vector<std::string> lines;
    std::vector<Feed> feeds;   // feed commands
    std::vector<size_t> cuts;  // each as the lines printed before it
};

struct Sensors {
    bool coverOpen = false;
    bool jrnEmpty = false, jrnNearEnd = false;
    bool recEmpty = false, recNearEnd = false;
    bool jrnHeadHot = false, recHeadHot = false;
    int slip = 3;  // dot impact, bits 0..1: 0/1 no slip, 2 near end, 3 slip present
};

// What the printer would not take. Every refusal is a host fault unless a test asked for it.
enum class Refusal {
    kCheckByte,  // a write that is not one whole packet, or a wrong check byte
    kSequence,   // a packet out of order
    kCommand,    // a command this kind of printer does not know, or an argument that does not fit
};
struct Refused {
    uint32_t at = 0;
    Refusal reason = Refusal::kCheckByte;
    std::vector<uint8_t> bytes;  // the whole write
};
const char* RefusalName(Refusal reason);

struct Received {
    bool raw = false;
    bool checkOk = true;
    bool sequenceOk = true;
    uint8_t sequence = 0;
    uint8_t command = 0;
    std::vector<uint8_t> bytes;  // the whole write
};

class PrinterSimulator {
  public:
    explicit PrinterSimulator(Kind kind) : kind_(kind) {}

    // One host write, at time now (milliseconds). The printer works through its writes in order
    // and, after an error answer, drops what it had not yet done (the host sends it again).
    void OnWrite(const uint8_t* data, size_t size, uint32_t now);
    // Works through the writes and answers due by now (each takes the answer delay).
    std::vector<uint8_t> TakeOutput(uint32_t now);

    Sensors& sensors() { return sensors_; }
    // A thermal printer refuses print, feed and cut commands for a station without paper (class 0x50
    // with its sensor bits). On a dot-impact printer the slip station reads as without slip.
    void SetPaperEmpty(Station station, bool empty);
    void SetCoverOpen(bool open) { sensors_.coverOpen = open; }
    const Paper& printed(Station station) const { return paper_[static_cast<int>(station)]; }
    const std::vector<Received>& received() const { return received_; }
    int checkErrors() const { return checkErrors_; }
    // Packets whose number is not the one the printer expects: it counts on from power on and
    // restarts at 0 only after its own reset or initialisation and after a reset or national-set
    // command. A reset command may also carry 0. A restart missing or one too many counts here.
    int sequenceErrors() const { return sequenceErrors_; }
    // Packets refused as commands: unknown to this kind of printer, or with an argument or a data
    // length byte that does not fit the command.
    int commandErrors() const { return commandErrors_; }
    // Each refused write, counted above.
    const std::vector<Refused>& refused() const { return refused_; }
    // A text for test failures: every refusal with its bytes.
    std::string DescribeRefusals() const;
    // Forgets the refusals so far: for a test that provoked them and has looked at them.
    void ClearRefusals() { refused_.clear(); }
    int linesPrinted() const { return lines_; }
    int cuts() const { return cuts_; }
    int resets() const { return resets_; }
    // The maintenance counters in the printer's memory (indexes 15..19 of the statistics), and how
    // often the host wrote or cleared them.
    uint32_t counter(size_t i) const { return counters_[i]; }
    int counterWrites() const { return counterWrites_; }
    int counterClears() const { return counterClears_; }
    // Stored-bitmap blocks and user-character packets taken, and the stored bitmaps (bit k: number k).
    int bitmapBlocks() const { return bitmapBlocks_; }
    int characterPackets() const { return characterPackets_; }
    uint32_t storedBitmaps() const { return storedBitmaps_; }

    // Scripted faults.
    void SetSilent(bool silent) { silent_ = silent; }
    void SetAnswerDelay(uint32_t ms) { delay_ = ms; }
    // A thermal printer without the narrow font refuses the print mode that selects it.
    void SetNarrowFont(bool present) { narrowFont_ = present; }
    // The next answer arrives with a stray byte before it.
    void ShiftNextAnswer() { shiftNext_ = true; }
    // The next answer carries a wrong sequence number.
    void WrongSequenceNext() { wrongSequenceNext_ = true; }
    // The answer after `skip` more answers has this class and detail instead of its own.
    void FailNext(uint8_t cls, uint8_t detail, int skip = 0);
    // An answer nobody asked for: class 0x60 (initialised) or 0x70 (reset), sent at once.
    void SendUnsolicited(uint8_t cls, uint32_t now);
    // Power fails: the printer forgets everything and says nothing. On return it announces itself
    // with an initialised answer.
    void PowerFail();
    void PowerReturn(uint32_t now);

  private:
    struct In {
        uint32_t at;
        std::vector<uint8_t> bytes;
    };
    void Process(const std::vector<uint8_t>& bytes, uint32_t now);
    struct Out {
        uint32_t due;
        std::vector<uint8_t> bytes;
    };
    void Answer(uint8_t cls, uint8_t sequence, uint8_t detail, uint32_t now, std::vector<uint8_t> extra = {});
    uint8_t SensorDetail() const;
    // Whether this kind of printer knows the command of the framed packet in that shape.
    bool Understands(const Received& r) const;
    void Execute(const Received& r, uint32_t now);
    void DropUndone();  // after an error answer
    // The printer's station bits (1 receipt, 2 journal, 4 slip) a command prints, feeds or cuts on.
    uint8_t StationsOf(uint8_t command) const;
    bool WithoutPaper(uint8_t stations) const;
    void Record(uint8_t command, const uint8_t* packet, size_t size);
    void Refuse(Refusal reason, const std::vector<uint8_t>& bytes, uint32_t now);

    Kind kind_;
    Sensors sensors_;
    std::vector<Received> received_;
    std::vector<Refused> refused_;
    std::deque<In> in_;
    std::deque<Out> out_;
    bool failedAnswer_ = false;
    int failSkip_ = 0;
    uint8_t expected_ = 0;  // the sequence number of the next packet
    int checkErrors_ = 0, sequenceErrors_ = 0, commandErrors_ = 0, lines_ = 0, cuts_ = 0, resets_ = 0;
    bool silent_ = false, powered_ = true, shiftNext_ = false, wrongSequenceNext_ = false;
    bool failNext_ = false;
    uint8_t failClass_ = 0, failDetail_ = 0;
    uint32_t delay_ = 0;
    bool narrowFont_ = true;
    int counterWrites_ = 0, counterClears_ = 0;
    int bitmapBlocks_ = 0, characterPackets_ = 0;
    uint32_t storedBitmaps_ = 0;
    Paper paper_[3];                                   // by Station
    uint32_t counters_[5] = {1200, 340, 0, 15, 5000};  // kept across resets, as in non-volatile memory
};

}  // namespace printersim
