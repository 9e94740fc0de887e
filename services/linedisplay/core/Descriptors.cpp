/*
 * Keeps each descriptor's state and mirrors it into the ON and BLINK bitmaps, so after every Set
 * or Clear both bitmaps are ready to send.
 */
#include "services/linedisplay/core/Descriptors.h"

namespace linedisplay {

bool Descriptors::Set(int32_t descriptor, int32_t attribute) {
    if (descriptor < 0 || descriptor >= kMaxDescriptors || attribute < 0 || attribute > 2) {
        return false;
    }
    const size_t byte = static_cast<size_t>(descriptor / 8);
    // For example, descriptor 10 is byte 1, bit 0x80 >> 2 = 0x20; attribute 1 sets that bit in ON
    // and clears it in BLINK.
    const uint8_t bit = static_cast<uint8_t>(0x80 >> (descriptor % 8));
    on_[byte] = static_cast<uint8_t>(attribute >= 1 ? on_[byte] | bit : on_[byte] & ~bit);
    blink_[byte] = static_cast<uint8_t>(attribute == 2 ? blink_[byte] | bit : blink_[byte] & ~bit);
    states_[static_cast<size_t>(descriptor)] = attribute;
    return true;
}

void Descriptors::Clear() {
    on_.fill(0);
    blink_.fill(0);
    states_.fill(0);
}

int32_t Descriptors::State(int32_t descriptor) const {
    if (descriptor < 0 || descriptor >= kMaxDescriptors) {
        return 0;
    }
    return states_[static_cast<size_t>(descriptor)];
}

}  // namespace linedisplay
