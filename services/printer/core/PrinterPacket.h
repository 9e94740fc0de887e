// Packets to the printer and its two-byte answers.
//   packet: [N][sequence 0..15][command][argument or data length][data...][XOR of bytes 0..N-1]
//   raw request: [0][print command][column bytes...], written as it stands
//   answer: [0 | class | sequence][0x80 | detail]
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace printer {

namespace cmd {
constexpr uint8_t kPrintReceipt = 0x81;
constexpr uint8_t kPrintJournal = 0x82;
constexpr uint8_t kPrintRecJrn = 0x83;
constexpr uint8_t kPrintSlip = 0x84;
constexpr uint8_t kPrintJrnSlp = 0x86;
constexpr uint8_t kDotMode88 = 0x88;  // dot impact: DirectIO 0
constexpr uint8_t kDotMode90 = 0x90;  // dot impact: DirectIO 1
constexpr uint8_t kBarCode = 0x99;
constexpr uint8_t kFeedReceipt = 0xA1;
constexpr uint8_t kFeedJournal = 0xA2;
constexpr uint8_t kFeedRecJrn = 0xA3;
constexpr uint8_t kStationFormat = 0xA4;  // dot impact: slip feed
constexpr uint8_t kPrintMode = 0xA6;      // dot impact: journal and slip feed
constexpr uint8_t kNationalSet = 0xA7;
constexpr uint8_t kCutStamp = 0xA8;
constexpr uint8_t kCut = 0xB0;
constexpr uint8_t kDotFeedB9 = 0xB9;  // dot impact: receipt, DirectIO 9
constexpr uint8_t kDotFeedBA = 0xBA;  // dot impact: journal, DirectIO 10
constexpr uint8_t kStoredBitmap = 0xC1;
constexpr uint8_t kSlipOpen = 0xC2;     // dot impact: open the slip jaw; thermal: character download
constexpr uint8_t kSlipClose = 0xC4;    // dot impact: close the slip jaw; thermal: last download packet
constexpr uint8_t kSlipRelease = 0xC8;  // BrelDot and AsianDot: open the slip for removal
constexpr uint8_t kReset = 0xE1;
constexpr uint8_t kHealthProbe = 0xE2;
constexpr uint8_t kSlipPoll = 0xE4;
constexpr uint8_t kCounters = 0xE8;
constexpr uint8_t kFiller = 0xF0;
}  // namespace cmd

namespace answer {
constexpr uint8_t kDone = 0x00;
constexpr uint8_t kError = 0x10;
constexpr uint8_t kInformation = 0x20;
constexpr uint8_t kCounters = 0x30;
constexpr uint8_t kErrorNoDetail = 0x40;
constexpr uint8_t kCondition = 0x50;
constexpr uint8_t kInitialised = 0x60;
constexpr uint8_t kReset = 0x70;
}  // namespace answer

// Most data bytes one packet carries (the length byte N is data + 4 and must fit in a byte).
constexpr size_t kMaxPacketData = 251;

uint8_t CheckByte(const uint8_t* bytes, size_t count);

std::vector<uint8_t> MakeCommand(uint8_t command);
std::vector<uint8_t> MakeCommandArg(uint8_t command, uint8_t argument);
// Empty when the data does not fit one packet.
std::vector<uint8_t> MakeDataPacket(uint8_t command, const uint8_t* data, size_t size);
std::vector<uint8_t> MakeRaw(uint8_t printCommand, const uint8_t* columns, size_t size);

// What a request buffer is.
enum class PacketForm { kMarker, kRaw, kFramed, kMalformed };
PacketForm FormOf(const std::vector<uint8_t>& packet);

// Writes the sequence number and the check byte into a framed packet. False when the buffer is
// shorter than its length byte says.
bool FramePacket(std::vector<uint8_t>& packet, uint8_t sequence);

// The command of a request buffer: 0 for raw, marker or malformed.
uint8_t CommandOf(const std::vector<uint8_t>& packet);

struct Answer {
    uint8_t b0 = 0;
    uint8_t b1 = 0x80;
    uint8_t Class() const { return b0 & 0x70; }
    uint8_t Sequence() const { return b0 & 0x0F; }
    uint8_t Detail() const { return b1 & 0x7F; }
    static Answer Make(uint8_t cls, uint8_t sequence, uint8_t detail) {
        return Answer{static_cast<uint8_t>((cls & 0x70) | (sequence & 0x0F)),
                      static_cast<uint8_t>(0x80 | detail)};
    }
};

// The byte pair is an answer's shape: bit 7 clear in the first, set in the second.
inline bool IsAnswerShape(uint8_t first, uint8_t second) {
    return !(first & 0x80) && (second & 0x80);
}

}  // namespace printer
