// User-defined characters (DirectIO 12): the checks of a character file, and the packets that
// download its characters to the printer or clear them there. The file is read by the caller.
//
// Thermal printers take a file of 24-dot or 16-dot characters (little-endian):
//   [0] file length (2 bytes)  [2] count 1..188  [3] dot size, 24 or 16  [4] the dot size again
//   [16] count records: [row][cell][pattern, 72 bytes for 24 dots or 32 for 16]
// The printer's user rows are 0x29 and 0x2A with cells 0x21..0x7E, on AsianThermal 0xAD and 0xAE
// with cells 0xA1..0xFE; a record whose row and cell both lie outside them is not downloaded.
// Dot-impact printers take a file of 2530 or 2194 bytes whose data from offset 512 hold 56
// characters of 18 (or 15) 16-bit columns behind a word giving their length.
//
// Packets come in the assembly layout of PrintJob.h:
//   thermal:    [N = records + 5][0][0xC2, 0xC4 in the last][0x24 or 0x16][records length][records][0]
//   dot impact: [220, 76 in the tenth][0][0xE8][216, 72][6 characters of 36 bytes, 2 in the tenth][0]
// Memory running short surfaces as std::bad_alloc; the caller answers 111.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "services/printer/core/PrintJob.h"
#include "services/printer/core/PrinterProfile.h"

namespace printer {

namespace download {
constexpr uint8_t kNext = 0xC2;   // thermal: a download packet with more to come
constexpr uint8_t kLast = 0xC4;   // thermal: the last packet of a download or a clear
constexpr uint8_t kDot = 0xE8;    // dot impact: a download packet
constexpr uint8_t kDots24 = 0x24;
constexpr uint8_t kDots16 = 0x16;
}  // namespace download

// The longest character file any printer takes; a reader need not read further.
constexpr size_t kMaxCharacterFileLength = 13928;

enum class CharacterForm { kNone, kThermal24, kThermal16, kDot36, kDot30 };

struct CharacterFile {
    // 0; 111 when fewer bytes came than the file's length; 207 for a file of a wrong length or header.
    int32_t result = 0;
    CharacterForm form = CharacterForm::kNone;
    std::vector<uint8_t> bytes;  // thermal: the whole file; dot impact: the data from offset 512
};

// Checks a character file for the model. fileLength is the length the file system gives; bytes are
// what was read from the file's start, at most fileLength of them count. The length is checked
// before the bytes, so a reader may stop at kMaxCharacterFileLength.
CharacterFile LoadCharacterFile(PrinterModel model, uint64_t fileLength, std::vector<uint8_t> bytes);

// Appends the download of a loaded file. Thermal: the records that address a user row or cell, up
// to 3 (24 dots) or 7 (16 dots) a packet, however many others lie between them; nothing when there
// are none. Dot impact: ten packets, each character's columns filtered so that no dot fires in two
// adjacent columns. The counts are bounded by the bytes there are, whatever the file says.
void BuildCharacterPackets(const CharacterFile& file, PrinterModel model, PacketList& list);

// Appends the packets that clear the downloaded characters: thermal, which 1 the 24-dot ones, 2 the
// 16-dot ones, 3 both, each size ending with its own 0xC4 packet; dot impact, any which 1..3, the
// download with blank characters. 106, and nothing appended, for another which.
int32_t BuildCharacterClear(PrinterModel model, int32_t which, PacketList& list);

}  // namespace printer
