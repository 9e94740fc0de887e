/*
 * Builds the frames the host writes and fills in their numbers. BuildFrame lays out a zero-filled
 * frame with the sequence left at 0. StampFrame then takes a number from a SequenceCounter and
 * writes the check byte last, so the check covers the stamped sequence. The counter changes only
 * through compare-and-swap loops, so callers taking numbers at the same time each get a different
 * one.
 */
#include "portservers/remotekeyboard/core/RKbdFrame.h"

namespace rkbd {

const char* DeviceCode(int32_t device) {
    static const char* const kCodes[kDeviceCount] = {"RKB", "KBD", "OPK", "MSR", "BUZ", "CDP", "MDP"};
    return device >= 0 && device < kDeviceCount ? kCodes[device] : "";
}

uint8_t Checksum(const uint8_t* bytes, size_t count) {
    uint32_t sum = 0;
    for (size_t i = 0; i < count; ++i) sum += bytes[i];
    // Negating the sum makes all bytes, check byte included, add up to 0 modulo 256. For example,
    // 02 06 00 01 00 sums to 9, which gives 0xF7, and 9 + 0xF7 = 0x100.
    return static_cast<uint8_t>(0u - sum);
}

std::vector<uint8_t> BuildFrame(size_t length, uint8_t device, uint8_t command, uint8_t data1,
                                uint8_t data2) {
    if (length < kMinFrame || length > kMaxWrittenFrame) return {};
    std::vector<uint8_t> frame(length, 0);
    frame[0] = kFrameStart;
    frame[kOffLength] = static_cast<uint8_t>(length);
    frame[kOffDevice] = device;
    frame[kOffCommand] = command;
    if (length >= 7) frame[kOffData] = data1;
    if (length >= 8) frame[kOffData + 1] = data2;
    return frame;
}

uint8_t SequenceCounter::Next() {
    uint8_t current = value_.load();
    uint8_t next;
    do {
        // The number handed out is the one read; the stored value moves on, so 255 is handed out
        // and 1 is stored.
        next = current >= 255 ? 1 : static_cast<uint8_t>(current + 1);
    } while (!value_.compare_exchange_weak(current, next));
    return current;
}

void SequenceCounter::StepBack() {
    uint8_t current = value_.load();
    uint8_t back;
    do {
        back = current <= 1 ? 255 : static_cast<uint8_t>(current - 1);
    } while (!value_.compare_exchange_weak(current, back));
}

bool StampFrame(uint8_t* frame, size_t length, SequenceCounter& sequence) {
    if (frame == nullptr || length < kMinFrame || length > kMaxWrittenFrame || frame[kOffLength] != length) {
        return false;
    }
    frame[kOffSequence] = sequence.Next();
    frame[length - 1] = Checksum(frame, length - 1);
    return true;
}

}  // namespace rkbd
