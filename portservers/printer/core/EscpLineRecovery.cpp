/*
 * Keeps the printer line's recovery state: its trouble code, whether the printer is awaited or
 * confirmed online, and the ready timer between a restart and the next set-up. Lost, CtsBack and
 * PowerOnNotice mark the line troubled; TroubleCleared arms the ready time, and ResumeDue reports
 * when it has run out. LookAtCts, ResumeStep and IdleStep only decide what one look calls for.
 */
#include "portservers/printer/core/EscpLineRecovery.h"

namespace escp {

void ReadyTimer::Arm(uint32_t now, uint32_t delayMs) {
    std::lock_guard<std::mutex> lock(mutex_);
    start_ = now;
    // The deadline is widened to 64 bits so that a tick near the 32-bit top plus the delay does
    // not wrap below the start.
    deadline_ = static_cast<uint64_t>(now) + delayMs;
}

void ReadyTimer::Disarm() {
    std::lock_guard<std::mutex> lock(mutex_);
    start_ = deadline_ = 0;
}

bool ReadyTimer::Armed() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return start_ != 0 || deadline_ != 0;
}

bool ReadyTimer::Expired(uint32_t now) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return TickExpired(start_, deadline_, now);
}

CtsChange LookAtCts(const CtsLook& look) {
    // Switched off or gone, power failure or not: absent until it is back.
    if (!look.now) return look.absent ? CtsChange::kNone : CtsChange::kLost;
    // Reported, yet on at both looks: it went and came back in between, with its power-on settings.
    const bool wentAndCame = look.changeReported && look.before;
    if (wentAndCame && !look.absent) return CtsChange::kLost;
    // An absent printer counts as back only once the ready wait is over and power has not failed;
    // otherwise the look changes nothing.
    if (look.absent && look.readyWaitOver && !look.powerFailed) return CtsChange::kBack;
    return CtsChange::kNone;
}

SetUpStep ResumeStep(bool ctsAndDsr, bool troubleNow) {
    return ctsAndDsr && !troubleNow ? SetUpStep::kInitialise : SetUpStep::kAskStatus;
}

SetUpStep IdleStep(const IdleStepLook& look) {
    // A query answered in one to three parts is given up first, even when the printer is absent.
    if (look.answersAwaited >= 1 && look.answersAwaited <= 3) return SetUpStep::kAbandonAnswers;
    if (look.dleEotRunning || look.absent) return SetUpStep::kEndQuery;
    if (look.offlineBlock) return SetUpStep::kAskStatus;
    return look.ctsAndDsr ? SetUpStep::kInitialise : SetUpStep::kNone;
}

void LineRecovery::AwaitPrinter(uint32_t now) {
    waitingReady_ = true;
    onlineConfirmed_ = false;
    ready_.Arm(now, kReadyDelayMs);
}

void LineRecovery::ReaderStarted(int32_t trouble, uint32_t now) {
    trouble_ = trouble;
    lastIdleCheck_ = now;
}

bool LineRecovery::Lost() {
    // Only the first loss acts: a line already troubled keeps its code, and the caller does not
    // mark it offline again.
    if (trouble_ != 0) return false;
    trouble_ = kTroubled;
    onlineConfirmed_ = false;
    waitingReady_ = false;
    ready_.Disarm();
    return true;
}

bool LineRecovery::TroubleCleared(int32_t troubleNow, uint32_t now) {
    if (trouble_ != kTroubled) return false;
    trouble_ = troubleNow;
    if (troubleNow != 0) return false;
    AwaitPrinter(now);
    return true;
}

bool LineRecovery::ResumeDue(bool dleEotRunning, uint32_t now) const {
    return !dleEotRunning && ready_.Armed() && ready_.Expired(now);
}

void LineRecovery::AwaitIfForgotten(bool dleEotRunning, bool powerFailed, uint32_t now) {
    if (dleEotRunning || powerFailed || waitingReady_ || onlineConfirmed_ || ready_.Armed()) return;
    waitingReady_ = true;
    ready_.Arm(now, kReadyDelayMs);
}

void LineRecovery::PowerOnNotice(bool dleEotRunning, bool powerFailed) {
    if (dleEotRunning || powerFailed || waitingReady_ || onlineConfirmed_ || ready_.Armed()) return;
    trouble_ = kTroubled;
}

int32_t LineRecovery::ReadyAnswer(bool troubleNow, bool dsr) const {
    // A troubled line answers 0 even with DSR up; otherwise a printer confirmed online counts as
    // ready without DSR.
    if (troubleNow) return 0;
    return onlineConfirmed_ || dsr ? 1 : 0;
}

bool LineRecovery::IdleCheckDue(const IdleLook& look, uint32_t now) {
    if (look.statusSeen || look.inFlight || look.outputError || look.powerFailed || trouble_ != 0)
        return false;
    if (!ready_.Over(now)) return false;
    // The unsigned difference survives a tick wrap: last 0xFFFFFF00 and now 0x100 give 512 ms.
    if (static_cast<uint32_t>(now - lastIdleCheck_) < kIdleCheckMs) return false;
    lastIdleCheck_ = now;
    return true;
}

}  // namespace escp
