/*
 * Implements the job helpers declared alongside: mapping job flags to synchronous wait slots, the
 * wrapping OutputID counter, the per-class wait slots, the locked job lists and the error texts
 * for a failed job. SyncJobs keeps one slot per SyncClass under one mutex and condition variable.
 * Open arms a slot with a fresh number, Complete or Release fills its outcome, and Wait consumes
 * the outcome and closes the slot. lastJobId_ is shared by every class, so job numbers rise across
 * all of them.
 */
#include "services/portprinter/core/OutputJobs.h"

#include <utility>

#include "framework/core/ResultCodes.h"

namespace portprinter {

// Rotated and transaction bits count as synchronous printing only together with kSynchronous.
// kAsynchronous, or any other mix, answers nothing, so such jobs have no waiter.
std::optional<SyncClass> SyncClassOf(int32_t flags) {
    switch (JobClass(flags)) {
        case job::kSynchronous:
        case job::kSynchronous | job::kRotated:
        case job::kSynchronous | job::kTransaction:
            return SyncClass::kPrint;
        case job::kImmediate:
            return SyncClass::kImmediate;
        case job::kDirect:
            return SyncClass::kDirect;
        case job::kClear:
            return SyncClass::kClear;
        case job::kSetting:
            return SyncClass::kSetting;
        default:
            return std::nullopt;
    }
}

int32_t SyncClassBit(SyncClass syncClass) {
    switch (syncClass) {
        case SyncClass::kPrint:
            return job::kSynchronous;
        case SyncClass::kImmediate:
            return job::kImmediate;
        case SyncClass::kDirect:
            return job::kDirect;
        case SyncClass::kClear:
            return job::kClear;
        case SyncClass::kSetting:
            return job::kSetting;
    }
    // Reached only for a value outside the enumerators; 0 matches no class bit in Release.
    return 0;
}

int32_t NextOutputId(int32_t current) {
    // The addition is done unsigned, so it wraps without overflow: -1 (0xFFFFFFFF) becomes 0 and
    // is then answered as 1, while 0x7FFFFFFF becomes a negative number that is kept.
    const int32_t next = static_cast<int32_t>(static_cast<uint32_t>(current) + 1u);
    return next == 0 ? 1 : next;
}

// ---------------------------------------------------------------------------------------------
// SyncJobs

int32_t SyncJobs::Open(SyncClass syncClass) {
    std::lock_guard<std::mutex> hold(lock_);
    lastJobId_ = NextOutputId(lastJobId_);
    Slot& slot = SlotOf(syncClass);
    slot.open = true;
    slot.jobId = lastJobId_;
    // Drops any outcome left in the slot by a release, so the new wait cannot end on it.
    slot.outcome.reset();
    return lastJobId_;
}

void SyncJobs::Withdraw(SyncClass syncClass) {
    std::lock_guard<std::mutex> hold(lock_);
    Slot& slot = SlotOf(syncClass);
    slot.open = false;
    slot.outcome.reset();
}

bool SyncJobs::Complete(SyncClass syncClass, int32_t jobId, JobOutcome outcome) {
    std::lock_guard<std::mutex> hold(lock_);
    Slot& slot = SlotOf(syncClass);
    // A result for any number other than the slot's current job is dropped: one that comes late,
    // twice, or after the caller left.
    if (!slot.open || slot.jobId != jobId) return false;
    // Released meanwhile: the caller answers what the release said.
    if (!slot.outcome) slot.outcome = outcome;
    changed_.notify_all();
    return true;
}

void SyncJobs::Release(int32_t classBits, JobOutcome outcome) {
    std::lock_guard<std::mutex> hold(lock_);
    for (size_t i = 0; i < kSyncClassCount; ++i) {
        Slot& slot = slots_[i];
        // The slot index doubles as the SyncClass value, so slots_ must stay in enumerator order.
        if ((classBits & SyncClassBit(static_cast<SyncClass>(i))) == 0) continue;
        if (slot.open && !slot.outcome) slot.outcome = outcome;
    }
    changed_.notify_all();
}

JobOutcome SyncJobs::Wait(SyncClass syncClass, std::chrono::milliseconds slice,
                          const std::function<bool()>& bound) {
    std::unique_lock<std::mutex> hold(lock_);
    Slot& slot = SlotOf(syncClass);
    while (!slot.outcome) {
        // Waits at most one slice. The lock is dropped while bound runs, so Complete and Release
        // can proceed meanwhile.
        if (changed_.wait_for(hold, slice, [&] { return slot.outcome.has_value(); })) break;
        hold.unlock();
        const bool stillBound = bound();
        hold.lock();
        if (!stillBound && !slot.outcome) slot.outcome = JobOutcome{OPOS_E_FAILURE, 0};
    }
    // Closing the slot here makes any later Complete for this job answer false.
    slot.open = false;
    const JobOutcome outcome = *slot.outcome;
    slot.outcome.reset();
    return outcome;
}

bool SyncJobs::AnyWaiting() const {
    std::lock_guard<std::mutex> hold(lock_);
    for (const Slot& slot : slots_) {
        if (slot.open) return true;
    }
    return false;
}

void SyncJobs::Reset() {
    std::lock_guard<std::mutex> hold(lock_);
    for (Slot& slot : slots_) slot = Slot{};
}

// ---------------------------------------------------------------------------------------------
// JobList

void JobList::Append(JobRecord record) {
    std::lock_guard<std::mutex> hold(lock_);
    records_.push_back(std::move(record));
}

int32_t JobList::Purge() {
    std::lock_guard<std::mutex> hold(lock_);
    int32_t flags = 0;
    for (const JobRecord& record : records_) {
        // Example: records flagged 0x8004 (asynchronous, last) and 0x0010 (rotated) answer 0x8004.
        if ((record.flags & job::kLast) != 0) flags |= record.flags;
    }
    records_.clear();
    return flags;
}

std::deque<JobRecord> JobList::TakeAll() {
    std::lock_guard<std::mutex> hold(lock_);
    std::deque<JobRecord> taken;
    taken.swap(records_);
    return taken;
}

std::optional<JobRecord> JobList::TakeFront() {
    std::lock_guard<std::mutex> hold(lock_);
    if (records_.empty()) return std::nullopt;
    JobRecord front = std::move(records_.front());
    records_.pop_front();
    return front;
}

void JobList::RemoveOutputAtHead(int32_t outputId) {
    std::lock_guard<std::mutex> hold(lock_);
    while (!records_.empty() && records_.front().outputId == outputId) records_.pop_front();
}

bool JobList::Empty() const {
    std::lock_guard<std::mutex> hold(lock_);
    return records_.empty();
}

// ---------------------------------------------------------------------------------------------
// Error texts

OutputErrorText OutputErrorOf(int32_t result, int32_t extended) {
    if (result == OPOS_E_FAILURE) {
        if (extended == kExtendedFatal || extended == kExtendedFatalLine) {
            return {3, "Fatal Error", u8"フェイタルエラー"};
        }
        if (extended == kExtendedHeadTemperature) return {2, "Head Hot", u8"ヘッド昇温"};
    } else if (result == OPOS_E_EXTENDED) {
        if (extended == kExtendedCoverOpen) return {2, "Cover Open", u8"カバーオープン"};
        if (extended == kExtendedRecEmpty) return {2, "Paper End", u8"用紙エンド"};
    }
    // Any other pair, including OPOS_E_EXTENDED with a fatal code, answers the struct's defaults,
    // level 2.
    return {};
}

}  // namespace portprinter
