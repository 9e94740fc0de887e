/*
 * Keeps event records under one lock and tracks the data records among them in the shared
 * DataCount. Push raises the count, and Clear and RemoveKinds lower it. TakeDeliverable hands a
 * record out without touching the count. It checks the gate first, then lets FindDeliverableEvent
 * pick a position in queue order.
 */
#include "framework/events/core/EventQueue.h"

std::optional<size_t> FindDeliverableEvent(const EventRecords& records, const DeliveryRule& rule,
                                           bool dataEventEnabled) {
    for (size_t i = 0; i < records.size(); ++i) {
        const int32_t kind = records[i]->kind;
        // An input class stops at the first data or error record while DataEventEnabled is false.
        // Nothing queued behind it goes, even a status update that would match.
        if (rule.holdsInput && !dataEventEnabled && (kind == kEventData || kind == kEventError)) {
            return std::nullopt;
        }
        // Kinds outside 0..30 never match, so the shift stays defined. A kind missing from
        // rule.kinds is skipped and stays queued; with the default rule, a queue of kinds [6, 5]
        // gives position 1.
        if (kind >= 0 && kind < 31 && (rule.kinds & (1 << kind)) != 0) return i;
    }
    return std::nullopt;
}

void CEventQueue::Push(std::unique_ptr<CEventRecord> record) {
    // A null record is neither queued nor counted.
    if (!record) return;
    std::lock_guard<std::mutex> lock(lock_);
    if (record->kind == kEventData) dataCount_.Increment();
    records_.push_back(std::move(record));
}

std::unique_ptr<CEventRecord> CEventQueue::TakeDeliverable() {
    std::lock_guard<std::mutex> lock(lock_);
    if (!gate_.Open()) return nullptr;
    const std::optional<size_t> index = FindDeliverableEvent(records_, rule_, gate_.dataEventEnabled);
    if (!index) return nullptr;
    auto position = records_.begin() + static_cast<std::ptrdiff_t>(*index);
    std::unique_ptr<CEventRecord> record = std::move(*position);
    records_.erase(position);
    return record;
}

size_t CEventQueue::Clear() {
    std::lock_guard<std::mutex> lock(lock_);
    const size_t count = records_.size();
    for (const auto& record : records_) {
        if (record->kind == kEventData) dataCount_.Decrement();
    }
    records_.clear();
    return count;
}

size_t CEventQueue::RemoveKinds(int32_t kinds) {
    std::lock_guard<std::mutex> lock(lock_);
    size_t removed = 0;
    for (auto it = records_.begin(); it != records_.end();) {
        const int32_t kind = (*it)->kind;
        if (kind < 0 || kind >= 31 || (kinds & (1 << kind)) == 0) {
            ++it;
            continue;
        }
        if (kind == kEventData) dataCount_.Decrement();
        it = records_.erase(it);
        ++removed;
    }
    return removed;
}

size_t CEventQueue::Size() const {
    std::lock_guard<std::mutex> lock(lock_);
    return records_.size();
}

DeliveryGate CEventQueue::Gate() const {
    std::lock_guard<std::mutex> lock(lock_);
    return gate_;
}
