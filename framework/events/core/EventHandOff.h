// The hand-over between the workers that fire events and the control object's thread that delivers
// them: the event window's state without the window. One record is in flight at a time; the worker
// that submitted it waits until the window's thread has delivered or dropped it, or until the
// window is detached.
//
// The window's thread never gives the control object a pointer into the record: it copies the
// record's values into EventArgs, lets the control object write into those, and copies the answers
// back only while the record is still in flight. A handler that closes the device (detaching the
// window, which releases the worker, which deletes the record) cannot write into freed memory.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "framework/events/core/DataCount.h"
#include "framework/events/core/EventRecord.h"

// The values of one record as the control object receives them; data and response are the
// by-reference arguments.
struct EventArgs {
    int32_t kind = 0;
    int32_t value = 0;
    int32_t value2 = 0;  // data records: shown in the trace only
    int32_t data = 0;    // DirectIO: pData
    std::string text;    // DirectIO: pString (an answer is not kept)
    int32_t extended = 0;
    int32_t locus = 0;
    int32_t response = 0;   // Error: pErrorResponse
    int32_t dataCount = 0;  // data records: DataCount after this record's decrement
};

EventArgs ArgsFromRecord(const CEventRecord& record);
// The control object's answers: data (kind 2) and response (kind 3).
void CopyAnswersBack(const EventArgs& args, CEventRecord& record);

class CEventHandOff {
  public:
    using Ticket = uint32_t;
    enum class Outcome { Stale, Dropped, Delivered };

    CEventHandOff() = default;
    CEventHandOff(const CEventHandOff&) = delete;
    CEventHandOff& operator=(const CEventHandOff&) = delete;

    // Attached with the mask the window resolved; false when attached already.
    bool Attach(int32_t mask);
    // Detaches, switches delivery off and releases a worker waiting for its record; true when it
    // was attached.
    bool Detach();
    bool Attached() const;
    int32_t Mask() const;

    // Delivery switch, set by the device class at Claim or with DeviceEnabled.
    void SwitchDeliveryOn();
    // 0 when delivery is now off; 1 when another thread is delivering (delivery stays on).
    int32_t DisableDelivery();
    bool DeliveryOn() const;

    int32_t Pending() const;
    CDataCount& DataCount() { return dataCount_; }

    // Worker side. Submit waits while another record is in flight, then either puts the record in
    // flight (its ticket goes to the window's thread) or drops it at once (detached or delivery
    // off; a data record lowers DataCount).
    std::optional<Ticket> Submit(CEventRecord& record);
    // The request could not be handed to the window's thread: dropped as above.
    void Withdraw(Ticket ticket);
    // Returns once the record is no longer in flight; the caller may then delete it.
    void WaitSettled(Ticket ticket);

    // Window side: delivers the record of `ticket` through `deliver` (the control object's call),
    // or drops it when delivery is off, its kind is not in the mask, or another thread holds the
    // delivery lock. A ticket that is no longer in flight is stale and touches nothing.
    Outcome Handle(Ticket ticket, const std::function<void(EventArgs&)>& deliver);

  protected:
    // Held while the control object is called, so DisableDelivery on another thread can see a
    // delivery in progress. Recursive: a handler may close the device on the same thread.
    std::recursive_mutex deliveryLock_;

  private:
    // Applies the drop rule to the record in flight and releases its worker. Needs lock_.
    void DropInFlight();
    void SettleInFlight();

    mutable std::mutex lock_;
    std::condition_variable settled_;
    bool attached_ = false;
    bool deliveryOn_ = false;
    int32_t mask_ = 0;
    int32_t pending_ = 0;
    CDataCount dataCount_;
    Ticket lastTicket_ = 0;
    Ticket inFlightTicket_ = 0;         // 0: nothing in flight
    CEventRecord* inFlight_ = nullptr;  // the worker's record, borrowed while it waits
};
