// One card as the remote keyboard unit reports it: the port server joins the track frames of a
// swipe into one frame (0x02, length, device 3, sequence, status, the track blocks, one last byte)
// and the MSR service turns its blocks into the record the event queue carries. Each block:
//   id      1 ISO track 1, 2 ISO track 2, 3 ISO track 3, 4 JIS-II; other ids name no track
//   status  0 read, 1 nothing read (the block is ignored), 2 LRC, 3 parity, 4 end sentinel error;
//           other values are passed on as they are
//   n       the length of the data
//   data    n bytes: the track's characters without sentinels and check character (the unit
//           checked them), present but not used unless the status is 0
// The unit's track 1 and its JIS-II track are both OPOS track 1 (track bit 1), 2 is bit 2, 3 bit 4.
// Only the first three blocks are read. The record keeps each good track as the reader would have
// stored it: a start code, the data, the end code 0x1F and 0xFF where the check character was.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "services/wedge/msr/core/ReaderSettings.h"
#include "services/wedge/msr/core/SwipeParser.h"

namespace remotekeyboard {

// Track ids of the unit.
constexpr uint8_t kUnitIso1 = 1;
constexpr uint8_t kUnitIso2 = 2;
constexpr uint8_t kUnitIso3 = 3;
constexpr uint8_t kUnitJis2 = 4;

// Block statuses of the unit.
constexpr uint8_t kBlockRead = 0;
constexpr uint8_t kBlockNothingRead = 1;

constexpr size_t kMaxCardBlocks = 3;
constexpr size_t kBlockHeaderSize = 3;
// The frame's header before the blocks, and the one byte after them.
constexpr size_t kCardFrameHeaderSize = 5;
constexpr size_t kCardFrameTrailerSize = 1;

struct CardBlocks {
    const uint8_t* blocks = nullptr;
    size_t length = 0;
};

// The blocks of a frame of `count` bytes: from offset 5, count - 6 bytes; none for a frame too short
// to hold its header and last byte.
CardBlocks CardBlocksOf(const uint8_t* frame, size_t count);

struct CardBlock {
    uint8_t id = 0;      // as sent; 0 for a block whose status says nothing was read
    uint8_t status = 0;  // as sent; kBlockRead for a header cut short after its id
    size_t offset = 0;   // of the data in the blocks
    size_t length = 0;   // of the data read: n when the status is 0 and the data are all there
    // The block runs past the end of the blocks: its data (or its status and length) are not
    // there, so a track it should have carried fails. It is the last block read.
    bool cutShort = false;
};

// The first three blocks, each starting where the one before ends; the walk stops at a block that
// runs past the end and never reads past it.
std::vector<CardBlock> SplitCardBlocks(const uint8_t* blocks, size_t length);

// The extended code of a block's status: 0 and 1 give 0, 2 gives 204 (LRC), 3 203 (parity), 4 202
// (end sentinel); any other value is passed on as it is.
int32_t MapUnitStatus(int32_t status);

struct CardRead {
    // What the record carries: the selected tracks (`checked`, ids as msr's kId* so that their
    // error counters are the keyboard MSR's), the lengths of the good tracks' texts in `status`,
    // the texts in `tracks` and one code per failed track in `resultCodeExtended`. `entries` are
    // the blocks as read, with the unit's ids.
    msr::ParsedSwipe swipe;
    // Trace values, one per block read: id x 256 + data length + 65536 x the first two data bytes
    // (little-endian, all ones without data) ...
    std::array<int32_t, kMaxCardBlocks> lengthTrace{};
    // ... and the code each block came to (0 for a block not selected or read well).
    std::array<int32_t, kMaxCardBlocks> codeTrace{};
};

// The card in `blocks` for the tracks in `tracksToRead`. No selected track: an empty swipe, which
// the service answers with 111 and only logs. A selected track fails when its block reports an
// error, holds no data (201 below version behaviour 1003, else 111), runs past the blocks (111) or
// is too long for its length byte in the record (111); below version behaviour 1003 every failed
// track reports 111. When two blocks carry the same track bit, the later one decides it.
CardRead ParseTrackFrame(const uint8_t* blocks, size_t length, int32_t tracksToRead,
                         const msr::ReaderSettings& settings);

}  // namespace remotekeyboard
