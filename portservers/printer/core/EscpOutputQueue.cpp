/*
 * Moves output records from the queue through one record in flight to either direct delivery or
 * the pending list, where records of a confirming model wait for the printer's single-byte
 * answers. The reader's SendStep refuses records of clients without the claim, sends urgent
 * records past flow control and takes the next record in flight. WriteCompleted and
 * CompleteInFlight pass the finished record to Complete, which chooses between delivery and the
 * pending list. Confirmations, expiry and status failures drain the pending list from its head, so
 * records leave it in send order. Completed records end in Deliver, which stamps the outcome and
 * hands them to the line for routing.
 */
#include "portservers/printer/core/EscpOutputQueue.h"

#include <algorithm>

namespace escp {

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

constexpr int32_t kTimeout = 112;
constexpr int32_t kFailure = 111;
constexpr int32_t kOffline = 108;
constexpr int32_t kNoHardware = 107;
// WriteChunk's own codes: -2 bytes remain, and 997 or 996 the write goes on in the background and
// ends through WriteCompleted.
constexpr int32_t kMoreToSend = -2;
constexpr int32_t kIoPending = 997;
constexpr int32_t kIoIncomplete = 996;

// Request flags that tell transactions apart (confirmation appended and last record ignored).
constexpr uint32_t kTransactionFlagsMask = ~(kFlagConfirmAppended | kFlagLastOfTransaction);

bool OfClient(const Request& record, int32_t unit, int32_t client) {
    return record.unit == unit && record.client == client;
}

}  // namespace

// --- document side

int32_t OutputQueue::QueueRequest(RequestPtr record, bool atHead) {
    {
        Lock lock(queueLock_);
        if (atHead)
            queue_.push_front(std::move(record));
        else
            queue_.push_back(std::move(record));
    }
    // The send event is set once the queue lock is let go, so the woken reader does not wait on
    // it.
    io_.SignalSend();
    return 0;
}

int32_t OutputQueue::CancelOutput(int32_t unit, int32_t client, RequestList* cancelled, bool keepWritten) {
    RequestList taken;
    // The pending list was written before the queue: its records come first.
    if (!keepWritten) {
        Lock lock(pendingLock_);
        for (auto it = pending_.begin(); it != pending_.end();) {
            if (!OfClient(**it, unit, client)) {
                ++it;
                continue;
            }
            // Removing a confirmation request lowers the count, so later records can again be
            // delivered directly by Complete.
            LowerPendingConfirmations(**it);
            taken.push_back(std::move(*it));
            it = pending_.erase(it);
        }
        // Records of other clients that waited behind a cancelled confirmation request have nothing
        // left to wait for.
        DeliverUnconfirmed();
    }
    {
        // Queue records follow the pending ones in `taken`, keeping send order for the document's
        // report.
        Lock lock(queueLock_);
        for (auto it = queue_.begin(); it != queue_.end();) {
            if (!OfClient(**it, unit, client)) {
                ++it;
                continue;
            }
            taken.push_back(std::move(*it));
            it = queue_.erase(it);
        }
    }
    // With no `cancelled` list the taken records are destroyed with `taken`.
    if (cancelled != nullptr) {
        for (RequestPtr& record : taken) cancelled->push_back(std::move(record));
    }
    return 0;
}

