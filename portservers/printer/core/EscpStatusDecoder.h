// The printer's input as the line reads it: the receive buffer and the rules that cut it into
// automatic status back (ASB) blocks, DLE EOT answers, answer frames, power notices, single-byte
// answers (drawer 2, print confirmation) and stray bytes; and the status block and printer-state
// bits they keep.
//
// Single-byte answers. A drawer-2 answer and a print confirmation can be the same byte (0x00 or
// 0x01), so the decoder does not guess from the byte: the line tells it each query it writes
// (AnswerQueue), and a single byte is taken as the answer to the oldest query still waiting. The
// printer answers its queries in the order it received them.
//
// Not thread-safe: the reader thread decodes under the line's queue and pending locks. The status
// block and printer state are also read by other threads, so they are atomics.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>

#include "portservers/printer/core/EscpProtocol.h"

namespace escp {

// The receive buffer: the bytes of one read plus what an earlier read left incomplete. Never holds
// more than its capacity.
class ReceiveBuffer {
  public:
    static constexpr size_t kCapacity = 288;

    // How many bytes the next read may take when `waiting` bytes wait at the port: at most the free
    // space. A buffer that is full (an incomplete block or frame that never ends) drops its oldest
    // bytes first, as many as the read then takes.
    size_t PrepareRead(size_t waiting);
    // Appends at most the free space; gives how many bytes it took.
    size_t Append(const uint8_t* bytes, size_t count);
    // Drops `count` bytes from the front.
    void Consume(size_t count);
    void Clear() { size_ = 0; }

    size_t Size() const { return size_; }
    size_t FreeSpace() const { return kCapacity - size_; }
    const uint8_t* Data() const { return bytes_.data(); }

  private:
    std::array<uint8_t, kCapacity> bytes_{};
    size_t size_ = 0;
};

// The single-byte queries written to the printer and not yet answered, oldest first.
enum class AnswerKind { Drawer2, Confirmation };

class AnswerQueue {
  public:
    struct Query {
        AnswerKind kind;
        uint64_t tag;    // the record that asked
        uint64_t start;  // widened ticks
        uint64_t deadline;
    };
    // Bounds the queue: a printer that answers nothing must not make it grow.
    static constexpr size_t kMaxQueries = 64;

    // A query went out (or is going out) at `now`; it is given up after `timeoutMs`.
    void Written(AnswerKind kind, uint64_t tag, uint32_t now, uint32_t timeoutMs);
    // The record's bytes are all written: its query's time counts from `now`.
    void Rearm(uint64_t tag, uint32_t now, uint32_t timeoutMs);
    // The query of a record whose bytes did not all go out (failed, pre-empted): no answer comes.
    void Withdraw(uint64_t tag);
    // Drops the queries whose time is up.
    void Expire(uint32_t now);
    // The printer was reset or lost: no query will be answered.
    void Clear() { queries_.clear(); }

    const Query* Oldest() const { return queries_.empty() ? nullptr : &queries_.front(); }
    void PopOldest() {
        if (!queries_.empty()) queries_.pop_front();
    }
    size_t Size() const { return queries_.size(); }
    bool Waiting(AnswerKind kind) const;

  private:
    std::deque<Query> queries_;
};

// What decoding makes happen outside the decoder; the line implements it.
class DecoderActions {
  public:
    virtual ~DecoderActions() = default;
    // --- named events
    virtual void SetBusy(bool busy) = 0;
    virtual void ResetNotExist() = 0;
    virtual void SetPrinterChanged() = 0;  // "OlePosPO_PrtChange_"
    virtual void SetDrawerStatus(int32_t unit, bool level) = 0;
    virtual void PulseDrawerChange(int32_t unit) = 0;
    // The printer is ready again: "OlePosPO_Resume_" pulsed, the send event set when output waits.
    virtual void Resume() = 0;
    // --- line state
    virtual void DisarmReadyTimer() = 0;
    virtual void SetOnlineConfirmed() = 0;
    // --- answers
    virtual void WriteAcknowledge() = 0;                              // the 0x06 byte, by a raw write
    virtual void AnswerFrame(const uint8_t* frame, size_t size) = 0;  // to the printer owner
    virtual void StrayByte(uint8_t byte) = 0;                         // DirectIO event to the owner
    virtual void PowerNotice(int32_t code) = 0;                       // 197 or 198
    virtual void Drawer2Answer(uint8_t byte) = 0;
    // The printer answered the confirmation request of the record tagged `tag`; `confirms` is
    // false when the answer reports paper end.
    virtual void ConfirmationAnswer(uint64_t tag, bool confirms) = 0;
};

class StatusDecoder {
  public:
    explicit StatusDecoder(DecoderActions& actions) : actions_(actions) {}

