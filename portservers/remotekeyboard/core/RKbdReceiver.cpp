/*
 * Collects bytes from the port into a fixed buffer and cuts whole frames out of it. Receive
 * appends what fits, parses, and repeats until the read is used up. ParseBuffer scans for the
 * start byte and hands each checked frame to the handler. It keeps an incomplete tail at the front
 * of the buffer and otherwise empties it.
 */
#include "portservers/remotekeyboard/core/RKbdReceiver.h"

#include <algorithm>
#include <cstring>

#include "portservers/remotekeyboard/core/RKbdFrame.h"

namespace rkbd {

// Gives -1 when more bytes are needed, 0 when no frame starts here, and 1 for a whole frame whose
// bytes, length included, sum to 0 modulo 256.
int Receiver::CheckFrame(const uint8_t* bytes, size_t available) {
    if (available < 2) return -1;  // a 0x02 in the last position: its length is still to come
    const size_t length = bytes[kOffLength];
    if (length < kMinFrame || length > kMaxReceivedFrame) return 0;
    if (available < length) return -1;
    uint32_t sum = 0;
    for (size_t i = 0; i < length; ++i) sum += bytes[i];
    return (sum & 0xFF) == 0 ? 1 : 0;
}

size_t Receiver::Append(const uint8_t* bytes, size_t count) {
    const size_t taken = std::min(count, kCapacity - size_);
    if (taken > 0) std::memcpy(buffer_.data() + size_, bytes, taken);
    size_ += taken;
    return taken;
}

void Receiver::ParseBuffer(const FrameHandler& handler) {
    // Fewer than 3 bytes stay buffered untouched until the next read.
    if (size_ < 3) return;
    size_t i = 0;
    while (i < size_) {
        if (buffer_[i] != kFrameStart) {
            ++i;
            continue;
        }
        const int check = CheckFrame(buffer_.data() + i, size_ - i);
        if (check < 0) {
            // The incomplete frame moves to the front so the next Append continues it: a start at
            // offset 40 of 50 bytes leaves 10.
            std::memmove(buffer_.data(), buffer_.data() + i, size_ - i);
            size_ -= i;
            return;
        }
        if (check == 0) {
            // A rejected start byte is skipped by one byte only, so a real frame beginning inside
            // the rejected bytes is still found.
            ++i;
            continue;
        }
        const size_t length = buffer_[i + kOffLength];
        handler(buffer_.data() + i, length);
        i += length;
    }
    // Every byte has been consumed or discarded.
    size_ = 0;
}

void Receiver::Receive(const uint8_t* bytes, size_t count, const FrameHandler& handler) {
    do {
        // Append takes at most the free space, and the rest of the read goes in once parsing frees
        // room.
        const size_t taken = Append(bytes, count);
        bytes += taken;
        count -= taken;
        ParseBuffer(handler);
    } while (count > 0);
}

}  // namespace rkbd
