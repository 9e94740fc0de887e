#include "services/printer/core/ProtocolEngine.h"

#include <algorithm>
#include <set>

#include "framework/core/ResultCodes.h"

namespace printer {

namespace {

constexpr uint32_t kWindowFullBit = 0x08000000u;

uint32_t PendingBit(char type) {
    switch (type) {
        case rtype::kSync:
            return 0x01;
        case rtype::kImmediate:
            return 0x02;
        case rtype::kSetting:
            return 0x04;
        case rtype::kReset:
            return 0x08;
        case rtype::kSlipPoll:
            return 0x10;
    }
    return 0;
}

bool IsReset(const Request& r) {
    return CommandOf(r.packet) == cmd::kReset;
}

RequestView ViewOf(const Request& r) {
    RequestView v;
    v.type = r.type;
    v.station = r.station;
    v.framed = FormOf(r.packet) == PacketForm::kFramed;
    v.command = CommandOf(r.packet);
    v.argument = (v.framed && r.packet[0] >= 4) ? r.packet[3] : 0;
    return v;
}

}  // namespace

bool IsAsyncType(char type) {
    return type == rtype::kAsync || type == rtype::kTransaction;
}

ProtocolEngine::ProtocolEngine(const EngineConfig& config, const platform::Clock& clock, EngineEvents& events)
    : config_(config), clock_(clock), events_(events), decoder_(config.decoder) {}

bool ProtocolEngine::Reached(uint32_t start, uint32_t duration) const {
    return platform::TicksElapsed(start, clock_.TickCount()) >= duration;
}

void ProtocolEngine::Queue(Request request, int position) {
    if (!IsAsyncType(request.type)) openJobs_.insert(request.job);
    if (position < 0 || static_cast<size_t>(position) >= queue_.size()) {
        queue_.push_back(std::move(request));
    } else {
        queue_.insert(queue_.begin() + position, std::move(request));
    }
}

void ProtocolEngine::Hold(Request request) {
    hold_.push_back(std::move(request));
}

uint32_t ProtocolEngine::ResetDeadline() const {
    const bool thermal = config_.decoder.model.IsThermal();
    if (!thermal && resetInProgress_) return kDotResetTimeout;
    if (thermal) return errorReset_ ? kErrorResetTimeout : kResetTimeout;
    if (config_.decoder.model.variant == kVariantAsianDot && dbcsMode_)
        return static_cast<uint32_t>(config_.commandTimeout);
    return kShortTimeout;
}

std::optional<std::vector<uint8_t>> ProtocolEngine::NextWrite(int32_t powerGate) {
    if (powerGate != 0 || writing_ || counterWait_) return std::nullopt;
    while (sent_.size() < kWindow && !queue_.empty()) {
        Request& head = queue_.front();
        const PacketForm form = FormOf(head.packet);
        if (form == PacketForm::kRaw && !sent_.empty()) return std::nullopt;
        if (form == PacketForm::kMarker) {
            // Completes only once every earlier packet was answered.
            if (!sent_.empty()) return std::nullopt;
            Request marker = std::move(head);
            queue_.pop_front();
            Complete(marker);
            if (marker.type == rtype::kTransaction && !marker.last) hold_.push_back(std::move(marker));
            return std::nullopt;
        }
        if (form == PacketForm::kMalformed) {
            // A buffer shorter than its length byte says is never written.
            Request bad = std::move(head);
            queue_.pop_front();
            FailRequest(std::move(bad), OPOS_E_FAILURE, kExtWriteError, 2, true, nullptr);
            return std::nullopt;
        }
        writing_ = std::move(head);
        queue_.pop_front();
        std::vector<uint8_t>& p = writing_->packet;
        if (form == PacketForm::kFramed) {
            const uint8_t command = p[2];
            if (command == cmd::kReset && restartAtReset_) {
                restartAtReset_ = false;
                sequence_ = 0;
            }
            FramePacket(p, sequence_);
            sequence_ = (sequence_ + 1) & 0x0F;
            // The printer numbers from 0 again after a reset or a national-set command.
            if (command == cmd::kReset || command == cmd::kNationalSet) sequence_ = 0;
            return std::vector<uint8_t>(p.begin(), p.begin() + p[0] + 1);
        }
        return p;
    }
    return std::nullopt;
}

void ProtocolEngine::WriteDone(WriteResult result) {
    if (!writing_) return;
    Request r = std::move(*writing_);
    writing_.reset();
    switch (result) {
        case WriteResult::kDone: {
            r.sentAt = clock_.TickCount();
            if (sent_.empty()) progressStart_ = r.sentAt;
            const uint32_t bit = PendingBit(r.type);
            if (r.last && bit) {
                pending_ |= bit;
                pendingStart_ = r.sentAt;
                if (pending_ & 0x07) {
                    pendingTimeout_ = static_cast<uint32_t>(config_.commandTimeout);
                } else if (pending_ & 0x08) {
                    pendingTimeout_ = ResetDeadline();
                } else {
                    pendingTimeout_ = kShortTimeout;
                }
            }
            sent_.push_back(std::move(r));
            return;
        }
        case WriteResult::kStopped:
            // The owner is stopping and purges the lists: the request completes there.
            queue_.push_front(std::move(r));
            return;
        case WriteResult::kPowerLost:
            FailRequest(std::move(r), OPOS_E_NOHARDWARE, 0, 3, true, nullptr);
            return;
        case WriteResult::kFailed:
            // The printer did not get the packet, so it still expects its number: the next packet
            // carries it (the printer refuses one out of order).
            if (FormOf(r.packet) == PacketForm::kFramed) sequence_ = r.packet[1] & 0x0F;
            FailRequest(std::move(r), OPOS_E_FAILURE, kExtWriteError, 2, true, nullptr);
            return;
    }
}

void ProtocolEngine::OnBytes(const uint8_t* data, size_t size) {
    if (!data) return;
    for (size_t i = 0; i < size; ++i) {
        if (rx_.size() >= kReceiveLimit) rx_.pop_front();  // an overrun loses the oldest bytes
        rx_.push_back(data[i]);
    }
}

bool ProtocolEngine::TakeAnswer(Answer& a) {
    // Realigns on a stray or missing byte: an answer is a byte with bit 7 clear and one with it set.
    while (rx_.size() >= 2 && !IsAnswerShape(rx_[0], rx_[1])) rx_.pop_front();
    if (rx_.size() < 2) return false;
    a.b0 = rx_[0];
    a.b1 = rx_[1];
    rx_.pop_front();
    rx_.pop_front();
    return true;
}

void ProtocolEngine::Poll(int32_t powerGate) {
    if (counterWait_) {
        if (rx_.size() >= counterBytes_) {
            FinishCounterWait(false);
        } else if (Reached(counterStart_, kCounterDataTimeout)) {
            FinishCounterWait(true);
        }
    }
    if (!counterWait_) ReceiveAnswers();

    if (powerGate != 0) {
        pending_ = 0;
        FailHead(powerGate);
        return;
    }
    if (sent_.size() < kWindow) pending_ &= ~kWindowFullBit;

    if (pending_) {
        const bool windowOnly = pending_ == kWindowFullBit;
        if (Reached(pendingStart_, windowOnly ? kWindowFullTimeout : pendingTimeout_)) {
            pending_ = 0;
            FailHead(OPOS_E_TIMEOUT);
            return;
        }
    } else if (sent_.size() >= kWindow) {
        pending_ |= kWindowFullBit;
        pendingStart_ = clock_.TickCount();
    }
    // Any sent request, of whatever type, fails when the printer stays silent for Command_Timeout;
    // a synchronous request's own deadline, when one runs, takes its place.
    if ((pending_ & ~kWindowFullBit) == 0 && !sent_.empty() && !counterWait_) {
        if (Reached(progressStart_, static_cast<uint32_t>(config_.commandTimeout))) {
            pending_ = 0;
            FailHead(OPOS_E_TIMEOUT);
        }
    }
}

void ProtocolEngine::ReceiveAnswers() {
    for (int n = 0; n < 4 && !counterWait_; ++n) {
        Answer a;
        if (!TakeAnswer(a)) return;
        pending_ &= ~kWindowFullBit;
        progressStart_ = clock_.TickCount();
        if (sent_.empty()) return;  // nothing was asked: the answer is dropped
        const uint8_t cls = a.Class();
        Request& head = sent_.front();
        const uint8_t command = CommandOf(head.packet);
        const bool unsolicitedClass = cls == answer::kReset || cls == answer::kInitialised;
        if (command != 0 && command != cmd::kNationalSet && a.Sequence() != head.packet[1] &&
            !unsolicitedClass) {
            if (IsReset(head)) continue;  // stays first; the answer is dropped
            Request r = std::move(head);
            sent_.pop_front();
            FailRequest(std::move(r), OPOS_E_FAILURE, kExtSequenceError, 2, false, &a);
            continue;
        }
        if (cls == answer::kInitialised) initialised_ = true;
        if (IsReset(head) && !unsolicitedClass) continue;
        if (unsolicitedClass && !IsReset(head)) {
            HandleUnsolicited(a);
            if (sent_.empty()) continue;
        }
        Request r = std::move(sent_.front());
        sent_.pop_front();
        const Decoded d = decoder_.Decode(ViewOf(r), a);
        for (const int32_t status : d.statusUpdates) events_.OnStatusUpdate(status);
        if (d.done) {
            for (const LogEntry& e : d.log) events_.OnLog(e, &r, &a);
            if (d.counterData) {
                counterAnswer_ = a;
                counterBytes_ = ((a.Detail() & 1) ? 15 : 0) + ((a.Detail() & 2) ? 16 : 0);
                counterStart_ = clock_.TickCount();
                counterWait_ = std::move(r);
                if (rx_.size() >= counterBytes_) FinishCounterWait(false);
                continue;
            }
            AfterDone(std::move(r));
        } else {
            for (const LogEntry& e : d.log) events_.OnLog(e, &r, &a);
            FailRequest(std::move(r), d.resultCode, d.log.back().extended, d.errorLevel, false, &a, true);
        }
    }
}

void ProtocolEngine::FinishCounterWait(bool timedOut) {
    const size_t take = std::min(counterBytes_, rx_.size());
    std::vector<uint8_t> bytes(rx_.begin(), rx_.begin() + static_cast<std::ptrdiff_t>(take));
    rx_.erase(rx_.begin(), rx_.begin() + static_cast<std::ptrdiff_t>(take));
    events_.OnCounterData(counterAnswer_.Detail(), bytes);
    Request r = std::move(*counterWait_);
    counterWait_.reset();
    (void)timedOut;
    AfterDone(std::move(r));
}

void ProtocolEngine::AfterDone(Request r) {
    events_.OnRequestDone(r);
    Complete(r);
    const bool keep = (r.type == rtype::kTransaction && !r.last) ||
                      ((r.retryMarker & kRetryKeep) && !(r.retryMarker & kRetryGroupEnd));
    if (keep) {
        hold_.push_back(std::move(r));
    } else if (r.retryMarker & kRetryGroupEnd) {
        hold_.clear();  // the group's kept requests are no longer needed
    }
}

void ProtocolEngine::HandleUnsolicited(Answer a) {
    // The printer dropped what it had: every sent request up to a reset is lost.
    std::deque<Request> lost;
    while (!sent_.empty() && !IsReset(sent_.front())) {
        lost.push_back(std::move(sent_.front()));
        sent_.pop_front();
    }
    FailLost(std::move(lost), Failure{OPOS_E_FAILURE, kExtCancelled, 2, std::nullopt}, &a, false);
}

void ProtocolEngine::FailLost(std::deque<Request> lost, const Failure& f, const Answer* a, bool logged) {
    std::set<uint64_t> syncJobs;
    std::deque<Request> async;
    for (Request& r : lost) {
        if (IsAsyncType(r.type)) {
            async.push_back(std::move(r));
        } else if (syncJobs.insert(r.job).second) {
            CompleteJob(r, f.resultCode, decoder_.ReportedExtended(f.extended), f.station.value_or(r.station),
                        f.level);
            // A request queued in front of the job's rest may have split it: its rest is dropped too,
            // wherever it is.
            DropJob(sent_, r.job);
            DropJob(queue_, r.job);
        }
    }
    if (async.empty()) return;
    // The failed output is the lost asynchronous requests, in order, then what is still queued; the
    // sent requests left stay where they are.
    std::deque<Request> rest = std::move(sent_);
    sent_.clear();
    Request first = std::move(async.front());
    async.pop_front();
    for (Request& x : async) sent_.push_back(std::move(x));
    AsyncError(std::move(first), f.resultCode, f.extended, f.level, false, a, logged);
    sent_ = std::move(rest);
}

void ProtocolEngine::Complete(const Request& r) {
    if (!r.last) return;
    if (IsAsyncType(r.type)) {
        events_.OnOutputComplete(r.outputId);
        if (r.type == rtype::kTransaction) hold_.clear();  // the transaction's kept packets
        return;
    }
    CompleteJob(r, OPOS_SUCCESS, 0, 0, 1);
}

void ProtocolEngine::CompleteJob(const Request& r, int32_t rc, int32_t ec, int32_t station, int32_t level) {
    if (openJobs_.erase(r.job) == 0) return;  // its caller has its result already
    pending_ &= ~PendingBit(r.type);
    events_.OnJobCompleted(JobResult{r.job, r.type, rc, ec, station, level});
}

void ProtocolEngine::DropJob(std::deque<Request>& list, uint64_t job) {
    list.erase(std::remove_if(list.begin(), list.end(), [job](const Request& x) { return x.job == job; }),
               list.end());
}

void ProtocolEngine::FailRequest(Request r, int32_t rc, int32_t ec, int32_t level, bool fromQueue,
                                 const Answer* a, bool logged) {
    if (IsAsyncType(r.type)) {
        AsyncError(std::move(r), rc, ec, level, fromQueue, a, logged);
    } else {
        SyncError(std::move(r), rc, ec, level, fromQueue, a, logged);
    }
}

void ProtocolEngine::SyncError(Request r, int32_t rc, int32_t ec, int32_t level, bool fromQueue,
                               const Answer* a, bool logged) {
    if (!logged) events_.OnLog({rc, ec}, &r, a);
    // The rest of the failed job is dropped wherever it is. A last request that fails before it is
    // answered (a write error, a bad buffer) leaves earlier packets of its job in flight: they belong
    // to the failed job too.
    DropJob(sent_, r.job);
    DropJob(queue_, r.job);
    CompleteJob(r, rc, decoder_.ReportedExtended(ec), r.station, level);
    if (!fromQueue) {
        // The printer drops what came after the packet it failed: other jobs' sent packets go out again.
        while (!sent_.empty()) {
            queue_.push_front(std::move(sent_.back()));
            sent_.pop_back();
        }
        return;
    }
    // The request never reached the printer, but the packets sent before it did and may have printed:
    // sent again they would print twice. They are given up and their jobs fail with this error.
    std::deque<Request> lost = std::move(sent_);
    sent_.clear();
    FailLost(std::move(lost), Failure{rc, ec, level, r.station}, a, true);
}

void ProtocolEngine::AsyncError(Request r, int32_t rc, int32_t ec, int32_t level, bool fromQueue,
                                const Answer* a, bool logged) {
    events_.OnStateError();
    errorPending_ = true;
    ++errorGeneration_;
    pending_ = 0;
    if (!logged) events_.OnLog({rc, ec}, &r, a);
    const int32_t reported = decoder_.ReportedExtended(ec);
    const int32_t station = r.station;
    std::deque<Request> moved;
    if (!fromQueue) moved.push_back(std::move(r));
    for (Request& x : sent_) moved.push_back(std::move(x));
    if (fromQueue) moved.push_back(std::move(r));
    for (Request& x : queue_) moved.push_back(std::move(x));
    sent_.clear();
    queue_.clear();
    for (Request& x : moved) hold_.push_back(std::move(x));
    // Synchronous requests cannot wait behind the failed output: their callers get 113.
    std::set<uint64_t> done;
    for (auto it = hold_.end(); it != hold_.begin();) {
        --it;
        if (IsAsyncType(it->type)) continue;
        if (it->last && done.insert(it->job).second) CompleteJob(*it, OPOS_E_BUSY, 0, 0, 2);
        it = hold_.erase(it);
    }
    events_.OnErrorEvent(station, rc, reported, level);
}

void ProtocolEngine::FailHead(int32_t rc) {
    if (!sent_.empty()) {
        Request r = std::move(sent_.front());
        sent_.pop_front();
        FailRequest(std::move(r), rc, 0, 3, false, nullptr);
    } else if (!queue_.empty()) {
        Request r = std::move(queue_.front());
        queue_.pop_front();
        FailRequest(std::move(r), rc, 0, 3, true, nullptr);
    }
}

void ProtocolEngine::PurgeAll(int32_t extended) {
    std::deque<Request> all;
    for (std::deque<Request>* list : {&hold_, &sent_, &queue_}) {
        for (Request& r : *list) all.push_back(std::move(r));
        list->clear();
    }
    if (writing_) {
        all.push_back(std::move(*writing_));
        writing_.reset();
    }
    if (counterWait_) {
        all.push_back(std::move(*counterWait_));
        counterWait_.reset();
    }
    for (const Request& r : all) {
        if (r.last && !IsAsyncType(r.type)) CompleteJob(r, OPOS_E_FAILURE, extended, 0, 2);
    }
    pending_ = 0;
    errorPending_ = false;
    errorGeneration_ = 0;
}

void ProtocolEngine::CancelSlipPolls() {
    auto isPoll = [](const Request& r) { return r.type == rtype::kSlipPoll; };
    for (std::deque<Request>* list : {&sent_, &queue_}) {
        for (auto it = list->begin(); it != list->end();) {
            if (isPoll(*it)) {
                if (it->last) CompleteJob(*it, OPOS_E_FAILURE, kExtSlipPollCancelled, 0, 2);
                it = list->erase(it);
            } else {
                ++it;
            }
        }
    }
}

void ProtocolEngine::RetryHeld() {
    while (!hold_.empty()) {
        queue_.push_front(std::move(hold_.back()));
        hold_.pop_back();
    }
    errorPending_ = false;
    errorGeneration_ = 0;
}

bool ProtocolEngine::DropFailedHeld() {
    if (!hold_.empty()) {
        // Jobs queued behind the failed one, or parked while its error was pending, are still wanted.
        const int32_t failed = hold_.front().outputId;
        while (!hold_.empty() && hold_.front().outputId == failed) hold_.pop_front();
    }
    return !hold_.empty();
}

bool ProtocolEngine::ClearHeld() {
    const bool left = DropFailedHeld();
    RetryHeld();
    return left;
}

}  // namespace printer
