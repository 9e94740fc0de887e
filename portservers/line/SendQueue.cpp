/*
 * Keeps the frame queue, its published count and the send event together. Every call that changes
 * the records takes lock_, so a change to the records and the count it publishes happen as one
 * step.
 */
#include "portservers/line/SendQueue.h"

namespace portline {

SendQueue::SendQueue() : sendEvent_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

void SendQueue::AttachCount(volatile LONG* count) {
    platform::ScopedLock lock(lock_);
    count_ = count != nullptr ? count : &ownCount_;
}

// Negative values are stored as 0; the interlocked exchange publishes the value whole to readers
// in other processes.
void SendQueue::SetCount(LONG value) {
    ::InterlockedExchange(count_, value < 0 ? 0 : value);
}

void SendQueue::AddCount(LONG delta) {
    // Example: a count of 0 with a delta of -1 gives -1, which is stored as 0.
    const LONG value = *count_ + delta;
    SetCount(value);
}

void SendQueue::Push(SendRecord record) {
    platform::ScopedLock lock(lock_);
    records_.push_back(std::move(record));
    AddCount(1);
    ::SetEvent(sendEvent_.Get());
}

void SendQueue::PushFront(SendRecord record) {
    platform::ScopedLock lock(lock_);
    records_.push_front(std::move(record));
    AddCount(1);
    ::SetEvent(sendEvent_.Get());
}

std::optional<SendRecord> SendQueue::TakeFirstIf(const std::function<bool()>& mayTake) {
    platform::ScopedLock lock(lock_);
    // The count is first reset from the records, so a value changed elsewhere is corrected on each
    // take.
    SetCount(static_cast<LONG>(records_.size()));
    if (records_.empty() || !mayTake()) {
        ::ResetEvent(sendEvent_.Get());
        return std::nullopt;
    }
    SendRecord record = std::move(records_.front());
    records_.pop_front();
    AddCount(-1);
    return record;
}

size_t SendQueue::RemoveClient(long device, long clientIndex) {
    platform::ScopedLock lock(lock_);
    size_t dropped = 0;
    // Walking from the end means an erase never shifts a record that has not been visited yet.
    for (size_t i = records_.size(); i-- > 0;) {
        if (records_[i].device == device && records_[i].clientIndex == clientIndex) {
            records_.erase(records_.begin() + static_cast<std::ptrdiff_t>(i));
            AddCount(-1);
            ++dropped;
        }
    }
    return dropped;
}

void SendQueue::Clear() {
    platform::ScopedLock lock(lock_);
    records_.clear();
    SetCount(0);
}

size_t SendQueue::SyncCount() {
    platform::ScopedLock lock(lock_);
    SetCount(static_cast<LONG>(records_.size()));
    return records_.size();
}

void SendQueue::Wake() {
    platform::ScopedLock lock(lock_);
    if (SyncCount() > 0) ::SetEvent(sendEvent_.Get());
}

}  // namespace portline
