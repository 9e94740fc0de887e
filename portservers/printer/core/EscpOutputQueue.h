// The printer line's output: the queue of requests in send order, the record in flight, the
// pending list of records that wait for the printer's confirmation, and the rules that complete
// each record with a result and hand it back to its document. Timers run on tick values passed in.
//
// Threads and locks. Documents queue, cancel and take records from their thread (QueueRequest,
// CancelOutput, RemoveTransaction, TakeSyncRecord); the poll thread queues the drawer-2 query; the
// reader thread alone runs the send step, the write completion, confirmations, expiry and failures,
// and alone owns the record in flight. The queue lock guards the queue, the pending lock the
// pending list and its counts; queue lock before pending lock. The reader thread holds both while it
// decodes (QueueLock / PendingLock let the line take them around the decoder).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "portservers/printer/core/EscpProtocol.h"
#include "portservers/printer/core/EscpRequest.h"
#include "portservers/printer/core/EscpStatusDecoder.h"

namespace escp {

// What the output needs from the line object.
class OutputIo {
  public:
    virtual ~OutputIo() = default;
    // Busy signalled or "OlePosPO_CTS_" (DSR) not.
    virtual bool PrinterBusy() = 0;
    // The last modem status (0x10 CTS, 0x20 DSR).
    virtual uint32_t ModemStatus() = 0;
    // Writes at once past flow control (urgent records): 0, 107 or 111.
    virtual int32_t WriteRaw(const uint8_t* bytes, size_t size) = 0;
    // Writes the record's unsent bytes without waiting: 0 all written (sent/remaining updated), -2
    // bytes remain, 997 or 996 the write goes on in the background, any other code a failure.
    virtual int32_t WriteChunk(Request& record) = 0;
    // Aborts and clears the output side; a write still pending is waited for and the write event
    // reset.
    virtual void PurgeOutput() = 0;
    // Sets the send event.
    virtual void SignalSend() = 0;
    // Hands a completed record to its document: under the slot lock, into the input list of the
    // client (unit, client index) when that slot is present and the client registered; else the
    // record is dropped.
    virtual void Route(RequestPtr record) = 0;
    // False for a printer record of a client that no longer holds the printer's claim while another
    // does: it is refused (111 / 100021) instead of sent.
    virtual bool MayReachPrinter(const Request& record) = 0;
};

class OutputQueue {
  public:
    OutputQueue(OutputIo& io, StatusDecoder& decoder) : io_(io), decoder_(decoder) {}
    OutputQueue(const OutputQueue&) = delete;
    OutputQueue& operator=(const OutputQueue&) = delete;

    std::recursive_mutex& QueueLock() { return queueLock_; }
    std::recursive_mutex& PendingLock() { return pendingLock_; }
    // Runs `f` under both locks: the decoder's, which the reader decodes under.
    template <class F>
    auto Locked(F&& f) {
        std::lock_guard<std::recursive_mutex> queue(queueLock_);
        std::lock_guard<std::recursive_mutex> pending(pendingLock_);
        return f();
    }

    // --- settings
    void SetCommandTimeoutMs(uint32_t ms) { commandTimeoutMs_ = ms; }
    uint32_t CommandTimeoutMs() const { return commandTimeoutMs_; }

    // --- document side
    // Appends the record (at the head when `atHead`, for urgent requests) and sets the send
    // event. The caller has set result, extended result and sent to 0 and remaining to the length.
    int32_t QueueRequest(RequestPtr record, bool atHead = false);
    // Removes every record of the client from the queue and the pending list (not the one in
    // flight), in send order, into `cancelled` (deleted when null), so that the document can report
    // each. Records left waiting with no confirmation request ahead of them are delivered. With
    // `keepWritten` the pending list stays: its records are on their way to the paper, and the
    // printer's answers tell how they ended. 0.
    int32_t CancelOutput(int32_t unit, int32_t client, RequestList* cancelled = nullptr,
                         bool keepWritten = false);
    // Removes the rest of a transaction (sequence, station, flags without 0x4000 and 0x8000) of the
    // client from the head of the pending list, up to its last record, and moves the client's
    // records behind it to `target`; a record of another client ends both. `count` is the number
    // removed and moved. Gives the flags of the last record removed, or `flags` when none. Nothing
    // is taken while a status failure leaves the pending list to the printer's answers.
    uint32_t RemoveTransaction(RequestList& target, uint32_t flags, int32_t sequence, int32_t station,
                               int32_t unit, int32_t client, int32_t* count);
    // Hands the client's first synchronous record of the pending list, with this result, to
    // `target`. 0.
    int32_t TakeSyncRecord(RequestList& target, int32_t result, int32_t extended, int32_t unit,
                           int32_t client, int32_t* count);

