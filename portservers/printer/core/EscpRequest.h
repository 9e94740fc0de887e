// The request and event record of the printer line (print data, drawer kicks, drawer-2 queries,
// and the data, DirectIO and power-notice events made for the printer owner), and the lists that
// carry it. Whoever takes a record out of a list owns it.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "portservers/printer/core/EscpProtocol.h"

namespace escp {

struct Request {
    uint32_t kind = 0;
    int32_t value = 0;
    int32_t secondValue = 0;
    int32_t unit = 0;
    int32_t client = 0;  // client index within the unit
    uint32_t flags = 0;
    std::vector<uint8_t> data;
    int32_t sequence = 0;
    int32_t station = 0;
    int32_t result = 0;
    int32_t extended = 0;
    uint32_t sent = 0;
    uint32_t remaining = 0;
    // Set when the record starts to wait for printer confirmation (64-bit widened ticks).
    uint64_t pendingStart = 0;
    uint64_t pendingDeadline = 0;
    // Whether the document counted this record in flight when it handed it to the line; only such
    // records lower the count when they come back (a drawer kick goes to the line directly).
    bool countedInFlight = false;
    // Given by the output queue when the record goes out; names the single-byte answer it asks for.
    uint64_t tag = 0;
    // Put back by Retry: it waits for a printer that may come back, from `retriedAt` (ticks) for at
    // most `retryBoundMs` (RequestHandOver.h).
    bool retried = false;
    uint32_t retriedAt = 0;
    uint32_t retryBoundMs = 0;

    bool IsOutput() const { return (kind & kKindOutputMask) != 0; }
    bool IsPrintData() const { return kind == kKindPrintData; }
    bool IsUrgent() const { return (flags & kFlagUrgentMask) != 0; }
    bool AsksConfirmation() const { return IsPrintData() && (flags & kFlagConfirmAppended) != 0; }
    bool IsDrawer2Query() const {
        return kind == kKindInternal && unit == kUnitLine && (flags & kFlagDrawerQuery) != 0;
    }
};

// 0, or 111 / 100021 (discarded, or refused to a client that no longer holds the printer): nothing
// to stop on.
bool Succeeded(const Request& record);
// A failed asynchronous print record: it stops its client's output until the service answers.
bool FailedStopOnError(const Request& record);

using RequestPtr = std::unique_ptr<Request>;
using RequestList = std::deque<RequestPtr>;

// The record kinds the line makes by itself.
RequestPtr MakeDrawer2Query();
RequestPtr MakeDrawerKick(int32_t unit, int32_t client, const uint8_t (&kick)[kDrawerKickSize]);
RequestPtr MakeOwnerEvent(uint32_t kind, int32_t ownerClient, int32_t value, const uint8_t* data,
                          size_t size);

// The document's count of records handed to the line and not yet back. A record counts only when it
// was handed over through Hand; its return lowers the count only then, and never below 0.
class InFlightCount {
  public:
    void Hand(Request& record);
    void Returned(const Request& record);
    void Lower(int32_t count);  // records the line gave back in bulk (RemoveTransaction, TakeSyncRecord)
    void Reset() { count_ = 0; }
    int32_t Count() const { return count_; }

  private:
    int32_t count_ = 0;
};

}  // namespace escp
