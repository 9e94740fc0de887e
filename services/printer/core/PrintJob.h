// Print jobs under assembly: the packets of one method call, built from the interpreter's lines and
// commands, packed for the printer, and turned into the protocol engine's requests.
//
// A packet under assembly has the wire layout of PrinterPacket.h, with byte 1 holding assembly flags
// until the engine writes its sequence number there:
//   [N = data + 4][flags][command][data length or argument][data...][0, reserved for the check byte]
// A raw packet (byte 0 is 0) is a bit-image line and carries no flags; one whose byte 1 is 0 as well
// becomes a marker request.
//
// Every operation keeps each packet within kMaxPacketData data bytes. Where the printed result can be
// kept in more packets (the printer ends lines only at CR and LF bytes, not at packet ends), the bytes
// that do not fit go into a packet of their own, in order. Memory running short surfaces as
// std::bad_alloc; the caller answers 111, and the list, owning its packets, frees them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "services/printer/core/PrinterProfile.h"
#include "services/printer/core/ProtocolEngine.h"
#include "services/printer/core/SidewaysMatrix.h"
#include "services/printer/core/StationText.h"
#include "services/printer/core/ThermalLineBuilder.h"

namespace printer {

using PacketList = std::vector<std::vector<uint8_t>>;

// Assembly flags in byte 1; they never reach the printer.
namespace jobflag {
constexpr uint8_t kLineCount = 0x07;    // printed lines in the packet
constexpr uint8_t kEndsWithCr = 0x10;   // the last data byte is the CR that ended the last line
constexpr uint8_t kOwnLineFeed = 0x20;  // the last line was ended by a line feed of its own
constexpr uint8_t kDoubleHigh = 0x40;   // a line with double-height characters
constexpr uint8_t kJoinNext = 0x80;     // a sideways row that prints together with the next one
}  // namespace jobflag

// Most printed lines one packet carries after merging.
constexpr uint8_t kMaxMergedLines = 5;
// The command that stands for an empty job on BrelDot printers (cmd::kFiller on all others).
constexpr uint8_t kFillerBrelDot = 0xE8;

// Spaces in front of a line of columns print columns for its alignment on a line of lineChars.
int64_t AlignmentPadding(Alignment alignment, int32_t lineChars, int32_t columns);

// Appends the packet of one thermal line: padding by its alignment against lineChars, a CR when the
// text ended mid-line, and the flags. Padding that would take the packet over its data limit is
// shortened; a line that does not fit with its CR answers 106, as an over-long line does.
int32_t EmitThermalLine(const ThermalLine& line, int32_t lineChars, uint8_t command, PacketList& list);

// Collects what the thermal line builder hands on into a list: lines as line packets for the
// station's print command, commands as command packets.
class PacketSink final : public ThermalSink {
  public:
    PacketSink(const StationText& station, PacketList& list) : station_(station), list_(list) {}
    int32_t Line(const ThermalLine& line) override;
    int32_t Command(uint8_t command, std::optional<uint8_t> argument) override;

  private:
    const StationText& station_;
    PacketList& list_;
};

// Appends count command packets (none below 1, at most 255: a feed never takes more).
void AppendCommandPackets(PacketList& list, uint8_t command, std::optional<uint8_t> argument, int32_t count);

struct TextJob {
    int32_t result = 0;  // 0, or the interpreter's result; then packets is empty
    PacketList packets;
};

// One station's text on a thermal printer: its lines and commands, with the CR before double-height
// lines. currentFont as for BuildThermalLines.
TextJob BuildThermalTextJob(const StationText& station, const uint8_t* text, size_t size, int32_t& currentFont);

// Puts a CR in front of every double-height line of the command: by turning the ending of a plain
// line just before it into a CR and joining the two, or else by a leading CR.
void PrefixDoubleHeightLines(PacketList& list, uint8_t command);

// Ends the last line of the command with a line feed of its own (a final CR becomes the LF).
void AddTrailingLineFeed(PacketList& list, uint8_t command);

// Packs runs of consecutive line packets of the command into packets of at most kMaxPacketData data
// bytes and kMaxMergedLines lines. Any other packet ends a run.
void MergeLines(PacketList& list, uint8_t command);

// A job always has a request, and so a completion: an empty list gets the filler command.
void AddFillerIfEmpty(PacketList& list, const PrinterModel& model);

// Dot-impact two-station jobs (command 0x83 or 0x86). A two-station line packet carries
// [length 1][data 1][length 2][data 2]; when the two halves do not fit one packet, the line goes as
// two single-station packets, the receipt's or slip's first, then the journal's.
//
// Doubles the data of every packet of the command, so that both stations print it.
void DuplicateStationData(PacketList& list, uint8_t command);
// Walks the receipt's or slip's half and the journal's half together into one list, pairing their
// lines and feeds into two-station packets; stationList receives the job, journalList is emptied.
void CombineStationLists(PacketList& stationList, PacketList& journalList, uint8_t command);

// Sideways printing: one packet per pair of columns of the matrix, each row's two cells with the mode
// changes between them, for the station's print command. Answers 111, and appends nothing, when a
// column pair does not fit one packet (a matrix wider than the printer takes).
int32_t BuildSidewaysRows(const StationText& station, const SidewaysMatrix& matrix, PacketList& list);
// Joins each row packet flagged kJoinNext with the row after it; a flagged row without a partner gets
// a CR more. Two rows that do not fit one packet stay two packets in order.
void JoinFlaggedRows(PacketList& list, uint8_t command);

// Whom a job's requests are for.
struct JobTarget {
    int32_t station = 0;
    int32_t outputId = 0;
    char type = rtype::kSync;
    uint64_t job = 0;
    bool dbcsMode = false;
    int32_t lineWidth = 0;  // the station's line width in dots, for raw bit-image lines
};

// Bytes of a raw request for a station line width in dots (300 counts as 400).
size_t RawRequestLength(int32_t lineWidth);

// The requests of a job, in order: framed packets cut to N + 1 bytes with the flags cleared, raw
// packets cut or padded with blank columns to the raw length, and raw packets whose byte 1 is 0 as
// markers. The last request closes the job; in DbcsMode, the image packets of an asynchronous job
// carry the retry markers of their group. An empty list gives no request (the caller answers 106).
std::vector<Request> JobRequests(PacketList&& packets, const JobTarget& target);

}  // namespace printer
