#include "services/printer/core/PrintJob.h"

#include <algorithm>
#include <iterator>

#include "services/printer/core/PrinterPacket.h"
#include "services/printer/core/TextBytes.h"

namespace printer {

namespace {

using Packet = std::vector<uint8_t>;

constexpr uint8_t kCr = inband::kCarriageReturn;
constexpr uint8_t kLf = inband::kLineFeed;
constexpr uint8_t kSidewaysBracket = 0x1D;  // opens and closes the cells of one sideways row

// The printer's station bits inside a print command.
constexpr uint8_t kBitReceipt = 0x01;
constexpr uint8_t kBitJournal = 0x02;
constexpr uint8_t kBitSlip = 0x04;

// Image data of an AsianDot raster text line, which the retry markers group.
constexpr uint8_t kImageData = 0xD0;

// Wider than any printer's line; bounds the profile's value before a raw line is sized by it.
constexpr int32_t kMaxRawLineWidth = 4096;

// A data packet of the command in the assembly layout: N = data + 4, N + 1 bytes.
bool IsLinePacket(const Packet& p, uint8_t command) {
    return p.size() >= 5 && p[2] == command && p[0] >= 4 && p[3] == p[0] - 4 && p.size() == p[0] + size_t{1};
}

size_t DataSize(const Packet& p) { return p[3]; }
const uint8_t* Data(const Packet& p) { return p.data() + 4; }
uint8_t LastData(const Packet& p) { return DataSize(p) > 0 ? p[p.size() - 2] : 0; }
unsigned Lines(const Packet& p) { return p[1] & jobflag::kLineCount; }

uint8_t WithLines(uint8_t flags, unsigned lines) {
    return static_cast<uint8_t>((flags & ~jobflag::kLineCount) | std::min(lines, unsigned{jobflag::kLineCount}));
}

// The flags of a packet that took the lines of next behind its own: the ending is next's, the
// line counts add up, the rest accumulates.
uint8_t JoinedFlags(uint8_t first, uint8_t next, unsigned lines) {
    const uint8_t ending = jobflag::kEndsWithCr | jobflag::kOwnLineFeed | jobflag::kLineCount;
    return WithLines(static_cast<uint8_t>((first & ~ending) | (next & ~jobflag::kLineCount)), lines);
}

Packet NewLinePacket(uint8_t command, uint8_t flags, const uint8_t* data, size_t size) {
    Packet p = MakeDataPacket(command, data, size);  // callers keep size within the limit
    p[1] = flags;
    return p;
}

// Bytes before the reserved byte; byte 0 counts them. Only a single-station packet's data length
// (byte 3) counts them too.
void AppendBytes(Packet& p, const uint8_t* bytes, size_t size) {
    p.insert(p.end() - 1, bytes, bytes + size);
    p[0] = static_cast<uint8_t>(p[0] + size);
}

void AppendData(Packet& p, const uint8_t* data, size_t size) {
    AppendBytes(p, data, size);
    p[3] = static_cast<uint8_t>(p[3] + size);
}

void DropLastData(Packet& p) {
    p.erase(p.end() - 2);
    --p[0];
    --p[3];
}

bool Fits(size_t data) { return data <= kMaxPacketData; }

// Adds a line-ending byte behind the packet's data, or in a packet of its own right after it when
// the packet is full; the printer reads both alike.
void AppendEnding(PacketList& out, Packet&& p, uint8_t command, uint8_t byte, uint8_t flags, unsigned lines) {
    if (Fits(DataSize(p) + 1)) {
        AppendData(p, &byte, 1);
        p[1] = WithLines(static_cast<uint8_t>(p[1] | flags), Lines(p) + lines);
        out.push_back(std::move(p));
    } else {
        out.push_back(std::move(p));
        out.push_back(NewLinePacket(command, WithLines(flags, lines), &byte, 1));
    }
}

// Joins the double-height line r to the plain line q before it, q's ending turned into the CR that
// double height wants in front. False when q is no such line or the two do not fit one packet.
bool JoinToPlainLine(Packet& q, const Packet& r, uint8_t command) {
    if (!IsLinePacket(q, command) || (q[1] & jobflag::kDoubleHigh)) return false;
    const bool endsLf = (q[1] & jobflag::kOwnLineFeed) && LastData(q) == kLf;
    const bool endsCr = !endsLf && (q[1] & jobflag::kEndsWithCr) && LastData(q) == kCr;
    const size_t grow = endsLf || endsCr ? 0 : 1;
    if (!Fits(DataSize(q) + grow + DataSize(r))) return false;
    // A CR LF line keeps only its LF; that LF becomes the CR, so the line still ends where it did.
    if (endsLf) {
        q[q.size() - 2] = kCr;
    } else if (!endsCr) {
        AppendData(q, &kCr, 1);
    }
    q[1] = JoinedFlags(q[1], r[1], Lines(q) + Lines(r));
    AppendData(q, Data(r), DataSize(r));
    return true;
}

uint8_t StationOnly(uint8_t command) { return static_cast<uint8_t>(command & ~kBitJournal); }
uint8_t JournalOnly(uint8_t command) { return static_cast<uint8_t>(command & ~(kBitReceipt | kBitSlip)); }

// One line for both stations: a two-station packet [length 1][data 1][length 2][data 2] when the
// halves fit, else the receipt's or slip's packet, then the journal's.
void PutTwoStationLine(Packet&& station, Packet&& journal, PacketList& out) {
    const size_t journalBytes = 1 + DataSize(journal);
    if (Fits(DataSize(station) + journalBytes)) {
        AppendBytes(station, journal.data() + 3, journalBytes);
        out.push_back(std::move(station));
        return;
    }
    station[2] = StationOnly(station[2]);
    journal[2] = JournalOnly(journal[2]);
    out.push_back(std::move(station));
    out.push_back(std::move(journal));
}

// The walk's view of a position: 0 past the end, else the command of a framed packet; raw packets,
// markers and malformed packets of the print command are kOther and pair with nothing.
constexpr int kOther = 0x100;
int CommandAt(const PacketList& list, size_t at, uint8_t printCommand) {
    if (at >= list.size()) return 0;
    const uint8_t command = CommandOf(list[at]);
    if (command == 0 || (command == printCommand && !IsLinePacket(list[at], printCommand))) return kOther;
    return command;
}

void SetCommand(Packet& p, uint8_t command) {
    if (FormOf(p) == PacketForm::kFramed) p[2] = command;
}

// The group a raw text image packet opens, in DbcsMode: its first data byte names it.
std::optional<uint32_t> RetryGroupOf(const Packet& p) {
    if (!IsLinePacket(p, kImageData) || DataSize(p) == 0) return std::nullopt;
    const uint8_t v = Data(p)[0];
    const uint8_t kind = v & 0xE0;
    if ((v & 0x10) || kind == 0x00 || kind == 0xA0 || kind == 0xE0) return std::nullopt;
    const uint32_t group = v & 0x1F;
    return kRetryKeep | group | (group == 3 ? kRetryGroupEnd : 0);
}

// A packet as the engine takes it: framed ones with N + 1 bytes and no flags, raw ones of the raw
// length, markers empty.
void ToRequestForm(Packet& p, size_t rawLength) {
    if (p.empty()) return;
    if (p[0] == 0) {
        if (p.size() < 2 || p[1] == 0) {
            p.clear();
        } else {
            p.resize(rawLength, 0);  // blank columns complete a short last image line
        }
        return;
    }
    if (p.size() > p[0] + size_t{1}) p.resize(p[0] + size_t{1});
    if (p.size() >= 2) p[1] = 0;  // the engine writes the sequence number here
}

}  // namespace

int64_t AlignmentPadding(Alignment alignment, int32_t lineChars, int32_t columns) {
    const int64_t room = int64_t{lineChars} - columns;
    switch (alignment) {
        case Alignment::kCentred:
            return std::max<int64_t>(room / 2, 0);
        case Alignment::kRight:
            return std::max<int64_t>(room, 0);
        case Alignment::kAsPrinted:
            break;
    }
    return 0;
}

int32_t EmitThermalLine(const ThermalLine& line, int32_t lineChars, uint8_t command, PacketList& list) {
    if (!line.content && !line.cr && !line.lf) return 0;
    const bool addCr = !line.cr && !line.lf;  // the text ended mid-line
    const size_t body = line.data.size() + (addCr ? 1 : 0);
    if (!Fits(body)) return 106;
    const size_t padding = line.content
        ? static_cast<size_t>(std::min<int64_t>(AlignmentPadding(line.alignment, lineChars, line.columns),
                                                static_cast<int64_t>(kMaxPacketData - body)))
        : 0;
    uint8_t flags = 1;
    if (line.cr || addCr) flags |= jobflag::kEndsWithCr;
    if (line.lf) flags |= jobflag::kOwnLineFeed;
    if (line.content && line.doubleHeight) flags |= jobflag::kDoubleHigh;

    const size_t size = padding + body;
    Packet p;
    p.reserve(size + 5);
    p = {static_cast<uint8_t>(size + 4), flags, command, static_cast<uint8_t>(size)};
    p.insert(p.end(), padding, kSpace);
    p.insert(p.end(), line.data.begin(), line.data.end());
    if (addCr) p.push_back(kCr);
    p.push_back(0);
    list.push_back(std::move(p));
    return 0;
}

int32_t PacketSink::Line(const ThermalLine& line) {
    return EmitThermalLine(line, station_.lineChars, station_.PrintCommand(), list_);
}

int32_t PacketSink::Command(uint8_t command, std::optional<uint8_t> argument) {
    AppendCommandPackets(list_, command, argument, 1);
    return 0;
}

void AppendCommandPackets(PacketList& list, uint8_t command, std::optional<uint8_t> argument, int32_t count) {
    for (int32_t i = 0; i < std::min(count, 255); ++i) {
        list.push_back(argument ? MakeCommandArg(command, *argument) : MakeCommand(command));
    }
}

TextJob BuildThermalTextJob(const StationText& station, const uint8_t* text, size_t size, int32_t& currentFont) {
    TextJob job;
    PacketSink sink(station, job.packets);
    job.result = BuildThermalLines(station, text, text ? size : 0, currentFont, sink);
    if (job.result != 0) {
        job.packets.clear();
        return job;
    }
    PrefixDoubleHeightLines(job.packets, station.PrintCommand());
    return job;
}

void PrefixDoubleHeightLines(PacketList& list, uint8_t command) {
    PacketList out;
    out.reserve(list.size() + 1);
    for (Packet& r : list) {
        if (!IsLinePacket(r, command) || !(r[1] & jobflag::kDoubleHigh)) {
            out.push_back(std::move(r));
            continue;
        }
        if (!out.empty() && JoinToPlainLine(out.back(), r, command)) continue;
        if (Fits(DataSize(r) + 1)) {
            r.insert(r.begin() + 4, kCr);
            ++r[0];
            ++r[3];
            r[1] = WithLines(r[1], Lines(r) + 1);
        } else {
            out.push_back(NewLinePacket(command, WithLines(jobflag::kEndsWithCr, 1), &kCr, 1));
        }
        out.push_back(std::move(r));
    }
    list.swap(out);
}

void AddTrailingLineFeed(PacketList& list, uint8_t command) {
    const auto last = std::find_if(list.rbegin(), list.rend(),
                                   [command](const Packet& p) { return IsLinePacket(p, command); });
    if (last == list.rend()) return;
    Packet& p = *last;
    if (p[1] & jobflag::kOwnLineFeed) return;
    if ((p[1] & jobflag::kEndsWithCr) && LastData(p) == kCr) DropLastData(p);
    p[1] &= static_cast<uint8_t>(~jobflag::kEndsWithCr);
    if (Fits(DataSize(p) + 1)) {
        AppendData(p, &kLf, 1);
        p[1] |= jobflag::kOwnLineFeed;
    } else {
        list.insert(last.base(), NewLinePacket(command, jobflag::kOwnLineFeed, &kLf, 1));
    }
}

void MergeLines(PacketList& list, uint8_t command) {
    PacketList out;
    out.reserve(list.size());
    for (Packet& next : list) {
        if (!out.empty() && IsLinePacket(next, command) && IsLinePacket(out.back(), command)) {
            Packet& p = out.back();
            const unsigned lines = Lines(p) + Lines(next);
            if (Fits(DataSize(p) + DataSize(next)) && lines <= kMaxMergedLines) {
                p[1] = JoinedFlags(p[1], next[1], lines);
                AppendData(p, Data(next), DataSize(next));
                continue;
            }
        }
        out.push_back(std::move(next));
    }
    list.swap(out);
}

void AddFillerIfEmpty(PacketList& list, const PrinterModel& model) {
    if (!list.empty()) return;
    list.push_back(MakeCommand(model.variant == kVariantBrelDot ? kFillerBrelDot : cmd::kFiller));
}

void DuplicateStationData(PacketList& list, uint8_t command) {
    PacketList out;
    out.reserve(list.size());
    for (Packet& p : list) {
        if (!IsLinePacket(p, command)) {
            out.push_back(std::move(p));
            continue;
        }
        Packet copy = p;
        PutTwoStationLine(std::move(p), std::move(copy), out);
    }
    list.swap(out);
}

void CombineStationLists(PacketList& stationList, PacketList& journalList, uint8_t command) {
    const int line = command;
    const int feed = command | 0x20;
    const auto pairs = [line, feed](int code) { return code == line || code == feed || code == 0; };
    PacketList out;
    out.reserve(stationList.size() + journalList.size());
    size_t k = 0, j = 0;
    while (k < stationList.size() || j < journalList.size()) {
        const int b = CommandAt(stationList, k, command);
        const int d = CommandAt(journalList, j, command);
        if (b == d && b != kOther) {
            // The same line or command on both: one packet does for both stations.
            if (b == line) {
                PutTwoStationLine(std::move(stationList[k]), std::move(journalList[j]), out);
            } else {
                out.push_back(std::move(stationList[k]));
            }
            ++k;
            ++j;
        } else if (pairs(b)) {
            if (!pairs(d)) {
                out.push_back(std::move(journalList[j++]));
            } else if (b == line) {
                SetCommand(stationList[k], StationOnly(command));
                out.push_back(std::move(stationList[k++]));
            } else if (d == line) {
                SetCommand(journalList[j], JournalOnly(command));
                out.push_back(std::move(journalList[j++]));
            } else if (b == 0) {
                SetCommand(journalList[j], JournalOnly(static_cast<uint8_t>(feed)));
                out.push_back(std::move(journalList[j++]));
            } else {
                SetCommand(stationList[k], StationOnly(static_cast<uint8_t>(feed)));
                out.push_back(std::move(stationList[k++]));
            }
        } else {
            // A receipt feed facing the journal's two-station feed becomes one feed for both.
            if (b == cmd::kFeedReceipt && d == feed) {
                SetCommand(stationList[k], static_cast<uint8_t>(feed));
                ++j;
            }
            out.push_back(std::move(stationList[k++]));
        }
    }
    stationList.swap(out);
    journalList.clear();
}

int32_t BuildSidewaysRows(const StationText& station, const SidewaysMatrix& matrix, PacketList& list) {
    const size_t cells = static_cast<size_t>(std::max(matrix.lines, 0)) * static_cast<size_t>(std::max(matrix.chars, 0));
    if (matrix.cells.size() < cells || matrix.flags.size() < cells) return 111;
    const int32_t rows = std::clamp(matrix.usedLines, 0, std::max(matrix.lines, 0));
    const int32_t columns = std::clamp(matrix.widestCells + (matrix.widestCells & 1), 0, std::max(matrix.chars, 0));
    const bool thai = station.characterSet == 874;
    const uint8_t command = station.PrintCommand();

    PacketList packets;
    std::vector<uint8_t> data;
    for (int32_t column = 0; column < columns; column += 2) {
        data.clear();
        uint8_t flags = WithLines(jobflag::kEndsWithCr, 1);
        data.push_back(kSidewaysBracket);
        uint8_t previous = 0;
        for (int32_t row = 0; row < rows; ++row) {
            const uint8_t cell = matrix.Flags(row, column);
            AppendModeChanges(previous, cell, thai, data);
            if (cell & cellflag::kDoubleWide) flags |= jobflag::kJoinNext;
            data.push_back(matrix.Cell(row, column));
            // An odd row length leaves the last pair one cell short.
            data.push_back(column + 1 < matrix.chars ? matrix.Cell(row, column + 1) : kSpace);
            previous = cell;
        }
        AppendModeChanges(previous, 0, thai, data);
        data.push_back(kSidewaysBracket);
        data.push_back(kCr);
        if (!Fits(data.size())) return 111;
        packets.push_back(NewLinePacket(command, flags, data.data(), data.size()));
    }
    list.insert(list.end(), std::make_move_iterator(packets.begin()), std::make_move_iterator(packets.end()));
    return 0;
}

void JoinFlaggedRows(PacketList& list, uint8_t command) {
    PacketList out;
    out.reserve(list.size() + 1);
    for (size_t i = 0; i < list.size(); ++i) {
        Packet& p = list[i];
        if (!IsLinePacket(p, command) || !(p[1] & jobflag::kJoinNext)) {
            out.push_back(std::move(p));
            continue;
        }
        const bool partner = i + 1 < list.size() && IsLinePacket(list[i + 1], command) &&
                             !(list[i + 1][1] & jobflag::kJoinNext);
        if (!partner) {
            AppendEnding(out, std::move(p), command, kCr, jobflag::kEndsWithCr, 1);
            continue;
        }
        Packet& next = list[i + 1];
        // Rows too long for one packet stay two, which the printer reads byte for byte as one.
        if (Fits(DataSize(p) + DataSize(next))) {
            p[1] = JoinedFlags(p[1], next[1], Lines(p) + Lines(next));
            AppendData(p, Data(next), DataSize(next));
            ++i;
        }
        out.push_back(std::move(p));
    }
    list.swap(out);
}

size_t RawRequestLength(int32_t lineWidth) {
    const int32_t width = lineWidth == 300 ? 400 : lineWidth;
    return static_cast<size_t>(std::clamp(width, 0, kMaxRawLineWidth)) + 2;
}

std::vector<Request> JobRequests(PacketList&& packets, const JobTarget& target) {
    const size_t rawLength = RawRequestLength(target.lineWidth);
    const bool markers = target.dbcsMode && target.type == rtype::kAsync;
    std::vector<Request> requests;
    requests.reserve(packets.size());
    uint32_t marker = 0;
    for (size_t i = 0; i < packets.size(); ++i) {
        Request r;
        r.station = target.station;
        r.outputId = target.outputId;
        r.type = target.type;
        r.job = target.job;
        r.last = i + 1 == packets.size();
        r.packet = std::move(packets[i]);
        ToRequestForm(r.packet, rawLength);
        if (markers) {
            if (const std::optional<uint32_t> group = RetryGroupOf(r.packet)) marker = *group;
            r.retryMarker = marker;
            if (marker & kRetryGroupEnd) marker = 0;
        }
        requests.push_back(std::move(r));
    }
    packets.clear();
    return requests;
}

}  // namespace printer