uint32_t OutputQueue::RemoveTransaction(RequestList& target, uint32_t flags, int32_t sequence,
                                        int32_t station, int32_t unit, int32_t client, int32_t* count) {
    Lock lock(pendingLock_);
    *count = 0;
    uint32_t lastFlags = flags;
    // Under a status failure the pending records were all written before the failed one: they are
    // no rest of its transaction, and the printer's answers report each.
    if (heldFailure_.result != 0) return lastFlags;
    auto it = pending_.begin();
    bool otherClient = false;
    for (; it != pending_.end();) {
        Request& record = **it;
        // A record of another client ends the scan: the records behind it were written after it
        // and stay in place.
        if (!OfClient(record, unit, client)) {
            otherClient = true;
            break;
        }
        // A record that differs from `flags` only in the confirmation-appended or
        // last-of-transaction bit still counts as a member.
        const bool member = record.IsOutput() && record.station == station && record.sequence == sequence &&
                            (record.flags & kTransactionFlagsMask) == (flags & kTransactionFlagsMask);
        if (!member) {
            ++it;
            continue;
        }
        lastFlags = record.flags;
        LowerPendingConfirmations(record);
        // Members are erased here and do not go to `target`; only the client's records after them
        // are handed back.
        it = pending_.erase(it);
        ++*count;
        // The record carrying the last-of-transaction flag ends the transaction.
        if ((lastFlags & kFlagLastOfTransaction) != 0) break;
    }
    if (!otherClient) {
        // The client's records behind the transaction go back with it; another client's records
        // stay with the line (they belong to another document).
        it = pending_.begin();
        // This second pass also collects the client's non-member records the first pass skipped,
        // up to the first record of another client.
        while (it != pending_.end()) {
            if (!OfClient(**it, unit, client)) break;
            LowerPendingConfirmations(**it);
            target.push_back(std::move(*it));
            it = pending_.erase(it);
            ++*count;
        }
    }
    // When both passes emptied the list, the confirmation count and any held failure reset.
    SettlePending();
    return lastFlags;
}

int32_t OutputQueue::TakeSyncRecord(RequestList& target, int32_t result, int32_t extended, int32_t unit,
                                    int32_t client, int32_t* count) {
    Lock lock(pendingLock_);
    *count = 0;
    // Only the leading run of this client's records is searched; the first with the checked flag
    // is taken and the search stops.
    for (auto it = pending_.begin(); it != pending_.end(); ++it) {
        if (!OfClient(**it, unit, client)) break;
        if (((*it)->flags & kFlagChecked) == 0) continue;
        RequestPtr record = std::move(*it);
        pending_.erase(it);
        LowerPendingConfirmations(*record);
        record->result = result;
        record->extended = extended;
        target.push_back(std::move(record));
        *count = 1;
        break;
    }
    SettlePending();
    return 0;
}

// --- reader thread

void OutputQueue::NoteQuery(Request& record, uint32_t now) {
    // Every record taken for sending gets a fresh tag; the decoder's query tracker and the pending
    // list match answers by it.
    record.tag = nextTag_++;
    // A record notes at most one answer kind, and a confirmation request comes before the drawer-2
    // query.
    if (record.AsksConfirmation())
        decoder_.Queries().Written(AnswerKind::Confirmation, record.tag, now, commandTimeoutMs_);
    else if (record.IsDrawer2Query())
        decoder_.Queries().Written(AnswerKind::Drawer2, record.tag, now, commandTimeoutMs_);
}

void OutputQueue::SendUrgent(uint32_t now) {
    RequestPtr urgent = std::move(queue_.front());
    queue_.pop_front();
    // The urgent record preempts the one in flight: the output side is purged, so that record's
    // bytes are lost and it fails with 111 / preempted.
    if (inFlight_ != nullptr) {
        io_.PurgeOutput();
        CompleteInFlight({kFailure, kExtPreempted}, false, now);
    }
    NoteQuery(*urgent, now);
    const int32_t result = io_.WriteRaw(urgent->data.data(), urgent->data.size());
    // A failed raw write brings no answer, so its query is withdrawn.
    if (result != 0) {
        decoder_.Queries().Withdraw(urgent->tag);
    } else {
        urgent->sent = static_cast<uint32_t>(urgent->data.size());
        urgent->remaining = 0;
    }
    // Urgent records complete as final and therefore never enter the pending list.
    Complete(std::move(urgent), {result, 0}, true, now);
}

void OutputQueue::TakeInFlight(uint32_t now) {
    inFlight_ = std::move(queue_.front());
    queue_.pop_front();
    // moreToSend_ lets the same send step write the first chunk at once.
    moreToSend_ = true;
    NoteQuery(*inFlight_, now);
}

