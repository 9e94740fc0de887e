// The buzzer's tone queue and the request playing, as the line's output thread keeps them: which
// request plays next, what a clear marker, an immediate request, a fault and a client that leaves
// do to the queue and to the tone that sounds, and the hold that keeps the queue after an
// asynchronous request failed. No thread, no lock and no event: the line holds its tone-queue lock
// around every call and sets its events from the answers.
//
// Several applications may share the buzzer. A clear marker (ClearOutput) ends only what its own
// client queued before it and its own client's tone; an immediate request ends every tone, as the
// buzzer sounds one at a time.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>

#include "portservers/remotekeyboard/core/ToneCtrl.h"

namespace rkbd {

class ToneQueue {
  public:
    // Hands a finished request, with its result codes, back to its client (the line's CompleteTone).
    using Completion = std::function<void(std::unique_ptr<CToneCtrl>, int32_t result, int32_t extended)>;

    ToneQueue(ToneOutput& output, Completion complete);
    ToneQueue(const ToneQueue&) = delete;
    ToneQueue& operator=(const ToneQueue&) = delete;

    // Appends the request (position < 0) or puts it back at min(position, length). May throw
    // std::bad_alloc; the request is then the caller's no more.
    void Add(std::unique_ptr<CToneCtrl> request, int64_t position);
    // The client's queued requests go, unreported; its tone, if playing, plays on.
    void CancelQueued(int32_t clientId);
    // The client leaves the line: its queued requests go unreported, its tone is switched off and
    // goes, and a hold its failed request made is released. True when anything changed.
    bool EndClient(int32_t clientId);

    // Every queued clear marker, in order: the requests its own client queued before it and its
    // client's tone end with 111/300 (the tone switched off), a hold of that client is released,
    // and the marker completes with 0. True when there was one.
    bool HandleClears();
    // The last queued immediate request plays now: the tone playing and every request in front of
    // it end with 111/300 (clear markers there are handled first), and the hold is released. False
    // when none is queued (nothing changes).
    bool HandleImmediate();
    // Power failed or the unit went: the request playing completes with 107 (an asynchronous one
    // holds the queue until its client answers), and so does every queued one, so that no caller
    // waits for a tone that cannot sound (a clear marker completes with 0).
    void Fault();
    // The hold ends (the client answered its error, or put the request back).
    void Resume() { hold_ = false; }
    // The first queued request starts playing; false when one plays already, the queue is held or
    // it is empty.
    bool TakeNext();
    // Sends the playing request's edges due at `now`; true when it ended and was completed.
    bool Advance(uint64_t now);
    // The line closes: the request playing and every queued one complete with 111.
    void Drain();

    bool Playing() const { return playing_ != nullptr; }
    bool Empty() const { return queue_.empty(); }
    bool Held() const { return hold_; }
    // The client has a tone playing or queued, or its failure holds the queue: work that goes on
    // after its application was killed (a caller that waits for a synchronous tone is killed as
    // easily as one that does not), so its application is looked for meanwhile.
    bool HasWork(int32_t clientId) const;
    // When the playing request's next edge is due (0: at once); 0 when nothing plays.
    uint64_t NextEdge() const { return playing_ ? player_.NextEdge(*playing_) : 0; }

  private:
    void Complete(std::unique_ptr<CToneCtrl> request, int32_t result, int32_t extended);
    // Switches the tone off and completes the playing request with 111/300.
    void CancelPlaying();
    void SwitchOff();

    ToneOutput& output_;
    Completion complete_;
    std::deque<std::unique_ptr<CToneCtrl>> queue_;
    std::unique_ptr<CToneCtrl> playing_;
    TonePlayer player_;
    bool hold_ = false;
    int32_t holdClient_ = 0;  // whose failed request holds the queue
};

}  // namespace rkbd
