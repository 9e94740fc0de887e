// The board's bytes as the serial line delivers them: the first input byte seeds how the rest is cut
// into reads. Fed whole, byte by byte and in those reads, the assembler gives the same packets; it
// never holds more than a packet's length, and every packet is one of the three whole kinds.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "services/drawerpower/core/BoardCommands.h"
#include "services/drawerpower/core/BoardPackets.h"
#include "tests/fuzz/framework/FuzzCheck.h"

namespace {

using drawerpower::BoardPacket;
using drawerpower::BoardPacketAssembler;
using drawerpower::BoardPacketType;

std::vector<BoardPacket> FeedInReads(const uint8_t* data, size_t size, uint32_t seed, size_t& outOfSync) {
    BoardPacketAssembler assembler;
    std::vector<BoardPacket> out;
    outOfSync = 0;
    size_t at = 0;
    while (at < size) {
        seed = seed * 1103515245u + 12345u;
        // 0 to 9 bytes a read: empty reads and reads longer than a packet both happen.
        const size_t chunk = std::min<size_t>(size - at, (seed >> 16) % 10);
        outOfSync += assembler.Feed(data + at, chunk, out);
        at += chunk;
        Require(assembler.PendingLength() <= drawerpower::kMaxPacketLength, "assembly bounded");
    }
    return out;
}

void CheckPacket(const BoardPacket& packet) {
    Require(packet.bytes[0] == drawerpower::kEsc, "packet starts with ESC");
    Require(packet.bytes[1] == static_cast<uint8_t>(packet.type), "type byte matches");
    switch (packet.type) {
        case BoardPacketType::kFirmwareAnswer:
        case BoardPacketType::kRegisterReport: Require(packet.length == 4, "4-byte packet"); break;
        case BoardPacketType::kStatus: Require(packet.length == 6, "6-byte packet"); break;
        default: Require(false, "known packet type");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint32_t seed = data[0];
    ++data;
    --size;

    BoardPacketAssembler whole;
    std::vector<BoardPacket> expected;
    const size_t wholeOutOfSync = whole.Feed(data, size, expected);
    Require(expected.size() <= size / 4, "at most one packet per four bytes");
    for (const BoardPacket& packet : expected) CheckPacket(packet);

    BoardPacketAssembler single;
    std::vector<BoardPacket> byByte;
    size_t byteOutOfSync = 0;
    for (size_t i = 0; i < size; ++i) byteOutOfSync += single.Feed(data + i, 1, byByte);
    Require(byByte == expected, "byte by byte gives the same packets");
    Require(byteOutOfSync == wholeOutOfSync, "byte by byte drops the same bytes");
    Require(single.PendingLength() == whole.PendingLength(), "same partial packet");

    size_t chunkedOutOfSync = 0;
    Require(FeedInReads(data, size, seed, chunkedOutOfSync) == expected, "chunked gives the same packets");
    Require(chunkedOutOfSync == wholeOutOfSync, "chunked drops the same bytes");
    return 0;
}
