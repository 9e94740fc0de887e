// The port printer's output jobs as the port server sees them: the job flags and classes, the
// OutputID sequence, the synchronous callers' waits for their results, the lists of jobs kept back
// (rotated and transaction printing, and the output being sent), and what a failed asynchronous job
// tells the application.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "services/portprinter/core/EscPosCommands.h"
#include "services/portprinter/core/PrinterStatus.h"

namespace portprinter {

// Job flags, passed to WritePort and echoed in the output result.
namespace job {
constexpr int32_t kClear = 0x0001;  // ClearOutput's own job; head of the port server's queue
constexpr int32_t kSynchronous = 0x0002;
constexpr int32_t kAsynchronous = 0x0004;  // carries an OutputID
constexpr int32_t kImmediate = 0x0008;     // head of the queue
constexpr int32_t kRotated = 0x0010;
constexpr int32_t kTransaction = 0x0020;
constexpr int32_t kSetting = 0x0040;   // a synchronous printer setting
constexpr int32_t kDirect = 0x0080;    // DirectIO 2; head of the queue
constexpr int32_t kRaw = 0x0100;       // raw DirectIO data
constexpr int32_t kInternal = 0x0200;  // the output thread's initialisation: ResultCode stays
constexpr int32_t kLast = 0x8000;      // the last job of an output: its completion is reported
}  // namespace job

// A job's class: its flags without the raw and last-job bits.
constexpr int32_t JobClass(int32_t flags) {
    return flags & ~(job::kRaw | job::kLast);
}

// The classes a caller waits for, each with its own output lock (none for settings: their callers
// hold the printer-setting lock) and its own completion.
enum class SyncClass : uint8_t { kPrint, kImmediate, kDirect, kClear, kSetting };
constexpr size_t kSyncClassCount = 5;
// Synchronous printing (plain, rotated, transaction), immediate, DirectIO 2, clear, setting;
// nothing for an asynchronous class.
std::optional<SyncClass> SyncClassOf(int32_t flags);
// The job-flag bit that names a class when waiters are released (0x2, 0x8, 0x80, 0x1, 0x40).
int32_t SyncClassBit(SyncClass syncClass);

// OutputID + 1, skipping 0 when the count wraps.
int32_t NextOutputId(int32_t current);

struct JobOutcome {
    int32_t result = 0;
    int32_t extended = 0;
};

// The synchronous callers' waits. A caller opens its job before WritePort (so a quick result is not
// missed) and gives WritePort the number Open answers as the job's OutputID; it then waits for the
// job or withdraws it when WritePort refused. The output thread completes a job with the result the
// port server reported for that OutputID; ClearOutput and Release release the waiters.
//
// Results are matched to their jobs by number, never by counting: a caller that left before its
// job's result came (released, or the binding lost) leaves nothing behind, and a result that comes
// late, twice or never cannot end another caller's wait.
class SyncJobs {
  public:
    // A new job of the class; the number (never 0) to give WritePort as its OutputID.
    int32_t Open(SyncClass syncClass);
    // WritePort refused the job: no result will come for it.
    void Withdraw(SyncClass syncClass);
    // The output thread: the port server's result for the job `jobId` of the class. False when no
    // caller waits for that job (it left, or the result is not a synchronous caller's).
    bool Complete(SyncClass syncClass, int32_t jobId, JobOutcome outcome);
    // Ends the waits of the classes whose bits (SyncClassBit) are in `classBits` with `outcome`;
    // a job whose result already came keeps that.
    void Release(int32_t classBits, JobOutcome outcome);
    // Until the result or a release. Every `slice` of real time without one, `bound` is asked
    // whether the port server can still answer; false ends the wait with 111.
    JobOutcome Wait(SyncClass syncClass, std::chrono::milliseconds slice, const std::function<bool()>& bound);
    // Whether a caller waits in any class.
    bool AnyWaiting() const;
    // Forgets every open job: a new binding answers none of them.
    void Reset();

  private:
    struct Slot {
        bool open = false;  // a caller's job between Open and the end of its wait
        int32_t jobId = 0;
        std::optional<JobOutcome> outcome;
    };
    Slot& SlotOf(SyncClass syncClass) { return slots_[static_cast<size_t>(syncClass)]; }

    mutable std::mutex lock_;
    std::condition_variable changed_;
    Slot slots_[kSyncClassCount];
    int32_t lastJobId_ = 0;
};

// One job kept back: collected for rotated or transaction printing, or waiting in the send list.
struct JobRecord {
    Bytes data;
    Bytes data2;  // a second byte string (empty unless given)
    int32_t outputId = 0;
    int32_t flags = 0;
    int32_t station = 0;
};

// A list of job records under its own lock.
class JobList {
  public:
    void Append(JobRecord record);
    // Deletes every record; answers the OR of the flags of those that carry the last-job bit.
    int32_t Purge();
    // The records, in order, leaving the list empty.
    std::deque<JobRecord> TakeAll();
    std::optional<JobRecord> TakeFront();
    // Removes from the head every record of the output `outputId`.
    void RemoveOutputAtHead(int32_t outputId);
    bool Empty() const;

  private:
    mutable std::mutex lock_;
    std::deque<JobRecord> records_;
};

// What a failed asynchronous job tells the application through ErrorLevel and ErrorString.
struct OutputErrorText {
    int32_t level = 2;  // 2 recoverable, 3 fatal
    const char* english = "";
    const char* japaneseUtf8 = "";
};
OutputErrorText OutputErrorOf(int32_t result, int32_t extended);

// The port server's answer for output it discarded (ClearOutput, Release).
constexpr int32_t kExtendedCleared = 100021;

}  // namespace portprinter