    // --- settings (from the documents, before Open)
    void SetConfirmingModel(bool confirming) { confirming_ = confirming; }
    bool ConfirmingModel() const { return confirming_; }
    void SetDrawer1Sense(bool normal) { drawer1Normal_ = normal; }

    // --- state
    uint32_t StatusBlock() const { return statusBlock_.load(); }
    uint32_t IncomingBlock() const { return incomingBlock_.load(); }
    uint32_t PrinterState() const { return printerState_.load(); }
    bool StatusSeen() const { return statusSeen_; }
    void ClearStatusSeen() { statusSeen_ = false; }
    // Line failure or reset: the offline bit in the block and the state.
    void MarkOffline();
    // The printer went (power failure, CTS lost): what was half received goes with it.
    void PrinterLost() {
        buffer_.Clear();
        MarkOffline();
    }
    // The printer was reset by DTR: offline until its status comes afresh, and none of the queries
    // it had will be answered.
    void PrinterReset() {
        statusSeen_ = false;
        MarkOffline();
        queries_.Clear();
    }
    // A driver port without serial properties (LPT, USB) gives no line state to start from: the
    // printer counts as online and without faults until its first status block.
    void AssumeDriverPortOnline();

    // --- DLE EOT query (12 bytes: DLE EOT 1..4, answered in order)
    void StartDleEotQuery() {
        dleEotRunning_ = true;
        answersAwaited_ = 4;
    }
    void ClearDleEotQuery() {
        dleEotRunning_ = false;
        answersAwaited_ = 0;
    }
    void AbandonDleEotAnswers() { answersAwaited_ = 0; }
    bool DleEotRunning() const { return dleEotRunning_; }
    int32_t AnswersAwaited() const { return answersAwaited_; }

    AnswerQueue& Queries() { return queries_; }
    const AnswerQueue& Queries() const { return queries_; }

    ReceiveBuffer& Buffer() { return buffer_; }
    // The reader thread starts: an empty buffer, no status seen, no queries waiting.
    void Restart();

    // Decodes the receive buffer; keeps an incomplete block or frame at its front. Gives the
    // printer-state bits newly set by the status blocks of this call (DLE EOT answers update the
    // state without counting as new).
    uint32_t Decode();
    // Takes a read of any size as the line would (reads of at most the free space, decoding after
    // each); gives the union of the newly set bits.
    uint32_t Receive(const uint8_t* bytes, size_t count);

    // Applies one status block (compared with the stored one); gives the newly set state bits.
    uint32_t ApplyBlock(uint32_t block);

  private:
    // Each gives the bytes it consumed from `at`, or 0 to stop the scan (incomplete, kept).
    size_t TakeStatusBlock(size_t at, uint32_t* newBits);
    size_t TakeAnswerFrame(size_t at);
    void TakeDleEotAnswer(uint8_t byte);
    bool TakeSingleByteAnswer(uint8_t byte);
    void UpdateStateBit(uint32_t bit, bool on, uint32_t* newBits);

    DecoderActions& actions_;
    ReceiveBuffer buffer_;
    AnswerQueue queries_;
    std::atomic<uint32_t> statusBlock_{kInitialStatusBlock};
    std::atomic<uint32_t> incomingBlock_{kInitialIncomingBlock};
    std::atomic<uint32_t> printerState_{kInitialPrinterState};
    bool statusSeen_ = false;
    bool dleEotRunning_ = false;
    int32_t answersAwaited_ = 0;
    // Written by the documents (before Open, and again by later documents) while the reader runs.
    std::atomic<bool> confirming_{true};
    std::atomic<bool> drawer1Normal_{true};
};

}  // namespace escp