void OutputQueue::RefuseForeignHeads() {
    // Only heads are refused: the first record that may reach the printer ends the sweep, whatever
    // follows it.
    while (!queue_.empty() && !io_.MayReachPrinter(*queue_.front())) {
        RequestPtr record = std::move(queue_.front());
        queue_.pop_front();
        Deliver(std::move(record), {kFailure, kExtPreempted});
    }
}

void OutputQueue::SendStep(uint32_t now) {
    {
        Lock lock(queueLock_);
        RefuseForeignHeads();
        const uint32_t modem = io_.ModemStatus();
        const bool lineReady = (modem & kModemCts) != 0 && (modem & kModemDsr) != 0;
        // Urgent records jump the queue only while the printer is busy and the line is not ready
        // or the status block shows offline; otherwise they wait their turn like any record.
        if (!queue_.empty() && queue_.front()->IsUrgent() && io_.PrinterBusy() &&
            (!lineReady || (decoder_.StatusBlock() & kBlockOffline) != 0)) {
            SendUrgent(now);
            if (!queue_.empty()) io_.SignalSend();  // another urgent record gets its own turn
        }
        // A new record goes in flight only when none is, CTS and DSR are up, and the printer is
        // not busy.
        if (inFlight_ == nullptr && lineReady && !queue_.empty() && !io_.PrinterBusy()) TakeInFlight(now);
    }
    if (inFlight_ == nullptr || !moreToSend_) return;
    const int32_t result = io_.WriteChunk(*inFlight_);
    // With -2 moreToSend_ stays set, so the next send step writes the rest.
    if (result == kMoreToSend) return;
    // The background write finishes through WriteCompleted; until then no further chunk is
    // written.
    if (result == kIoPending || result == kIoIncomplete) {
        moreToSend_ = false;
        return;
    }
    // Any other code fails the record with 111 / chunk write failed.
    CompleteInFlight(result == 0 ? Outcome{} : Outcome{kFailure, kExtChunkWriteFailed}, false, now);
    if (OutputQueued()) io_.SignalSend();
}

bool OutputQueue::WriteCompleted(bool ok, uint32_t written, int32_t error, uint32_t now) {
    if (inFlight_ == nullptr) return false;
    if (!ok) {
        // 996 leaves the record in flight as it stands, waiting for a later completion.
        if (error == kIoIncomplete) return false;
        CompleteInFlight({kFailure, 0}, false, now);
    } else {
        // Example: remaining 100 and written 60 give sent +60 and remaining 40; moreToSend_ is set
        // and the record waits for the next send step.
        const uint32_t moved = std::min(written, inFlight_->remaining);
        inFlight_->sent += moved;
        inFlight_->remaining -= moved;
        if (inFlight_->remaining > 0) {
            moreToSend_ = true;
            return false;
        }
        CompleteInFlight({}, false, now);
    }
    // The next queued record needs a new send event, because nothing else wakes the send step.
    if (OutputQueued()) io_.SignalSend();
    return ok;
}

void OutputQueue::CompleteInFlight(Outcome outcome, bool final, uint32_t now) {
    RequestPtr record = std::move(inFlight_);
    moreToSend_ = false;
    // Its bytes did not all go out: no answer comes to its query.
    if (outcome.result != 0) decoder_.Queries().Withdraw(record->tag);
    // The pending lock is held across both the completion and the reset below.
    Lock lock(pendingLock_);
    Complete(std::move(record), outcome, final, now);
    // An early answer belongs to the record that was in flight: used on its way to the pending
    // list, or of no use (it failed, or it completed without waiting).
    earlyConfirmations_ = 0;
}

