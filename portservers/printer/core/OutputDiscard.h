// How a PrinterPort document discards its client's output, and how each discarded output is
// reported. ClearOutput discards all of it; SOErrorResponse with Clear (12) the failed transaction
// and everything behind it. A discarded output is reported with 111 / 100021, as one the printer
// never printed, so that the service hears of each output it still counts; the failure the service
// has already heard of (its ErrorEvent) leaves without another report, and those hidden behind it
// by the error stop are reported as discarded. The lists stay the document's, each under its lock.
#pragma once

#include <functional>

#include "portservers/printer/core/EscpRequest.h"

namespace escp {

// Reported as discarded: 111 / 100021.
void MarkDiscarded(Request& record);

// Whether `record` belongs to `of`'s transaction: an output with the same sequence and station and
// the same flags apart from the confirmation and last-record bits.
bool SameTransaction(const Request& record, const Request& of);
// Removes the rest of `of`'s transaction from `list` in list order, stopping after its last record;
// each removed record goes to `removed` (none: dropped). True when the last record was reached.
bool RemoveRestOfTransaction(RequestList& list, const Request& of,
                             const std::function<void(RequestPtr)>& removed = {});
// Moves every record of `from` to the end of `to`; empty entries are dropped.
void MoveAll(RequestList& from, RequestList& to);

// The failed record at the head of the errored list, empty entries before it dropped; none when
// no failure waits. It stays in the list.
const Request* FirstFailure(RequestList& errored);

// ClearOutput: the failure at the head (reported already) goes; the failures hidden behind it are
// taken out, to be reported as discarded. The list is left empty.
RequestList TakeHiddenFailures(RequestList& errored);

// SOErrorResponse with Clear: the failure at the head and the rest of its transaction in the list
// leave without a report; every other errored record is taken out, to be reported as discarded.
struct ClearedFailure {
    RequestPtr failed;         // none when no failure waited
    bool reachedLast = false;  // the transaction's last record has gone already
    RequestList discarded;
};
ClearedFailure TakeClearedFailure(RequestList& errored);

// Outputs the line has given back and the service not yet fetched: a failure among them would stop
// the output again, so it is reported as discarded instead.
void DiscardWaitingFailures(RequestList& list);

// The results after a discard: the failures waiting there are discarded too, and every discarded
// output joins them, reported as discarded. True when any result waits.
bool ReportDiscarded(RequestList& results, RequestList discarded);

}  // namespace escp
