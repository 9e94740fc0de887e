#include "services/drawerpower/core/PowerEventQueue.h"

namespace drawerpower {

void PowerEventQueue::QueuePowerEvent(const PowerEvent& event) {
    const int32_t at = Bound(write_);
    entries_[at] = event;
    write_ = Bound(at + 1);
    // A full ring loses its oldest entry: the reader moves on with the writer.
    if (full_ != 0) read_ = write_;
    if (write_ == Bound(read_)) full_ = 1;
}

int32_t PowerEventQueue::DequeuePowerEvent() {
    const int32_t at = Bound(read_);
    if (full_ == 0 && at == Bound(write_)) return -1;
    full_ = 0;
    read_ = Bound(at + 1);
    return at;
}

}  // namespace drawerpower
