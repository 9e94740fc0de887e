#include "tests/printer/PrinterSimulator.h"

#include <algorithm>

#include "tests/sim/core/RefusalText.h"

namespace printersim {

namespace {
constexpr uint8_t kNationalSet = 0xA7;
constexpr uint8_t kCutStamp = 0xA8;
constexpr uint8_t kCut = 0xB0;
constexpr uint8_t kReset = 0xE1;

// The printer's station bits.
constexpr uint8_t kReceipt = 1, kJournal = 2;

bool IsPrint(uint8_t c) {
    return c == 0x81 || c == 0x82 || c == 0x83 || c == 0x84 || c == 0x86;
}

bool IsModeCode(uint8_t b) {
    return b == 0x1E || b == 0x1B || b == 0x0F || b == 0x0E || b == 0x07;
}

void AddLines(Paper& paper, const uint8_t* data, size_t size) {
    paper.data.emplace_back(data, data + size);
    std::string line;
    bool open = false;  // something printable since the last line end
    for (size_t i = 0; i < size; ++i) {
        const uint8_t b = data[i];
        if (b == 0x0D || b == 0x0A) {
            paper.lines.push_back(std::move(line));
            line.clear();
            open = false;
            if (b == 0x0D && i + 1 < size && data[i + 1] == 0x0A) ++i;  // CR LF ends one line
        } else if (!IsModeCode(b)) {
            line.push_back(static_cast<char>(b));
            open = true;
        }
    }
    if (open) paper.lines.push_back(std::move(line));
}

uint8_t Xor(const uint8_t* p, size_t n) {
    uint8_t x = 0;
    for (size_t i = 0; i < n; ++i) x ^= p[i];
    return x;
}

// What follows the command byte of a packet the printer knows.
enum class Shape : uint8_t {
    kUnknown,
    kNone,            // nothing
    kArgument,        // one byte
    kNoneOrArgument,  // nothing or one byte
    kData,            // a data length byte and that many bytes
    kDataOrNone,      // as kData, or nothing
    kCharacters,      // the dot size of the characters (0x16 or 0x24), then as kData
    kCounters,        // thermal counters: one byte, or 0x40 and twelve bytes of values
};

struct CommandShape {
    uint8_t command;
    Shape thermal;
    Shape dotImpact;
};

constexpr CommandShape kCommandShapes[] = {
    {0x81, Shape::kData, Shape::kData},     // print: receipt
    {0x82, Shape::kData, Shape::kData},     // journal
    {0x83, Shape::kUnknown, Shape::kData},  // receipt and journal
    {0x84, Shape::kUnknown, Shape::kData},  // slip
    {0x86, Shape::kUnknown, Shape::kData},  // journal and slip
    {0x88, Shape::kUnknown, Shape::kNone},  // dot-impact modes
    {0x90, Shape::kUnknown, Shape::kNone},
    {0x99, Shape::kData, Shape::kData},                      // bar code
    {0xA1, Shape::kNoneOrArgument, Shape::kNoneOrArgument},  // feeds
    {0xA2, Shape::kNoneOrArgument, Shape::kNoneOrArgument},
    {0xA3, Shape::kNoneOrArgument, Shape::kNoneOrArgument},
    {0xA4, Shape::kArgument, Shape::kNoneOrArgument},        // station format; dot impact: slip feed
    {0xA6, Shape::kNoneOrArgument, Shape::kNoneOrArgument},  // print mode; dot impact: feed
    {0xA7, Shape::kArgument, Shape::kUnknown},               // national character set
    {0xA8, Shape::kNoneOrArgument, Shape::kNoneOrArgument},  // cut and stamp
    {0xB0, Shape::kNone, Shape::kNone},                      // cut
    {0xB9, Shape::kUnknown, Shape::kNone},                   // reverse feeds
    {0xBA, Shape::kUnknown, Shape::kNone},
    {0xC1, Shape::kNoneOrArgument, Shape::kNoneOrArgument},  // stored bitmap
    {0xC2, Shape::kCharacters, Shape::kNone},                // character download; dot impact: slip jaw
    {0xC4, Shape::kCharacters, Shape::kNone},
    {0xC8, Shape::kData, Shape::kNone},            // bitmap download; dot impact: slip release
    {0xD0, Shape::kData, Shape::kData},            // image data
    {0xE1, Shape::kNone, Shape::kNone},            // reset
    {0xE2, Shape::kNone, Shape::kNone},            // health probe
    {0xE4, Shape::kNone, Shape::kNone},            // sensor poll
    {0xE8, Shape::kCounters, Shape::kDataOrNone},  // counters; dot impact: characters, filler
    {0xF0, Shape::kNone, Shape::kNone},            // filler
};

// The data length byte says what the packet's length says; a two-station packet may carry a second
// text behind the first, with its own length byte.
bool DataFits(uint8_t command, const uint8_t* p, size_t n) {
    if (n < 4) return false;
    if (p[3] == n - 4) return true;
    if (command != 0x83 && command != 0x86) return false;
    const size_t second = 4 + size_t{p[3]};
    return second < n && p[second] == n - second - 1;
}
}  // namespace

void PrinterSimulator::FailNext(uint8_t cls, uint8_t detail, int skip) {
    failNext_ = true;
    failSkip_ = skip;
    failClass_ = cls;
    failDetail_ = detail;
}

uint8_t PrinterSimulator::SensorDetail() const {
    uint8_t d = sensors_.coverOpen ? 0x20 : 0;
    if (kind_ == Kind::kThermal) {
        if (sensors_.jrnEmpty) d |= 0x01;
        if (sensors_.recEmpty) d |= 0x02;
        if (sensors_.jrnNearEnd) d |= 0x04;
        if (sensors_.recNearEnd) d |= 0x08;
    } else {
        d |= static_cast<uint8_t>(sensors_.slip & 3);
    }
    return d;
}

void PrinterSimulator::Answer(uint8_t cls, uint8_t sequence, uint8_t detail, uint32_t now,
                              std::vector<uint8_t> extra) {
    if (silent_ || !powered_) return;
    if (failNext_ && failSkip_-- <= 0) {
        failNext_ = false;
        cls = failClass_;
        detail = failDetail_;
        extra.clear();
    }
    if (cls == 0x10 || cls == 0x40 || cls == 0x50 || cls == 0x60) failedAnswer_ = true;
    if (wrongSequenceNext_) {
        wrongSequenceNext_ = false;
        sequence = (sequence + 5) & 0x0F;
    }
    Out o{now, {}};
    if (shiftNext_) {
        shiftNext_ = false;
        o.bytes.push_back(0x80 | 0x7F);  // a stray byte: bit 7 set where an answer starts
    }
    o.bytes.push_back(static_cast<uint8_t>((cls & 0x70) | (sequence & 0x0F)));
    o.bytes.push_back(static_cast<uint8_t>(0x80 | detail));
    o.bytes.insert(o.bytes.end(), extra.begin(), extra.end());
    out_.push_back(std::move(o));
}

const char* RefusalName(Refusal reason) {
    switch (reason) {
        case Refusal::kCheckByte:
            return "check byte";
        case Refusal::kSequence:
            return "sequence";
        case Refusal::kCommand:
            return "command";
    }
    return "?";
}

void PrinterSimulator::Refuse(Refusal reason, const std::vector<uint8_t>& bytes, uint32_t now) {
    switch (reason) {
        case Refusal::kCheckByte:
            ++checkErrors_;
            break;
        case Refusal::kSequence:
            ++sequenceErrors_;
            break;
        case Refusal::kCommand:
            ++commandErrors_;
            break;
    }
    refused_.push_back(Refused{now, reason, bytes});
}

std::string PrinterSimulator::DescribeRefusals() const {
    return simcore::DescribeRefusals(refused_, RefusalName);
}

void PrinterSimulator::OnWrite(const uint8_t* data, size_t size, uint32_t now) {
    if (!data || size == 0 || !powered_) return;
    in_.push_back(In{now, std::vector<uint8_t>(data, data + size)});
}

void PrinterSimulator::Process(const std::vector<uint8_t>& bytes, uint32_t now) {
    const uint8_t* data = bytes.data();
    const size_t size = bytes.size();
    Received r;
    r.bytes.assign(data, data + size);
    if (data[0] == 0) {
        r.raw = true;
        r.command = size > 1 ? data[1] : 0;
        received_.push_back(r);
        // A bit-image line is a print command and its columns.
        if (!IsPrint(r.command)) {
            Refuse(Refusal::kCommand, r.bytes, now);
            Answer(0x10, 0, 0x02, now);
            return;
        }
        if (WithoutPaper(StationsOf(r.command))) {
            Answer(0x50, 0, SensorDetail(), now);
            return;
        }
        Answer(0x00, 0, SensorDetail(), now);
        if (!failedAnswer_) ++lines_;
        return;
    }
    const size_t n = data[0];
    if (size != n + 1 || n < 3) {
        // A write that is not one whole packet: the printer cannot frame it and reports a check error.
        r.checkOk = false;
        Refuse(Refusal::kCheckByte, r.bytes, now);
        received_.push_back(r);
        Answer(0x10, size > 1 ? data[1] : 0, 0x01, now);
        return;
    }
    r.sequence = data[1] & 0x0F;
    r.command = data[2];
    r.checkOk = Xor(data, n) == data[n];
    // The numbering restarts at 0 only where the printer restarts it (power on, its own reset or
    // initialisation, after a reset or national-set command); the host may also start a reset
    // command itself at 0.
    r.sequenceOk = r.sequence == expected_ || (r.command == kReset && r.sequence == 0);
    expected_ = (r.sequence + 1) & 0x0F;
    received_.push_back(r);
    if (!r.checkOk || !r.sequenceOk) {
        // Garbled or out of order: nothing of it is done, and the host hears a communication error.
        Refuse(r.checkOk ? Refusal::kSequence : Refusal::kCheckByte, r.bytes, now);
        Answer(0x10, r.sequence, 0x01, now);
        return;
    }
    if (!Understands(r)) {
        Refuse(Refusal::kCommand, r.bytes, now);
        Answer(0x10, r.sequence, 0x02, now);
        return;
    }
    Execute(r, now);
}

bool PrinterSimulator::Understands(const Received& r) const {
    const uint8_t* p = r.bytes.data();
    const size_t n = r.bytes[0];
    for (const CommandShape& c : kCommandShapes) {
        if (c.command != r.command) continue;
        switch (kind_ == Kind::kThermal ? c.thermal : c.dotImpact) {
            case Shape::kUnknown:
                return false;
            case Shape::kNone:
                return n == 3;
            case Shape::kArgument:
                return n == 4;
            case Shape::kNoneOrArgument:
                return n == 3 || n == 4;
            case Shape::kData:
                return DataFits(r.command, p, n);
            case Shape::kDataOrNone:
                return n == 3 || DataFits(r.command, p, n);
            case Shape::kCounters:
                return n == 4 || (n == 16 && p[3] == 0x40);
            case Shape::kCharacters:
                return n >= 5 && (p[3] == 0x16 || p[3] == 0x24) && p[4] == n - 5;
        }
    }
    return false;
}

void PrinterSimulator::Execute(const Received& r, uint32_t now) {
    const uint8_t c = r.command;
    const uint8_t* d = r.bytes.data();
    const size_t n = r.bytes[0];
    if (c == kReset) {
        ++resets_;
        expected_ = 0;
        Answer(0x70, r.sequence, SensorDetail(), now);
        return;
    }
    if (sensors_.coverOpen && kind_ == Kind::kThermal) {
        Answer(0x50, r.sequence, SensorDetail(), now);
        return;
    }
    if (WithoutPaper(StationsOf(c))) {
        Answer(0x50, r.sequence, SensorDetail(), now);
        return;
    }
    if (kind_ == Kind::kThermal && (sensors_.jrnHeadHot || sensors_.recHeadHot) && (c == 0x81 || c == 0x82)) {
        Answer(0x50, r.sequence, sensors_.jrnHeadHot ? 0x04 : 0x08, now);
        return;
    }
    if (c == 0xA6 && kind_ == Kind::kThermal && !narrowFont_ && n == 4 && (d[3] & 0x02)) {
        Answer(0x10, r.sequence, 0x02, now);  // a command it does not know
        return;
    }
    // Stored bitmaps: a download ends with its 0xD0 block; printing one never stored is refused as
    // a command the printer cannot carry out.
    if ((c == 0xC8 || c == 0xD0) && n >= 6) {
        ++bitmapBlocks_;
        if (c == 0xD0) storedBitmaps_ |= 1u << (kind_ == Kind::kThermal ? (d[4] >> 6) & 3 : 0);
        Answer(0x00, r.sequence, SensorDetail(), now);
        return;
    }
    if (c == 0xC1 && kind_ == Kind::kThermal && n == 4 && !(storedBitmaps_ & (1u << (d[3] & 3)))) {
        Answer(0x10, r.sequence, 0x02, now);
        return;
    }
    if ((c == 0xC2 || c == 0xC4) && kind_ == Kind::kThermal && n > 4) {
        ++characterPackets_;
        Answer(0x00, r.sequence, SensorDetail(), now);
        return;
    }
    if (c == 0xE8 && kind_ == Kind::kThermal && n == 16 && d[3] == 0x40) {
        for (size_t i = 0; i < 4; ++i) {
            counters_[i] = (uint32_t{d[4 + 3 * i]} << 16) | (uint32_t{d[5 + 3 * i]} << 8) | d[6 + 3 * i];
        }
        ++counterWrites_;
        Answer(0x00, r.sequence, SensorDetail(), now);
        return;
    }
    if (c == 0xE8 && kind_ == Kind::kThermal && n == 4 && (d[3] & 0x3C) && !(d[3] & 0x03)) {
        for (size_t i = 0; i < 4; ++i) {
            if (d[3] & (0x04 << i)) counters_[i] = 0;
        }
        ++counterClears_;
        Answer(0x00, r.sequence, SensorDetail(), now);
        return;
    }
    if (c == 0xE8 && kind_ == Kind::kThermal && n == 4 && d[3] == 0x01) {
        std::vector<uint8_t> extra;
        for (uint32_t v : counters_) {
            extra.push_back(static_cast<uint8_t>(v >> 16));
            extra.push_back(static_cast<uint8_t>(v >> 8));
            extra.push_back(static_cast<uint8_t>(v));
        }
        Answer(0x30, r.sequence, 0x01, now, extra);
        return;
    }
    Answer(0x00, r.sequence, SensorDetail(), now);
    if (failedAnswer_) return;
    if (c == kNationalSet) expected_ = 0;
    if (c >= 0x81 && c <= 0x86) ++lines_;
    if (c == kCut || c == kCutStamp) ++cuts_;
    Record(c, d, r.bytes.size());
}

uint8_t PrinterSimulator::StationsOf(uint8_t c) const {
    if (IsPrint(c) || c == 0xA1 || c == 0xA2 || c == 0xA3) return c & 0x07;         // print, feed
    if (c == 0xA4 || c == 0xA6) return kind_ == Kind::kDotImpact ? (c & 0x07) : 0;  // dot impact: feed
    if (c == kCut || c == kCutStamp || c == 0xC1 || c == 0x99) return kReceipt;     // cut, bitmap, bar code
    return 0;
}

bool PrinterSimulator::WithoutPaper(uint8_t stations) const {
    return kind_ == Kind::kThermal &&
           (((stations & kReceipt) && sensors_.recEmpty) || ((stations & kJournal) && sensors_.jrnEmpty));
}

void PrinterSimulator::SetPaperEmpty(Station station, bool empty) {
    switch (station) {
        case Station::kReceipt:
            sensors_.recEmpty = empty;
            break;
        case Station::kJournal:
            sensors_.jrnEmpty = empty;
            break;
        case Station::kSlip:
            sensors_.slip = empty ? 0 : 3;
            break;
    }
}

void PrinterSimulator::Record(uint8_t c, const uint8_t* packet, size_t size) {
    const uint8_t stations = StationsOf(c);
    for (int i = 0; i < 3; ++i) {
        if (!(stations & (1 << i))) continue;  // station bit i is Station i
        Paper& paper = paper_[i];
        if (IsPrint(c)) {
            const size_t length = size > 5 ? std::min<size_t>(packet[3], size - 5) : 0;
            // A two-station packet may carry [length 1][data 1][length 2][data 2]: the first half is
            // the receipt's or slip's, the second the journal's.
            const size_t second = 4 + length;
            if ((c == 0x83 || c == 0x86) && second + 1 < size - 1 && (1 << i) == kJournal) {
                const size_t length2 = std::min<size_t>(packet[second], size - 2 - second);
                AddLines(paper, packet + second + 1, length2);
                continue;
            }
            AddLines(paper, packet + 4, length);
        } else if (c == kCut || c == kCutStamp) {
            paper.cuts.push_back(paper.lines.size());
        } else if (c != 0xC1 && c != 0x99) {
            paper.feeds.push_back(Feed{paper.lines.size(), size > 4 ? packet[3] : 1});
        }
    }
}

std::vector<uint8_t> PrinterSimulator::TakeOutput(uint32_t now) {
    while (powered_ && !in_.empty() && static_cast<int32_t>(now - (in_.front().at + delay_)) >= 0) {
        const In in = std::move(in_.front());
        in_.pop_front();
        failedAnswer_ = false;
        Process(in.bytes, in.at + delay_);
        if (failedAnswer_) DropUndone();
    }
    std::vector<uint8_t> bytes;
    while (!out_.empty() && static_cast<int32_t>(now - out_.front().due) >= 0) {
        bytes.insert(bytes.end(), out_.front().bytes.begin(), out_.front().bytes.end());
        out_.pop_front();
    }
    return bytes;
}

void PrinterSimulator::DropUndone() {
    // The dropped packets were read off the line: their numbers count as seen.
    for (const In& in : in_) {
        const std::vector<uint8_t>& b = in.bytes;
        if (b[0] != 0 && b.size() == b[0] + 1u && b[0] >= 3) expected_ = (b[1] + 1) & 0x0F;
    }
    in_.clear();
}

void PrinterSimulator::SendUnsolicited(uint8_t cls, uint32_t now) {
    if (!powered_) return;
    in_.clear();  // the printer dropped what it had
    expected_ = 0;
    out_.push_back(Out{now, {static_cast<uint8_t>(cls & 0x70), static_cast<uint8_t>(0x80 | SensorDetail())}});
}

void PrinterSimulator::PowerFail() {
    powered_ = false;
    in_.clear();
    out_.clear();
    expected_ = 0;
}

void PrinterSimulator::PowerReturn(uint32_t now) {
    powered_ = true;
    SendUnsolicited(0x60, now);
}

}  // namespace printersim
