// The printer's packet protocol, without threads: requests queue here, NextWrite hands out the bytes
// of the next packet to write (numbered and checked, at most 16 unanswered), OnBytes takes what the
// printer sent, Poll matches answers to the oldest sent packet and runs the deadlines on the injected
// clock. Completions, events and log entries go to an EngineEvents sink, on the caller's thread.
//
// One owner drives an engine (the communication thread, or a test); other threads reach it through
// that owner. Each request belongs to a job; a synchronous caller waits for its job's JobResult, so
// results never pass through shared fields.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <unordered_set>
#include <vector>

#include "platform/core/Clock.h"
#include "services/printer/core/PrinterPacket.h"
#include "services/printer/core/StatusDecoder.h"

namespace printer {

// Request types: asynchronous output, transaction output, synchronous output and service commands,
// PrintImmediate, printer settings, reset, slip sensor poll.
namespace rtype {
constexpr char kAsync = 'A';
constexpr char kTransaction = 'T';
constexpr char kSync = 'S';
constexpr char kImmediate = 'I';
constexpr char kSetting = 'P';
constexpr char kReset = 'R';
constexpr char kSlipPoll = 'N';
}  // namespace rtype

bool IsAsyncType(char type);  // 'A' or 'T'

// Retry marker bits.
constexpr uint32_t kRetryKeep = 0x80000000u;
constexpr uint32_t kRetryGroupEnd = 0x40000000u;

struct Request {
    int32_t station = 0;
    std::vector<uint8_t> packet;  // framed, raw (byte 0 is 0) or empty (a marker, never written)
    int32_t outputId = 0;
    char type = rtype::kSync;
    bool last = true;
    uint32_t retryMarker = 0;
    uint64_t job = 0;  // shared by the requests of one job
    uint32_t sentAt = 0;
};

struct JobResult {
    uint64_t job = 0;
    char type = rtype::kSync;
    int32_t resultCode = 0;
    int32_t extended = 0;
    int32_t errorStation = 0;
    int32_t errorLevel = 1;
};

class EngineEvents {
  public:
    virtual ~EngineEvents() = default;
    // A synchronous job ('S', 'I', 'P', 'R', 'N') has its result.
    virtual void OnJobCompleted(const JobResult& result) = 0;
    virtual void OnOutputComplete(int32_t outputId) = 0;
    virtual void OnErrorEvent(int32_t station, int32_t resultCode, int32_t extended, int32_t errorLevel) = 0;
    virtual void OnStatusUpdate(int32_t status) = 0;
    // request and answer may be null.
    virtual void OnLog(const LogEntry& entry, const Request* request, const Answer* answer) = 0;
    virtual void OnStateError() = 0;
    // The bytes after a counter answer (fewer than announced when they did not come in time).
    virtual void OnCounterData(uint8_t detail, const std::vector<uint8_t>& bytes) {}
    // A request the printer did (for the usage statistics).
    virtual void OnRequestDone(const Request& request) {}
};

struct EngineConfig {
    DecoderConfig decoder;
    int32_t commandTimeout = 12000;
};

enum class WriteResult { kDone, kPowerLost, kStopped, kFailed };

// The extended code of requests removed without being done (cleared, reset, stopped).
constexpr int32_t kExtCancelled = 309;
constexpr int32_t kExtSlipPollCancelled = 310;
constexpr int32_t kExtWriteError = 307;
constexpr int32_t kExtSequenceError = 308;

class ProtocolEngine {
  public:
    static constexpr size_t kWindow = 16;
    static constexpr uint32_t kWindowFullTimeout = 8500;
    static constexpr uint32_t kResetTimeout = 8500;
    static constexpr uint32_t kErrorResetTimeout = 1000;
    static constexpr uint32_t kDotResetTimeout = 4500;
    static constexpr uint32_t kShortTimeout = 1000;
    static constexpr uint32_t kCounterDataTimeout = 165;  // three looks 55 ms apart
    static constexpr size_t kReceiveLimit = 512;

    ProtocolEngine(const EngineConfig& config, const platform::Clock& clock, EngineEvents& events);

    uint64_t NewJob() { return ++lastJob_; }
    // Appends (position < 0) or inserts the request into the send queue.
    void Queue(Request request, int position = -1);
    void Hold(Request request);

    // The next bytes to write, or nothing this pass (queue empty, window full, a raw request waiting
    // for the window to empty, a marker just completed, or the power gate closed).
    std::optional<std::vector<uint8_t>> NextWrite(int32_t powerGate = 0);
    // How the write of the bytes NextWrite gave ended.
    void WriteDone(WriteResult result);

    void OnBytes(const uint8_t* data, size_t size);
    // Forgets the bytes received and not yet taken (the line was purged).
    void DropReceived() { rx_.clear(); }
    // Answers (up to four), the power gate and the deadlines. powerGate: 0 while the line may be used,
    // else the gate's result (107).
    void Poll(int32_t powerGate = 0);