void OutputQueue::Complete(RequestPtr record, Outcome outcome, bool final, uint32_t now) {
    if ((record->flags & kFlagAlwaysFinal) != 0) final = true;
    // Final records, non-confirming models and records other than print data skip the pending
    // list.
    if (final || !decoder_.ConfirmingModel() || !record->IsPrintData()) {
        Deliver(std::move(record), outcome);
        return;
    }
    Lock lock(pendingLock_);
    // A failed write fails the records waiting for confirmation as well, since the printer will
    // not answer for them in order.
    if (outcome.result != 0) {
        // Records held under a status failure wait for the printer's answers all the same.
        if (heldFailure_.result == 0) FailPending(outcome);
        Deliver(std::move(record), outcome);
        return;
    }
    // With no confirmation pending, a record that asks none completes at once; once one is
    // pending, later records queue behind it to keep send order.
    if (pendingConfirmations_ == 0 && !record->AsksConfirmation()) {
        Deliver(std::move(record), outcome);
        return;
    }
    record->result = 0;
    record->extended = outcome.extended;
    const bool asks = record->AsksConfirmation();
    const uint64_t tag = record->tag;
    // The deadline is now plus the command timeout, widened to 64 bits; the decoder's query gets
    // the same window again from now.
    if (asks) {
        ++pendingConfirmations_;
        record->pendingStart = now;
        record->pendingDeadline = uint64_t{now} + commandTimeoutMs_;
        decoder_.Queries().Rearm(tag, now, commandTimeoutMs_);
    }
    pending_.push_back(std::move(record));
    // A confirmation that arrived while the record was still in flight is applied now: it and
    // every record ahead of it are delivered.
    if (asks && earlyConfirmations_ > 0) {
        --earlyConfirmations_;
        ConfirmThrough(tag);
    }
}

void OutputQueue::Deliver(RequestPtr record, Outcome outcome) {
    record->result = outcome.result;
    record->extended = outcome.extended;
    io_.Route(std::move(record));
}

void OutputQueue::LowerPendingConfirmations(const Request& record) {
    // The count never goes below zero.
    if (record.AsksConfirmation() && pendingConfirmations_ > 0) --pendingConfirmations_;
}

void OutputQueue::ConfirmThrough(uint64_t tag) {
    Lock lock(pendingLock_);
    // A confirmation covers everything written before its record, so the records ahead of it leave
    // with their stored outcome, whether or not they asked.
    while (!pending_.empty()) {
        RequestPtr record = std::move(pending_.front());
        pending_.pop_front();
        const bool target = record->tag == tag;
        LowerPendingConfirmations(*record);
        const Outcome kept{record->result, record->extended};
        Deliver(std::move(record), kept);
        if (target) break;
    }
    // Records behind the confirmed one that ask nothing have no answer to wait for.
    DeliverUnconfirmed();
}

void OutputQueue::DeliverUnconfirmed() {
    Lock lock(pendingLock_);
    // The first record that asks a confirmation stops the delivery.
    while (!pending_.empty() && !pending_.front()->AsksConfirmation()) {
        RequestPtr record = std::move(pending_.front());
        pending_.pop_front();
        // Under a status failure no answer tells whether it printed: it fails with the status.
        const Outcome kept =
            heldFailure_.result != 0 ? heldFailure_ : Outcome{record->result, record->extended};
        Deliver(std::move(record), kept);
    }
    SettlePending();
}

void OutputQueue::SettlePending() {
    // Counts and the held failure reset only when the list is empty.
    if (!pending_.empty()) return;
    pendingConfirmations_ = 0;
    heldFailure_ = {};
}

void OutputQueue::ConfirmationAnswer(uint64_t tag, bool confirms) {
    // Only a confirming model keeps records pending for answers.
    if (!decoder_.ConfirmingModel()) return;
    Lock lock(pendingLock_);
    const bool pending = std::any_of(pending_.begin(), pending_.end(),
                                     [tag](const RequestPtr& record) { return record->tag == tag; });
    if (!confirms) {
        // Paper end: the printer stopped before it. Under a status failure the record and those
        // written after it fail now; otherwise they wait for the deadline.
        if (pending && heldFailure_.result != 0) FailPending(heldFailure_);
        return;
    }
    // Example: pending tags 5, 6 and 7 and a confirming answer for 6 deliver 5 and 6, then 7 if it
    // asks no confirmation.
    if (pending)
        ConfirmThrough(tag);
    else if (inFlight_ != nullptr && inFlight_->tag == tag)
        ++earlyConfirmations_;
    // Otherwise the record already failed, was cancelled or went out urgently: nothing waits.
}

