// A device class's queue of events waiting for its event thread, with the rules that decide which
// record may be delivered next. Thread-safe: producers push from any thread, the event thread takes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include "framework/events/core/DataCount.h"
#include "framework/events/core/EventRecord.h"

// Which records a device class delivers, and how.
struct DeliveryRule {
    // Bit k set: records of kind k are delivered; others are passed over (they stay queued).
    int32_t kinds = (1 << kEventData) | (1 << kEventDirectIO) | (1 << kEventError) |
                    (1 << kEventOutputComplete) | (1 << kEventStatusUpdate);
    // Input classes: a data or error record waits while DataEventEnabled is false, and so does
    // every record queued behind it. Output classes deliver their error events regardless.
    bool holdsInput = false;
};

// What keeps every record queued.
struct DeliveryGate {
    bool freezeEvents = false;         // the FreezeEvents property
    bool controlObjectFreeze = false;  // COFreezeEvents
    bool transition = false;           // Close or Release is tearing down
    bool enabled = true;               // the class's own enabling condition (the keylock: DeviceEnabled)
    bool dataEventEnabled = false;     // read by input classes only

    bool Open() const { return !freezeEvents && !controlObjectFreeze && !transition && enabled; }
};

using EventRecords = std::deque<std::unique_ptr<CEventRecord>>;

// The position of the record to deliver next, in queue order; nullopt when none may go now.
std::optional<size_t> FindDeliverableEvent(const EventRecords& records, const DeliveryRule& rule,
                                           bool dataEventEnabled);

class CEventQueue {
  public:
    // Data records are counted in `dataCount` while they are queued.
    CEventQueue(CDataCount& dataCount, DeliveryRule rule) : dataCount_(dataCount), rule_(rule) {}
    CEventQueue(const CEventQueue&) = delete;
    CEventQueue& operator=(const CEventQueue&) = delete;

    void Push(std::unique_ptr<CEventRecord> record);
    // The next deliverable record, taken out of the queue; null when the gate is closed or the
    // search finds none.
    std::unique_ptr<CEventRecord> TakeDeliverable();
    // Deletes every queued record; the data records among them leave DataCount. Answers how many
    // records were deleted.
    size_t Clear();
    // Deletes the queued records whose kind has its bit (1 << kind) in `kinds` and keeps the rest in
    // order (ClearInput drops data and error records, not status updates); the data records among
    // them leave DataCount. Answers how many records were deleted.
    size_t RemoveKinds(int32_t kinds);
    size_t Size() const;

    DeliveryGate Gate() const;
    // Changes the gate under the queue's lock: `queue.ChangeGate([](DeliveryGate& g) { ... });`
    template <class Change>
    void ChangeGate(Change change) {
        std::lock_guard<std::mutex> lock(lock_);
        change(gate_);
    }

  private:
    mutable std::mutex lock_;
    CDataCount& dataCount_;
    const DeliveryRule rule_;
    DeliveryGate gate_;
    EventRecords records_;
};
