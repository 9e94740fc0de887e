// The comm-event wait of a line's reader thread and the events it gathered for the round. Used on
// the reader thread only; the port calls are made under the line's port lock.
#pragma once

#include <windows.h>

#include <initializer_list>

#include "portservers/line/LinePort.h"

namespace portline {

class LineCommEvents {
  public:
    explicit LineCommEvents(LinePort& line) : line_(line) {}
    LineCommEvents(const LineCommEvents&) = delete;
    LineCommEvents& operator=(const LineCommEvents&) = delete;

    // Forgets any earlier wait and the round's events (the thread starts afresh).
    void Reset();
    // Starts the wait unless one runs; a wait that ends at once adds its events and leaves Ready.
    void Start();
    // Whether a wait that ended at once is to be handled; answering clears it.
    bool TakeReady();
    bool Running() const { return running_; }
    // Waits for the comm event or one of `others`; on WAIT_OBJECT_0 the wait is finished and its
    // events added to the round's.
    DWORD Await(std::initializer_list<HANDLE> others, DWORD timeoutMs);
    // Under the port lock: abandons a running wait.
    void Stop();

    DWORD& Events() { return events_; }

  private:
    LinePort& line_;
    DWORD commEvents_ = 0;  // filled in by the running wait
    DWORD events_ = 0;      // the events of the round
    bool running_ = false;
    bool ready_ = false;  // a wait that ended at once
};

}  // namespace portline