    // Removes every request; synchronous jobs complete with 111 and extended; error state cleared.
    void PurgeAll(int32_t extended = kExtCancelled);
    // Removes queued and sent slip polls; their jobs complete with 111/310.
    void CancelSlipPolls();
    // The ErrorEvent's answers. Retry sends the whole hold list again, in order. Clear drops only the
    // failed job (the leading held requests that share the first one's OutputID) and sends the rest
    // again; true when something was left to send.
    void RetryHeld();
    bool ClearHeld();
    // Clear without the sending: drops the failed job and keeps the rest held; true when some is
    // left. RetryHeld sends it.
    bool DropFailedHeld();

    // The numbering restarts at 0 with the next packet (the printer lost power or restarted).
    void ResetSequence() { sequence_ = 0; }
    // The next reset command carries 0 (the host restarts its numbering to reset the printer); the
    // packets queued ahead of it number on, as the printer still expects them.
    void RestartAtReset() { restartAtReset_ = true; }
    void SetResetContext(bool resetInProgress, bool errorReset, bool dbcsMode) {
        resetInProgress_ = resetInProgress;
        errorReset_ = errorReset;
        dbcsMode_ = dbcsMode;
    }

    size_t InFlight() const { return sent_.size(); }
    // Every request not yet done: queued, being written, sent, waiting for its counter bytes, or held.
    size_t CountQueued() const {
        return queue_.size() + sent_.size() + hold_.size() + (writing_ ? 1 : 0) + (counterWait_ ? 1 : 0);
    }
    size_t QueuedCount() const { return queue_.size(); }
    size_t HeldCount() const { return hold_.size(); }
    bool ErrorPending() const { return errorPending_; }
    bool PrinterInitialised() const { return initialised_; }
    void ClearPrinterInitialised() { initialised_ = false; }
    StatusDecoder& Decoder() { return decoder_; }

  private:
    // How requests fail that were given up without an answer of their own.
    struct Failure {
        int32_t resultCode;
        int32_t extended;  // before the 311..315 mapping
        int32_t level;
        std::optional<int32_t> station;  // empty: each request's own
    };

    void FailRequest(Request r, int32_t rc, int32_t ec, int32_t level, bool fromQueue, const Answer* a,
                     bool logged = false);
    void SyncError(Request r, int32_t rc, int32_t ec, int32_t level, bool fromQueue, const Answer* a,
                   bool logged);
    void AsyncError(Request r, int32_t rc, int32_t ec, int32_t level, bool fromQueue, const Answer* a,
                    bool logged);
    void Complete(const Request& r);
    void CompleteJob(const Request& r, int32_t rc, int32_t ec, int32_t station, int32_t level);
    void DropJob(std::deque<Request>& list, uint64_t job);
    void FailHead(int32_t rc);
    void ReceiveAnswers();
    bool TakeAnswer(Answer& a);
    void HandleUnsolicited(Answer a);
    // Sent requests whose answers will never be taken. Each synchronous job among them fails once and
    // its rest is dropped; the asynchronous ones fail through the asynchronous error path, which holds
    // them, in order, ahead of what is still queued. What is left on the sent list stays there.
    void FailLost(std::deque<Request> lost, const Failure& f, const Answer* a, bool logged);
    void AfterDone(Request r);
    void FinishCounterWait(bool timedOut);
    uint32_t ResetDeadline() const;
    bool Reached(uint32_t start, uint32_t duration) const;

    EngineConfig config_;
    const platform::Clock& clock_;
    EngineEvents& events_;
    StatusDecoder decoder_;

    std::deque<Request> queue_, sent_, hold_;
    std::optional<Request> writing_;
    // Synchronous jobs queued and not yet completed. A job completes once: requests of it that the
    // printer still holds when it ends (sent behind a reset) are answered, but complete nothing.
    std::unordered_set<uint64_t> openJobs_;
    std::deque<uint8_t> rx_;
    uint8_t sequence_ = 0;
    bool restartAtReset_ = false;
    uint64_t lastJob_ = 0;

    uint32_t pending_ = 0;  // 'S' 1, 'I' 2, 'P' 4, 'R' 8, 'N' 16, window full 0x08000000
    uint32_t pendingStart_ = 0, pendingTimeout_ = 0;
    uint32_t progressStart_ = 0;  // the last answer, or the write that found nothing in flight

    bool errorPending_ = false;
    uint32_t errorGeneration_ = 0;
    bool initialised_ = false;
    bool resetInProgress_ = false, errorReset_ = false, dbcsMode_ = false;

    // A counter answer whose data bytes are still coming.
    std::optional<Request> counterWait_;
    Answer counterAnswer_;
    size_t counterBytes_ = 0;
    uint32_t counterStart_ = 0;
};

}  // namespace printer
