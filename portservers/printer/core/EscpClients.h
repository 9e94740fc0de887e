// The printer line's units and the documents registered for them, on the shared client table:
// unit 0 (the line) has a slot but no clients, unit 2 is absent, units 1, 3 and 4 serve the
// printer and the two drawers. A drawer unit stays enabled while any of its clients is; the printer
// owner is the client that claimed unit 1.
//
// What a claim passing to another client and a client that goes do to output: while a client holds
// the printer's claim, only its output reaches the printer (another's is refused with 111 / 100021,
// so that an application that went away without a release cannot print into the next one's
// receipts). An output error (a failed stop-on-error print record) belongs to its client: it holds
// back that client's output only, and goes when the client releases the printer, loses its claim to
// another client or leaves the line.
//
// Locked by its own (the line's slot) lock. Records are handed to their document under it, so it
// comes after the line's queue and pending locks.
#pragma once

#include <cstdint>
#include <mutex>
#include <set>
#include <vector>

#include "portservers/line/core/LineClients.h"
#include "portservers/printer/core/EscpRequest.h"

namespace escp {

// Where a client's completed records and events go: the document appends the record to its input
// list under its input lock and sets its input event.
class RecordSink {
  public:
    virtual ~RecordSink() = default;
    virtual void Take(RequestPtr record) = 0;
};

class PrinterClients {
  public:
    PrinterClients();

    // 0 with the id set; 111 for unit 0 or above 4 or no memory (id 0).
    int32_t AddClient(int32_t unit, int32_t* clientId, RecordSink* sink);
    // 0 or 111. An enabled client is disabled first: `disabled` is set when its unit became
    // disabled, and `drawer2Wanted` then gives the drawer-2 polling wish (unchanged otherwise).
    int32_t RemoveClient(int32_t clientId, int32_t* remaining, bool* disabled, bool* drawer2Wanted);
    int32_t Claim(int32_t clientId);    // 0, 111
    int32_t Release(int32_t clientId);  // 0, 106, 111
    // 0; 106 for an absent unit or an invalid id. `drawer2Wanted` gives the drawer-2 polling wish
    // after the change (unchanged for other units).
    int32_t SetDeviceEnable(int32_t clientId, bool enable, bool* drawer2Wanted);
    // 0 when the client's unit is present and the id valid; else 106.
    int32_t CheckClient(int32_t clientId);

    int32_t ClientCount() const;
    int32_t PrinterOwner() const;  // client index, -1 for none
    bool UnitPresent(int32_t unit) const;
    bool UnitEnabled(int32_t unit) const;
    uint32_t UnitConfiguration(int32_t unit) const;  // 255

    // Whether the record may go to the printer: any but a printer record of a client that does not
    // hold the claim while another client does.
    bool MayReachPrinter(const Request& record) const;

    // The client's output error (a registered client only).
    bool OutputError(int32_t clientId) const;
    void SetOutputError(int32_t clientId, bool set);
    // Any client's: the line's idle re-initialisation waits meanwhile.
    bool AnyOutputError() const;

    // An event for the printer owner (kind 1 data, 2 DirectIO, 500 power notice) goes to its input;
    // none is made while no client holds the printer's claim, or when memory is short.
    void PostToOwner(uint32_t kind, int32_t value, const uint8_t* data, size_t size);

    // Hands a record to the client (unit, client index) that registered it; false when there is no
    // such client (the record is then dropped). A failed stop-on-error print record marks its
    // client's output error.
    bool Route(RequestPtr& record);

  private:
    // A claim of `clientId` ended: the printer owner goes with it only when it is this client.
    void ForgetOwner(int32_t clientId);

    mutable std::recursive_mutex lock_;
    portline::LineClients table_;
    portline::ClientSinks<RecordSink> sinks_;
    int32_t printerOwner_ = -1;
    std::set<int32_t> outputErrors_;  // client ids
};

}  // namespace escp