    // --- reader thread
    // The send step (send event, or a record in flight with bytes left); the line has reset the
    // send event before.
    void SendStep(uint32_t now);
    // The write event: `ok` with the bytes the background write moved, or the error it gave (996
    // incomplete keeps the record waiting). True when that write was the record's last and it
    // completed with 0 (the line traces it).
    bool WriteCompleted(bool ok, uint32_t written, int32_t error, uint32_t now);
    // A single-byte answer to a confirmation request (decoder); `confirms` false for paper end.
    void ConfirmationAnswer(uint64_t tag, bool confirms);
    // Gives up confirmations whose deadline passed (112) and single-byte queries out of time.
    void Expire(uint32_t now);
    // Newly set printer-state bits mapped to a non-zero result: the record in flight fails (after
    // purging the output side). The pending records were written before the failure: the printer's
    // answers tell which of them printed, so they wait for them (a confirming answer completes, an
    // answer reporting paper end or none by the deadline fails with this result); records no answer
    // will tell about fail at once. Offline alone (108) with nothing in flight fails nothing.
    void FailOnStatus(Outcome outcome);
    // Power failure, CTS lost during it, power notice: the record in flight (or the pending list)
    // and the whole queue fail with 107.
    void FailEverything();
    // After a decode, once the decoder's locks are let go: a power notice heard in it fails
    // everything; the newly set printer-state bits fail as they map.
    void AfterDecode(uint32_t newBits, bool powerNotice);
    // The reader thread ends: records left in the queue are dropped.
    void DropQueue();

    // --- drawer 2
    // The poll thread's turn: queues the query when polling is wanted (a drawer-2 client enabled)
    // and the printer not busy.
    bool PollDrawer2(bool wanted);

    // --- state
    bool HasInFlight() const { return inFlight_ != nullptr; }
    bool InFlightHasMore() const { return inFlight_ != nullptr && moreToSend_; }
    bool OutputQueued();
    int32_t PendingConfirmations();
    int32_t EarlyConfirmations();
    size_t PendingSize();
    size_t QueueSize();

  private:
    void Complete(RequestPtr record, Outcome outcome, bool final, uint32_t now);
    void CompleteInFlight(Outcome outcome, bool final, uint32_t now);
    void Deliver(RequestPtr record, Outcome outcome);
    // Delivers the pending list from its head through the record tagged `tag`, then the records
    // behind it that ask no confirmation.
    void ConfirmThrough(uint64_t tag);
    // Delivers the records at the head of the pending list that ask no confirmation.
    void DeliverUnconfirmed();
    void FailPending(Outcome outcome);
    // A status failure while records wait for their answers (see FailOnStatus).
    void HoldPending(Outcome outcome);
    // The pending list emptied: nothing is counted or held any more.
    void SettlePending();
    void FailQueue(Outcome outcome);
    // Refuses the records at the head of the queue that may not reach the printer.
    void RefuseForeignHeads();
    void TakeInFlight(uint32_t now);
    void SendUrgent(uint32_t now);
    // Tags the record and notes the single-byte query it carries.
    void NoteQuery(Request& record, uint32_t now);
    void LowerPendingConfirmations(const Request& record);

    OutputIo& io_;
    StatusDecoder& decoder_;
    std::recursive_mutex queueLock_;
    std::recursive_mutex pendingLock_;
    RequestList queue_;
    RequestList pending_;
    RequestPtr inFlight_;
    bool moreToSend_ = false;
    int32_t pendingConfirmations_ = 0;
    int32_t earlyConfirmations_ = 0;
    // The status failure the pending records wait under (result 0: none).
    Outcome heldFailure_;
    uint64_t nextTag_ = 1;
    std::atomic<uint32_t> commandTimeoutMs_{kDefaultCommandTimeoutMs};
};

}  // namespace escp