void OutputQueue::Expire(uint32_t now) {
    // Single-byte queries expire on every model; only the pending list depends on a confirming
    // one.
    decoder_.Queries().Expire(now);
    if (!decoder_.ConfirmingModel()) return;
    Lock lock(pendingLock_);
    if (pending_.empty()) return;
    // Only the head's deadline is checked; when it runs out, everything pending fails with the
    // held status failure, or else with 112.
    const Request& head = *pending_.front();
    if (head.AsksConfirmation() && TickExpired(head.pendingStart, head.pendingDeadline, now))
        FailPending(heldFailure_.result != 0 ? heldFailure_ : Outcome{kTimeout, 0});
}

void OutputQueue::FailPending(Outcome outcome) {
    Lock lock(pendingLock_);
    while (!pending_.empty()) {
        RequestPtr record = std::move(pending_.front());
        pending_.pop_front();
        Deliver(std::move(record), outcome);
    }
    SettlePending();
    earlyConfirmations_ = 0;
}

void OutputQueue::HoldPending(Outcome outcome) {
    Lock lock(pendingLock_);
    // If any pending record will get an answer, the failure is held so each ends by its answer;
    // with no answer to come they all fail now.
    const bool answersCome = std::any_of(pending_.begin(), pending_.end(),
                                         [](const RequestPtr& record) { return record->AsksConfirmation(); });
    if (answersCome)
        heldFailure_ = outcome;
    else
        FailPending(outcome);
}

void OutputQueue::FailQueue(Outcome outcome) {
    Lock lock(queueLock_);
    while (!queue_.empty()) {
        RequestPtr record = std::move(queue_.front());
        queue_.pop_front();
        Deliver(std::move(record), outcome);
    }
}

void OutputQueue::FailOnStatus(Outcome outcome) {
    if (outcome.result == 0) return;
    // Offline alone with nothing in flight fails nothing, as nothing is being written.
    if (inFlight_ == nullptr && outcome.result == kOffline) return;
    HoldPending(outcome);
    // Tick 0 is unused here: a failed outcome never sets a deadline.
    if (inFlight_ != nullptr) {
        io_.PurgeOutput();
        CompleteInFlight(outcome, false, 0);
    }
}

void OutputQueue::FailEverything() {
    const Outcome outcome{kNoHardware, 0};
    if (inFlight_ != nullptr) {
        io_.PurgeOutput();
        CompleteInFlight(outcome, false, 0);
    } else {
        // Without a record in flight the pending list is failed directly.
        FailPending(outcome);
    }
    FailQueue(outcome);
    // The printer lost power or restarted: no query it had will be answered.
    decoder_.Queries().Clear();
}

void OutputQueue::AfterDecode(uint32_t newBits, bool powerNotice) {
    // Once everything has failed, nothing is in flight, so an offline bit alone in the same decode
    // adds nothing.
    if (powerNotice) FailEverything();
    FailOnStatus(MapNewStateBits(newBits));
}

void OutputQueue::DropQueue() {
    Lock lock(queueLock_);
    // The records are destroyed without delivery, so their documents get no result for them.
    queue_.clear();
}

// --- drawer 2

bool OutputQueue::PollDrawer2(bool wanted) {
    // The query is queued at the tail like any other record and takes its turn.
    if (!wanted || io_.PrinterBusy()) return false;
    QueueRequest(MakeDrawer2Query());
    return true;
}

// --- state

bool OutputQueue::OutputQueued() {
    Lock lock(queueLock_);
    return !queue_.empty();
}

// Read under the pending lock because the reader thread changes the count while documents ask for
// it.
int32_t OutputQueue::PendingConfirmations() {
    Lock lock(pendingLock_);
    return pendingConfirmations_;
}

int32_t OutputQueue::EarlyConfirmations() {
    Lock lock(pendingLock_);
    return earlyConfirmations_;
}

size_t OutputQueue::PendingSize() {
    Lock lock(pendingLock_);
    return pending_.size();
}

size_t OutputQueue::QueueSize() {
    Lock lock(queueLock_);
    return queue_.size();
}

}  // namespace escp
