/*
 * Passes one record at a time from a worker to the delivering thread. Submit waits until nothing
 * is in flight, then keeps a pointer to the caller's record under a nonzero ticket. Handle
 * delivers it, while Withdraw, Detach and the drop path settle it without delivery. Settling
 * clears the slot and notifies settled_, which lets WaitSettled and the next Submit go on. lock_
 * guards the state, and deliveryLock_ is held across the call so DisableDelivery can tell that a
 * delivery is running. The pointer is used only while its worker is still waiting.
 */
#include "framework/events/core/EventHandOff.h"

#include "framework/events/core/EventMask.h"

// The dynamic type selects the extra fields; other records carry only kind and value.
EventArgs ArgsFromRecord(const CEventRecord& record) {
    EventArgs args;
    args.kind = record.kind;
    args.value = record.value;
    if (const auto* data = dynamic_cast<const CDataEventRecord*>(&record)) {
        args.value2 = data->value2;
    } else if (const auto* directIO = dynamic_cast<const CDirectIOEventRecord*>(&record)) {
        args.data = directIO->data;
        args.text = directIO->text;
    } else if (const auto* error = dynamic_cast<const CErrorEventRecord*>(&record)) {
        args.extended = error->extended;
        args.locus = error->locus;
        args.response = error->response;
    }
    return args;
}

// Only the DirectIO data and the error response travel back; every other field of the record stays
// untouched.
void CopyAnswersBack(const EventArgs& args, CEventRecord& record) {
    if (auto* directIO = dynamic_cast<CDirectIOEventRecord*>(&record)) {
        directIO->data = args.data;
    } else if (auto* error = dynamic_cast<CErrorEventRecord*>(&record)) {
        error->response = args.response;
    }
}

bool CEventHandOff::Attach(int32_t mask) {
    std::lock_guard<std::mutex> lock(lock_);
    if (attached_) return false;
    attached_ = true;
    mask_ = mask;
    pending_ = 0;
    return true;
}

bool CEventHandOff::Detach() {
    std::lock_guard<std::mutex> lock(lock_);
    const bool was = attached_;
    attached_ = false;
    deliveryOn_ = false;
    mask_ = 0;
    pending_ = 0;
    // The worker is released without the drop rule: the record is neither delivered nor counted
    // again, and Release/Close reset DataCount anyway.
    SettleInFlight();
    return was;
}

bool CEventHandOff::Attached() const {
    std::lock_guard<std::mutex> lock(lock_);
    return attached_;
}

int32_t CEventHandOff::Mask() const {
    std::lock_guard<std::mutex> lock(lock_);
    return mask_;
}

void CEventHandOff::SwitchDeliveryOn() {
    std::lock_guard<std::mutex> lock(lock_);
    deliveryOn_ = true;
}

int32_t CEventHandOff::DisableDelivery() {
    // try_lock on a recursive mutex fails only while another thread is delivering. A handler
    // switching delivery off from inside its own event takes the lock again and gets 0.
    std::unique_lock<std::recursive_mutex> delivery(deliveryLock_, std::try_to_lock);
    if (!delivery.owns_lock()) return 1;
    std::lock_guard<std::mutex> lock(lock_);
    deliveryOn_ = false;
    return 0;
}

bool CEventHandOff::DeliveryOn() const {
    std::lock_guard<std::mutex> lock(lock_);
    return deliveryOn_;
}

int32_t CEventHandOff::Pending() const {
    std::lock_guard<std::mutex> lock(lock_);
    return pending_;
}

std::optional<CEventHandOff::Ticket> CEventHandOff::Submit(CEventRecord& record) {
    std::unique_lock<std::mutex> lock(lock_);
    // A second worker waits here until the first one's record has been settled.
    settled_.wait(lock, [&] { return inFlight_ == nullptr; });
    if (!attached_ || !deliveryOn_) {
        if (record.kind == kEventData) dataCount_.Decrement();
        return std::nullopt;
    }
    // When the counter wraps, 0 is skipped: after the largest value comes 0, which is bumped to 1.
    if (++lastTicket_ == 0) ++lastTicket_;  // 0 means "nothing in flight"
    inFlightTicket_ = lastTicket_;
    inFlight_ = &record;
    ++pending_;
    return inFlightTicket_;
}

void CEventHandOff::Withdraw(Ticket ticket) {
    std::lock_guard<std::mutex> lock(lock_);
    if (inFlight_ != nullptr && inFlightTicket_ == ticket) DropInFlight();
}

void CEventHandOff::WaitSettled(Ticket ticket) {
    std::unique_lock<std::mutex> lock(lock_);
    settled_.wait(lock, [&] { return inFlight_ == nullptr || inFlightTicket_ != ticket; });
}

CEventHandOff::Outcome CEventHandOff::Handle(Ticket ticket, const std::function<void(EventArgs&)>& deliver) {
    std::unique_lock<std::mutex> lock(lock_);
    // Stale covers a posted message that arrives after its record was withdrawn, dropped or
    // detached. It returns without touching any newer record.
    if (!attached_ || inFlight_ == nullptr || inFlightTicket_ != ticket) return Outcome::Stale;

    std::unique_lock<std::recursive_mutex> delivery(deliveryLock_, std::try_to_lock);
    if (!delivery.owns_lock() || !deliveryOn_ || !MaskHasKind(mask_, inFlight_->kind)) {
        // Another thread switching delivery off counts as delivery off: the same drop rule.
        DropInFlight();
        return Outcome::Dropped;
    }
    EventArgs args = ArgsFromRecord(*inFlight_);
    // DataCount is lowered before the call, so the handler already sees a count that excludes this
    // event.
    if (args.kind == kEventData) args.dataCount = dataCount_.Decrement();
    // lock_ is released for the call, so a handler that submits, detaches or reads state does not
    // deadlock. deliveryLock_ stays held.
    lock.unlock();

    // Settles the record even when the call throws, so the worker is never left waiting.
    struct Settle {
        CEventHandOff& self;
        Ticket ticket;
        EventArgs& args;
        ~Settle() {
            std::lock_guard<std::mutex> relock(self.lock_);
            // Nothing is done when Detach or another path already settled this record during the
            // call.
            if (!self.attached_ || self.inFlight_ == nullptr || self.inFlightTicket_ != ticket) return;
            CopyAnswersBack(args, *self.inFlight_);
            if (self.pending_ > 0) --self.pending_;
            self.SettleInFlight();
        }
    } settle{*this, ticket, args};
    deliver(args);
    return Outcome::Delivered;
}

// Requires lock_ held and inFlight_ non-null. It applies the drop rule: a data record lowers
// DataCount and pending falls by one.
void CEventHandOff::DropInFlight() {
    if (inFlight_->kind == kEventData) dataCount_.Decrement();
    if (pending_ > 0) --pending_;
    SettleInFlight();
}

void CEventHandOff::SettleInFlight() {
    inFlight_ = nullptr;
    inFlightTicket_ = 0;
    settled_.notify_all();
}
