/*
 * Chooses from the head's code: an urgent head goes at once, a code of 0 or an error stop leaves
 * it to the output-free test, and any other code fails the head unless RetryWaits still holds.
 * While a retried head waits, only the first power-notice-exempt request behind it is considered,
 * and it goes if its own code is 0 and the output is free. FailsWhileAway applies the same retry
 * test with a code the caller supplies.
 */
#include "portservers/printer/core/RequestHandOver.h"

#include "framework/core/ResultCodes.h"

namespace escp {

namespace {

// The printer is away, starting or busy, or the owner's set-up is awaited: it may yet take the
// request.
bool PrinterMayComeBack(int32_t code) {
    return code == OPOS_E_NOHARDWARE || code == OPOS_E_OFFLINE || code == OPOS_E_BUSY;
}

bool StopOnErrorPrint(const Request& record) {
    return record.IsPrintData() && (record.flags & kFlagStopOnError) != 0;
}

bool OutputFree(const Request& record, const HandOverConditions& c) {
    return c.inFlight == 0 && !c.errorStop && c.printerReceives &&
           !(StopOnErrorPrint(record) && c.clientOutputError);
}

}  // namespace

// Example: a 5000 ms command timeout gives kReadyDelayMs + 5000.
uint32_t RetryBoundMs(uint32_t commandTimeoutMs) {
    return kReadyDelayMs + commandTimeoutMs;
}

void MarkRetried(Request& record, uint32_t now, uint32_t boundMs) {
    record.retried = true;
    record.retriedAt = now;
    record.retryBoundMs = boundMs;
}

// Example: retried at tick 0xFFFFFF00 and asked at 0x00000100, the difference is 0x200, 512 ms.
bool RetryWaits(const Request& record, int32_t code, uint32_t now) {
    // Unsigned difference: right across the tick count's wrap.
    return record.retried && PrinterMayComeBack(code) &&
           static_cast<uint32_t>(now - record.retriedAt) < record.retryBoundMs;
}

bool IsOwnersSetUp(const Request& record) {
    // Only the confirmation bit may differ from the set-up's exact flag set; any other extra flag
    // makes it an ordinary print.
    return record.IsPrintData() && (record.flags & ~kFlagConfirmAppended) == kOwnersSetUpFlags;
}

HandOverDecision ChooseHandOver(const RequestList& requests, const HandOverConditions& c,
                                const std::function<int32_t(const Request&)>& codeOf) {
    HandOverDecision decision;
    if (requests.empty() || !requests.front()) return decision;
    const Request& head = *requests.front();
    if (head.IsUrgent()) {
        decision.action = HandOverAction::kHand;
        return decision;
    }
    const int32_t code = codeOf(head);
    // Under an error stop the head never fails here, whatever its code: OutputFree is false then,
    // so it waits.
    if (code == 0 || c.errorStop) {
        decision.action = OutputFree(head, c) ? HandOverAction::kHand : HandOverAction::kWait;
        return decision;
    }
    if (!RetryWaits(head, code, c.now)) {
        decision.action = HandOverAction::kFail;
        decision.code = code;
        return decision;
    }
    decision.action = HandOverAction::kWait;
    // The loop ends at the first exempt record, whether or not it can go; records that are not
    // exempt are passed over.
    for (size_t i = 1; i < requests.size(); ++i) {
        const Request* behind = requests[i].get();
        if (behind == nullptr || (behind->flags & kFlagPowerNoticeExempt) == 0) continue;
        if (codeOf(*behind) == 0 && OutputFree(*behind, c)) {
            decision.action = HandOverAction::kHand;
            decision.index = i;
        }
        break;
    }
    return decision;
}

bool FailsWhileAway(const RequestList& requests, const HandOverConditions& c, int32_t code) {
    // Anything else holding the output keeps the head from failing now.
    if (requests.empty() || !requests.front() || c.errorStop || c.inFlight != 0) return false;
    return !RetryWaits(*requests.front(), code, c.now);
}

}  // namespace escp
