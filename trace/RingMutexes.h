// The handles of the rings' mutexes "OlePosTraceMutex<index>", opened once per process: each on the
// first record of its ring, by whichever thread writes it first, and closed with this object when the
// library leaves the process. Every record still waits for and releases the same machine-wide named
// mutex, so writers in other processes exclude each other as before; only the create and close of
// each record are saved (they were most of a record's cost under Wine).
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>

namespace tracewriter {

class RingMutexes {
  public:
    explicit RingMutexes(uint32_t rings);
    ~RingMutexes();
    RingMutexes(const RingMutexes&) = delete;
    RingMutexes& operator=(const RingMutexes&) = delete;

    // Ring index's mutex (index below the ring count); null when it cannot be created, in which
    // case the next call tries again.
    HANDLE Get(uint32_t index);

  private:
    const uint32_t rings_;
    // Null until opened; set once, by compare-and-swap, so racing first writers keep one handle.
    std::unique_ptr<std::atomic<HANDLE>[]> handles_;
};

}  // namespace tracewriter
