/*
 * Builds the request buffers for the printer and completes them before they are written.
 * MakeCommand, MakeCommandArg and MakeDataPacket return framed packets whose sequence and check
 * bytes are still 0. FramePacket fills in both once the sequence number is known, so every framed
 * packet must pass through it before it is sent. MakeRaw returns the unframed raw form, which
 * FormOf recognises by its leading 0 and which is never framed. FramePacket and CommandOf both
 * decide what a buffer is through FormOf.
 */
#include "services/printer/core/PrinterPacket.h"

namespace printer {

uint8_t CheckByte(const uint8_t* bytes, size_t count) {
    uint8_t x = 0;
    // The check byte is the XOR of bytes 0..N-1. For a command packet {3, s, c, 0} it is 3^s^c,
    // stored at index N = 3.
    for (size_t i = 0; i < count; ++i) x ^= bytes[i];
    return x;
}

std::vector<uint8_t> MakeCommand(uint8_t command) {
    // The length 3 counts the length, sequence and command bytes. The last 0 is the check-byte
    // slot that FramePacket fills.
    return {3, 0, command, 0};
}

std::vector<uint8_t> MakeCommandArg(uint8_t command, uint8_t argument) {
    return {4, 0, command, argument, 0};
}

std::vector<uint8_t> MakeDataPacket(uint8_t command, const uint8_t* data, size_t size) {
    // More than 251 data bytes are refused because N = size + 4 must fit in a byte (251 + 4 =
    // 255). A null pointer with a nonzero size is also refused. Zero bytes with null data give an
    // empty data packet.
    if (size > kMaxPacketData || (size > 0 && !data)) return {};
    std::vector<uint8_t> p;
    p.reserve(size + 5);
    p.push_back(static_cast<uint8_t>(size + 4));
    p.push_back(0);
    p.push_back(command);
    p.push_back(static_cast<uint8_t>(size));
    p.insert(p.end(), data, data + size);
    p.push_back(0);
    return p;
}

std::vector<uint8_t> MakeRaw(uint8_t printCommand, const uint8_t* columns, size_t size) {
    std::vector<uint8_t> p;
    p.reserve(2 + (columns ? size : 0));
    p.push_back(0);
    p.push_back(printCommand);
    if (columns) p.insert(p.end(), columns, columns + size);
    return p;
}

PacketForm FormOf(const std::vector<uint8_t>& packet) {
    if (packet.empty()) return PacketForm::kMarker;
    // A buffer holding only a single 0 byte is a marker. A 0 followed by a print command is raw.
    if (packet[0] == 0) return packet.size() < 2 ? PacketForm::kMarker : PacketForm::kRaw;
    // A framed packet holds N bytes and its check byte; a command needs length, sequence and code.
    if (packet[0] < 3 || packet.size() < static_cast<size_t>(packet[0]) + 1) return PacketForm::kMalformed;
    return PacketForm::kFramed;
}

bool FramePacket(std::vector<uint8_t>& packet, uint8_t sequence) {
    if (FormOf(packet) != PacketForm::kFramed) return false;
    const size_t n = packet[0];
    // Only the low four bits are kept, so sequence 17 is written as 1.
    packet[1] = sequence & 0x0F;
    packet[n] = CheckByte(packet.data(), n);
    return true;
}

uint8_t CommandOf(const std::vector<uint8_t>& packet) {
    return FormOf(packet) == PacketForm::kFramed ? packet[2] : 0;
}

}  // namespace printer
