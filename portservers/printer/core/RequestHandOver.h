// Which of a PrinterPort document's waiting requests goes to the line next, and what becomes of the
// head when the printer cannot take it.
//
// The head goes when the printer can take it and the document's output is free (nothing in
// flight, no error stop, the printer ready to receive, no stop-on-error print while the client's
// output error stands); urgent requests go at once. A head the printer cannot take fails with the
// printer's code, unless the service answered its failure with Retry: a retried request waits for
// a printer that is away, starting or waiting for its owner's set-up (107, 108, 113), up to the
// retry bound, so that one failed attempt makes one error and a Retry is never refused at once. While
// a retried head waits for the owner's set-up, the first request that the power-notice rule lets
// through (the set-up itself, a printer setting) and that the printer can take goes ahead of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "portservers/printer/core/EscpRequest.h"

namespace escp {

// How long a retried request may wait for the printer: its start (the ready delay) and one command.
uint32_t RetryBoundMs(uint32_t commandTimeoutMs);

// Marks a request put back by Retry at `now` (tick count, wrapping).
void MarkRetried(Request& record, uint32_t now, uint32_t boundMs);
// Whether a retried request still waits for a printer that answers `code`, at `now`.
bool RetryWaits(const Request& record, int32_t code, uint32_t now);

struct HandOverConditions {
    bool errorStop = false;
    int32_t inFlight = 0;
    bool printerReceives = false;    // DSR on: the printer takes bytes
    bool clientOutputError = false;  // a stop-on-error print of this client failed on the line
    uint32_t now = 0;
};

enum class HandOverAction {
    kNothing,  // no request waits
    kHand,     // request `index` goes to the line
    kWait,     // the head stays until something changes
    kFail,     // the head fails with `code`
};
struct HandOverDecision {
    HandOverAction action = HandOverAction::kNothing;
    size_t index = 0;
    int32_t code = 0;
};

// `codeOf` is the printer error check with the power-notice rule for a request (0: it can go).
HandOverDecision ChooseHandOver(const RequestList& requests, const HandOverConditions& conditions,
                                const std::function<int32_t(const Request&)>& codeOf);

// Whether the printer being away (power failure, no printer) fails the head now: not while the
// output waits for anything else, nor when it was retried and still waits.
bool FailsWhileAway(const RequestList& requests, const HandOverConditions& conditions, int32_t code);

// The owner's own set-up: the service's internal initialisation job, whose success ends a held
// power notice. Its failure is never hidden behind another, and clearing it drops only itself.
bool IsOwnersSetUp(const Request& record);

}  // namespace escp
