/*
 * Keeps the deque of waiting requests, the one request playing and the TonePlayer that drives it.
 * Every request that ends normally leaves through Complete, which hands it to the completion
 * callback with its codes. The caller adds requests with Add, then runs HandleImmediate (which
 * runs HandleClears itself) or HandleClears, then TakeNext and Advance. Fault, Drain and EndClient
 * empty the queue on a failure, on close, or when a client leaves. hold_ stops TakeNext after an
 * asynchronous request failed, and off frames go out under kToneOffClientId.
 */
#include "portservers/remotekeyboard/core/ToneQueue.h"

#include <algorithm>
#include <utility>

#include "framework/core/ResultCodes.h"

namespace rkbd {

ToneQueue::ToneQueue(ToneOutput& output, Completion complete)
    : output_(output), complete_(std::move(complete)) {}

// A position past the end is clamped to the length. For example, position 10 on a queue of 3
// appends, and position 0 puts the request at the head.
void ToneQueue::Add(std::unique_ptr<CToneCtrl> request, int64_t position) {
    if (position < 0) {
        queue_.push_back(std::move(request));
        return;
    }
    const auto at =
        static_cast<std::ptrdiff_t>(std::min<uint64_t>(static_cast<uint64_t>(position), queue_.size()));
    queue_.insert(queue_.begin() + at, std::move(request));
}

void ToneQueue::CancelQueued(int32_t clientId) {
    // Erase-remove keeps the other clients' requests in their order; the removed ones are
    // destroyed without Complete.
    queue_.erase(
        std::remove_if(queue_.begin(), queue_.end(),
                       [clientId](const std::unique_ptr<CToneCtrl>& r) { return r->clientId == clientId; }),
        queue_.end());
}

bool ToneQueue::EndClient(int32_t clientId) {
    // The lengths before and after show whether CancelQueued removed anything.
    const size_t queued = queue_.size();
    CancelQueued(clientId);
    bool changed = queue_.size() != queued;
    if (playing_ && playing_->clientId == clientId) {
        // The client's tone is switched off and destroyed without being completed.
        SwitchOff();
        playing_.reset();
        changed = true;
    }
    if (hold_ && holdClient_ == clientId) {
        hold_ = false;
        changed = true;
    }
    return changed;
}

bool ToneQueue::HandleClears() {
    bool found = false;
    // i is not advanced after a marker, since the erased marker's slot takes the next request. For
    // example, [A1, B1, A2, clearA, B2] completes A1 and A2 with 111/300, moves the marker from
    // index 3 to 1, completes it with 0 and leaves [B1, B2].
    for (size_t i = 0; i < queue_.size();) {
        if (queue_[i]->kind != kToneClear) {
            ++i;
            continue;
        }
        found = true;
        const int32_t clientId = queue_[i]->clientId;
        // The client's playing tone is cancelled before its queued requests, so it completes
        // first.
        if (playing_ && playing_->clientId == clientId) CancelPlaying();
        // The client's requests in front of its marker, oldest first; another client's stay.
        for (size_t j = 0; j < i;) {
            if (queue_[j]->clientId != clientId) {
                ++j;
                continue;
            }
            std::unique_ptr<CToneCtrl> cancelled = std::move(queue_[j]);
            queue_.erase(queue_.begin() + static_cast<std::ptrdiff_t>(j));
            // Each erase in front of the marker shifts the marker one place left.
            --i;
            Complete(std::move(cancelled), OPOS_E_FAILURE, kToneCancelledExtended);
        }
        std::unique_ptr<CToneCtrl> marker = std::move(queue_[i]);
        queue_.erase(queue_.begin() + static_cast<std::ptrdiff_t>(i));
        if (hold_ && holdClient_ == clientId) hold_ = false;
        Complete(std::move(marker), OPOS_SUCCESS, 0);
    }
    return found;
}

bool ToneQueue::HandleImmediate() {
    // Markers are handled first, so none of them sits in front of the immediate request and gets
    // cancelled as 111.
    HandleClears();
    size_t at = queue_.size();
    // The search runs from the back, so the newest immediate request wins. Every request in front
    // of it, of any client, including older immediate ones, is cancelled.
    for (size_t i = queue_.size(); i > 0; --i) {
        if (queue_[i - 1]->kind == kToneImmediate) {
            at = i - 1;
            break;
        }
    }
    if (at == queue_.size()) return false;
    if (playing_) CancelPlaying();
    for (; at > 0; --at) {
        std::unique_ptr<CToneCtrl> cancelled = std::move(queue_.front());
        queue_.pop_front();
        Complete(std::move(cancelled), OPOS_E_FAILURE, kToneCancelledExtended);
    }
    playing_ = std::move(queue_.front());
    queue_.pop_front();
    // It starts even while hold_ is set, and the hold is released regardless of which client holds
    // it.
    player_.Start(*playing_);
    hold_ = false;
    return true;
}

void ToneQueue::Fault() {
    if (playing_) {
        // Only an asynchronous request holds the queue, recording its client so that EndClient, a
        // clear or HasWork can match it.
        if (playing_->kind == kToneAsync) {
            hold_ = true;
            holdClient_ = playing_->clientId;
        }
        Complete(std::move(playing_), OPOS_E_NOHARDWARE, 0);
    }
    while (!queue_.empty()) {
        std::unique_ptr<CToneCtrl> request = std::move(queue_.front());
        queue_.pop_front();
        const bool marker = request->kind == kToneClear;
        // A clear marker has no tone to fail, so it completes with success.
        Complete(std::move(request), marker ? OPOS_SUCCESS : OPOS_E_NOHARDWARE, 0);
    }
}

bool ToneQueue::TakeNext() {
    // Nothing starts while a tone plays or the queue is held.
    if (playing_ || hold_) return false;
    // A clear marker at the head has nothing of its client's before it, nor a tone to end.
    while (!queue_.empty() && queue_.front()->kind == kToneClear) {
        std::unique_ptr<CToneCtrl> marker = std::move(queue_.front());
        queue_.pop_front();
        Complete(std::move(marker), OPOS_SUCCESS, 0);
    }
    if (queue_.empty()) return false;
    playing_ = std::move(queue_.front());
    queue_.pop_front();
    player_.Start(*playing_);
    return true;
}

bool ToneQueue::Advance(uint64_t now) {
    if (!playing_) return false;
    int32_t result = OPOS_SUCCESS;
    // result starts as success and is overwritten by the player; while the request has not ended,
    // playing_ stays.
    if (!player_.Advance(*playing_, now, output_, &result)) return false;
    // Moving playing_ out leaves it empty, so the next TakeNext can start a request.
    Complete(std::move(playing_), result, 0);
    return true;
}

void ToneQueue::Drain() {
    if (playing_) Complete(std::move(playing_), OPOS_E_FAILURE, 0);
    while (!queue_.empty()) {
        std::unique_ptr<CToneCtrl> request = std::move(queue_.front());
        queue_.pop_front();
        const bool marker = request->kind == kToneClear;
        Complete(std::move(request), marker ? OPOS_SUCCESS : OPOS_E_FAILURE, 0);
    }
    // The hold is released last, after the queue is empty.
    hold_ = false;
}

bool ToneQueue::HasWork(int32_t clientId) const {
    const auto ofClient = [clientId](const std::unique_ptr<CToneCtrl>& request) {
        return request->clientId == clientId;
    };
    // A held queue counts as the holding client's work even when nothing of that client is queued
    // or playing.
    return (hold_ && holdClient_ == clientId) || (playing_ && ofClient(playing_)) ||
           std::any_of(queue_.begin(), queue_.end(), ofClient);
}

void ToneQueue::Complete(std::unique_ptr<CToneCtrl> request, int32_t result, int32_t extended) {
    // Without a callback, the request is simply destroyed here.
    if (complete_) complete_(std::move(request), result, extended);
}

// Callers check playing_ first; the tone is switched off before completion.
void ToneQueue::CancelPlaying() {
    SwitchOff();
    Complete(std::move(playing_), OPOS_E_FAILURE, kToneCancelledExtended);
}

void ToneQueue::SwitchOff() {
    output_.SendTone(0, output_.ToneFrequency(), 0, 0, kToneOffClientId);
}

}  // namespace rkbd
