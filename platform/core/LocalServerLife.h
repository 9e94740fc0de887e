// When a local server ends. One whose last object (or lock) went ends then. One that has been
// unused since it started ends once a grace time has passed: two clients that activate its class
// at the same moment may each have COM start a server, and COM may then hand both of them objects
// of one, leaving the other with no object whose going would end it.
//
//   LocalServerLife life(clock.TickCount());
//   loop: wait for a message at most life.MsUntilLook(clock.TickCount()) ms;
//         the last object went, or that time passed: if life.EndsAt(clock.TickCount(), unused) end.
#pragma once

#include <cstdint>

#include "platform/core/Clock.h"

namespace platform {

// How long a server that COM started may stay without an object: long enough for the client that
// started it to ask for its object on a busy machine.
constexpr uint32_t kUnusedServerGraceMs = 5000;

class LocalServerLife {
  public:
    explicit LocalServerLife(uint32_t startTick, uint32_t graceMs = kUnusedServerGraceMs)
        : start_(startTick), graceMs_(graceMs) {}

    // The server's last object or lock went.
    void LastObjectWent() { used_ = true; }
    // Whether the server, `unused` (no object, no lock) at `now`, ends: once its last object went,
    // and, never used, once the grace time has passed.
    bool EndsAt(uint32_t now, bool unused) const {
        return unused && (used_ || TicksElapsed(start_, now) >= graceMs_);
    }
    // How long the server may wait from `now` before it looks by itself whether it is unused: until
    // the grace time ends; kNoTimeout once it has had an object or the grace time has passed (its
    // last object's going tells it then).
    uint32_t MsUntilLook(uint32_t now) const {
        const uint32_t elapsed = TicksElapsed(start_, now);
        if (used_ || elapsed >= graceMs_) return kNoTimeout;
        return graceMs_ - elapsed;
    }

  private:
    const uint32_t start_;
    const uint32_t graceMs_;
    bool used_ = false;
};

}  // namespace platform
