// How a port-server device's thread keeps watch over its port server, on the clock seam.
//
// While the device is enabled, or a call waits for what the port server will do, the thread looks
// for the port server (asks whether its process is still there) every kServerLookIntervalMs: a
// device that only waits learns within that time that its port server has ended. Its waits end in
// time for the next look whether it watches or not, so that it starts looking soon after it is to.
// The class's peek still comes only when PeekInterval passes without a wake.
//
// A device that its line took away (power failed, the unit absent) is reported back only once a
// look begun after that loss has found its port server: the line may come back through another
// binding's new port server while this device's own has ended. A back asked for too early is kept
// and granted by the look that finds the port server. A binding found gone is never back; a new
// binding starts trusted. A watch that cannot look (its thread has no way to ask the port server)
// trusts the line.
//
// Thread use: Start, WaitMs, PeekDue, BeginLook and Looked on the watching thread; LineLost and
// AskBack on any thread; Bound while the watching thread does not run.
#pragma once

#include <atomic>
#include <cstdint>

#include "framework/portclient/core/BindingRules.h"
#include "platform/core/Clock.h"

namespace portclient {

class ServerWatch {
  public:
    ServerWatch(const platform::Clock& clock, bool canLook) : clock_(clock), canLook_(canLook) {}
    ServerWatch(const ServerWatch&) = delete;
    ServerWatch& operator=(const ServerWatch&) = delete;

    // The thread begins: PeekInterval (platform::kNoTimeout: no peeks) and the looks count from now.
    void Start(uint32_t peekIntervalMs);
    // How long the thread's next wait may last: the rest of PeekInterval's quiet time and, when it
    // can look, the time until the next look.
    uint32_t WaitMs() const;
    // A wait has ended, by a wake or by its time: true when PeekInterval has passed without a wake
    // (the class peeks, and the quiet time starts again).
    bool PeekDue(bool woken);
    // True when a look is due now (kServerLookIntervalMs since the last one's time) and the thread
    // is `watching`: the look begins, and its outcome goes to Looked. Not watching, the time passes
    // without a look.
    bool BeginLook(bool watching);
    // The outcome of the look begun last: true when it grants a back asked for meanwhile.
    bool Looked(bool found);

    // The line took the device away: a back waits for a look begun after this.
    void LineLost();
    // A new binding was made: its port server has just answered.
    void Bound();
    // Whether the device may be reported back now: never while `bindingLost`; else once a look since
    // the line's last loss found the port server. A refusal for want of that look is kept for Looked.
    bool AskBack(bool bindingLost);

  private:
    const platform::Clock& clock_;
    const bool canLook_;
    uint32_t peekMs_ = platform::kNoTimeout;
    uint32_t quietSince_ = 0;
    uint32_t lastLook_ = 0;
    uint32_t lookFrom_ = 0;               // the losses the look begun last came after
    std::atomic<uint32_t> losses_{0};     // the line's losses so far
    std::atomic<uint32_t> confirmed_{0};  // the losses a look that found the port server came after
    std::atomic<bool> backAsked_{false};
};

}  // namespace portclient
