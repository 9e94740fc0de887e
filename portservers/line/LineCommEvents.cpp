/*
 * Keeps one comm-event wait of the line going and gathers what it reports into events_. Start
 * issues the wait under the line's lock, and Await finishes it when its handle fires. ready_ marks
 * a wait that ended at once, and TakeReady reports it a single time.
 */
#include "portservers/line/LineCommEvents.h"

#include <optional>

namespace portline {

void LineCommEvents::Reset() {
    running_ = false;
    ready_ = false;
    events_ = 0;
}

void LineCommEvents::Start() {
    if (running_) return;
    platform::ScopedLock lock(line_.Lock());
    if (!line_.Port()) return;
    commEvents_ = 0;
    const std::optional<platform::IoResult> ended =
        line_.CommWait().StartCommEventWait(*line_.Port(), &commEvents_);
    // No result means the wait is pending. A result that ended without being done leaves nothing
    // running and adds no events.
    if (!ended) {
        running_ = true;
    } else if (ended->Done()) {
        events_ |= commEvents_;
        ready_ = true;
    }
}

bool LineCommEvents::TakeReady() {
    const bool ready = ready_;
    ready_ = false;
    return ready;
}

DWORD LineCommEvents::Await(std::initializer_list<HANDLE> others, DWORD timeoutMs) {
    const DWORD wait = line_.CommWait().Await(others, timeoutMs);
    if (wait == WAIT_OBJECT_0) {
        platform::ScopedLock lock(line_.Lock());
        line_.CommWait().Finish();
        running_ = false;
        events_ |= commEvents_;
    }
    return wait;
}

void LineCommEvents::Stop() {
    if (running_) line_.CommWait().Abandon(platform::IoEnd::kStopped);
    running_ = false;
}

}  // namespace portline
