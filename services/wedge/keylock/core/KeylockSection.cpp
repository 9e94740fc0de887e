/*
 * Gives the section's two fixed stores, which take no locks. KeptKeys appends at an atomic count
 * and is emptied all at once; WakeList puts a thread id into the first free slot and clears a slot
 * by writing 0.
 */
#include "services/wedge/keylock/core/KeylockSection.h"

#include <algorithm>

namespace keylock {

bool KeptKeys::Push(const wedge::KeyEvent& key) {
    const uint32_t count = count_.load();
    if (count >= kCapacity) return false;
    keys_[count] = key;
    count_ = count + 1;
    return true;
}

size_t KeptKeys::Size() const {
    // The count is clamped to the capacity.
    return std::min<size_t>(count_.load(), kCapacity);
}

size_t KeptKeys::Drain(wedge::KeyEvent* out, size_t outCapacity) {
    // A null out copies nothing but still empties the store.
    const size_t count = std::min(Size(), out != nullptr ? outCapacity : 0);
    std::copy_n(keys_.begin(), count, out);
    // Keys beyond outCapacity are discarded: with 10 kept and outCapacity 4, 4 are copied and 6
    // are lost.
    count_ = 0;
    return count;
}

int WakeList::Add(uint32_t threadId) {
    // 0 marks a free slot, so thread id 0 is refused.
    if (threadId == 0) return -1;
    for (size_t i = 0; i < kCapacity; ++i) {
        if (threads_[i].load() == 0) {
            threads_[i] = threadId;
            return static_cast<int>(i);
        }
    }
    return -1;
}

void WakeList::Remove(int slot) {
    // A negative or out-of-range slot, such as -1 from a full list, is ignored.
    if (slot >= 0 && static_cast<size_t>(slot) < kCapacity) threads_[static_cast<size_t>(slot)] = 0;
}

}  // namespace keylock
