/*
 * Finds the errored list's failed head past empty entries and matches the rest of its transaction
 * by sequence, station and flags. TakeHiddenFailures and TakeClearedFailure each leave the errored
 * list empty and give back what must still be reported. ReportDiscarded then marks those records
 * 111 / 100021 and appends them to the results.
 */
#include "portservers/printer/core/OutputDiscard.h"

#include "framework/core/ResultCodes.h"

namespace escp {

namespace {
// Bits left out of the match, so that a transaction's last record, or one with the confirmation
// bit, still matches the others.
constexpr uint32_t kTransactionIgnored = kFlagConfirmAppended | kFlagLastOfTransaction;
}  // namespace

void MarkDiscarded(Request& record) {
    record.result = OPOS_E_FAILURE;
    record.extended = kExtPreempted;
}

bool SameTransaction(const Request& record, const Request& of) {
    return record.IsOutput() && record.sequence == of.sequence && record.station == of.station &&
           (record.flags & ~kTransactionIgnored) == (of.flags & ~kTransactionIgnored);
}

bool RemoveRestOfTransaction(RequestList& list, const Request& of,
                             const std::function<void(RequestPtr)>& removed) {
    // Walks the whole list: records of other transactions lying between are skipped and stay where
    // they are.
    for (auto it = list.begin(); it != list.end();) {
        if (!*it || !SameTransaction(**it, of)) {
            ++it;
            continue;
        }
        RequestPtr record = std::move(*it);
        it = list.erase(it);
        // Read before the record is handed on, because `removed` takes ownership of it.
        const bool last = (record->flags & kFlagLastOfTransaction) != 0;
        if (removed) removed(std::move(record));
        if (last) return true;
    }
    return false;
}

void MoveAll(RequestList& from, RequestList& to) {
    for (RequestPtr& record : from) {
        if (record) to.push_back(std::move(record));
    }
    from.clear();
}

const Request* FirstFailure(RequestList& errored) {
    while (!errored.empty() && !errored.front()) errored.pop_front();
    return errored.empty() ? nullptr : errored.front().get();
}

RequestList TakeHiddenFailures(RequestList& errored) {
    RequestList hidden;
    // FirstFailure pops the empty entries first, so this pop removes the failure itself, without a
    // report.
    if (FirstFailure(errored) != nullptr) errored.pop_front();
    MoveAll(errored, hidden);
    return hidden;
}

ClearedFailure TakeClearedFailure(RequestList& errored) {
    ClearedFailure cleared;
    if (FirstFailure(errored) == nullptr) return cleared;
    cleared.failed = std::move(errored.front());
    errored.pop_front();
    cleared.reachedLast = (cleared.failed->flags & kFlagLastOfTransaction) != 0;
    // A failed record that is not its transaction's last takes the rest with it; they are dropped,
    // not reported, and only what remains becomes discarded.
    if (!cleared.reachedLast) cleared.reachedLast = RemoveRestOfTransaction(errored, *cleared.failed);
    MoveAll(errored, cleared.discarded);
    return cleared;
}

void DiscardWaitingFailures(RequestList& list) {
    for (RequestPtr& record : list) {
        if (record && FailedStopOnError(*record)) MarkDiscarded(*record);
    }
}

bool ReportDiscarded(RequestList& results, RequestList discarded) {
    // Waiting failures are marked first; the discarded records are marked as they are appended.
    DiscardWaitingFailures(results);
    for (RequestPtr& record : discarded) {
        if (!record) continue;
        MarkDiscarded(*record);
        results.push_back(std::move(record));
    }
    return !results.empty();
}

}  // namespace escp
