/*
 * Keeps the timing and the loss bookkeeping of a port-server device's watching thread. The thread
 * calls Start once, sizes each wait with WaitMs, then asks PeekDue and BeginLook after the wait
 * and hands a look's outcome to Looked. Other threads record losses with LineLost and ask with
 * AskBack. losses_, confirmed_ and backAsked_ are atomics shared between the two sides, and a back
 * is granted once confirmed_ has caught up with losses_.
 */
#include "framework/portclient/core/ServerWatch.h"

namespace portclient {

namespace {

// The time left of interval, clamped at 0 so an overdue peek or look gives a wait of 0 instead of
// wrapping: interval 500 and elapsed 200 give 300; elapsed 620 gives 0.
uint32_t Rest(uint32_t interval, uint32_t elapsed) {
    return elapsed >= interval ? 0 : interval - elapsed;
}

}  // namespace

void ServerWatch::Start(uint32_t peekIntervalMs) {
    peekMs_ = peekIntervalMs;
    quietSince_ = lastLook_ = clock_.TickCount();
}

uint32_t ServerWatch::WaitMs() const {
    const uint32_t now = clock_.TickCount();
    uint32_t wait = peekMs_ == platform::kNoTimeout ? platform::kNoTimeout
                                                    : Rest(peekMs_, platform::TicksElapsed(quietSince_, now));
    if (canLook_) {
        const uint32_t untilLook = Rest(kServerLookIntervalMs, platform::TicksElapsed(lastLook_, now));
        if (untilLook < wait) wait = untilLook;
    }
    return wait;
}

bool ServerWatch::PeekDue(bool woken) {
    const uint32_t now = clock_.TickCount();
    const bool due =
        !woken && peekMs_ != platform::kNoTimeout && platform::TicksElapsed(quietSince_, now) >= peekMs_;
    if (woken || due) quietSince_ = now;
    return due;
}

bool ServerWatch::BeginLook(bool watching) {
    if (!canLook_) return false;
    const uint32_t now = clock_.TickCount();
    if (platform::TicksElapsed(lastLook_, now) < kServerLookIntervalMs) return false;
    lastLook_ = now;
    if (!watching) return false;
    // The loss count is taken before the look, so a loss during the look is not covered by its
    // outcome.
    lookFrom_ = losses_.load();
    return true;
}

bool ServerWatch::Looked(bool found) {
    if (!found) {
        backAsked_ = false;
        return false;
    }
    confirmed_ = lookFrom_;
    // Granted only if no loss came since the look began; exchange clears the request, so one
    // request is granted once.
    return lookFrom_ == losses_.load() && backAsked_.exchange(false);
}

void ServerWatch::LineLost() {
    ++losses_;
    backAsked_ = false;
}

void ServerWatch::Bound() {
    confirmed_ = losses_.load();
    backAsked_ = false;
}

bool ServerWatch::AskBack(bool bindingLost) {
    if (bindingLost) return false;
    if (!canLook_ || confirmed_.load() == losses_.load()) return true;
    backAsked_ = true;
    return false;
}

}  // namespace portclient
